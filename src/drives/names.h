// DOS's rules for names, shared by every drive backend and by DOS's path services: what an 8.3
// name is, how a directory entry spells it, which names are devices, how a host name shows in
// DOS (as itself or under a BASENA~N.EXT alias), and DOS's dates and times.
#pragma once
#include <cstdint>
#include <optional>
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
// "PRN", "CLOCK$", "COM1"-"COM4", "LPT1"-"LPT3"), or "" when it names none: such a name is never
// a file.
std::string device_base(const std::string& last);

// --- host names ---

// A host name (UTF-8) in code page 437: ASCII as itself, every other character as the byte whose
// glyph it is (ü as 81h). None when a character has no such byte or the text is no UTF-8.
std::optional<std::string> cp437_of_host(const std::string& host);
// A DOS name as the host spells it: ASCII as itself, 80h-FFh as their glyphs in UTF-8.
std::string host_of_dos(const std::string& dos);
// The DOS name a host name shows as by itself: its code page 437 spelling upper-cased, when that
// is an 8.3 name as it stands ("readme.txt", "ünï.txt") and no device. "" when it needs an alias.
std::string fitting_name(const std::string& host);
// What an alias is made of: the host name's base and extension (after its last dot), in code page
// 437, upper case, with spaces, leading dots and the base's other dots dropped and each
// character DOS refuses (or that code page 437 cannot spell) as "_"; the extension cut to 3.
struct AliasStem {
  std::string base, ext;
};
AliasStem alias_stem(const std::string& host);
// The stem with the tail ~n: BASENA~1.EXT, the base cut so that the whole is 8 characters at most
// ("LONGN~10.TXT"). "" when n has more than 7 digits.
std::string alias_name(const AliasStem& stem, uint32_t n);

// DOS date and time of a host time, and back (local time; 1980 to 2107).
void dos_time_of(int64_t host_seconds, uint16_t& time, uint16_t& date);
int64_t host_time_of(uint16_t time, uint16_t date);

}  // namespace dospc
