// Handles: the standard devices, redirection, inheritance by EXEC children, the job file table's
// limits, access modes, reading, writing, seeking, dates, attributes, deleting and renaming.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

struct Drive {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  Drive() {
    tmp.file("c/FILE.TXT", "file");
    tmp.dir("c/DIR");
  }
  dospc::MachineConfig cfg() const { return config({{'C', c}}); }
};

uint16_t error_of(DosStatus s) { return s.ok ? 0 : s.error; }

// The host files this process holds open (regular files: a drive's watch of its directories is
// none).
int open_host_files() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    struct stat st;
    n += e->d_name[0] != '.' && fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
  }
  closedir(d);
  return n;
}

TEST(Handles, OutputSentToNulAndBackAsTheInstallerDoes) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    const char before[] = "before\r\n";
    uint16_t put = 0;
    dos_write_file(1, before, 8, &put);
    std::string screen = m.video.dump();

    uint16_t nul = 0, saved = 0;
    ASSERT_TRUE(dos_create_file("nul", 0, &nul).ok);
    ASSERT_TRUE(dos_duplicate_handle(1, &saved).ok);
    ASSERT_TRUE(dos_force_duplicate_handle(nul, 1).ok);
    ASSERT_TRUE(dos_close_file(nul).ok);
    for (const char* s = "quiet"; *s; ++s) dos_display_output(uint8_t(*s));
    EXPECT_TRUE(dos_write_file(1, "quiet", 5, &put).ok);
    EXPECT_EQ(put, 5);  // NUL takes everything
    EXPECT_TRUE(dos_create_subdirectory("C:\\TV4DEMO").ok);
    EXPECT_EQ(m.video.dump(), screen);

    ASSERT_TRUE(dos_force_duplicate_handle(saved, 1).ok);
    ASSERT_TRUE(dos_close_file(saved).ok);
    for (const char* s = "loud"; *s; ++s) dos_display_output(uint8_t(*s));
    dos_write_file(2, "!", 1, &put);  // standard error stayed on CON throughout
  });
  EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"before", "loud!"}));
}

