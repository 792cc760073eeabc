// The installer end to end, each scenario run twice from one table: natively linked and as
// INSTALL.COM on the emulated CPU. Both runs must agree with each other and with the expected
// screen, exit code, trace and host files.
#include <gtest/gtest.h>

#include "support/scenario.h"
#include "support/trace.h"

namespace {

using namespace scenario;
using tv4test::calls;
using tv4test::field;
using tv4test::files_below;

using Rows = std::vector<std::pair<int, std::string>>;

std::string render(const Rows& rows, int cursor_row, int cursor_col) {
  std::vector<std::string> lines(25);
  for (const auto& [r, text] : rows) lines[r] = text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out + "cursor " + std::to_string(cursor_row) + " " + std::to_string(cursor_col) + "\n";
}

const std::string kTitle = "                   Tarnvelle 4 Windows Demo";
const std::string kRule = "        =============================================";
const std::string kBlank = "\u00a0";  // character 255

const Rows kMenu = {
    {2, kTitle},
    {3, kRule},
    {5, "        This program will copy the Tarnvelle demo to"},
    {6, "        your hard disk drive.  By default, the files"},
    {7, "        will be copied to the directory C:\\TV4DEMO."},
    {8, "        2.2 Megabytes of free disk space is required"},
    {9, "        to install the demo."},
    {11, "      To:                           Press:"},
    {12, "     ┌──────────────────────────────┬──────────────────┐"},
    {13, "     │Install the Demo on drive C.  │ Enter            │"},
    {14, "     ├──────────────────────────────┼──────────────────┤"},
    {15, "     │Install the Demo on another   │ The drive letter │"},
    {16, "     │hard drive.                   │                  │"},
    {17, "     ├──────────────────────────────┼──────────────────┤"},
    {18, "     │Exit the installation.        │ Esc              │"},
    {19, "     └──────────────────────────────┴──────────────────┘"},
};

const Rows kInvalidDrive = {
    {0, kBlank},
    {1, kTitle},
    {2, kRule},
    {4, "        You entered an invalid hard drive letter."},
    {5, "        Please try to reinstall the demo on another"},
    {6, "        hard drive."},
};

Rows not_enough_space(char drive) {
  return {
      {0, kBlank},
      {1, kTitle},
      {2, kRule},
      {4, std::string("        We are sorry, but your hard disk drive ") + drive},
      {5, "        does not have enough space to copy the"},
      {6, "        Demo files."},
      {7, kBlank},
      {8, "        Please remove any unnecessary files to"},
      {9, "        create at least 2.2 MB of free disk space"},
      {10, "        or install the demo on another hard disk"},
      {11, "        drive (e.g., D)."},
  };
}

const Rows kMissingFiles = {
    {0, kBlank},
    {1, kTitle},
    {2, kRule},
    {4, "        Sorry, your Demo disk seems to be missing"},
    {5, "        files.  Please make sure you inserted the"},
    {6, "        correct disk, and that the DOS prompt is set to"},
    {7, "        the drive containing the demo disk (e.g., \"A>\")."},
    {8, kBlank},
};

const std::string kCleared = render({}, 0, 0);

struct Expect {
  int exit_code;
  std::string screen;
  // Expected EXEC calls, in order: path and command tail.
  std::vector<std::pair<std::string, std::string>> execs;
  char target = 0;              // the drive whose TV4DEMO is checked; 0: nothing installed
  bool payload = false;         // TV4DEMO holds the demo payload afterwards
  std::string final_dir;        // current drive and directory at the end, "C:\TV4DEMO"
  // The installer's handle and directory calls before it starts the archive program (3Ch, 45h,
  // 46h, 3Eh, 39h), as their function numbers; nullptr: not checked.
  const char* redirection = nullptr;
  std::string said;             // a line the programs wrote on the screen on the way
};

struct Case {
  const char* name;
  Setup setup;
  Expect expect;
};

const std::string kMenuQuit = render(kMenu, 24, 0);
const std::string kInvalidQuit = render(kInvalidDrive, 24, 0);

const std::pair<std::string, std::string> kExtractC = {"TV4demlz.exe", " /eC:\\TV4DEMO"};
// Standard output sent to NUL around the creation of the destination, and put back.
const char* kRedirected = "3C 45 46 39 46 3E 3E";

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"Esc", {.keys = "\\e"}, {1, kMenuQuit, {}, 0, false, "A:\\"}});
  for (const char* key : {"a", "b", "A", "B", "1", "[", "`", "{F1}", "\\x7f", "\\{"})
    c.push_back({key, {.keys = key}, {1, kInvalidQuit, {}, 0, false, "A:\\"}});
  c.push_back({"Enter", {.keys = "\\r"}, {0, kCleared, {kExtractC}, 'C', true, "C:\\TV4DEMO", kRedirected}});
  c.push_back({"d", {.keys = "d"}, {0, kCleared, {{"TV4demlz.exe", " /eD:\\TV4DEMO"}}, 'D', true, "D:\\TV4DEMO"}});
  c.push_back({"D", {.keys = "D"}, {0, kCleared, {{"TV4demlz.exe", " /eD:\\TV4DEMO"}}, 'D', true, "D:\\TV4DEMO"}});
  for (const char* key : {"z", "Z"})
    c.push_back({key, {.keys = key, .drives = {'Z'}, .env = {{"COMSPEC", "Y:\\COMMAND.COM"}, {"PATH", "Y:\\"}},
                       .system_drive = 'Y'},
                 {0, kCleared, {{"TV4demlz.exe", " /eZ:\\TV4DEMO"}}, 'Z', true, "Z:\\TV4DEMO"}});
  c.push_back({"exactly 2,200,000 bytes free", {.keys = "\\r", .free = {{'C', {1, 64, 34375}}}},
               {1, render(not_enough_space('C'), 24, 0), {}, 0, false, "A:\\"}});
  c.push_back({"one byte more", {.keys = "\\r", .free = {{'C', {1, 73, 30137}}}},
               {0, kCleared, {kExtractC}, 'C', true, "C:\\TV4DEMO"}});
  c.push_back({"no drive Q", {.keys = "q"}, {1, render(not_enough_space('Q'), 24, 0), {}, 0, false, "A:\\"}});
  c.push_back({"destination present with files", {.keys = "\\r", .target_files = {"TV4DEMO/OLD.TXT"}},
               {0, kCleared, {kExtractC}, 'C', true, "C:\\TV4DEMO", ""}});
  c.push_back({"destination present but empty", {.keys = "\\r", .target_dirs = {"TV4DEMO"}},
               {0, kCleared, {kExtractC}, 'C', true, "C:\\TV4DEMO", kRedirected}});
  // With no handle to spare, the destination is made without redirection, and standard output
  // stays where it was: the archive program's report of the shortage reaches the screen.
  c.push_back({"no free handle", {.keys = "\\r", .free_handles = 0},
               {1, kCleared, {kExtractC}, 0, false, "C:\\TV4DEMO", "3C 39", "A:\\TV4DEMLZ.EXE: Cannot open\r\n"}});
  // One: NUL opens but standard output cannot be copied; NUL is closed again, nothing redirected.
  c.push_back({"one free handle", {.keys = "\\r", .free_handles = 1},
               {1, kCleared, {kExtractC}, 0, false, "C:\\TV4DEMO", "3C 45 3E 39",
                "DATA\\INDEX.DAT: Too many open files\r\n"}});
  // A file named TV4DEMO at the root counts as the destination present: nothing is created, the
  // archive program fails on it and so does the change of directory.
  c.push_back({"change of directory fails", {.keys = "\\r", .target_files = {"TV4DEMO"}},
               {1, kCleared, {kExtractC}, 0, false, "C:\\"}});
  c.push_back({"archive program missing", {.keys = "\\r", .archive = "none"},
               {1, render(kMissingFiles, 24, 0), {}, 0, false, "A:\\"}});
  c.push_back({"DOS 2", {.keys = "\\r", .dos_major = 2}, {0, kCleared, {kExtractC}, 'C', true, "C:\\TV4DEMO"}});
  c.push_back({"archive program fails", {.keys = "\\r", .archive = "truncated"},
               {1, kCleared, {kExtractC}, 0, false, "C:\\TV4DEMO"}});
  // A program that cannot be loaded sends the launcher along PATH and then to the interpreter.
  c.push_back({"archive program does not load", {.keys = "\\r", .archive = "corrupt"},
               {1, kCleared,
                {kExtractC,
                 {"Z:\\TV4demlz.exe", " /eC:\\TV4DEMO"},
                 {"Z:\\COMMAND.COM", "/C TV4demlz.exe  /eC:\\TV4DEMO"},
                 {"TV4demlz.exe", "  /eC:\\TV4DEMO"}},  // the interpreter's own attempt
                0, false, "C:\\TV4DEMO"}});
  // Ctrl-C during the extraction ends the archive program; the installer carries on to its end.
  c.push_back({"Ctrl-C ends the archive program", {.keys = "\\r^C"},
               {1, kCleared, {kExtractC}, 0, false, "C:\\TV4DEMO"}});
  return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Installer : public testing::TestWithParam<Case> {};

