// The interactive front end: terminal bytes into PC keys, the screen into escape sequences, and
// dospc itself in a real terminal (a detached tmux session) running KEYTEST.COM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "keys_support.h"
#include "machine/terminal.h"

namespace {

using dospc::Key;
namespace fs = std::filesystem;

std::vector<Key> keys_of(const std::vector<std::string>& chunks, bool then_timeout) {
  dospc::TerminalKeys t;
  std::vector<Key> out;
  for (const auto& c : chunks) t.feed(c.data(), c.size(), out);
  if (then_timeout) t.timeout(out);
  return out;
}

TEST(TerminalKeys, BytesBecomePcKeys) {
  const Key kEsc{27, 0x01};
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Key> keys;
  } cases[] = {
      {"letters and digits", {"cQ7"}, {{'c', 0x2E}, {'Q', 0x10}, {'7', 0x08}}},
      {"Enter", {"\r"}, {{13, 0x1C}}},
      {"Backspace as DEL", {"\x7f"}, {{8, 0x0E}}},
      {"Tab", {"\t"}, {{9, 0x0F}}},
      {"Ctrl-C is a key", {"\x03"}, {{3, 0x2E}}},
      {"punctuation", {" ;/"}, {{' ', 0x39}, {';', 0x27}, {'/', 0x35}}},
      {"F1-F4 as SS3", {"\x1bOP\x1bOS"}, {{0, 0x3B}, {0, 0x3E}}},
      {"F1, F5, F6, F10, F11, F12 as CSI ~", {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"},
       {{0, 0x3B}, {0, 0x3F}, {0, 0x40}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
      {"F1 of the Linux console", {"\x1b[[A"}, {{0, 0x3B}}},
      {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
      {"arrows in application mode", {"\x1bOA\x1bOD"}, {{0, 0x48}, {0, 0x4B}}},
      {"modifiers are dropped", {"\x1b[1;5C\x1b[1;2P"}, {{0, 0x4D}, {0, 0x3B}}},
      {"Home End PgUp PgDn Ins Del", {"\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~"},
       {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
      {"Home and End as CSI ~", {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}, {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
      {"Shift-Tab", {"\x1b[Z"}, {{0, 0x0F}}},
      {"unknown sequences give nothing", {"\x1b[I\x1b[99~x"}, {{'x', 0x2D}}},
      {"Esc before an ordinary character", {"\x1bx"}, {kEsc, {'x', 0x2D}}},
      {"a sequence split across reads", {"\x1b", "[", "A"}, {{0, 0x48}}},
      {"UTF-8 as code page 437", {"\xc3\xa9\xe2\x96\x91\xc2\xa0"}, {{0x82, 0}, {0xB0, 0}, {0xFF, 0}}},
      {"UTF-8 split across reads", {"\xe2\x96", "\x91"}, {{0xB0, 0}}},
      {"characters the code page lacks give nothing", {"\xe2\x82\xac" "a"}, {{'a', 0x1E}}},
      {"stray continuation bytes give nothing", {"\x80\xffz"}, {{'z', 0x2C}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.chunks, false), c.keys);
  }
}

TEST(TerminalKeys, ALoneEscWaitsForTheTimeout) {
  const Key kEsc{27, 0x01};
  dospc::TerminalKeys t;
  std::vector<Key> out;
  t.feed("\x1b", 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(t.holding());
  t.timeout(out);
  EXPECT_EQ(out, std::vector<Key>{kEsc});
  EXPECT_FALSE(t.holding());
  // A sequence cut short is the Esc key and the characters typed after it.
  EXPECT_EQ(keys_of({"\x1b["}, true), (std::vector<Key>{kEsc, {'[', 0x1A}}));
  EXPECT_EQ(keys_of({"\x1bO"}, true), (std::vector<Key>{kEsc, {'O', 0x18}}));
  EXPECT_EQ(keys_of({"\x1b\x1b"}, true), (std::vector<Key>{kEsc, kEsc}));
}

TEST(ScreenPainter, SgrColoursFollowTheCgaPalette) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x70, "\x1b[0;30;47m"}, {0x1E, "\x1b[0;93;44m"}, {0x21, "\x1b[0;34;42m"},
      {0x4C, "\x1b[0;91;41m"}, {0x8F, "\x1b[0;97;40m"}, {0xF8, "\x1b[0;90;47m"}, {0x36, "\x1b[0;33;46m"},
      {0x5D, "\x1b[0;95;45m"}, {0x09, "\x1b[0;94;40m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.attr));
    EXPECT_EQ(dospc::sgr_for_attribute(c.attr), c.sgr);
  }
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(ScreenPainter, WritesOnlyWhatChanged) {
  dospc::Machine m({});
  m.video.reset();
  dospc::ScreenPainter p;
  std::string first = p.update(m.video);
  EXPECT_EQ(count(first, ";1H\x1b[0;"), 25);  // every row, each with its colours
  EXPECT_NE(first.find("\x1b[1;1H\x1b[?25h"), std::string::npos);
  EXPECT_EQ(p.update(m.video), "");

  m.video.set_cursor(3, 0);
  for (char ch : std::string("hi\xb0")) m.video.teletype(uint8_t(ch));
  std::string one = p.update(m.video);
  EXPECT_EQ(count(one, ";1H\x1b[0;"), 1);
  EXPECT_NE(one.find("\x1b[4;1H\x1b[0;37;40mhi\u2591   "), std::string::npos) << one;
  EXPECT_NE(one.find("\x1b[4;4H\x1b[?25h"), std::string::npos);

  m.video.set_cursor(10, 5);  // the cursor alone moved
  EXPECT_EQ(p.update(m.video), "\x1b[11;6H\x1b[?25h");
  m.video.set_cursor(255, 255);  // parked beyond the screen: hidden
  EXPECT_EQ(p.update(m.video), "\x1b[?25l");
  m.video.set_cursor(255, 0);
  EXPECT_EQ(p.update(m.video), "");

  p.invalidate();
  EXPECT_EQ(count(p.update(m.video), ";1H\x1b[0;"), 25);
}

TEST(DosPrompt, NamesTheCurrentDriveAndDirectory) {
  keys_test::TempDir dir;
  fs::create_directories(dir.path() / "TV4DEMO");
  dospc::MachineConfig cfg;
  cfg.drives['A'].host_dir = dir.path().string();
  cfg.drives['C'].host_dir = dir.path().string();
  dospc::Machine m(cfg);
  m.fs.reset();
  EXPECT_EQ(dospc::dos_prompt(m.fs), "A:\\>");
  m.fs.set_current_drive(2);
  ASSERT_EQ(m.fs.change_dir("\\TV4DEMO"), 0);
  EXPECT_EQ(dospc::dos_prompt(m.fs), "C:\\TV4DEMO>");
}

// --- dospc in a real terminal ---

std::string output_of(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A detached tmux session on a server of its own, running one shell command.
class Tmux {
 public:
  Tmux(int width, int height, const std::string& command) {
    socket_ = (dir_.path() / "tmux").string();
    // After the run: its status, and the terminal modes it left ("[tty isig icanon echo]").
    std::string shell = keys_test::sanitizer_env(dir_.path()) + " " + command +
                        "; echo \"[status $?]\"; echo \"[tty $(stty -a | tr ' ;' '\\n\\n' | grep -x -e isig -e -isig "
                        "-e icanon -e -icanon -e echo -e -echo | tr '\\n' ' ')]\"; sleep 600";
    run("-f /dev/null new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
        keys_test::shell_quote(shell));
  }
  ~Tmux() { run("kill-server"); }

  void send(const std::string& keys) { run("send-keys -t t " + keys); }
  void resize(int width, int height) {
    run("resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  std::string screen() { return output_of(tmux() + " capture-pane -p -t t"); }
  std::string format(const std::string& f) {
    std::string s = output_of(tmux() + " display-message -p -t t " + keys_test::shell_quote(f));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Waits until the pane shows the text; the screen as last seen.
  bool shows(const std::string& text, std::string* seen = nullptr) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // a slow start allowed for
    std::string s;
    do {
      s = screen();
      if (s.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    if (seen) *seen = s;
    return s.find(text) != std::string::npos;
  }
  // The pid of the pane's shell's child (dospc).
  pid_t child() {
    std::string shell = format("#{pane_pid}");
    for (auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string pid, name, state, ppid;
      if (stat >> pid >> name >> state >> ppid && ppid == shell) return pid_t(std::stol(pid));
    }
    return 0;
  }

 private:
  std::string tmux() { return "tmux -S " + keys_test::shell_quote(socket_); }
  void run(const std::string& args) { [[maybe_unused]] int rc = std::system((tmux() + " " + args + " >/dev/null 2>&1").c_str()); }

  keys_test::TempDir dir_;
  std::string socket_;
};

std::string dospc_command(const std::string& extra = "") {
  return keys_test::shell_quote(DOSPC_PATH) + " --drive A=" + keys_test::shell_quote(TV4_DOSPROGS_DIR) + " " + extra +
         " 'A:\\KEYTEST.COM'";
}

TEST(Interactive, DrawsTheScreenTakesKeysAndRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t(100, 30, dospc_command());
  std::string seen;
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  EXPECT_EQ(t.format("#{alternate_on}"), "1");
  t.send("c");
  ASSERT_TRUE(t.shows("\n99\n", &seen)) << seen;
  t.send("F1");
  EXPECT_TRUE(t.shows("\n15104\n", &seen)) << seen;
  t.send("Escape");
  EXPECT_TRUE(t.shows("\n27\n", &seen)) << seen;
  t.send("Enter");
  EXPECT_TRUE(t.shows("\n13\n", &seen)) << seen;
  t.send("Up");
  EXPECT_TRUE(t.shows("\n18432\n", &seen)) << seen;
  // The terminal's cursor is where the program left the machine's: under the last line.
  EXPECT_EQ(t.format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "0,6,1");
  t.send("q");
  ASSERT_TRUE(t.shows("[status 0]", &seen)) << seen;
  // The program's last screen stays, as on a PC's display, and the prompt follows where the
  // cursor was.
  EXPECT_EQ(seen.rfind("keytest: q ends\n99\n15104\n27\n13\n18432\n\nA:\\>\n", 0), 0u)
      << "not the last screen and then the prompt:\n" << seen;
  EXPECT_EQ(t.format("#{alternate_on},#{cursor_flag}"), "0,1");
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

TEST(Interactive, CtrlCIsAKeyThatEndsTheProgram) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  keys_test::TempDir c;
  fs::create_directories(c.path() / "TV4DEMO");
  Tmux t(100, 30, dospc_command("--drive C=" + keys_test::shell_quote(c.path().string()) + " --cwd 'C:\\TV4DEMO'"));
  std::string seen;
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  t.send("C-c");
  ASSERT_TRUE(t.shows("[status 130]", &seen)) << seen;
  EXPECT_NE(seen.find("^C\n\nC:\\TV4DEMO>\n"), std::string::npos) << "no prompt after the last screen:\n" << seen;
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

TEST(Interactive, ASmallTerminalGetsAMessageUntilItGrows) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t(60, 20, dospc_command());
  std::string seen;
  ASSERT_TRUE(t.shows("dospc needs a terminal of at least 80x25 (this one is 60x20)", &seen)) << seen;
  t.send("c");  // the program keeps running meanwhile
  t.resize(100, 30);
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  EXPECT_TRUE(t.shows("\n99\n", &seen)) << seen;
  EXPECT_EQ(seen.find("dospc needs"), std::string::npos) << seen;
  t.resize(80, 24);
  EXPECT_TRUE(t.shows("(this one is 80x24)", &seen)) << seen;
  t.send("q");
  EXPECT_TRUE(t.shows("[status 0]", &seen)) << seen;
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

TEST(Interactive, ASignalFromOutsideRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  // A child written for the test that never stops computing: "jmp $".
  keys_test::TempDir spin;
  std::ofstream(spin.path() / "SPIN.COM", std::ios::binary) << "\xeb\xfe";
  const struct {
    const char* name;
    int sig;
    bool spinning;  // the guest runs instead of waiting for a key
  } cases[] = {
      {"SIGTERM while waiting for a key", SIGTERM, false},
      {"SIGHUP while waiting for a key", SIGHUP, false},
      {"SIGINT while waiting for a key", SIGINT, false},
      {"SIGTERM while the guest computes", SIGTERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = c.spinning ? keys_test::shell_quote(DOSPC_PATH) + " --drive A=" +
                                           keys_test::shell_quote(spin.path().string()) + " 'A:\\SPIN.COM'"
                                     : dospc_command();
    Tmux t(100, 30, command);
    std::string seen;
    if (c.spinning) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // a slow start allowed for
      while (t.format("#{alternate_on}") != "1" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
    }
    pid_t pid = t.child();
    ASSERT_GT(pid, 0);
    kill(pid, c.sig);
    // Waiting or computing, dospc ends the run itself: the terminal back, status 128 + the signal.
    std::string status = "[status " + std::to_string(128 + c.sig) + "]";
    ASSERT_TRUE(t.shows(status, &seen)) << seen;
    EXPECT_NE(seen.find("A:\\>\n"), std::string::npos) << "no prompt:\n" << seen;
    EXPECT_EQ(t.format("#{alternate_on},#{cursor_flag}"), "0,1");
    EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
  }
}

}  // namespace