TEST(Handles, DevicesAnswerToTheirNamesWithAPathOrExtension) {
  Drive d;
  dospc::Machine m(d.cfg());
  std::set<std::string> before = tree(d.c);
  run(m, [&] {
    const struct {
      const char* path;
      bool create;
      uint16_t error;
      bool screen;  // the device is CON
    } cases[] = {
        {"nul", true, 0, false},         {"NUL", false, 0, false},        {"NUL.TXT", true, 0, false},
        {"C:\\NUL", true, 0, false},     {"C:\\DIR\\nul.x", false, 0, false}, {"c:/dir/NUL", true, 0, false},
        {"C:\\NODIR\\NUL", true, 3, false}, {"CON", false, 0, true},       {"con.txt", true, 0, true},
        {"PRN", true, 0, false},         {"AUX", false, 0, false},        {"COM1", true, 0, false},
        {"com4.dat", false, 0, false},   {"LPT1", true, 0, false},        {"C:\\DIR\\LPT3.PRN", true, 0, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      uint16_t h = 0, put = 0;
      DosStatus s = c.create ? dos_create_file(c.path, 0, &h) : dos_open_file(c.path, kOpenReadWrite, &h);
      EXPECT_EQ(error_of(s), c.error);
      if (!s.ok) continue;
      std::string screen = m.video.dump();
      EXPECT_TRUE(dos_write_file(h, "x", 1, &put).ok);
      EXPECT_EQ(put, 1);
      EXPECT_EQ(m.video.dump() != screen, c.screen);
      if (!c.screen) {
        char buf[4];
        uint16_t got = 9;
        EXPECT_TRUE(dos_read_file(h, buf, 4, &got).ok);
        EXPECT_EQ(got, 0);  // NUL reads as at its end
      }
      EXPECT_TRUE(dos_close_file(h).ok);
    }
  });
  EXPECT_EQ(tree(d.c), before);  // no host file for any device
}

TEST(Handles, ChildrenInheritRedirectedOutput) {
  Drive d;
  fs::copy_file(dos_program("FSPROBE.COM"), d.c / "FSPROBE.COM");
  dospc::Machine m(d.cfg());
  uint16_t inherited = 0, not_inherited = 0;
  run(m, [&] {
    startup();  // gives the memory above the program back for the child
    static char tail[] = "\x08 echo hi\r";
    static Fcb fcb;
    std::memset(fcb.name, ' ', sizeof fcb.name);
    std::memset(fcb.ext, ' ', sizeof fcb.ext);
    ExecArgs block = {0, tail, &fcb, &fcb};
    uint16_t out = 0, saved = 0;
    ASSERT_TRUE(dos_create_file("OUT.TXT", 0, &out).ok);
    ASSERT_TRUE(dos_duplicate_handle(1, &saved).ok);
    ASSERT_TRUE(dos_force_duplicate_handle(out, 1).ok);
    ASSERT_TRUE(dos_exec("C:\\FSPROBE.COM", block).ok);
    inherited = dos_get_return_code();
    // A handle opened with the no-inherit bit does not reach the child: its output fails.
    uint16_t private_out = 0;
    ASSERT_TRUE(dos_open_file("OUT.TXT", 0x80 | kOpenWrite, &private_out).ok);
    ASSERT_TRUE(dos_force_duplicate_handle(private_out, 1).ok);
    ASSERT_TRUE(dos_exec("C:\\FSPROBE.COM", block).ok);
    not_inherited = dos_get_return_code();
    ASSERT_TRUE(dos_force_duplicate_handle(saved, 1).ok);
    // The parent's own handles survived the children's ends.
    uint16_t put = 0;
    EXPECT_TRUE(dos_write_file(out, "!", 1, &put).ok);
    EXPECT_TRUE(dos_close_file(out).ok);
  });
  EXPECT_EQ(inherited, 0);
  EXPECT_EQ(not_inherited, 6);
  EXPECT_EQ(slurp(d.c / "OUT.TXT"), "hi\r\n!");
  EXPECT_TRUE(screen_lines(m).empty());
}

TEST(Handles, AnEndingProcessClosesItsFiles) {
  Drive d;
  int before = open_host_files();
  {
    dospc::Machine m(d.cfg());
    run(m, [&] {
      uint16_t h = 0;
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(dos_open_file("FILE.TXT", kOpenRead, &h).ok);
      ASSERT_TRUE(dos_create_file("NEW.TXT", 0, &h).ok);
      EXPECT_GT(open_host_files(), before);
    });
    EXPECT_EQ(open_host_files(), before);
  }
}

TEST(Handles, TheJobFileTableHoldsTwentyHandles) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0;
    for (uint16_t want = 5; want < 20; ++want) {
      ASSERT_TRUE(dos_open_file("FILE.TXT", kOpenRead, &h).ok);
      EXPECT_EQ(h, want);
    }
    EXPECT_EQ(error_of(dos_open_file("FILE.TXT", kOpenRead, &h)), 4);
    EXPECT_EQ(error_of(dos_create_file("nul", 0, &h)), 4);
    EXPECT_EQ(error_of(dos_duplicate_handle(1, &h)), 4);
    ASSERT_TRUE(dos_close_file(7).ok);
    ASSERT_TRUE(dos_duplicate_handle(1, &h).ok);
    EXPECT_EQ(h, 7);  // the lowest free handle
  });
}

