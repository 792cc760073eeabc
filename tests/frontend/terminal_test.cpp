// The interactive front end: terminal bytes into PC keys, the screen into escape sequences, and
// dospc itself in a real terminal (a detached tmux session) running KEYTEST.COM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "keys_support.h"
#include "support/lsan_env.h"
#include "support/process.h"
#include "dospc/terminal.h"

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
      {"Esc before an ordinary character", {"\x1b;"}, {kEsc, {';', 0x27}}},
      {"Alt with a letter or digit is the PC's Alt key", {"\x1bx\x1bQ\x1b" "1\x1b" "0"},
       {{0, 0x2D}, {0, 0x10}, {0, 0x78}, {0, 0x81}}},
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

TEST(TerminalKind, FollowsTermAndTheLocale) {
  const struct {
    const char *term, *lc_all, *lc_ctype, *lang;
    bool sequences, utf8;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, "en_US.UTF-8", true, true},
      {"xterm", nullptr, nullptr, "C.utf8", true, true},
      {"dumb", nullptr, nullptr, "C.UTF-8", false, true},
      {nullptr, nullptr, nullptr, "C.UTF-8", false, true},
      {"", nullptr, nullptr, "C.UTF-8", false, true},
      {"xterm", "C", nullptr, "en_US.UTF-8", true, false},       // LC_ALL wins
      {"xterm", "", "de_DE.ISO-8859-1", "en_US.UTF-8", true, false},
      {"xterm", nullptr, nullptr, nullptr, true, false},           // no locale: C
      {"linux", nullptr, nullptr, "POSIX", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + " " + (c.lang ? c.lang : "(unset)"));
    dospc::TerminalKind k = dospc::terminal_kind_of(c.term, c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(k.sequences, c.sequences);
    EXPECT_EQ(k.utf8, c.utf8);
  }
}

TEST(TerminalText, GuestBytesNeverControlTheTerminal) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(char(b));
  std::string ascii = dospc::terminal_text(every, false), utf8 = dospc::terminal_text(every, true);
  ASSERT_EQ(ascii.size(), 256u);
  for (unsigned char c : ascii) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  for (unsigned char c : utf8) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_EQ(dospc::terminal_text("\xc9\xcd\xbb\xba\xc8\xbc\xb0\x82", false), "+=+|++#e");
  EXPECT_EQ(dospc::terminal_text("\x9b" "2J\x1b", true), "\u00a2" "2J\u2190");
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

// --- dospc in a real terminal ---

using tv4test::shell_quote;

std::string output_of(const std::string& cmd) { return tv4test::shell(cmd).out; }

bool have_tmux() { return tv4test::have_tool("tmux"); }

// A detached tmux session on a server of its own, running one shell command.
class Tmux {
 public:
  Tmux(int width, int height, const std::string& command) {
    socket_ = (dir_.path() / "tmux").string();
    // After the run: its status, and the terminal modes it left ("[tty isig icanon echo]").
    std::string shell = tv4test::lsan_env() + " " + command +
                        "; echo \"[status $?]\"; echo \"[tty $(stty -a | tr ' ;' '\\n\\n' | grep -x -e isig -e -isig "
                        "-e icanon -e -icanon -e echo -e -echo | tr '\\n' ' ')]\"; sleep 600";
    run("-f /dev/null new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
        shell_quote(shell));
  }
  ~Tmux() { run("kill-server"); }

