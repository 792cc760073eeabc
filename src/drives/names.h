// DOS's rules for names, shared by every drive backend and by DOS's path services: what an 8.3
// name is, how a directory entry spells it, which names are devices, and DOS's dates and times.
#pragma once
#include <cstdint>
#include <string>

namespace dospc {

// An 8.3 name in its canonical form ("FILE.TXT", "NAME"): false for anything else (".", "..",
// wildcards, a part too long, a character DOS does not allow in names).
bool dos_name(const std::string& text, std::string& canonical);
// The name as a directory entry holds it: 8 characters of name and 3 of extension, blank-padded.
std::string fcb_name(const std::string& name);
// A character DOS allows in names (any byte above 127 included).
bool dos_name_char(uint8_t c);
std::string upper_ascii(std::string s);
// The device an upper-case last component names, with any extension ("NUL", "CON", "AUX",
// "PRN", "CLOCK$"), or "" when it names none: such a name is never a file.
std::string device_base(const std::string& last);
// DOS date and time of a host time, and back (local time; 1980 to 2107).
void dos_time_of(int64_t host_seconds, uint16_t& time, uint16_t& date);
int64_t host_time_of(uint16_t time, uint16_t date);

}  // namespace dospc
