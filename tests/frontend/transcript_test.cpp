// --transcript: the lines the programs' output forms, from single characters to a whole
// installation on the real dospc binary, and what it holds after a failure and after a stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "keys_support.h"
#include "support/process.h"
#include "dospc/transcript.h"

namespace {

namespace fs = std::filesystem;
using tv4test::shell_quote;
using keys_test::slurp;
using keys_test::TempDir;

// The transcript of a run of output, given character by character ('\x01' row col: a cursor
// placement, '\x02': a clear screen).
std::string transcript_of(const std::string& out) {
  TempDir dir;
  fs::path file = dir.path() / "t";
  {
    dospc::Transcript t;
    EXPECT_TRUE(t.open(file.string()));
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\x01') {
        t.cursor_set(uint8_t(out[i + 1]), uint8_t(out[i + 2]));
        i += 2;
      } else if (out[i] == '\x02') {
        t.cleared();
      } else {
        t.character(uint8_t(out[i]));
      }
    }
  }
  return slurp(file);
}

TEST(Transcript, OutputBecomesLines) {
  const std::string cleared = std::string(dospc::Transcript::kClearedLine) + "\n";
  const struct {
    const char* name;
    std::string out;
    std::string lines;
  } cases[] = {
      {"lines end at a line feed", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"the line not yet ended comes at the end", "one\r\ntw", "one\ntw\n"},
      {"a carriage return writes over the line", "50%\r100%\r\n", "100%\n"},
      {"backspace moves back", "abc\b\bX\r\n", "aXc\n"},
      {"bells are not written", "a\ab\r\n", "ab\n"},
      {"a full row wraps", std::string(85, 'x') + "\r\n", std::string(80, 'x') + "\n" + "xxxxx\n"},
      {"control bytes and code page 437 as glyphs", "\x1b[2J\x9b" "2J \xc9\xcd\r\n",
       "\u2190[2J\u00a22J \u2554\u2550\n"},
      {"trailing spaces dropped", "a   \r\n", "a\n"},
      {"a clear is a line of its own", "one\r\n\x02two\r\n", "one\n" + cleared + "two\n"},
      {"a clear before any output is not", "\x02\x02one\r\n", "one\n"},
      {"the cursor placed elsewhere ends the line", "\x01\x05\x0Atitle\x01\x07\x0Amenu\r\n",
       "          title\n          menu\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transcript_of(c.out), c.lines);
  }
}

struct TranscriptRun {
  int status;
  std::string transcript, err;
};

TranscriptRun run_dospc(const TempDir& dir, const std::vector<std::string>& args) {
  fs::path t = dir.path() / "transcript";
  std::vector<std::string> words = {"--transcript", t.string()};
  words.insert(words.end(), args.begin(), args.end());
  tv4test::ProcessResult r = tv4test::run_dospc(words);
  return TranscriptRun{r.status, slurp(t), r.err};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The archive's entries in its own order, as the archive program names them (DOS paths).
std::vector<std::string> archive_entries() {
  std::string cmd = "python3 -c 'import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): "
                    "print(n.replace(\"/\", \"\\\\\"))' " +
                    shell_quote(std::string(TV4_FLOPPY_DIR) + "/TV4DEMLZ.EXE");
  tv4test::ProcessResult r = tv4test::shell(cmd);
  EXPECT_EQ(r.status, 0) << r.err;
  return lines_of(r.out);
}

std::vector<std::string> install_args(const TempDir& dir) {
  return {"--drive", std::string("A=") + TV4_FLOPPY_DIR, "--drive", "C=" + (dir.path() / "c").string(),
          "--keys", "\\r", "--time-limit", "600", "A:\\INSTALL.COM"};
}

TEST(TranscriptOfARun, AnInstallationNamesEveryEntryInOrder) {
  TempDir dir;
  dir.dir("c");
  TranscriptRun r = run_dospc(dir, install_args(dir));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> entries = archive_entries();
  ASSERT_FALSE(entries.empty());
  std::vector<std::string> lines = lines_of(r.transcript);
  size_t at = 0;
  for (const auto& e : entries) {
    SCOPED_TRACE(e);
    while (at < lines.size() && lines[at].find(": " + e) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << "not named, or out of order:\n" << r.transcript;
    ++at;
  }
  EXPECT_NE(r.transcript.find("Tarnvelle"), std::string::npos);
  // The archive program's end, then the installer's closing clear screen and its own end.
  EXPECT_NE(r.transcript.find("\n----- A:\\TV4DEMLZ.EXE ended, status 0 -----\n"), std::string::npos) << r.transcript;
  const std::string last = std::string(dospc::Transcript::kClearedLine) + "\n----- A:\\INSTALL.COM ended, status 0 -----\n";
  EXPECT_EQ(r.transcript.size() - r.transcript.rfind(last), last.size()) << r.transcript;
}

TEST(TranscriptOfARun, AFailedEntryLeavesTheArchiveProgramsMessage) {
  TempDir dir;
  fs::path old = dir.file("c/TV4DEMO/README.TXT", "old\r\n");
  ASSERT_EQ(chmod(old.c_str(), 0444), 0);
  TranscriptRun r = run_dospc(dir, install_args(dir));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.transcript.find("Inflating: README.TXT\nREADME.TXT: Access denied\n"
                               "----- A:\\TV4DEMLZ.EXE ended, status 1 -----\n"),
            std::string::npos)
      << r.transcript;
}

TEST(TranscriptOfARun, ATimeLimitStopKeepsWhatWasWritten) {
  TempDir dir;
  // Writes the text to standard output (mov ah,40h; mov bx,1; mov cx,22; mov dx,10Fh; int 21h),
  // then loops (jmp $).
  dir.file("a/PRINT.COM", std::string("\xb4\x40\xbb\x01\x00\xb9\x16\x00\xba\x0f\x01\xcd\x21\xeb\xfe", 15) +
                              "first\r\nsecond, unended");
  TranscriptRun r = run_dospc(dir, {"--drive", "A=" + (dir.path() / "a").string(), "--time-limit", "1", "A:\\PRINT.COM"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("time limit"), std::string::npos) << r.err;
  EXPECT_EQ(r.transcript, "first\nsecond, unended\n");
}

}  // namespace
