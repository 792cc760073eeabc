// Attributes of host files: hidden, system and archive kept in user.DOSATTRIB across runs, in
// memory where the host keeps none; read-only as the host's write permission; a write brings the
// archive attribute back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "drives/host_drive.h"
#include "fs_support.h"

namespace fs_test {
namespace {

// The host's user.DOSATTRIB of a file, "" when it has none.
std::string dosattrib(const fs::path& p) {
  // The value comes without a terminating zero, so the string is built from the returned length. A
  // missing attribute, any other error and a value longer than 32 bytes all end up as "".
  char buf[32] = {};
  const ssize_t n = lgetxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, size_t(n));
}

uint16_t attributes_of(const char* path) {
  // Starts with every bit set, so after a failed call the value cannot pass for one of the
  // attribute sets the tests expect.
  uint16_t attr = 0xFFFF;
  EXPECT_TRUE(dos_get_attributes(path, &attr).ok) << path;
  return attr;
}

struct Files {
  // Declared before c, whose initializer makes its directory through t; members are initialized in
  // the order of declaration.
  TempDir t;
  fs::path c = t.dir("c");
  Files() {
    t.file("c/FILE.TXT", "file");
    t.file("c/OTHER.TXT", "other");
    t.file("c/.dotfile", "dot");
    t.dir("c/DIR");
  }
};

TEST(HostAttributes, KeptInTheFilesAcrossRuns) {
  Files f;
  // Probes for user attributes first, so a host file system without them stops the test here with
  // a clear message.
  ASSERT_EQ(lsetxattr(f.c.c_str(), "user.probe", "1", 1, 0), 0) << "the host file system takes no user attributes";
  const struct {
    const char* dos;
    const char* host;
    uint16_t set;
    // The set attributes as two hex digits: 0x02 | 0x04 | 0x20 gives "0x26". Zero is stored as
    // "0x00", which is not the same as having no attribute.
    const char* stored;  // user.DOSATTRIB afterwards
  } cases[] = {
      {"FILE.TXT", "FILE.TXT", kAttrHidden | kAttrSystem | kAttrArchive, "0x26"},
      {"OTHER.TXT", "OTHER.TXT", 0, "0x00"},
      {"DOTFIL~1", ".dotfile", kAttrArchive, "0x20"},  // hidden as a dot file until it is cleared
      {"DIR", "DIR", kAttrHidden, "0x02"},
  };
  {
    // The inner scope ends this machine before the second one starts, so the second can only know
    // the attributes from the host files.
    dospc::Machine m(config({{'C', f.c}}));
    run(m, [&] {
      EXPECT_EQ(attributes_of("DOTFIL~1"), kAttrHidden | kAttrArchive);
      for (const auto& c : cases) ASSERT_TRUE(dos_set_attributes(c.dos, c.set).ok) << c.dos;
    });
  }
  for (const auto& c : cases) EXPECT_EQ(dosattrib(f.c / c.host), c.stored) << c.host;
  dospc::Machine again(config({{'C', f.c}}));
  run(again, [&] {
    for (const auto& c : cases) {
      // The directory bit is never among the set or stored attributes, but it comes back when DIR
      // is read.
      EXPECT_EQ(attributes_of(c.dos), c.set | (std::string(c.dos) == "DIR" ? kAttrDirectory : 0)) << c.dos;
    }
  });
}

TEST(HostAttributes, ReadOnlyIsTheHostsWritePermission) {
  Files f;
  dospc::Machine m(config({{'C', f.c}}));
  run(m, [&] {
    ASSERT_TRUE(dos_set_attributes("FILE.TXT", kAttrReadOnly | kAttrHidden).ok);
    struct stat st;
    ASSERT_EQ(stat((f.c / "FILE.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(dosattrib(f.c / "FILE.TXT"), "0x02");  // read-only is not stored
    // The permission is changed on the host while the machine runs; the next query must see it,
    // with hidden still set.
    fs::permissions(f.c / "FILE.TXT", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(attributes_of("FILE.TXT"), kAttrHidden);
  });
}

TEST(HostAttributes, AWriteSetsTheArchiveAttribute) {
  Files f;
  dospc::Machine m(config({{'C', f.c}}));
  run(m, [&] {
    ASSERT_TRUE(dos_set_attributes("OTHER.TXT", kAttrSystem).ok);
    uint16_t h = 0, put = 0;
    ASSERT_TRUE(dos_open_file("OTHER.TXT", kOpenReadWrite, &h).ok);
    EXPECT_EQ(attributes_of("OTHER.TXT"), kAttrSystem);  // opening changes nothing
    ASSERT_TRUE(dos_write_file(h, "x", 1, &put).ok);
    ASSERT_TRUE(dos_close_file(h).ok);
    EXPECT_EQ(attributes_of("OTHER.TXT"), kAttrSystem | kAttrArchive);
  });
  // System and archive together: 0x04 | 0x20.
  EXPECT_EQ(dosattrib(f.c / "OTHER.TXT"), "0x24");
}

TEST(HostAttributes, InMemoryWhereTheHostKeepsNone) {
  Files f;
  // Refreshes the drive before each lookup. A missing name fails the test but still returns a
  // default entry, so the caller can go on.
  auto named = [](dospc::HostDrive& d, const std::string& name) {
    d.refresh();
    std::optional<dospc::DosEntry> e = d.find(d.root(), name);
    EXPECT_TRUE(e) << name;
    return e.value_or(dospc::DosEntry{});
  };
  {
    dospc::HostDrive d(f.c.string(), {.xattrs = false});
    ASSERT_TRUE(d.set_attributes(named(d, "FILE.TXT"), kAttrHidden | kAttrSystem));
    EXPECT_EQ(named(d, "FILE.TXT").attr, kAttrHidden | kAttrSystem);
    // They follow the file when it is renamed.
    ASSERT_TRUE(d.rename(d.root(), named(d, "FILE.TXT"), d.root(), "MOVED.TXT"));
    EXPECT_EQ(named(d, "MOVED.TXT").attr, kAttrHidden | kAttrSystem);
    EXPECT_EQ(dosattrib(f.c / "MOVED.TXT"), "");
  }
  // A second drive object on the same directory shares no memory with the first, so hidden and
  // system are gone and the file has only archive.
  dospc::HostDrive later(f.c.string(), {.xattrs = false});
  EXPECT_EQ(named(later, "MOVED.TXT").attr, kAttrArchive);
}

}  // namespace
}  // namespace fs_test