TEST(Handles, InvalidHandles) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0, n = 0, t = 0, dt = 0;
    uint32_t pos = 0;
    char buf[4];
    ASSERT_TRUE(dos_close_file(3).ok);  // AUX: closed handles are invalid afterwards
    const uint16_t handles[] = {3, 12, 19, 20, 255, 0xFFFF};
    for (uint16_t bad : handles) {
      SCOPED_TRACE(bad);
      EXPECT_EQ(error_of(dos_close_file(bad)), 6);
      EXPECT_EQ(error_of(dos_read_file(bad, buf, 4, &n)), 6);
      EXPECT_EQ(error_of(dos_write_file(bad, "x", 1, &n)), 6);
      EXPECT_EQ(error_of(dos_seek(bad, kSeekSet, 0, &pos)), 6);
      EXPECT_EQ(error_of(dos_duplicate_handle(bad, &h)), 6);
      EXPECT_EQ(error_of(dos_force_duplicate_handle(bad, 1)), 6);
      EXPECT_EQ(error_of(dos_get_file_time(bad, &t, &dt)), 6);
    }
    EXPECT_EQ(error_of(dos_force_duplicate_handle(1, 20)), 6);
    EXPECT_EQ(error_of(dos_seek(1, 3, 0, &pos)), 1);
  });
}

TEST(Handles, AccessModesAndReadOnlyFiles) {
  Drive d;
  d.tmp.file("c/LOCKED.TXT", "locked");
  fs::permissions(d.c / "LOCKED.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0, n = 0;
    char buf[8];
    ASSERT_TRUE(dos_open_file("FILE.TXT", kOpenRead, &h).ok);
    EXPECT_EQ(error_of(dos_write_file(h, "x", 1, &n)), 5);
    dos_close_file(h);
    ASSERT_TRUE(dos_open_file("FILE.TXT", kOpenWrite, &h).ok);
    EXPECT_EQ(error_of(dos_read_file(h, buf, 8, &n)), 5);
    dos_close_file(h);
    EXPECT_EQ(error_of(dos_open_file("FILE.TXT", 3, &h)), 12);
    EXPECT_EQ(error_of(dos_open_file("LOCKED.TXT", kOpenWrite, &h)), 5);
    EXPECT_EQ(error_of(dos_open_file("LOCKED.TXT", kOpenReadWrite, &h)), 5);
    EXPECT_EQ(error_of(dos_create_file("LOCKED.TXT", 0, &h)), 5);
    EXPECT_EQ(error_of(dos_delete_file("LOCKED.TXT")), 5);
    EXPECT_EQ(dos_read_all("LOCKED.TXT"), "locked");
    uint16_t attr = 0;
    ASSERT_TRUE(dos_get_attributes("LOCKED.TXT", &attr).ok);
    EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
  });
  EXPECT_EQ(slurp(d.c / "LOCKED.TXT"), "locked");
}

TEST(Handles, ReadWriteSeekAndTruncate) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0, n = 0, h2 = 0;
    uint32_t pos = 0;
    char buf[16] = {};
    ASSERT_TRUE(dos_create_file("DATA.BIN", 0, &h).ok);
    ASSERT_TRUE(dos_write_file(h, "hello world", 11, &n).ok);
    EXPECT_EQ(n, 11);
    ASSERT_TRUE(dos_seek(h, kSeekSet, 0, &pos).ok);
    EXPECT_EQ(pos, 0u);
    ASSERT_TRUE(dos_read_file(h, buf, 5, &n).ok);
    EXPECT_EQ(std::string(buf, n), "hello");
    ASSERT_TRUE(dos_seek(h, kSeekCurrent, 1, &pos).ok);
    EXPECT_EQ(pos, 6u);
    // A duplicate shares the position.
    ASSERT_TRUE(dos_duplicate_handle(h, &h2).ok);
    ASSERT_TRUE(dos_read_file(h2, buf, 16, &n).ok);
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(dos_read_file(h, buf, 16, &n).ok);
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(dos_seek(h, kSeekEnd, uint32_t(-5), &pos).ok);
    EXPECT_EQ(pos, 6u);
    ASSERT_TRUE(dos_seek(h, kSeekSet, 14, &pos).ok);
    ASSERT_TRUE(dos_write_file(h, "!", 1, &n).ok);  // past the end: the gap reads as zeros
    ASSERT_TRUE(dos_seek(h, kSeekEnd, 0, &pos).ok);
    EXPECT_EQ(pos, 15u);
    ASSERT_TRUE(dos_close_file(h).ok);
    ASSERT_TRUE(dos_seek(h2, kSeekSet, 4, &pos).ok);
    ASSERT_TRUE(dos_write_file(h2, "", 0, &n).ok);  // nothing written: the file ends here
    ASSERT_TRUE(dos_close_file(h2).ok);
  });
  EXPECT_EQ(slurp(d.c / "DATA.BIN"), "hell");
}

