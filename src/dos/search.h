// Find First / Find Next's state and name templates. The state lives in the DTA's reserved part
// (FindState of platform/dos_records.h), so that Find Next continues from the DTA alone; the
// match follows it. The state's directory indexes the table of searched directories kept here;
// no host data goes into guest memory.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drives/drive.h"
#include "pc/memory.h"
#include "platform/dos_result.h"

namespace dospc {

// The 11-character search template of a pattern ("*.*" is all "?", "*" is 8 "?" and a blank
// extension): none when the pattern is no template.
std::optional<std::string> search_template(const std::string& pattern);
// Whether a name as a directory entry holds it (fcb_name) matches a template.
bool template_matches(const std::string& tmpl, const std::string& fcb);
// Whether a search for `search` attributes finds an entry with `entry`.
bool attributes_match(uint8_t entry, uint8_t search);

class Searches {
 public:
  explicit Searches(Memory& mem) : mem_(mem) {}

  // Every search ends (a fresh start of the machine).
  void clear() { dirs_.clear(); }
  // Find First's state in the DTA: the drive, the pattern's template (blank when it is none),
  // the attributes, no directory yet. False when the pattern is no template.
  bool begin(uint32_t dta, uint8_t drive, const std::string& pattern, uint8_t attr);
  // An entry found, into the DTA.
  void put_match(uint32_t dta, const DosEntry& e);
  // Searches a directory of a drive (`root`: the drive's root) from its first slot: fails with
  // no more files.
  DosResult<> first(uint32_t dta, Drive* backend, uint8_t drive, const std::string& host, bool root);
  // The drive whose directory the DTA's search goes through, if it has one.
  std::optional<uint8_t> drive_of(uint32_t dta) const;
  // Goes on from the DTA's state, in the backend of that drive: fails with no more files.
  DosResult<> next(uint32_t dta, Drive* backend);

 private:
  // A directory searched, with its entries in a fixed order of slots (new names are added at
  // the end, vanished ones keep their slot), so that a position kept in the DTA stays valid
  // while a program deletes or creates files between calls.
  struct Dir {
    uint8_t drive = 0;
    std::string host;
    bool root = false;
    std::vector<std::string> slots;
    std::map<std::string, uint16_t> slot_of;
  };
  uint16_t dir_id(uint8_t drive, const std::string& host, bool root);
  void set_next_slot(uint32_t dta, uint16_t slot);
  DosResult<> search_from(uint32_t dta, Drive* backend, uint16_t id, uint16_t slot);

  Memory& mem_;
  std::vector<Dir> dirs_;
};

}  // namespace dospc
