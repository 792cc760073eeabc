// Helpers shared by the fuzz targets.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace fuzz {

// A broken property: say which and stop, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

inline void check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) fail(what, detail);
}

// The bytes before the first NUL, at most max of them.
inline std::string text_of(const uint8_t* data, size_t size, size_t max) {
  size_t n = 0;
  while (n < size && n < max && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

// A NUL-terminated copy on the heap, exactly as long as it needs to be, so that AddressSanitizer
// sees a read past its NUL.
inline std::unique_ptr<char[]> exact_copy(const std::string& text) {
  std::unique_ptr<char[]> p(new char[text.size() + 1]);
  std::memcpy(p.get(), text.data(), text.size());
  p[text.size()] = 0;
  return p;
}

// Splits an input at its NUL bytes into at most `fields` texts; missing fields are empty.
inline std::string field(const uint8_t* data, size_t size, int index) {
  size_t at = 0;
  for (int i = 0; i < index; ++i) {
    while (at < size && data[at] != 0) ++at;
    if (at == size) return "";
    ++at;
  }
  size_t end = at;
  while (end < size && data[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(data + at), end - at);
}

// A printable form of a byte string for failure messages.
inline std::string shown(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace fuzz
