// Find First / Find Next: the DTA's layout, DOS's wildcard matching on 8.3 names, attributes,
// errors, and a search that continues from the DTA alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

uint16_t error_of(DosStatus s) { return s.ok ? 0 : s.error; }

// Sets attributes with 4301h (the programs' platform only reads them).
void set_attributes(const char* path, uint16_t attr) {
  Regs86 r = {};
  r.eax = 0x4301;
  r.ecx = attr;
  FarPtr p = guest_in(path, uint16_t(std::strlen(path) + 1));
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  ASSERT_FALSE(r.flags & kCarryFlag) << path;
}

struct Names {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  Names() {
    for (const char* name : {"A.TXT", "ab.txt", "ABC.DOC", "README", "NOEXT", "X.Y", "B.TXT", "H.TXT", "S.SYS"})
      tmp.file(std::string("c/") + name, name);
    tmp.dir("c/SUBDIR");
    tmp.file("c/LongFileName.txt", "");
    tmp.file("c/with space.txt", "");
    tmp.link("c/LINK.TXT", "A.TXT");
  }
  dospc::MachineConfig cfg() const { return config({{'C', c}}); }
};

struct MatchCase {
  const char* pattern;
  uint16_t attr;
  std::vector<std::string> names;
  uint16_t error;  // what ended the search
};

TEST(Search, WildcardsMatchAsOnDos) {
  const MatchCase cases[] = {
      {"*.*", 0, {"A.TXT", "AB.TXT", "ABC.DOC", "B.TXT", "NOEXT", "README", "X.Y"}, 18},
      {"*", 0, {"NOEXT", "README"}, 18},
      {"*.", 0, {"NOEXT", "README"}, 18},
      {"A*", 0, {}, 18},
      {"A*.*", 0, {"A.TXT", "AB.TXT", "ABC.DOC"}, 18},
      {"?.TXT", 0, {"A.TXT", "B.TXT"}, 18},
      {"??.TXT", 0, {"A.TXT", "AB.TXT", "B.TXT"}, 18},
      {"*.TXT", 0, {"A.TXT", "AB.TXT", "B.TXT"}, 18},
      {"*.T?T", 0, {"A.TXT", "AB.TXT", "B.TXT"}, 18},
      {"a*x.txt", 0, {"A.TXT", "AB.TXT"}, 18},  // what follows "*" is ignored
      {"*.??", 0, {"NOEXT", "README", "X.Y"}, 18},  // "?" also matches the blanks
      {"README", 0, {"README"}, 18},
      {"a.txt", 0, {"A.TXT"}, 18},
      {"C:\\*.DOC", 0, {"ABC.DOC"}, 18},
      {"*.*", kAttrHidden, {"A.TXT", "AB.TXT", "ABC.DOC", "B.TXT", "H.TXT", "NOEXT", "README", "X.Y"}, 18},
      {"*.*", kAttrDirectory, {"A.TXT", "AB.TXT", "ABC.DOC", "B.TXT", "NOEXT", "README", "SUBDIR", "X.Y"}, 18},
      {"*.SYS", kAttrSystem, {"S.SYS"}, 18},
      {"*.*", kAttrVolume, {}, 18},
      {"*.XYZ", 0, {}, 18},
      {"NOPE.TXT", 0, {}, 2},
      {"H.TXT", 0, {}, 2},
      {"SUBDIR", 0, {}, 2},
      {"LINK.TXT", 0x37, {}, 2},
      {"LONGFILENAME.*", 0, {}, 2},
      {"NODIR\\*.*", 0, {}, 3},
      {"C:\\", 0, {}, 3},
      {"", 0, {}, 3},
      {"Q:\\*.*", 0, {}, 15},
  };
  Names n;
  dospc::Machine m(n.cfg());
  run(m, [&] {
    set_attributes("H.TXT", kAttrHidden);
    set_attributes("S.SYS", kAttrSystem);
    for (const MatchCase& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + " attr " + std::to_string(c.attr));
      Found f = find_all(c.pattern, c.attr);
      EXPECT_EQ(f.names, c.names);
      EXPECT_EQ(f.error, c.error);
    }
  });
}

TEST(Search, TheDtaIsLaidOutAsDosLaysItOut) {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  tmp.file("c/data.bin", std::string(70000, 'x'));
  std::tm tm = {};
  tm.tm_year = 99, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 58, tm.tm_isdst = -1;
  struct timespec ts[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c / "data.bin").c_str(), ts, 0), 0);
  dospc::Machine m(config({{'C', c}}));
  uint8_t bytes[43];
  run(m, [&] {
    std::memset(&search_dta, 0xAA, sizeof search_dta);
    dos_set_dta(&search_dta);
    ASSERT_TRUE(dos_find_first("C:*.BIN", 0x21).ok);
    std::memcpy(bytes, &search_dta, 43);
  });
  EXPECT_EQ(bytes[0], 3);  // drive C
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 11), "????????BIN");
  EXPECT_EQ(bytes[12], 0x21);
  EXPECT_EQ(bytes[21], kAttrArchive);
  EXPECT_EQ(bytes[22] | bytes[23] << 8, (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(bytes[24] | bytes[25] << 8, (19 << 9) | (12 << 5) | 31);
  EXPECT_EQ(uint32_t(bytes[26] | bytes[27] << 8 | bytes[28] << 16 | uint32_t(bytes[29]) << 24), 70000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 30)), "DATA.BIN");
  for (int i = 30 + 8; i < 43; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(Search, OnlySubdirectoriesOrHiddenFilesFindNothingOrdinary) {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  tmp.dir("c/ONLY/SUB");
  tmp.file("c/ONLY/HIDE.TXT", "h");
  tmp.dir("c/EMPTY");
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    set_attributes("ONLY\\HIDE.TXT", kAttrHidden);
    const MatchCase cases[] = {
        {"ONLY\\*.*", 0, {}, 18},
        {"ONLY\\*.*", kAttrDirectory, {".", "..", "SUB"}, 18},
        {"ONLY\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory, {".", "..", "HIDE.TXT", "SUB"}, 18},
        {"ONLY\\.", kAttrDirectory, {"."}, 18},
        {"EMPTY\\*.*", 0, {}, 18},
        {"EMPTY\\*.*", kAttrDirectory, {".", ".."}, 18},
        {"*.*", kAttrDirectory, {"EMPTY", "ONLY"}, 18},  // the root has no "." or ".."
    };
    for (const MatchCase& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + " attr " + std::to_string(c.attr));
      Found f = find_all(c.pattern, c.attr);
      EXPECT_EQ(f.names, c.names);
      EXPECT_EQ(f.error, c.error);
    }
  });
}