TEST(Handles, WritingPastTheEndLeavesZeros) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0, n = 0;
    uint32_t pos = 0;
    ASSERT_TRUE(dos_create_file("GAP.BIN", 0, &h).ok);
    ASSERT_TRUE(dos_write_file(h, "ab", 2, &n).ok);
    ASSERT_TRUE(dos_seek(h, kSeekSet, 5, &pos).ok);
    ASSERT_TRUE(dos_write_file(h, "z", 1, &n).ok);
    ASSERT_TRUE(dos_seek(h, kSeekSet, 8, &pos).ok);
    ASSERT_TRUE(dos_write_file(h, "", 0, &n).ok);  // a write of nothing past the end grows the file
    dos_close_file(h);
  });
  EXPECT_EQ(slurp(d.c / "GAP.BIN"), std::string("ab\0\0\0z\0\0", 8));
}

TEST(Handles, ConsoleReadsALineWithEcho) {
  Drive d;
  dospc::Machine m(d.cfg());
  type_keys(m, "hx\\bi\r{Up}ok\r");  // an extended key without an editing meaning is dropped
  std::string first, second;
  run(m, [&] {
    char buf[16];
    uint16_t n = 0;
    ASSERT_TRUE(dos_read_file(0, buf, 3, &n).ok);
    first.assign(buf, n);
    ASSERT_TRUE(dos_read_file(0, buf, 16, &n).ok);  // the rest of the line
    first.append(buf, n);
    ASSERT_TRUE(dos_read_file(0, buf, 16, &n).ok);
    second.assign(buf, n);
  });
  EXPECT_EQ(first, "hi\r\n");
  EXPECT_EQ(second, "ok\r\n");
  EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"hi", "ok"}));
}

