#include "keys_support.h"

namespace keys_test {

DospcRun run_dospc(const std::vector<std::string>& args, const std::string* input) {
  TempDir dir;
  const std::string screen = (dir.path() / "screen").string();
  std::vector<std::string> words = {"--drive", std::string("A=") + TV4_DOSPROGS_DIR, "--screen", screen};
  words.insert(words.end(), args.begin(), args.end());
  tv4test::ProcessOptions options;
  if (input) options.input = *input;
  tv4test::ProcessResult r = tv4test::run_dospc(words, options);
  return DospcRun{r.status, slurp(screen), r.err};
}

}  // namespace keys_test
