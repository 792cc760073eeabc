// env_lookup on arbitrary environment blocks. An input is the variable name (up to its first NUL,
// at most 127 characters), one repeat byte, then the block; the block is laid out repeat + 1 times
// in a row (up to 36 KiB), so that blocks without an end reach past DOS's 32 KiB limit. It is
// written at the environment segment, and the rest of that segment is filled with definitions of
// the name, which a lookup reading past the 32 KiB would find. The answer must be the one the
// block's entries give when everything from 32 KiB on reads as the end.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launcher.h"
#include "hosted/hosted.h"
#include "runtime/runtime.h"

namespace {

constexpr uint16_t kSegment = 0x9000;     // 64 KiB below the end of conventional memory
constexpr uint32_t kLimit = 0x8000;       // DOS's largest environment block
constexpr uint32_t kLongest = 0x9000;     // how far a block is laid out
constexpr uint32_t kWindow = 0x10000;

dospc::Machine& machine() {
  static dospc::Machine m({});
  return m;
}

struct Answer {
  bool found = false;
  uint32_t position = 0;
  bool operator==(const Answer&) const = default;
};

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// The lookup over the block's entries, one entry at a time.
Answer expected(const std::vector<uint8_t>& env, const std::string& name) {
  auto at = [&](uint32_t i) -> uint8_t { return i < kLimit ? env[i] : 0; };
  for (uint32_t entry = 0; entry < kLimit;) {
    uint32_t i = 0;
    for (;; ++i) {
      const uint8_t c = at(entry + i);
      if (c == 0) return Answer{false, entry + i};
      const uint8_t n = i < name.size() ? uint8_t(name[i]) : 0;
      if (upper(c) != upper(n)) {
        if (c == '=' && i == name.size()) return Answer{true, entry + i + 1};
        break;
      }
    }
    uint32_t end = entry + i;
    while (at(end) != 0) ++end;
    entry = end + 1;
  }
  return Answer{false, kLimit};
}

Answer look_up(const std::vector<uint8_t>& env, const char* name) {
  machine().mem.write(dospc::linear(kSegment, 0), env.data(), env.size());
  environment_segment = kSegment;
  uint16_t position = 0xFFFF;
  Answer a;
  a.found = env_lookup(name, &position);
  a.position = position;
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::text_of(data, size, 127);
  size_t at = name.size() + 1;
  const uint8_t repeat = at < size ? data[at++] : 0;
  const std::vector<uint8_t> block(data + (at < size ? at : size), data + size);

  std::vector<uint8_t> env;
  env.reserve(kWindow);
  for (int i = 0; i <= repeat && env.size() < kLongest && !block.empty(); ++i)
    env.insert(env.end(), block.begin(), block.end());
  if (env.size() > kLongest) env.resize(kLongest);
  const std::string decoy = name + "=decoy";
  while (env.size() < kWindow) {
    for (char c : decoy) env.push_back(uint8_t(c));
    env.push_back(0);
  }
  env.resize(kWindow);

  auto name_copy = fuzz::exact_copy(name);
  Answer got{};
  dospc::RunResult r = hosted::run(machine(), [&] { got = look_up(env, name_copy.get()); });
  fuzz::check(!r.halted, "the machine halted", r.message);

  const Answer want = expected(env, name);
  fuzz::check(got.position <= kLimit, "the position lies within 32 KiB");
  fuzz::check(got == want, "env_lookup's answer",
              std::to_string(got.found) + "@" + std::to_string(got.position) + " instead of " +
                  std::to_string(want.found) + "@" + std::to_string(want.position));
  return 0;
}
