// str_mid. An input is three texts separated by NULs: the variable (at most 127 characters), the
// start text and the length text. The variable is a 128-byte buffer of its own, so a write past it
// is caught; the result is the piece of the original text that begins at the start position (the
// low 8 bits, 1-based, 0 skipping 255 characters) and is at most the length (low 16 bits) long.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original = fuzz::field(data, size, 0).substr(0, 127);
  const std::string start = fuzz::field(data, size, 1), length = fuzz::field(data, size, 2);

  auto var = std::make_unique<char[]>(sizeof(StringVar));
  std::memset(var.get(), 0xEE, sizeof(StringVar));  // what lies after the NUL is not the text
  std::memcpy(var.get(), original.c_str(), original.size() + 1);
  auto start_text = fuzz::exact_copy(start), length_text = fuzz::exact_copy(length);

  str_mid(var.get(), start_text.get(), length_text.get());

  const size_t result_length = strnlen(var.get(), sizeof(StringVar));
  fuzz::check(result_length < sizeof(StringVar), "the result ends within the variable");
  const std::string result(var.get(), result_length);
  const size_t skip = uint8_t(uint8_t(num_parse(start_text.get())) - 1);
  const size_t count = uint16_t(num_parse(length_text.get()));
  const std::string expected = skip < original.size() ? original.substr(skip, count) : "";
  fuzz::check(result == expected, "str_mid's piece",
              fuzz::shown(original) + " from " + fuzz::shown(start) + " for " + fuzz::shown(length) +
                  " gave " + fuzz::shown(result) + ", not " + fuzz::shown(expected));
  return 0;
}