TEST(Search, FindNextContinuesFromTheDtaAlone) {
  Names n;
  dospc::Machine m(n.cfg());
  run(m, [&] {
    static Dta first, second, copy;
    dos_set_dta(&first);
    ASSERT_TRUE(dos_find_first("*.TXT", 0).ok);
    EXPECT_STREQ(first.name, "A.TXT");
    dos_set_dta(&second);
    ASSERT_TRUE(dos_find_first("*.DOC", 0).ok);
    EXPECT_STREQ(second.name, "ABC.DOC");
    // A copy of the first search's DTA goes on where the first would.
    std::memcpy(&copy, &first, sizeof copy);
    dos_set_dta(&copy);
    ASSERT_TRUE(dos_find_next().ok);
    EXPECT_STREQ(copy.name, "AB.TXT");
    dos_set_dta(&first);
    ASSERT_TRUE(dos_find_next().ok);
    EXPECT_STREQ(first.name, "AB.TXT");
    dos_set_dta(&second);
    EXPECT_EQ(error_of(dos_find_next()), 18);
    EXPECT_EQ(error_of(dos_find_next()), 18);
    dos_set_dta(&first);
    ASSERT_TRUE(dos_find_next().ok);
    EXPECT_STREQ(first.name, "B.TXT");
    ASSERT_TRUE(dos_find_next().ok);
    EXPECT_STREQ(first.name, "H.TXT");
    EXPECT_EQ(error_of(dos_find_next()), 18);
  });
}

TEST(Search, FilesDeletedOrCreatedDuringASearch) {
  Names n;
  dospc::Machine m(n.cfg());
  run(m, [&] {
    dos_set_dta(&search_dta);
    ASSERT_TRUE(dos_find_first("*.TXT", 0).ok);
    EXPECT_STREQ(search_dta.name, "A.TXT");
    ASSERT_TRUE(dos_delete_file("A.TXT").ok);
    ASSERT_TRUE(dos_delete_file("B.TXT").ok);
    ASSERT_EQ(dos_make("AA.TXT", "new"), 0);
    std::vector<std::string> rest;
    while (dos_find_next().ok) rest.push_back(search_dta.name);
    EXPECT_EQ(rest, (std::vector<std::string>{"AB.TXT", "H.TXT", "AA.TXT"}));  // new names come last
  });
}

TEST(Search, FindFirstWritesItsStateBeforeSearching) {
  Names n;
  dospc::Machine m(n.cfg());
  run(m, [&] {
    dos_set_dta(&search_dta);
    ASSERT_TRUE(dos_find_first("*.TXT", 0).ok);
    // A failed search leaves nothing for Find Next to continue.
    EXPECT_EQ(error_of(dos_find_first("*.XYZ", 0)), 18);
    EXPECT_EQ(error_of(dos_find_next()), 18);
    EXPECT_EQ(error_of(dos_find_first("NODIR\\*.TXT", 0)), 3);
    EXPECT_EQ(error_of(dos_find_next()), 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(search_dta.search.pattern), 11), "????????TXT");
  });
}

TEST(Search, DevicesAreFoundByName) {
  Names n;
  dospc::Machine m(n.cfg());
  run(m, [&] {
    const struct {
      const char* pattern;
      uint16_t error;
    } cases[] = {{"NUL", 0}, {"C:\\NUL.TXT", 0}, {"con", 0}, {"NUL*", 18}, {"NODIR\\NUL", 3}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pattern);
      dos_set_dta(&search_dta);
      EXPECT_EQ(error_of(dos_find_first(c.pattern, 0)), c.error);
      if (c.error) continue;
      EXPECT_EQ(search_dta.attribute, kAttrDevice);
      EXPECT_EQ(search_dta.size, 0u);
      EXPECT_EQ(error_of(dos_find_next()), 18);
    }
  });
}

TEST(Search, HostNamesThatDifferOnlyInCaseShowOnce) {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  tmp.file("c/Same.txt", "first");
  tmp.file("c/SAME.TXT", "second");
  tmp.file("c/same.txt", "third");
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    Found f = find_all("*.*", 0);
    EXPECT_EQ(f.names, std::vector<std::string>{"SAME.TXT"});
    EXPECT_EQ(dos_read_all("same.txt"), "second");  // the first in host order
  });
}

}  // namespace
}  // namespace fs_test
