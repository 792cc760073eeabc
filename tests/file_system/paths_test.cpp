// DOS paths on host directories: drive letters, separators, "." and "..", per-drive current
// directories, case, 8.3 names, and the errors DOS gives for each kind of bad path.
#include <gtest/gtest.h>

#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

// C: holds FILE.TXT (host "file.txt"), DIR (host "Dir") with INNER.TXT, and host entries that
// do not fit 8.3; D: holds SUB with X.TXT.
struct Tree {
  TempDir tmp;
  fs::path c = tmp.dir("c"), d = tmp.dir("d");
  Tree() {
    tmp.file("c/file.txt", "file");
    tmp.file("c/Dir/inner.txt", "inner");
    tmp.file("c/LongFileName.txt", "long");
    tmp.file("c/LONGFILE.TXT.bak", "bak");
    tmp.file("c/two.dots.txt", "dots");
    tmp.file("c/with space", "space");
    tmp.file("d/SUB/x.txt", "x on d");
  }
  dospc::MachineConfig cfg(const std::string& cwd = "C:\\") const { return config({{'C', c}, {'D', d}}, cwd); }
};

struct OpenCase {
  const char* path;
  uint16_t error;
  const char* content;  // on success
};

TEST(Paths, OpenResolvesOrFailsAsDos) {
  const OpenCase cases[] = {
      {"C:\\FILE.TXT", 0, "file"},
      {"c:\\file.txt", 0, "file"},
      {"C:/FILE.TXT", 0, "file"},
      {"C:\\dir/Inner.Txt", 0, "inner"},
      {"C:FILE.TXT", 0, "file"},
      {"FILE.TXT", 0, "file"},
      {"DIR\\INNER.TXT", 0, "inner"},
      {"DIR\\..\\FILE.TXT", 0, "file"},
      {".\\FILE.TXT", 0, "file"},
      {"C:\\.\\DIR\\.\\INNER.TXT", 0, "inner"},
      {"C:\\..\\..\\FILE.TXT", 0, "file"},
      {"C:\\DIR\\..\\..\\FILE.TXT", 0, "file"},
      {"D:SUB\\X.TXT", 0, "x on d"},
      {"C:\\NOFILE.TXT", 2, nullptr},
      {"C:\\NODIR\\FILE.TXT", 3, nullptr},
      {"C:\\FILE.TXT\\X", 3, nullptr},
      {"C:\\LONGFILENAME.TXT", 2, nullptr},
      {"C:\\LONGFILE.TXT", 2, nullptr},  // over-long names are not cut to another file's name
      {"C:\\TWO.DOTS.TXT", 2, nullptr},
      {"C:\\FILE.TXTX", 2, nullptr},
      {"C:\\WITH SPACE", 2, nullptr},
      {"C:\\LONGDIRNAME\\INNER.TXT", 3, nullptr},
      {"C:\\F*.TXT", 2, nullptr},
      {"C:\\FILE?.TXT", 2, nullptr},
      {"C:\\A+B", 2, nullptr},
      {"C:\\A|B", 2, nullptr},
      {"C:\\DIR\\", 2, nullptr},
      {"C:\\\\FILE.TXT", 3, nullptr},
      {"C:\\DIR", 5, nullptr},
      {"Q:\\FILE.TXT", 15, nullptr},
      {"1:\\FILE.TXT", 15, nullptr},
      {"", 2, nullptr},
  };
  Tree t;
  dospc::Machine m(t.cfg());
  run(m, [&] {
    for (const OpenCase& c : cases) {
      SCOPED_TRACE(c.path);
      uint16_t h = 0;
      DosStatus s = dos_open_file(c.path, kOpenRead, &h);
      EXPECT_EQ(s.ok ? 0 : s.error, c.error);
      if (!s.ok) continue;
      char buf[32];
      uint16_t got = 0;
      dos_read_file(h, buf, sizeof buf, &got);
      EXPECT_EQ(std::string(buf, got), c.content);
      dos_close_file(h);
    }
  });
}

struct CreateCase {
  const char* path;
  uint16_t error;
  const char* host;  // the new host entry, relative to C:'s directory
};