  void send(const std::string& keys) { run("send-keys -t t " + keys); }
  // From now on, every byte the pane's programs write goes to the file as well.
  void record(const std::string& file) { run("pipe-pane -t t -o " + shell_quote("cat >> " + shell_quote(file))); }
  void resize(int width, int height) {
    run("resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  std::string screen() { return output_of(tmux() + " capture-pane -p -t t"); }
  std::string format(const std::string& f) {
    std::string s = output_of(tmux() + " display-message -p -t t " + shell_quote(f));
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
  std::string tmux() { return "tmux -S " + shell_quote(socket_); }
  void run(const std::string& args) { tv4test::shell(tmux() + " " + args); }

  tv4test::TempDir dir_;
  std::string socket_;
};

std::string dospc_command(const std::string& extra = "") {
  return shell_quote(DOSPC_PATH) + " --drive A=" + shell_quote(TV4_DOSPROGS_DIR) + " " + extra +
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
  // The program's last screen stays, as on a PC's display, down to the cursor's line; dospc adds
  // no prompt of its own.
  EXPECT_EQ(seen.rfind("keytest: q ends\n99\n15104\n27\n13\n18432\n\n[status 0]", 0), 0u)
      << "not the last screen alone:\n" << seen;
  EXPECT_EQ(t.format("#{alternate_on},#{cursor_flag}"), "0,1");
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

TEST(Interactive, CtrlCIsAKeyThatEndsTheProgram) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  keys_test::TempDir c;
  fs::create_directories(c.path() / "TV4DEMO");
  Tmux t(100, 30, dospc_command("--drive C=" + shell_quote(c.path().string()) + " --cwd 'C:\\TV4DEMO'"));
  std::string seen;
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  t.send("C-c");
  ASSERT_TRUE(t.shows("[status 130]", &seen)) << seen;
  EXPECT_NE(seen.find("^C\n\n[status 130]"), std::string::npos) << "not the last screen alone:\n" << seen;
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

TEST(Interactive, ASmallTerminalGetsAMessageAndTheKeysWaitUntilItGrows) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t(60, 20, dospc_command());
  std::string seen;
  // Laid out for the terminal's width: no word, nor the closing ".", is cut onto a line alone.
  ASSERT_TRUE(t.shows("Ctrl-] ends the run.", &seen)) << seen;
  EXPECT_EQ(seen.rfind("dospc needs a terminal of at least 80x25 (this one is\n60x20).\n"
                       "The program gets no keys until it is larger.\nCtrl-] ends the run.\n",
                       0),
            0u)
      << seen;
  t.send("c");  // held until the program can be seen
  t.resize(100, 30);
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  EXPECT_TRUE(t.shows("\n99\n", &seen)) << seen;
  EXPECT_EQ(seen.find("dospc needs"), std::string::npos) << seen;
  t.resize(80, 24);
  EXPECT_TRUE(t.shows("(this one is 80x24)", &seen)) << seen;
  // Typed now, "x" never reaches the program: the host key ends the run first, and the last
  // screen shows no 120.
  t.send("x");
  t.send("C-]");
  ASSERT_TRUE(t.shows("[status 3]", &seen)) << seen;
  EXPECT_NE(seen.find("keytest: q ends\n99\n\ndospc: stopped by Ctrl-]"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("120"), std::string::npos) << seen;
  EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
}

// What is typed after the host key is not dospc's: the terminal keeps it for the shell.
TEST(Interactive, KeysTypedAfterTheHostKeyAreTheShells) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t(100, 30, dospc_command() + "; s=$?; read -r -d $'\\r' -t 60 line; echo \"[kept $line]\"; (exit $s)");
  std::string seen;
  ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
  t.send("C-] e c h o Space k e p t Enter");  // one write: all of it is there before dospc ends
  ASSERT_TRUE(t.shows("[status 3]", &seen)) << seen;
  EXPECT_NE(seen.find("[kept echo kept]"), std::string::npos) << seen;
}

// A program with its own Ctrl-C handler: it sets INT 23h (25h), says "handler set", then asks
// now and then while it computes whether a key is there (which lets the terminal draw). Its
// handler goes on so for a while (longer than the terminal waits between looks at the keys),
// then creates BROKE.TXT, says "settled" and ends.
std::string breaking_program() {
  std::string image = std::string("\xB8\x23\x25\xBA\x40\x01\xCD\x21"   // mov ax,2523h; mov dx,140h; int 21h
                                  "\xB4\x09\xBA\x90\x01\xCD\x21"       // mov ah,9; mov dx,190h; int 21h
                                  "\xB4\x0B\xCD\x21\xB9\xFF\xFF\xE2\xFE\xEB\xF5",  // int 21h 0Bh, 65535 LOOPs, again
                                  26);
  image.resize(0x40, '\0');
  image += std::string("\xB3\x00\xB4\x0B\xCD\x21\xB9\xFF\xFF\xE2\xFE\xFE\xCB\x75\xF3"  // 256 times as above
                       "\xB4\x3C\x31\xC9\xBA\x80\x01\xCD\x21\x89\xC3\xB4\x3E\xCD\x21"      // create, close
                       "\xB4\x09\xBA\xA0\x01\xCD\x21\xB8\x02\x4C\xCD\x21",                    // say, exit 2
                       42);
  image.resize(0x80, '\0');
  image += std::string("BROKE.TXT", 10);
  image.resize(0x90, '\0');
  image += "handler set$";
  image.resize(0xA0, '\0');
  return image + "settled$";
}

TEST(Interactive, TheHostKeyEndsTheRunEvenWhileTheGuestComputes) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  keys_test::TempDir spin;
  std::ofstream(spin.path() / "SPIN.COM", std::ios::binary) << "\xeb\xfe";  // jmp $
  std::ofstream(spin.path() / "BREAK.COM", std::ios::binary) << breaking_program();
  const struct {
    const char* name;
    std::string command;
    const char* ready;  // on the screen once the program runs; empty: the alternate screen is on
    bool handled;       // the program's own handler ran first
  } cases[] = {
      {"waiting for a key", dospc_command(), "keytest: q ends", false},
      {"computing", shell_quote(DOSPC_PATH) + " --drive A=" + shell_quote(spin.path().string()) +
                        " 'A:\\SPIN.COM'", "", false},
      {"computing, with a Ctrl-C handler of its own", shell_quote(DOSPC_PATH) + " --drive A=" +
                        shell_quote(spin.path().string()) + " 'A:\\BREAK.COM'", "handler set", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux t(100, 30, c.command);
    std::string seen;
    if (*c.ready) {
      ASSERT_TRUE(t.shows(c.ready, &seen)) << seen;
    } else {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (t.format("#{alternate_on}") != "1" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    t.send("C-]");
    ASSERT_TRUE(t.shows("[status 3]", &seen)) << seen;
    EXPECT_NE(seen.find("dospc: stopped by Ctrl-], the host key\n"), std::string::npos) << seen;
    EXPECT_EQ(t.format("#{alternate_on},#{cursor_flag}"), "0,1");
    EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
    EXPECT_EQ(fs::exists(spin.path() / "BROKE.TXT"), c.handled);
    EXPECT_EQ(seen.find("settled") != std::string::npos, c.handled) << seen;
  }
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
    std::string command = c.spinning ? shell_quote(DOSPC_PATH) + " --drive A=" +
                                           shell_quote(spin.path().string()) + " 'A:\\SPIN.COM'"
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
    // Waiting or computing, dospc ends the run through the machine's stop, says so, restores
    // the terminal and exits with 128 + the signal, as a shell reports a death by it.
    std::string status = "[status " + std::to_string(128 + c.sig) + "]";
    ASSERT_TRUE(t.shows(status, &seen)) << seen;
    EXPECT_NE(seen.find(std::string("dospc: stopped by SIG")), std::string::npos) << seen;
    EXPECT_EQ(t.format("#{alternate_on},#{cursor_flag}"), "0,1");
    EXPECT_TRUE(t.shows("[tty isig icanon echo ]", &seen)) << seen;
  }
}

// The bytes of a recording, once the pane's program has ended and the recorder has them all.
std::string recorded(Tmux& t, const fs::path& file, const std::string& last) {
  std::string seen;
  EXPECT_TRUE(t.shows(last, &seen)) << seen;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string bytes;
  do {
    bytes = keys_test::slurp(file);
    if (bytes.find(last) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return bytes;
}

TEST(Interactive, TheShellsPromptShowsGuestBytesAsGlyphs) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  keys_test::TempDir c;
  fs::create_directories(c.path() / "\x9b" "2J");  // CSI 2J: a terminal would clear itself
  Tmux t(100, 30, "LC_ALL=C.UTF-8 " + shell_quote(DOSPC_PATH) + " --drive C=" +
                      shell_quote(c.path().string()) + " --cwd " +
                      shell_quote("C:\\\x9b" "2J") + " 'Z:\\COMMAND.COM'");
  std::string seen;
  ASSERT_TRUE(t.shows("2J>", &seen)) << seen;
  fs::path rec = c.path() / "recording";
  t.record(rec.string());
  t.send("exit Enter");
  std::string bytes = recorded(t, rec, "[status 0]");
  EXPECT_NE(bytes.find("C:\\\u00a2" "2J>"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find('\x9b'), std::string::npos);
}

TEST(Interactive, PlainTerminalsGetWhatTheyCanShow) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  keys_test::TempDir c;
  const std::string install = shell_quote(DOSPC_PATH) + " --drive A=" + shell_quote(TV4_FLOPPY_DIR) +
                              " --drive C=" + shell_quote(c.path().string()) + " 'A:\\INSTALL.COM'";
  {
    SCOPED_TRACE("TERM=dumb: the screen as lines, no escape sequences");
    Tmux t(100, 30, "TERM=dumb LC_ALL=C.UTF-8 " + dospc_command());
    fs::path rec = c.path() / "dumb";
    t.record(rec.string());
    std::string seen;
    ASSERT_TRUE(t.shows("keytest: q ends", &seen)) << seen;
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    t.send("c");
    EXPECT_TRUE(t.shows("\n99\n", &seen)) << seen;
    t.send("q");
    std::string bytes = recorded(t, rec, "[status 0]");
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("keytest: q ends"), std::string::npos) << bytes;
  }
  {
    SCOPED_TRACE("a non-UTF-8 locale: ASCII stand-ins for the box drawing");
    Tmux t(100, 30, "LC_ALL=C LANG=C " + install);
    fs::path rec = c.path() / "ascii";
    t.record(rec.string());
    std::string seen;
    ASSERT_TRUE(t.shows("+------------------------------+------------------+", &seen)) << seen;
    EXPECT_TRUE(t.shows("|Install the Demo on drive C.  | Enter            |", &seen)) << seen;
    t.send("Escape");
    std::string bytes = recorded(t, rec, "[status ");
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "not ASCII:\n" << bytes;
  }
}

}  // namespace
