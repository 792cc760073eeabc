// Host names as DOS sees them: names that fit 8.3 as themselves, the others under BASENA~N.EXT
// aliases numbered per directory in the order of the host names, code page 437 spellings of
// non-ASCII names; what a program does through an alias reaches the host file, and what it
// creates gets its DOS name on the host.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "drives/host_drive.h"
#include "drives/names.h"
#include "fs_support.h"

namespace fs_test {
namespace {

struct AliasCase {
  const char* host;
  const char* dos;  // code page 437 bytes
  uint8_t attr;     // besides archive (files) and the directory bit
  bool dir = false;
};

// One directory: what does not fit, what fits, and collisions, among them an 8.3 name that looks
// like an alias.
const AliasCase kAliases[] = {
    {"a b.txt", "AB~1.TXT", 0},
    {"toolongname.txt", "TOOLON~1.TXT", 0},
    {"x.html", "X~1.HTM", 0},
    {".hidden", "HIDDEN~1", kAttrHidden},  // a dot file is hidden
    {"a.b.c", "AB~1.C", 0},
    {"Long Directory Name", "LONGDI~1", 0, true},
    {"\u00fcn\u00ef.txt", "\x81N\x8B.TXT", 0},  // ü and ï have code page 437 spellings
    {"\u65e5\u672c.txt", "__~1.TXT", 0},       // these have none
    {"a+b=c;d.txt", "A_B_C_~1.TXT", 0},
    {"con.txt", "CON~1.TXT", 0},  // never the device
    {"LONGNA~1.TXT", "LONGNA~1.TXT", 0},
    {"longname1.txt", "LONGNA~2.TXT", 0},
    {"longname2.txt", "LONGNA~3.TXT", 0},
    {"ReadMe.TXT", "README.TXT", 0},  // the first in host order keeps the name
    {"readme.txt", "README~1.TXT", 0},
    {"plain", "PLAIN", 0},
};

void make_alias_dir(const TempDir& t, const std::string& dir, bool reversed) {
  std::vector<const AliasCase*> order;
  for (const AliasCase& c : kAliases) order.push_back(&c);
  if (reversed) std::reverse(order.begin(), order.end());
  for (const AliasCase* c : order) {
    if (c->dir)
      t.dir(dir + "/" + c->host);
    else
      t.file(dir + "/" + c->host, c->host);
  }
}

std::vector<std::string> host_order(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
  closedir(d);
  return names;
}

TEST(HostNames, EveryHostNameShowsUnderOneDosName) {
  TempDir t;
  make_alias_dir(t, "c", false);
  dospc::Machine m(config({{'C', t.path() / "c"}}));
  run(m, [&] {
    dos_set_dta(&search_dta);
    std::map<std::string, uint8_t> seen;
    for (DosStatus s = dos_find_first("*.*", 0x16); s.ok; s = dos_find_next())
      seen[search_dta.name] = search_dta.attribute;
    EXPECT_EQ(seen.size(), std::size(kAliases));
    for (const AliasCase& c : kAliases) {
      SCOPED_TRACE(c.host);
      ASSERT_TRUE(seen.count(c.dos)) << "not listed as " << dospc::host_of_dos(c.dos);
      EXPECT_EQ(seen[c.dos], c.attr | (c.dir ? kAttrDirectory : kAttrArchive));
      if (!c.dir) {
        EXPECT_EQ(dos_read_all(c.dos), c.host);  // opened by that name
      }
    }
  });
}

TEST(HostNames, AliasesDoNotDependOnTheOrderTheHostListsNames) {
  // tmpfs lists a directory newest first: made in two orders, two directories list apart.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  TempDir t("/dev/shm");
  make_alias_dir(t, "one", false);
  make_alias_dir(t, "two", true);
  ASSERT_NE(host_order(t.path() / "one"), host_order(t.path() / "two"));
  dospc::Machine m(config({{'C', t.path() / "one"}, {'D', t.path() / "two"}}));
  run(m, [&] {
    const Found one = find_all("C:\\*.*", 0x16), two = find_all("D:\\*.*", 0x16);
    EXPECT_EQ(one.names, two.names);
    for (const AliasCase& c : kAliases) {
      SCOPED_TRACE(c.host);
      if (!c.dir) {
        EXPECT_EQ(dos_read_all((std::string("D:\\") + c.dos).c_str()), c.host);
      }
    }
  });
}

TEST(HostNames, WhatAProgramDoesThroughAnAliasReachesTheHostFile) {
  TempDir t;
  make_alias_dir(t, "c", false);
  const fs::path c = t.path() / "c";
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    ASSERT_TRUE(dos_rename("LONGNA~2.TXT", "RENAMED.TXT").ok);
    ASSERT_TRUE(dos_delete_file("TOOLON~1.TXT").ok);
    ASSERT_TRUE(dos_rename("LONGDI~1", "SHORTDIR").ok);
    EXPECT_EQ(dos_make("LONGDI~1\\X", "x"), 3u);  // the alias is gone with the name
    EXPECT_EQ(dos_make("SHORTDIR\\IN.TXT", "in"), 0u);
    // What a program creates gets its DOS name on the host, code page 437 as UTF-8.
    EXPECT_EQ(dos_make("new.dat", "new"), 0u);
    EXPECT_EQ(dos_make("\x81N\x8B" "2.TXT", "u"), 0u);
    ASSERT_TRUE(dos_create_subdirectory("Sub").ok);
    // The other aliases stay as they were.
    EXPECT_EQ(dos_read_all("LONGNA~3.TXT"), "longname2.txt");
    EXPECT_EQ(dos_read_all("LONGNA~1.TXT"), "LONGNA~1.TXT");
  });
  EXPECT_EQ(slurp(c / "RENAMED.TXT"), "longname1.txt");
  EXPECT_FALSE(fs::exists(c / "longname1.txt"));
  EXPECT_FALSE(fs::exists(c / "toolongname.txt"));
  EXPECT_EQ(slurp(c / "SHORTDIR" / "IN.TXT"), "in");
  EXPECT_FALSE(fs::exists(c / "Long Directory Name"));
  EXPECT_EQ(slurp(c / "NEW.DAT"), "new");
  EXPECT_EQ(slurp(c / "\u00fcN\u00ef2.TXT"), "u");
  EXPECT_TRUE(fs::is_directory(c / "SUB"));
}