TEST(Paths, CreatedFilesAndDirectoriesGetUpperCaseNames) {
  const CreateCase files[] = {
      {"new.txt", 0, "NEW.TXT"},
      {"C:\\dir\\Mixed.Txt", 0, "Dir/MIXED.TXT"},
      {"C:/Dir/slash.a", 0, "Dir/SLASH.A"},
      {"noext.", 0, "NOEXT"},
      {"C:\\NODIR\\X.TXT", 3, nullptr},
      {"C:\\TOOLONGNAME.TXT", 3, nullptr},
      {"C:\\NAME.LONG", 3, nullptr},
      {"C:\\BAD+NAME", 3, nullptr},
      {"C:\\WILD*.TXT", 3, nullptr},
      {"C:\\DIR", 5, nullptr},
      {"Q:\\X.TXT", 15, nullptr},
  };
  const CreateCase dirs[] = {
      {"sub", 0, "SUB/"},
      {"C:\\Dir\\Deep", 0, "Dir/DEEP/"},
      {"C:\\DIR", 5, nullptr},
      {"C:\\FILE.TXT", 5, nullptr},
      {"C:\\", 5, nullptr},
      {"C:\\DIR\\..", 5, nullptr},
      {"NUL", 5, nullptr},
      {"C:\\NODIR\\X", 3, nullptr},
      {"C:\\TOOLONGDIRNAME", 3, nullptr},
      {"", 3, nullptr},
  };
  for (bool directory : {false, true}) {
    for (const CreateCase& c : directory ? std::vector<CreateCase>(std::begin(dirs), std::end(dirs))
                                         : std::vector<CreateCase>(std::begin(files), std::end(files))) {
      SCOPED_TRACE(std::string(directory ? "mkdir " : "create ") + c.path);
      Tree t;
      std::set<std::string> before = tree(t.c);
      dospc::Machine m(t.cfg());
      uint16_t error = 0xFFFF;
      run(m, [&] {
        uint16_t h = 0;
        DosStatus s = directory ? dos_create_subdirectory(c.path) : dos_create_file(c.path, 0, &h);
        error = s.ok ? 0 : s.error;
        if (s.ok && !directory) dos_close_file(h);
      });
      EXPECT_EQ(error, c.error);
      std::set<std::string> expected = before;
      if (c.host) expected.insert(c.host);
      EXPECT_EQ(tree(t.c), expected);
    }
  }
}

TEST(Paths, CurrentDirectoriesArePerDrive) {
  Tree t;
  dospc::Machine m(t.cfg());
  run(m, [&] {
    char dir[64];
    auto cwd = [&](uint8_t drive) {
      DosStatus s = dos_get_current_directory(drive, dir);
      return s.ok ? std::string(dir) : "error " + std::to_string(s.error);
    };
    EXPECT_TRUE(dos_change_directory("dir").ok);
    EXPECT_EQ(cwd(0), "DIR");
    EXPECT_TRUE(dos_change_directory("D:sub").ok);  // D's directory; C stays current
    EXPECT_EQ(dos_current_disk(), 2);
    EXPECT_EQ(cwd(0), "DIR");
    EXPECT_EQ(cwd(4), "SUB");
    EXPECT_EQ(dos_read_all("D:X.TXT"), "x on d");
    EXPECT_EQ(dos_read_all("INNER.TXT"), "inner");
    dos_select_disk(3);
    EXPECT_EQ(dos_current_disk(), 3);
    EXPECT_EQ(dos_read_all("X.TXT"), "x on d");
    EXPECT_EQ(cwd(0), "SUB");
    EXPECT_EQ(cwd(3), "DIR");
    dos_select_disk(2);

    const struct {
      const char* path;
      uint16_t error;
      const char* after;  // C:'s directory afterwards
    } steps[] = {
        {"..", 0, ""},         {"\\DIR\\", 0, "DIR"},   {"C:\\..\\..", 0, ""},   {"NODIR", 3, ""},
        {"FILE.TXT", 3, ""},   {"Q:\\", 15, ""},        {"", 3, ""},            {"C:\\DIR\\.", 0, "DIR"},
        {"\\", 0, ""},         {"LONGDIRNAME", 3, ""},  {"DIR?", 3, ""},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.path);
      DosStatus st = dos_change_directory(s.path);
      EXPECT_EQ(st.ok ? 0 : st.error, s.error);
      EXPECT_EQ(cwd(3), s.after);
    }
    EXPECT_EQ(cwd(17), "error 15");
  });
}

