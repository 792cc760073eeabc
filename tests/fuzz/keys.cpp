// The --keys parser on arbitrary texts. It accepts a text or names a position inside it; an
// accepted text gives at most one key per character, and a text without any of the notation's
// characters (backslash, caret, braces) gives exactly one key per character, its own.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pc/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<dospc::Key> keys;
  std::string error;
  const bool ok = dospc::parse_keys(text, keys, error);
  if (ok) {
    fuzz::check(error.empty(), "no message for an accepted text");
    fuzz::check(keys.size() <= text.size(), "at most one key per character");
  } else {
    const std::string lead = "at character ";
    fuzz::check(error.starts_with(lead), "a message names the position", error);
    const size_t at = std::stoul(error.substr(lead.size()));
    fuzz::check(at >= 1 && at <= text.size(), "the position lies inside the text", error);
  }
  if (text.find_first_of("\\^{}") == std::string::npos) {
    fuzz::check(ok && keys.size() == text.size(), "plain characters are keys of their own");
    for (size_t i = 0; i < text.size(); ++i)
      fuzz::check(keys[i].ascii == uint8_t(text[i]), "a plain character is typed as itself");
  }
  return 0;
}
