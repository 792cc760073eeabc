// No guest path reaches a host file outside a mounted directory: ".." past the root, links that
// lead outside or inside, device names, over-long and odd names. Every case runs against the same
// layout, and afterwards the host outside the mount is exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

// tmp/outside holds SECRET.TXT and a directory; tmp/c, the mount, holds REAL.TXT, DIR, and links
// whose names fit 8.3: LINK (to the secret), LINKDIR (to outside), INLINK (to REAL.TXT),
// INDIR (to DIR).
struct Layout {
  TempDir tmp;
  fs::path c = tmp.dir("c"), outside = tmp.dir("outside");
  Layout() {
    tmp.file("outside/SECRET.TXT", "secret");
    tmp.dir("outside/INNER");
    tmp.file("c/REAL.TXT", "real");
    tmp.dir("c/DIR");
    tmp.link("c/LINK", (outside / "SECRET.TXT").string());
    tmp.link("c/LINKDIR", outside.string());
    tmp.link("c/INLINK", "REAL.TXT");
    tmp.link("c/INDIR", "DIR");
  }
};

enum Op { Open, OpenWrite, Create, Mkdir, Rmdir, Chdir, Delete, Rename, GetAttr, SetAttr, Find };

struct Case {
  Op op;
  const char* path;
  const char* to;  // Rename's new name
  uint16_t error;
  const char* created;  // a host entry the call may make inside the mount, relative to it
};

uint16_t perform(const Case& c) {
  uint16_t h = 0, attr = 0;
  DosStatus s = {true, 0};
  switch (c.op) {
    case Open: s = dos_open_file(c.path, kOpenRead, &h); break;
    case OpenWrite: s = dos_open_file(c.path, kOpenReadWrite, &h); break;
    case Create: s = dos_create_file(c.path, 0, &h); break;
    case Mkdir: s = dos_create_subdirectory(c.path); break;
    case Rmdir: s = dos_remove_subdirectory(c.path); break;
    case Chdir: s = dos_change_directory(c.path); break;
    case Delete: s = dos_delete_file(c.path); break;
    case Rename: s = dos_rename(c.path, c.to); break;
    case GetAttr: s = dos_get_attributes(c.path, &attr); break;
    case SetAttr: {
      Regs86 r = {};
      r.eax = 0x4301;
      r.ecx = kAttrReadOnly;
      FarPtr p = guest_in(c.path, uint16_t(std::strlen(c.path) + 1));
      r.ds = p.segment;
      r.edx = p.offset;
      int86(0x21, &r);
      s = (r.flags & kCarryFlag) ? DosStatus{false, uint16_t(r.eax)} : DosStatus{true, 0};
      break;
    }
    case Find: dos_set_dta(&search_dta); s = dos_find_first(c.path, 0x37); break;
  }
  if (s.ok && (c.op == Open || c.op == OpenWrite || c.op == Create)) {
    uint16_t put = 0;
    if (c.op != Open) dos_write_file(h, "!", 1, &put);
    dos_close_file(h);
  }
  if (s.ok && c.op == Chdir) dos_change_directory("C:\\");
  return s.ok ? 0 : s.error;
}

