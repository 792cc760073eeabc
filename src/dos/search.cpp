// Find First / Find Next: name templates, the searched directories, and the two services.
#include "dos/search.h"

#include <ctime>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr uint16_t kNoDirectory = 0xFFFF;
const char kLabelSlot[] = "\x08";  // the root's first slot: the volume label, where the drive has one

bool wildcard(const std::string& s) { return s.find_first_of("?*") != std::string::npos; }

// One part of a template: "*" fills the rest with "?" (what follows it is ignored), "?" stays;
// a part longer than its width, or a character DOS does not allow, is no pattern.
bool template_part(const std::string& s, size_t width, std::string& out) {
  out.clear();
  for (char ch : s) {
    if (ch == '*') {
      out.resize(width, '?');
      return true;
    }
    if (out.size() == width || (ch != '?' && !dos_name_char(uint8_t(ch)))) return false;
    out += ch;
  }
  out.resize(width, ' ');
  return true;
}

}  // namespace

bool search_template(const std::string& pattern, std::string& tmpl) {
  if (pattern == "." || pattern == "..") {
    tmpl = fcb_name(pattern);
    return true;
  }
  size_t dot = pattern.find('.');
  std::string name = pattern.substr(0, dot), ext = dot == std::string::npos ? "" : pattern.substr(dot + 1), n, e;
  if (name.empty() || ext.find('.') != std::string::npos) return false;
  if (!template_part(name, 8, n) || !template_part(ext, 3, e)) return false;
  tmpl = n + e;
  return true;
}

bool template_matches(const std::string& tmpl, const std::string& fcb) {
  for (size_t i = 0; i < 11; ++i)
    if (tmpl[i] != '?' && tmpl[i] != fcb[i]) return false;
  return true;
}

// Hidden, system and directory entries are found only when the search asks for them; the
// volume label only when it asks for the label, and the volume attribute alone finds nothing else.
bool attributes_match(uint8_t entry, uint8_t search) {
  if (entry & kAttrVolume) return search & kAttrVolume;
  if (search == kAttrVolume) return false;
  return (entry & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~search) == 0;
}

bool Searches::begin(uint32_t dta, uint8_t drive, const std::string& pattern, uint8_t attr) {
  std::string tmpl;
  const bool valid = search_template(pattern, tmpl);
  mem_.fill(dta, 0, 21);
  mem_.wr8(dta, uint8_t(drive + 1));
  mem_.write(dta + 1, valid ? tmpl.data() : std::string(11, ' ').data(), 11);
  mem_.wr8(dta + 12, attr);
  mem_.wr16(dta + 15, kNoDirectory);
  return valid;
}

void Searches::put_match(uint32_t dta, const DosEntry& e) {
  mem_.wr8(dta + 21, e.attr);
  mem_.wr16(dta + 22, e.time);
  mem_.wr16(dta + 24, e.date);
  mem_.wr16(dta + 26, uint16_t(e.size));
  mem_.wr16(dta + 28, uint16_t(e.size >> 16));
  mem_.fill(dta + 30, 0, 13);
  mem_.write(dta + 30, e.name.data(), std::min<size_t>(e.name.size(), 12));
}

uint16_t Searches::dir_id(uint8_t drive, const std::string& host, bool root) {
  for (size_t i = 0; i < dirs_.size(); ++i)
    if (dirs_[i].drive == drive && dirs_[i].host == host) return uint16_t(i);
  if (dirs_.size() >= kNoDirectory) dirs_.clear();  // old searches end
  Dir d;
  d.drive = drive;
  d.host = host;
  d.root = root;
  // A subdirectory begins with "." and "..", the root with its label.
  const std::vector<std::string> first = root ? std::vector<std::string>{kLabelSlot} : std::vector<std::string>{".", ".."};
  for (const std::string& name : first) {
    d.slot_of[name] = uint16_t(d.slots.size());
    d.slots.push_back(name);
  }
  dirs_.push_back(std::move(d));
  return uint16_t(dirs_.size() - 1);
}