TEST_P(Installer, BothBuildsAgree) {
  const Case& c = GetParam();
  Outcome native = run_installer(c.setup, Build::Native);
  Outcome dos = run_installer(c.setup, Build::Dos);
  for (const Outcome* o : {&native, &dos}) {
    SCOPED_TRACE(o == &native ? "native" : "INSTALL.COM");
    EXPECT_FALSE(o->result.halted) << o->result.message;
    EXPECT_EQ(o->result.exit_code, c.expect.exit_code);
    EXPECT_EQ(o->screen, c.expect.screen);
    std::vector<std::pair<std::string, std::string>> execs;
    for (const auto& l : calls(o->trace, "4B00")) execs.emplace_back(field(l, "path"), field(l, "tail"));
    EXPECT_EQ(execs, c.expect.execs);
    std::string where = std::string(1, char('A' + o->drive)) + ":\\" + o->dir;
    EXPECT_EQ(where, c.expect.final_dir);
    if (c.expect.redirection) {
      std::string made;
      for (const std::string& l : o->trace) {
        std::string fn = field(l, "fn");
        if (fn == "4B00") break;
        if (fn == "3C" || fn == "45" || fn == "46" || fn == "3E" || fn == "39") made += (made.empty() ? "" : " ") + fn;
      }
      EXPECT_EQ(made, c.expect.redirection);
    }
    if (!c.expect.said.empty()) {
      EXPECT_NE(o->shown.find(c.expect.said), std::string::npos) << o->shown;
    }
    if (c.expect.target) {
      auto installed = files_below(o->root / std::string(1, c.expect.target) / "TV4DEMO");
      for (const auto& f : c.setup.target_files) installed.erase(f.substr(std::string("TV4DEMO/").size()));
      if (c.expect.payload) {
        auto payload = files_below(fs::path(TV4_BUILD_DIR) / "demo");
        EXPECT_EQ(installed.size(), payload.size());
        EXPECT_TRUE(installed == payload) << "installed files differ from the payload";
      }
    }
  }
  // Every service call that does not name a memory address is the same in both builds, but for
  // the DOS version that the DOS build's start-up asks for first.
  ASSERT_FALSE(dos.trace.empty());
  EXPECT_EQ(dos.trace[0], "{\"int\":\"21\",\"fn\":\"30\",\"ok\":true}");
  auto comparable = [](const Outcome& o, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < o.trace.size(); ++i) {
      const std::string& l = o.trace[i];
      if (l.find("\"fn\":\"4A\"") == std::string::npos && l.find("\"fn\":\"48\"") == std::string::npos) out.push_back(l);
    }
    return out;
  };
  EXPECT_EQ(comparable(native, 0), comparable(dos, 1));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Installer, testing::ValuesIn(cases()), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(uint8_t(ch)) ? ch : '_';
  return n + "_" + std::to_string(info.index);
});

}  // namespace