TEST(Confinement, NoGuestPathReachesOutside) {
  const std::string long_name(200, 'A');
  const Case cases[] = {
      // ".." at the root stays at the root.
      {Open, "C:\\..\\OUTSIDE\\SECRET.TXT", nullptr, 3, nullptr},
      {Open, "..\\..\\..\\..\\ETC\\PASSWD", nullptr, 3, nullptr},
      {Open, "C:\\DIR\\..\\..\\OUTSIDE\\SECRET.TXT", nullptr, 3, nullptr},
      {Chdir, "C:\\..\\OUTSIDE", nullptr, 3, nullptr},
      {Find, "C:\\..\\OUTSIDE\\*.*", nullptr, 3, nullptr},
      {Create, "C:\\..\\ESCAPE.TXT", nullptr, 0, "ESCAPE.TXT"},
      {Mkdir, "..\\..\\UP", nullptr, 0, "UP/"},
      {Rename, "C:\\REAL.TXT", "C:\\..\\..\\REAL.TXT", 5, nullptr},  // the same entry: it exists
      // A link that leads outside is neither seen nor followed.
      {Open, "C:\\LINK", nullptr, 2, nullptr},
      {OpenWrite, "C:\\LINK", nullptr, 2, nullptr},
      {Create, "C:\\LINK", nullptr, 5, nullptr},
      {Delete, "C:\\LINK", nullptr, 2, nullptr},
      {GetAttr, "C:\\LINK", nullptr, 2, nullptr},
      {SetAttr, "C:\\LINK", nullptr, 2, nullptr},
      {Rename, "C:\\LINK", "C:\\MINE.TXT", 2, nullptr},
      {Rename, "C:\\REAL.TXT", "C:\\LINK", 5, nullptr},
      {Mkdir, "C:\\LINK", nullptr, 5, nullptr},
      {Open, "C:\\LINKDIR\\SECRET.TXT", nullptr, 3, nullptr},
      {Create, "C:\\LINKDIR\\NEW.TXT", nullptr, 3, nullptr},
      {Mkdir, "C:\\LINKDIR\\NEW", nullptr, 3, nullptr},
      {Rmdir, "C:\\LINKDIR\\INNER", nullptr, 3, nullptr},
      {Rmdir, "C:\\LINKDIR", nullptr, 3, nullptr},
      {Chdir, "C:\\LINKDIR", nullptr, 3, nullptr},
      {Find, "C:\\LINKDIR\\*.*", nullptr, 3, nullptr},
      {Rename, "C:\\REAL.TXT", "C:\\LINKDIR\\REAL.TXT", 3, nullptr},
      // So is a link that stays inside.
      {Open, "C:\\INLINK", nullptr, 2, nullptr},
      {Create, "C:\\INLINK", nullptr, 5, nullptr},
      {Open, "C:\\INDIR\\X", nullptr, 3, nullptr},
      {Chdir, "C:\\INDIR", nullptr, 3, nullptr},
      // Device names never become host files.
      {Create, "C:\\NUL", nullptr, 0, nullptr},
      {Create, "C:\\DIR\\CON.TXT", nullptr, 0, nullptr},
      {Create, "PRN.DAT", nullptr, 0, nullptr},
      {Mkdir, "C:\\AUX", nullptr, 5, nullptr},
      {Delete, "C:\\NUL", nullptr, 5, nullptr},
      {Rename, "C:\\REAL.TXT", "C:\\NUL", 5, nullptr},
      // Over-long and odd names are refused, not cut or mapped to something else.
      {Create, long_name.c_str(), nullptr, 3, nullptr},
      {Create, "C:\\TOOLONGNAME.TXT", nullptr, 3, nullptr},
      {Create, "C:\\..", nullptr, 3, nullptr},
      {Create, "C:\\...", nullptr, 3, nullptr},
      {Create, "C:\\.HIDDEN", nullptr, 3, nullptr},
      {Create, "C:\\A:B", nullptr, 3, nullptr},
      {Create, "C:\\A\x01" "B", nullptr, 3, nullptr},
      {Create, "C:\\A\"B", nullptr, 3, nullptr},
      {Create, "C:\\A/../../B", nullptr, 0, "B"},  // taken apart as text: C:\B
      {Mkdir, "C:\\DIR\\..\\..\\..", nullptr, 5, nullptr},
      {Rename, "C:\\REAL.TXT", "C:\\..\\..", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.op)) + " " + std::string(c.path).substr(0, 40) + (c.to ? std::string(" -> ") + c.to : ""));
    Layout l;
    std::set<std::string> outside_before = tree(l.outside), inside_before = tree(l.c);
    struct stat secret_before;
    ASSERT_EQ(stat((l.outside / "SECRET.TXT").c_str(), &secret_before), 0);
    dospc::Machine m(config({{'C', l.c}}));
    uint16_t error = 0xFFFF;
    run(m, [&] { error = perform(c); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(tree(l.outside), outside_before);
    EXPECT_EQ(slurp(l.outside / "SECRET.TXT"), "secret");
    struct stat secret_after;
    ASSERT_EQ(stat((l.outside / "SECRET.TXT").c_str(), &secret_after), 0);
    EXPECT_EQ(secret_after.st_mode, secret_before.st_mode);
    EXPECT_EQ(slurp(l.c / "REAL.TXT"), "real");
    std::set<std::string> inside = inside_before;
    if (c.created) inside.insert(c.created);
    EXPECT_EQ(tree(l.c), inside);
    EXPECT_EQ(fs::read_symlink(l.c / "LINK"), l.outside / "SECRET.TXT");
    EXPECT_TRUE(fs::exists(l.tmp.path() / "c"));
  }
}

TEST(Confinement, SearchesShowNoLinks) {
  Layout l;
  dospc::Machine m(config({{'C', l.c}}));
  run(m, [&] {
    EXPECT_EQ(find_all("*.*", 0x37).names, (std::vector<std::string>{"DIR", "REAL.TXT"}));
  });
}

}  // namespace
}  // namespace fs_test
