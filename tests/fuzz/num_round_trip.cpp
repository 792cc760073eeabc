// num_parse and num_format. The first four bytes of an input are a value (little endian), the
// input up to its first NUL (at most 127 characters) is a text. A value formats as the C library
// writes it, in at most 11 characters and a NUL, and parses back to itself; a text parses to a
// value whose formatted form is stable: format(parse(format(v))) == format(v).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/runtime.h"

namespace {

std::string formatted(int32_t v) {
  auto buf = std::make_unique<char[]>(12);  // the longest form and its NUL, no more
  char* end = num_format(v, buf.get());
  fuzz::check(end >= buf.get() && end < buf.get() + 12 && *end == 0, "num_format's returned position");
  std::string s(buf.get());
  fuzz::check(size_t(end - buf.get()) == s.size(), "num_format returns the position of its NUL");
  return s;
}

void check_value(int32_t v) {
  const std::string text = formatted(v);
  fuzz::check(text == std::to_string(v), "num_format", std::to_string(v) + " gave " + text);
  auto copy = fuzz::exact_copy(text);
  const int32_t back = num_parse(copy.get());
  fuzz::check(back == v, "num_parse(num_format(v)) == v", text);
  fuzz::check(formatted(back) == text, "format(parse(format(v))) == format(v)", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    uint32_t bits = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    check_value(int32_t(bits));
  }
  const std::string text = fuzz::text_of(data, size, 127);
  auto copy = fuzz::exact_copy(text);
  check_value(num_parse(copy.get()));
  return 0;
}
