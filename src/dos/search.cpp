// Find First / Find Next: name templates, the searched directories, and the two services.
#include "dos/search.h"

#include <ctime>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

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

std::optional<std::string> search_template(const std::string& pattern) {
  if (pattern == "." || pattern == "..") return fcb_name(pattern);
  size_t dot = pattern.find('.');
  std::string name = pattern.substr(0, dot), ext = dot == std::string::npos ? "" : pattern.substr(dot + 1), n, e;
  if (name.empty() || ext.find('.') != std::string::npos) return std::nullopt;
  if (!template_part(name, 8, n) || !template_part(ext, 3, e)) return std::nullopt;
  return n + e;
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
  const std::optional<std::string> valid = search_template(pattern);
  const std::string tmpl = valid ? *valid : std::string(sizeof(FindState::pattern), ' ');
  FindState state{};
  state.drive = uint8_t(drive + 1);
  std::copy_n(tmpl.begin(), sizeof state.pattern, state.pattern);
  state.attributes = attr;
  state.directory = kNoSearchDirectory;
  mem_.put(dta, state);
  return valid.has_value();
}

void Searches::put_match(uint32_t dta, const DosEntry& e) {
  Dta d = mem_.get<Dta>(dta);
  d.attribute = e.attr;
  d.time = e.time;
  d.date = e.date;
  d.size = e.size;
  std::fill(std::begin(d.name), std::end(d.name), 0);
  std::copy_n(e.name.begin(), std::min(e.name.size(), sizeof d.name - 1), d.name);
  mem_.put(dta, d);
}

uint16_t Searches::dir_id(uint8_t drive, const std::string& host, bool root) {
  if (auto it = ids_.find({drive, host}); it != ids_.end()) return it->second;
  if (dirs_.size() >= kNoSearchDirectory) clear();  // old searches end
  dirs_.push_back(Dir{drive, host, root});
  const uint16_t id = uint16_t(dirs_.size() - 1);
  ids_[{drive, host}] = id;
  return id;
}

DosResult<> Searches::search_from(uint32_t dta, Drive* backend, uint16_t id, uint32_t place) {
  const Dir d = dirs_[id];
  const FindState state = mem_.get<FindState>(dta);
  const std::string tmpl(state.pattern, sizeof state.pattern);
  auto found = [&](const DosEntry& e, uint32_t next) {
    if (!template_matches(tmpl, fcb_name(e.name)) || !attributes_match(e.attr, state.attributes)) return false;
    put_match(dta, e);
    set_next(dta, next);
    return true;
  };
  // The directory's own first places: the root's label, a subdirectory's "." and "..".
  const uint32_t own = d.root ? 1 : 2;
  for (; place < own; ++place) {
    DosEntry e;
    if (!attributes_match(d.root ? kAttrVolume : kAttrDirectory, state.attributes)) continue;
    if (d.root) {
      std::optional<DosEntry> label = backend ? backend->label() : std::nullopt;
      if (!label) continue;
      e = *label;
    } else {
      // Both carry the directory's own time: it came into being with them.
      if (!backend || !backend->dir_time(d.host, e.time, e.date)) continue;
      e.name = place == 0 ? "." : "..";
      e.attr = kAttrDirectory;
    }
    if (found(e, place + 1)) return {};
  }
  bool matched = false;
  if (backend)
    backend->scan(
        d.host, place - own, [&](const std::string& name) { return template_matches(tmpl, fcb_name(name)); },
        [&](const DosEntry& e) { return !(matched = found(e, own + e.slot + 1)); });
  if (matched) return {};
  set_next(dta, UINT32_MAX);
  return kErrorNoMoreFiles;
}

DosResult<> Searches::first(uint32_t dta, Drive* backend, uint8_t drive, const std::string& host, bool root) {
  const uint16_t id = dir_id(drive, host, root);
  FindState state = mem_.get<FindState>(dta);
  state.directory = id;
  mem_.put(dta, state);
  return search_from(dta, backend, id, 0);
}

void Searches::set_next(uint32_t dta, uint32_t place) {
  FindState state = mem_.get<FindState>(dta);
  state.next_slot = uint16_t(place);
  state.next_slot_high = uint16_t(place >> 16);
  mem_.put(dta, state);
}

std::optional<uint8_t> Searches::drive_of(uint32_t dta) const {
  const uint16_t id = mem_.get<FindState>(dta).directory;
  if (id >= dirs_.size()) return std::nullopt;
  return dirs_[id].drive;
}

DosResult<> Searches::next(uint32_t dta, Drive* backend) {
  const FindState state = mem_.get<FindState>(dta);
  const uint32_t place = uint32_t(state.next_slot) | uint32_t(state.next_slot_high) << 16;
  if (state.directory >= dirs_.size() || place == UINT32_MAX) return kErrorNoMoreFiles;
  return search_from(dta, backend, state.directory, place);
}

DosResult<> FileSystem::find_first(const DosPath& p, uint8_t attr, uint32_t dta) {
  const bool valid = search_.begin(dta, p.drive, p.last, attr);
  if (p.last.empty()) return kErrorPathNotFound;
  if (!valid) return kErrorFileNotFound;
  DosResult<std::string> dir = find_dir(p);
  if (!dir) return kErrorPathNotFound;
  const bool wild = wildcard(p.last);
  if (Device d = device_named(p.last); !wild && d != Device::Free) {
    // A device is found by its name, with the time of the call.
    DosEntry e;
    e.name = p.last.substr(0, p.last.find('.'));
    e.attr = config_.dos_major >= 3 ? kAttrDevice : 0;
    const Stamp at = now();
    e.time = at.time;
    e.date = at.date;
    search_.put_match(dta, e);
    return {};
  }
  if (search_.first(dta, drive(p.drive), p.drive, *dir, p.dirs.empty())) return {};
  return wild ? kErrorNoMoreFiles : kErrorFileNotFound;
}

DosResult<> FileSystem::find_next(uint32_t dta) {
  const std::optional<uint8_t> d = search_.drive_of(dta);
  if (!d) return kErrorNoMoreFiles;
  return search_.next(dta, fresh(*d));
}

namespace {

// The name of the match in the DTA, for the trace.
std::string found_name(const Machine& m) { return m.mem.read_text(m.dta + offsetof(Dta, name), sizeof(Dta::name) - 1); }

DosResult<> find_first_file(Machine& m, Call& c) {  // 4Eh
  c.number("attr", c.r.cx());
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  if (DosResult<> found = m.fs.find_first(*p, uint8_t(c.r.cx()), m.dta); !found) return found;
  c.text("name", found_name(m));
  return {};
}

DosResult<> find_next_file(Machine& m, Call& c) {  // 4Fh
  const uint8_t drive = uint8_t(m.mem.get<FindState>(m.dta).drive - 1);
  if (m.fs.drive_valid(drive)) {
    if (DosResult<> ready = m.fs.ready(drive); !ready) return ready;
  }
  if (DosResult<> found = m.fs.find_next(m.dta); !found) return found;
  c.text("name", found_name(m));
  return {};
}

}  // namespace

void register_search_services(ServiceTable& t) {
  t.dos(0x4E, find_first_file);
  t.dos(0x4F, find_next_file);
}

}  // namespace dospc
