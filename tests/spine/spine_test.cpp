// The spine on the emulated CPU: SPINE.COM, built with g++ -m16 from the same sources as the
// native tests, run through the real dospc binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "hosted/hosted.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct DospcRun {
  int status;
  std::string screen;
  std::string trace;
};

using tv4test::slurp;

// dospc headless with A: the test programs' directory, running these words.
DospcRun dospc(const std::vector<std::string>& words) {
  tv4test::TempDir dir;
  std::vector<std::string> args = {"--headless", "--drive", std::string("A=") + TV4_DOSPROGS_DIR, "--screen",
                                   (dir.path() / "screen").string(), "--trace", (dir.path() / "trace").string()};
  args.insert(args.end(), words.begin(), words.end());
  tv4test::ProcessResult r = tv4test::run_dospc(args);
  return DospcRun{r.status, slurp(dir.path() / "screen"), slurp(dir.path() / "trace")};
}

TEST(Spine, TerminateTakesTheLowEightBitsOfTheExitText) {
  const struct {
    const char* text;
    int status;
  } cases[] = {{"0", 0}, {"1", 1}, {"", 0}, {"256", 0}, {"-1", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words = {"A:\\SPINE.COM", "exit"};
    if (*c.text) words.push_back(c.text);
    EXPECT_EQ(dospc(words).status, c.status);
  }
}

// The native build writes the same texts; both screens must be identical.
void native_print() {
  print_text("\x1b[2Jab\\#x\x1b[3;5Hcd\x1b[J\x1b[7m\\\\65\\\\321\x1b[;5H");
  print_text("\x1b[10;1H\\\\\\65\\\\27[2J\x1b[12;\x1b[5H*");
  print_text("\x1b[20;70Hwrap-around-the-end\r\nnext\x08X\x07");
  print_text("\x1b[0;0H");
}

TEST(Spine, WriterSequencesMatchTheNativeBuild) {
  DospcRun r = dospc({"A:\\SPINE.COM", "print"});
  EXPECT_EQ(r.status, 0);
  dospc::Machine m({});
  hosted::run(m, native_print);
  EXPECT_EQ(r.screen, m.video.dump());
  EXPECT_NE(r.screen.find("    cdJmAA;5H"), std::string::npos);
  EXPECT_NE(r.screen.find("\\A\u2190[2J"), std::string::npos);
  EXPECT_NE(r.screen.find("cursor 255 255"), std::string::npos);
}

TEST(Spine, StartupLeavesMemoryFreeAboveItsBlock) {
  // The image's signature gives the end of its stack; the block keeps the stack's paragraph + 96.
  std::string image = slurp(fs::path(TV4_DOSPROGS_DIR) / "SPINE.COM");
  ASSERT_GT(image.size(), 8u);
  unsigned stack_top = uint8_t(image[6]) | uint8_t(image[7]) << 8;
  unsigned expected = (stack_top - 1024) / 16 + 96;
  DospcRun r = dospc({"A:\\SPINE.COM", "memory"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.trace.find("\"fn\":\"4A\",\"ok\":true,\"segment\":"), std::string::npos) << r.trace;
  EXPECT_NE(r.trace.find("\"paragraphs\":" + std::to_string(expected)), std::string::npos);
  // The largest free block it then reports lies above its own: most of conventional memory.
  unsigned largest = std::stoul(r.screen.substr(0, r.screen.find('\n')));
  EXPECT_GT(largest, 0x9000u);
}

// The start-up clears every byte of .bss, up to its last, however the memory was left: the run
// before has filled it, and the 512 bytes above the stack, which nothing clears, show that the
// second run was loaded where the first had been.
TEST(Spine, StartupClearsTheWholeBssOverWhatTheProgramBeforeLeft) {
  DospcRun r = dospc({"--cwd", "A:\\", "--keys", "spine dirty\\rspine bss\\rexit\\r", "Z:\\COMMAND.COM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("bss zero, above the stack FFh"), std::string::npos) << r.screen;
}

TEST(Spine, DosPathWritesThroughStandardOutput) {
  DospcRun r = dospc({"A:\\SPINE.COM", "dos"});
  EXPECT_EQ(r.status, 0);
  // ESC goes out unchanged on the DOS path: the console shows its glyph and the sequences as text.
  EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), "\u2190[2Jdos\u2190[1mB");
  EXPECT_NE(r.trace.find("{\"int\":\"21\",\"fn\":\"02\""), std::string::npos);
}

}  // namespace
