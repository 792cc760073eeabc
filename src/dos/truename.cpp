// Truename (60h): the full name DOS gives a path, as TRUENAME shows it: the drive, the
// directories from the root with "." and ".." applied, every part in its canonical 8.3 form
// (too long a part cut to 8.3, "*" spelled out as question marks), and a device as "X:/NAME".
// Nothing need exist but the drive.
#include "dos/machine.h"
#include "dos/search.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

constexpr size_t kMaxTrueName = 127;  // the 128-byte buffer, its NUL included

// A last component as truename spells it: none for a character DOS refuses in names.
std::optional<std::string> canonical_last(const std::string& last) {
  std::string name;
  if (dos_name(last, name)) return name;
  // Too long a part is cut, as DOS reads names: the first 8 and 3 characters count ("*" takes
  // what is left of its part).
  auto cut = [](const std::string& part, size_t width) {
    const size_t star = part.find('*');
    return star < width ? part.substr(0, star + 1) : part.substr(0, width);
  };
  const size_t dot = last.find('.');
  const std::string base = cut(last.substr(0, dot), 8);
  const std::string ext = dot == std::string::npos ? "" : cut(last.substr(dot + 1), 3);
  const std::string shortened = ext.empty() ? base : base + "." + ext;
  if (dos_name(shortened, name)) return name;
  const std::optional<std::string> tmpl = search_template(shortened);
  if (!tmpl) return std::nullopt;
  std::string n = tmpl->substr(0, 8), e = tmpl->substr(8);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  while (!e.empty() && e.back() == ' ') e.pop_back();
  return e.empty() ? n : n + "." + e;
}

}  // namespace

DosResult<std::string> FileSystem::true_name(const std::string& guest) const {
  DosResult<DosPath> parsed = parse(guest);
  if (!parsed) return parsed.error() == kErrorInvalidDrive ? kErrorPathNotFound : parsed.error();
  DosPath p = *parsed;
  if (device_named(p.last) != Device::Free)
    return std::string(1, char('A' + current_drive_)) + ":/" + device_base(p.last);
  if (p.last == ".") {
    p.last.clear();
  } else if (p.last == "..") {
    if (!p.dirs.empty()) p.dirs.pop_back();
    p.last.clear();
  } else if (!p.last.empty()) {
    const std::optional<std::string> last = canonical_last(p.last);
    if (!last) return kErrorFileNotFound;  // no name DOS would take
    p.last = *last;
  }
  const std::string full = p.full();
  if (full.size() > kMaxTrueName) return kErrorPathNotFound;
  return full;
}

namespace {

DosResult<> truename(Machine& m, Call& c) {  // 60h: DS:SI the path, ES:DI 128 bytes for the name
  const std::string text = m.mem.read_text(linear(c.r.ds, c.r.si()), 128);
  c.text("path", text);
  DosResult<std::string> full = m.fs.true_name(text);
  if (!full) return full.error();
  const uint32_t out = linear(c.r.es, c.r.di());
  m.mem.write(out, full->data(), full->size());
  m.mem.wr8(out + uint32_t(full->size()), 0);
  c.text("name", *full);
  return {};
}

}  // namespace

void register_truename_services(ServiceTable& t) { t.dos(0x60, truename, {.since = 3}); }

}  // namespace dospc