uint16_t Searches::search_from(uint32_t dta, Drive* backend, uint16_t id, uint16_t slot) {
  Dir& d = dirs_[id];
  std::vector<DosEntry> entries = backend ? backend->list(d.host) : std::vector<DosEntry>{};
  std::map<std::string, const DosEntry*> by_name;
  for (const auto& e : entries) {
    by_name[e.name] = &e;
    if (!d.slot_of.count(e.name) && d.slots.size() < kNoDirectory) {
      d.slot_of[e.name] = uint16_t(d.slots.size());
      d.slots.push_back(e.name);
    }
  }
  std::string tmpl(11, ' ');
  mem_.read(dta + 1, tmpl.data(), 11);
  const uint8_t search = mem_.rd8(dta + 12);
  for (size_t s = slot; s < d.slots.size(); ++s) {
    const std::string& name = d.slots[s];
    DosEntry e;
    if (name == kLabelSlot) {
      if (!backend || !backend->label(e)) continue;
    } else if (name == "." || name == "..") {
      // Both carry the directory's own time: it came into being with them.
      if (!backend || !backend->dir_time(d.host, e.time, e.date)) continue;
      e.name = name;
      e.attr = kAttrDirectory;
    } else {
      auto it = by_name.find(name);
      if (it == by_name.end()) continue;  // gone since its slot was given
      e = *it->second;
    }
    if (!template_matches(tmpl, fcb_name(e.name)) || !attributes_match(e.attr, search)) continue;
    put_match(dta, e);
    mem_.wr16(dta + 13, uint16_t(s + 1));
    return 0;
  }
  mem_.wr16(dta + 13, uint16_t(d.slots.size()));
  return kErrorNoMoreFiles;
}

uint16_t Searches::first(uint32_t dta, Drive* backend, uint8_t drive, const std::string& host, bool root) {
  const uint16_t id = dir_id(drive, host, root);
  mem_.wr16(dta + 15, id);
  return search_from(dta, backend, id, 0);
}

bool Searches::drive_of(uint32_t dta, uint8_t& drive) const {
  const uint16_t id = mem_.rd16(dta + 15);
  if (id >= dirs_.size()) return false;
  drive = dirs_[id].drive;
  return true;
}

uint16_t Searches::next(uint32_t dta, Drive* backend) {
  const uint16_t id = mem_.rd16(dta + 15);
  if (id >= dirs_.size()) return kErrorNoMoreFiles;
  return search_from(dta, backend, id, mem_.rd16(dta + 13));
}

uint16_t FileSystem::find_first(const DosPath& p, uint8_t attr, uint32_t dta) {
  const bool valid = search_.begin(dta, p.drive, p.last, attr);
  if (p.last.empty()) return kErrorPathNotFound;
  if (!valid) return kErrorFileNotFound;
  std::string host;
  if (find_dir(p, host)) return kErrorPathNotFound;
  const bool wild = wildcard(p.last);
  if (Device d = device_named(p.last); !wild && d != Device::Free) {
    // A device is found by its name, with the time of the call.
    DosEntry e;
    e.name = p.last.substr(0, p.last.find('.'));
    e.attr = m_.dos_major() >= 3 ? kAttrDevice : 0;
    now(e.time, e.date);
    search_.put_match(dta, e);
    return 0;
  }
  if (search_.first(dta, drive(p.drive), p.drive, host, p.dirs.empty()) == 0) return 0;
  return wild ? kErrorNoMoreFiles : kErrorFileNotFound;
}

uint16_t FileSystem::find_next(uint32_t dta) {
  uint8_t d = 0;
  if (!search_.drive_of(dta, d)) return kErrorNoMoreFiles;
  return search_.next(dta, drive(d));
}

namespace {

uint16_t find_first_file(Machine& m, Call& c) {  // 4Eh
  DosPath p;
  c.number("attr", c.r.cx());
  if (uint16_t err = path_argument(m, c, c.r.ds_dx(), p)) return err;
  uint16_t err = 0;
  if (!m.fs.ready(p.drive, err)) return err;
  if (uint16_t e = m.fs.find_first(p, uint8_t(c.r.cx()), m.dta)) return e;
  c.text("name", m.mem.read_text(m.dta + 30, 12));
  return 0;
}

uint16_t find_next_file(Machine& m, Call& c) {  // 4Fh
  uint8_t drive = uint8_t(m.mem.rd8(m.dta) - 1);
  uint16_t err = 0;
  if (m.fs.drive_valid(drive) && !m.fs.ready(drive, err)) return err;
  if (uint16_t e = m.fs.find_next(m.dta)) return e;
  c.text("name", m.mem.read_text(m.dta + 30, 12));
  return 0;
}

}  // namespace

void register_search_services(ServiceTable& t) {
  t.dos(0x4E, find_first_file);
  t.dos(0x4F, find_next_file);
}

}  // namespace dospc