// CON through a handle reads with DOS's editing keys, its template the line before, and ends
// what a read gives at ^Z: the read after it is the end of the file (COPY CON stops there).
TEST(Handles, ConsoleLinesEditAndEndAtCtrlZ) {
  const struct {
    const char* name;
    const char* keys;
    int reads;
    std::vector<std::string> got;
    std::vector<std::string> screen;
  } cases[] = {
      {"F3 copies the line before", "abc\r{F3}d\r", 2, {"abc\r\n", "abcd\r\n"}, {"abc", "abcd"}},
      {"F1 copies one character of it", "abc\r{F1}{F1}x\r", 2, {"abc\r\n", "abx\r\n"}, {"abc", "abx"}},
      {"Esc starts the line again", "ab\\ecd\r", 1, {"cd\r\n"}, {"ab\\", "cd"}},
      {"what comes before ^Z, then the end of the file", "hi^Z\r", 2, {"hi", ""}, {"hi^Z"}},
      {"F6 at the start: the end of the file, then a new line", "{F6}\rnext\r", 2, {"", "next\r\n"}, {"^Z", "next"}},
      {"backspace takes back a ^Z whole", "a^Z\\bb\r", 1, {"ab\r\n"}, {"ab"}},
      {"another control character shows as ^ and its letter", "a^Ab\r", 1, {"a\x01" "b\r\n"}, {"a^Ab"}},
      {"and is taken back whole", "a^B\\bb\r", 1, {"ab\r\n"}, {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    dospc::Machine m(d.cfg());
    type_keys(m, c.keys);
    std::vector<std::string> got;
    dospc::RunResult r = run(m, [&] {
      for (int i = 0; i < c.reads; ++i) {
        char buf[128];
        uint16_t n = 0;
        ASSERT_TRUE(dos_read_file(0, buf, sizeof buf, &n).ok);
        got.emplace_back(buf, n);
      }
    });
    EXPECT_FALSE(r.halted) << r.message;
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(screen_lines(m), c.screen);
  }
}

TEST(Handles, CtrlCBreaksAReadOfCon) {
  Drive d;
  dospc::Machine m(d.cfg());
  type_keys(m, "ab^C");
  static bool went_on;
  went_on = false;
  dospc::RunResult r = run(m, [] {
    char buf[16];
    uint16_t n = 0;
    dos_read_file(0, buf, sizeof buf, &n);
    went_on = true;
  });
  EXPECT_FALSE(went_on);
  EXPECT_EQ(r.termination, TerminationType::CtrlC);
  EXPECT_EQ(screen_lines(m), std::vector<std::string>{"ab^C"});
}

// CLOCK$ is a device, never a file: a read gives DOS's date and time as days since 1980 and the
// time of day; a write of a whole record sets DOS's clock (not the host's), a shorter one nothing.
TEST(Handles, ClockDeviceGivesAndSetsDosDateAndTime) {
  using namespace std::chrono;
  Drive d;
  dospc::Machine m(d.cfg());
  std::set<std::string> before = tree(d.c);
  ClockRecord read{};
  uint16_t got = 0, put_short = 0, put_whole = 0;
  DosDate today{}, set_date{}, after_short{};
  DosTime set_time{};
  run(m, [&] {
    uint16_t h = 0;
    ASSERT_TRUE(dos_create_file("C:\\DIR\\clock$.txt", 0, &h).ok);
    today = dos_get_date();
    ASSERT_TRUE(dos_read_file(h, &read, sizeof read, &got).ok);
    const uint8_t part[3] = {1, 2, 3};
    ASSERT_TRUE(dos_write_file(h, part, sizeof part, &put_short).ok);
    after_short = dos_get_date();
    const ClockRecord record{uint16_t((sys_days{2001y / 2 / 3} - sys_days{1980y / 1 / 1}).count()), 34, 12, 0, 56};
    ASSERT_TRUE(dos_write_file(h, &record, sizeof record, &put_whole).ok);
    set_date = dos_get_date();
    set_time = dos_get_time();
    ASSERT_TRUE(dos_close_file(h).ok);
  });
  EXPECT_EQ(got, sizeof read);
  const sys_days day{year{today.year} / today.month / today.day};
  EXPECT_EQ(read.days, (day - sys_days{1980y / 1 / 1}).count());
  EXPECT_LT(read.hours, 24);
  EXPECT_EQ(put_short, 3);
  EXPECT_EQ(after_short.year, today.year);
  EXPECT_EQ(put_whole, sizeof(ClockRecord));
  EXPECT_EQ(set_date.year, 2001);
  EXPECT_EQ(set_date.month, 2);
  EXPECT_EQ(set_date.day, 3);
  EXPECT_EQ(set_time.hour, 12);
  EXPECT_EQ(set_time.minute, 34);
  EXPECT_EQ(tree(d.c), before);  // no host file named CLOCK$
}

TEST(Handles, FileDateAndTime) {
  Drive d;
  dospc::Machine m(d.cfg());
  const uint16_t time = (12 << 11) | (34 << 5) | (56 / 2), date = ((2001 - 1980) << 9) | (2 << 5) | 3;
  uint16_t got_time = 0, got_date = 0, new_date = 0, dev_date = 0;
  run(m, [&] {
    uint16_t h = 0, n = 0, t = 0;
    ASSERT_TRUE(dos_create_file("STAMP.TXT", 0, &h).ok);
    ASSERT_TRUE(dos_get_file_time(h, &t, &new_date).ok);
    ASSERT_TRUE(dos_set_file_time(h, time, date).ok);
    ASSERT_TRUE(dos_write_file(h, "later", 5, &n).ok);  // the date given stays
    ASSERT_TRUE(dos_get_file_time(h, &got_time, &got_date).ok);
    ASSERT_TRUE(dos_close_file(h).ok);
    ASSERT_TRUE(dos_get_file_time(1, &t, &dev_date).ok);
    Regs86 r = {};
    r.eax = 0x5702;
    r.ebx = 1;
    int86(0x21, &r);
    EXPECT_TRUE(r.flags & kCarryFlag);
    EXPECT_EQ(r.eax & 0xFFFF, 1u);
  });
  EXPECT_EQ(got_time, time);
  EXPECT_EQ(got_date, date);
  std::tm tm = {};
  tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 12, tm.tm_min = 34, tm.tm_sec = 56, tm.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(stat((d.c / "STAMP.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, std::mktime(&tm));
  // A new file and a device carry today's date.
  std::time_t now = std::time(nullptr);
  std::tm today;
  localtime_r(&now, &today);
  uint16_t today_date = uint16_t(((today.tm_year - 80) << 9) | ((today.tm_mon + 1) << 5) | today.tm_mday);
  EXPECT_EQ(new_date, today_date);
  EXPECT_EQ(dev_date, today_date);
}

TEST(Handles, Attributes) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t attr = 0;
    const struct {
      const char* path;
      uint16_t set;  // 0xFFFF: only read
      uint16_t error;
      uint16_t attr;  // read back
    } cases[] = {
        {"FILE.TXT", 0xFFFF, 0, kAttrArchive},
        {"DIR", 0xFFFF, 0, kAttrDirectory},
        {"FILE.TXT", kAttrHidden, 0, kAttrHidden},
        {"FILE.TXT", kAttrSystem | kAttrArchive, 0, kAttrSystem | kAttrArchive},
        {"FILE.TXT", kAttrReadOnly, 0, kAttrReadOnly},
        {"FILE.TXT", 0, 0, 0},
        {"DIR", kAttrHidden, 0, kAttrDirectory | kAttrHidden},
        {"FILE.TXT", kAttrDirectory, 5, 0},
        {"FILE.TXT", 0x08, 5, 0},
        {"NOFILE.TXT", 0, 2, 0},
        {"NODIR\\FILE.TXT", 0xFFFF, 3, 0},
        {"*.TXT", 0xFFFF, 2, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.set));
      Regs86 r = {};
      DosStatus s = {true, 0};
      if (c.set != 0xFFFF) {
        r.eax = 0x4301;
        r.ecx = c.set;
        FarPtr p = guest_in(c.path, uint16_t(std::strlen(c.path) + 1));
        r.ds = p.segment;
        r.edx = p.offset;
        int86(0x21, &r);
        s = (r.flags & kCarryFlag) ? DosStatus{false, uint16_t(r.eax)} : DosStatus{true, 0};
        EXPECT_EQ(error_of(s), c.error);
        if (!s.ok) continue;
      }
      s = dos_get_attributes(c.path, &attr);
      EXPECT_EQ(error_of(s), c.error);
      if (s.ok) {
        EXPECT_EQ(attr, c.attr);
      }
    }
    // The hidden directory and the plain file are ordinary again for a search with attribute 0.
    EXPECT_EQ(find_all("*.*", 0).names, std::vector<std::string>{"FILE.TXT"});
  });
}

TEST(Handles, ReadOnlyAttributeIsTheHostsMode) {
  Drive d;
  dospc::Machine m(d.cfg());
  bool writable_while_set = true;
  run(m, [&] {
    Regs86 r = {};
    r.eax = 0x4301;
    r.ecx = kAttrReadOnly;
    FarPtr p = guest_in("FILE.TXT", 9);
    r.ds = p.segment;
    r.edx = p.offset;
    int86(0x21, &r);
    ASSERT_FALSE(r.flags & kCarryFlag);
    writable_while_set = (fs::status(d.c / "FILE.TXT").permissions() & fs::perms::owner_write) != fs::perms::none;
    uint16_t h = 0;
    EXPECT_EQ(error_of(dos_open_file("FILE.TXT", kOpenWrite, &h)), 5);
  });
  EXPECT_FALSE(writable_while_set);
}

TEST(Handles, DeleteAndRename) {
  Drive d;
  TempDir other;
  dospc::MachineConfig cfg = d.cfg();
  cfg.drives['D'].host_dir = other.path().string();
  d.tmp.file("c/DIR/KEEP.TXT", "keep");
  d.tmp.file("c/GONE.TXT", "gone");
  d.tmp.file("c/lower.txt", "lower");
  dospc::Machine m(cfg);
  run(m, [&] {
    const struct {
      const char* from;
      const char* to;  // nullptr: delete
      uint16_t error;
    } cases[] = {
        {"GONE.TXT", nullptr, 0},
        {"GONE.TXT", nullptr, 2},
        {"DIR", nullptr, 5},
        {"*.TXT", nullptr, 2},
        {"NODIR\\X.TXT", nullptr, 3},
        {"NUL", nullptr, 5},
        {"FILE.TXT", "DIR\\moved.txt", 0},
        {"DIR\\MOVED.TXT", "DIR\\KEEP.TXT", 5},
        {"NOFILE.TXT", "X.TXT", 2},
        {"NODIR\\A.TXT", "X.TXT", 3},
        {"LOWER.TXT", "NODIR\\X.TXT", 3},
        {"LOWER.TXT", "BAD+NAME", 3},
        {"LOWER.TXT", "D:\\LOWER.TXT", 17},
        {"LOWER.TXT", "upper.txt", 0},
        {"DIR", "NEWDIR", 0},
        {"NEWDIR", "NEWDIR\\INSIDE", 5},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " -> " + (c.to ? c.to : "delete"));
      DosStatus s = c.to ? dos_rename(c.from, c.to) : dos_delete_file(c.from);
      EXPECT_EQ(error_of(s), c.error);
    }
    EXPECT_EQ(dos_read_all("NEWDIR\\MOVED.TXT"), "file");
  });
  EXPECT_EQ(tree(d.c), (std::set<std::string>{"NEWDIR/", "NEWDIR/KEEP.TXT", "NEWDIR/MOVED.TXT", "UPPER.TXT"}));
}