TEST(Paths, DeepDirectoriesStopWhereTheCurrentDirectoryNoLongerFits) {
  Tree t;
  // Seven levels of 8 characters: 62 characters with the backslashes, the most DOS keeps.
  std::string deep;
  for (int i = 0; i < 7; ++i) deep += (i ? "/" : "") + std::string("LEVEL00") + char('0' + i);
  t.tmp.dir("c/" + deep + "/TOODEEP1");
  dospc::Machine m(t.cfg());
  run(m, [&] {
    std::string dos = deep;
    for (auto& ch : dos)
      if (ch == '/') ch = '\\';
    EXPECT_TRUE(dos_change_directory(("\\" + dos).c_str()).ok);
    char dir[64];
    EXPECT_TRUE(dos_get_current_directory(0, dir).ok);
    EXPECT_EQ(std::string(dir), dos);
    DosStatus s = dos_change_directory("TOODEEP1");
    EXPECT_EQ(s.ok ? 0 : s.error, 3);
    s = dos_create_subdirectory("TOODEEP2");
    EXPECT_EQ(s.ok ? 0 : s.error, 3);
  });
}

TEST(Paths, SelectDiskKeepsTheCurrentDriveForUnmountedLetters) {
  Tree t;
  dospc::MachineConfig cfg = t.cfg();
  cfg.drives['G'].host_dir = t.tmp.dir("g").string();
  dospc::Machine m(cfg);
  run(m, [&] {
    const struct {
      uint8_t drive;
      uint8_t current;
    } steps[] = {{3, 3}, {16, 3}, {0, 3}, {6, 6}, {25, 6}, {200, 6}, {2, 2}};
    for (const auto& s : steps) {
      SCOPED_TRACE(int(s.drive));
      Regs86 r = {};
      r.eax = 0x0E00;
      r.edx = s.drive;
      int86(0x21, &r);
      EXPECT_EQ(r.eax & 0xFF, 7u);  // the drive letters A to G
      EXPECT_EQ(dos_current_disk(), s.current);
    }
  });
}

TEST(Paths, RemoveDirectory) {
  Tree t;
  t.tmp.dir("c/EMPTY");
  t.tmp.file("c/HIDDEN/LongHostName.txt", "invisible to DOS, but there");
  dospc::Machine m(t.cfg());
  run(m, [&] {
    const struct {
      const char* path;
      uint16_t error;
    } cases[] = {
        {"C:\\DIR", 5},      // holds INNER.TXT
        {"C:\\HIDDEN", 5},   // holds a host file DOS cannot see
        {"C:\\NODIR", 3},    {"C:\\FILE.TXT", 3}, {"C:\\", 5}, {"C:\\EMPTY", 0}, {"C:\\EMPTY", 3},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      DosStatus s = dos_remove_subdirectory(c.path);
      EXPECT_EQ(s.ok ? 0 : s.error, c.error);
    }
    ASSERT_TRUE(dos_create_subdirectory("HERE").ok);
    ASSERT_TRUE(dos_change_directory("HERE").ok);
    DosStatus s = dos_remove_subdirectory("C:\\HERE");
    EXPECT_EQ(s.ok ? 0 : s.error, 16);
    ASSERT_TRUE(dos_change_directory("\\").ok);
    EXPECT_TRUE(dos_remove_subdirectory("C:\\HERE").ok);
  });
  EXPECT_TRUE(fs::exists(t.c / "HIDDEN" / "LongHostName.txt"));
  EXPECT_FALSE(fs::exists(t.c / "EMPTY"));
}

}  // namespace
}  // namespace fs_test