TEST(HostNames, NamesTheHostAddsLaterLeaveTheGivenAliasesAlone) {
  TempDir t;
  make_alias_dir(t, "c", false);
  const fs::path c = t.path() / "c";
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    EXPECT_EQ(dos_read_all("LONGNA~2.TXT"), "longname1.txt");
    // longname0.txt comes first in host order, but the aliases given stay.
    t.file("c/longname0.txt", "longname0.txt");
    EXPECT_EQ(dos_read_all("LONGNA~4.TXT"), "longname0.txt");
    EXPECT_EQ(dos_read_all("LONGNA~2.TXT"), "longname1.txt");
    EXPECT_EQ(dos_read_all("LONGNA~3.TXT"), "longname2.txt");
    // A host name that fits, and one that is gone.
    t.file("c/later.txt", "later");
    fs::remove(c / "x.html");
    const Found f = find_all("*.*", 0);
    EXPECT_NE(std::find(f.names.begin(), f.names.end(), "LATER.TXT"), f.names.end());
    EXPECT_EQ(std::find(f.names.begin(), f.names.end(), "X~1.HTM"), f.names.end());
  });
}

// The name rules themselves: what fits, and the stems of aliases.
TEST(HostNames, FittingNamesAndAliasStems) {
  const struct {
    const char* host;
    const char* fits;  // "" when it needs an alias
    const char* base;
    const char* ext;
  } cases[] = {
      {"readme.txt", "README.TXT", "README", "TXT"},
      {"NOEXT", "NOEXT", "NOEXT", ""},
      {"name.", "", "NAME", ""},
      {"...dots", "", "DOTS", ""},
      {"a.tar.gz", "", "ATAR", "GZ"},
      {"x.html", "", "X", "HTM"},
      {"nul", "", "NUL", ""},
      {"\u00e9t\u00e9.doc", "\x82T\x82.DOC", "\x82T\x82", "DOC"},
      {"\xff\xfe.bin", "", "__", "BIN"},  // no UTF-8
      {"tab\there", "", "TAB_HERE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(dospc::fitting_name(c.host), c.fits);
    const dospc::AliasStem stem = dospc::alias_stem(c.host);
    EXPECT_EQ(stem.base, c.base);
    EXPECT_EQ(stem.ext, c.ext);
  }
  const dospc::AliasStem stem{"LONGNAME", "TXT"};
  EXPECT_EQ(dospc::alias_name(stem, 1), "LONGNA~1.TXT");
  EXPECT_EQ(dospc::alias_name(stem, 10), "LONGN~10.TXT");
  EXPECT_EQ(dospc::alias_name(stem, 1234567), "~1234567.TXT");
  EXPECT_EQ(dospc::alias_name(stem, 12345678), "");
  EXPECT_EQ(dospc::host_of_dos("\x81N\x8B.TXT"), "\u00fcN\u00ef.TXT");
}

}  // namespace
}  // namespace fs_test
