// parse_fcbs over argument texts of up to 127 characters, with or without a closing carriage
// return (the text ends at its first NUL). The text is a buffer of its own, so a read past its NUL
// is caught, and the FCBs are globals with guard zones around them. Both FCBs keep DOS's form: the
// reserved bytes zero, the name and extension upper case and padded with spaces, holding no
// carriage return, NUL or space before the padding, and only characters of the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "launcher/launcher.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

void check_field(const char* field, size_t size, bool dot_allowed, const std::string& upper_text, const char* what) {
  size_t used = 0;
  while (used < size && field[used] != ' ') ++used;
  for (size_t i = used; i < size; ++i) fuzz::check(field[i] == ' ', what, "padded with spaces");
  for (size_t i = 0; i < used; ++i) {
    const char c = field[i];
    fuzz::check(c != 0 && c != '\r', what, "no NUL or carriage return");
    fuzz::check(!(c >= 'a' && c <= 'z'), what, "upper case");
    fuzz::check(dot_allowed || c != '.', what, "a dot ends the name");
    fuzz::check(upper_text.find(c) != std::string::npos, what, "a character of the text");
  }
}

void check_fcb(const Fcb& f, const std::string& upper_text) {
  // Everything after the name and extension stays zero.
  const uint8_t* rest = reinterpret_cast<const uint8_t*>(&f) + offsetof(Fcb, current_block);
  for (size_t i = 0; i < sizeof f - offsetof(Fcb, current_block); ++i)
    fuzz::check(rest[i] == 0, "the reserved bytes stay zero");
  check_field(f.name, sizeof f.name, false, upper_text, "name");
  check_field(f.ext, sizeof f.ext, true, upper_text, "extension");
  if (f.drive != 0) {
    bool from_text = false;
    for (char c : upper_text) from_text |= uint8_t(c - 64) == f.drive;
    fuzz::check(from_text, "the drive byte comes from a character of the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::text_of(data, size, 127);
  auto args = fuzz::exact_copy(text);
  parse_fcbs(args.get());

  std::string upper_text;
  for (char c : text) upper_text += upper(c);
  check_fcb(fcb1, upper_text);
  check_fcb(fcb2, upper_text);
  // A text of nothing but spaces before its end gives two blank FCBs.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos || text[first] == '\r') {
    for (const Fcb* f : {&fcb1, &fcb2})
      fuzz::check(f->drive == 0 && f->name[0] == ' ' && f->ext[0] == ' ', "a blank text gives blank FCBs");
  }
  return 0;
}