TEST(Handles, RenameKeepsTheAttributes) {
  Drive d;
  dospc::Machine m(d.cfg());
  run(m, [&] {
    uint16_t h = 0, attr = 0;
    ASSERT_TRUE(dos_create_file("SECRET.TXT", kAttrHidden, &h).ok);
    dos_close_file(h);
    ASSERT_TRUE(dos_rename("SECRET.TXT", "DIR\\SECRET.TXT").ok);
    ASSERT_TRUE(dos_get_attributes("DIR\\SECRET.TXT", &attr).ok);
    EXPECT_EQ(attr, kAttrHidden | kAttrArchive);
    ASSERT_TRUE(dos_rename("DIR", "DIR2").ok);
    ASSERT_TRUE(dos_get_attributes("DIR2\\SECRET.TXT", &attr).ok);
    EXPECT_EQ(attr, kAttrHidden | kAttrArchive);
  });
}

}  // namespace
}  // namespace fs_test

namespace fs_test {
namespace {

TEST(Handles, CtrlCEndsAProgramWritingToConButNotToAFile) {
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "to a file" : "to CON");
    Drive d;
    dospc::Machine m(d.cfg());
    type_keys(m, "^C");
    static bool file, went_on;
    file = to_file;
    went_on = false;
    dospc::RunResult r = run(m, [] {
      uint16_t h = 1, put = 0;
      if (file) dos_create_file("OUT.TXT", 0, &h);
      dos_write_file(h, "abc", 3, &put);
      went_on = true;
    });
    EXPECT_EQ(went_on, to_file);
    EXPECT_EQ(r.termination, to_file ? TerminationType::Normal : TerminationType::CtrlC);
    if (to_file) {
      EXPECT_EQ(slurp(d.c / "OUT.TXT"), "abc");
      EXPECT_TRUE(screen_lines(m).empty());
    } else {
      EXPECT_EQ(screen_lines(m), std::vector<std::string>{"^C"});
    }
  }
}

}  // namespace
}  // namespace fs_test
