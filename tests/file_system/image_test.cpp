// Disk images as drives: what mtools put on an image reads the same through DOS; what a program
// writes reads back with mtools, and fsck.fat finds the image clean after every write; one script
// of DOS calls gives the same answers on a host directory and on an image; a write-protected image
// brings up the critical-error prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fs_support.h"

namespace fs_test {
namespace {

// Turns a status into one number, 0 for success, so answers can be compared and logged alike.
uint16_t error_of(DosStatus s) { return s.ok ? 0 : s.error; }

// Runs mformat (or mkfs.fat) for a fresh image: "-f 1440", "-f 160".
void format(const fs::path& img, const std::string& args = "-f 1440 -v TV4DEMO") {
  // The old image goes first, because mformat -C creates the image file itself.
  fs::remove(img);
  mtools("mformat", img, "-C " + args + " ::");
}

// A host file copied onto the image with its time.
void put(const fs::path& img, const TempDir& t, const std::string& dos, const std::string& bytes) {
  const fs::path host = t.path() / "staging" / "f";
  tv4test::write_file(host, bytes);
  // The fixed time is set on the staged host file, and mcopy -m carries it over; the read test
  // later expects exactly this time in the directory entry.
  shell("touch -d '2001-02-03 04:05:06' " + shell_quote(host.string()));
  mtools("mcopy", img, "-m -o " + shell_quote(host.string()) + " " + shell_quote("::/" + dos));
}

std::string mtype(const fs::path& img, const std::string& dos) { return mtools("mtype", img, shell_quote("::/" + dos)); }

// A file of the image copied out to the host with mcopy, and read there.
std::string mcopy_out(const fs::path& img, const std::string& dos) {
  // The temporary directory lasts only for this call, so the bytes are read into the returned
  // string before it goes.
  TempDir out;
  const fs::path host = out.path() / "copy";
  mtools("mcopy", img, "-n " + shell_quote("::/" + dos) + " " + shell_quote(host.string()));
  return slurp(host);
}

// Repeatable bytes from a linear congruential generator in wrapping 32-bit arithmetic. The same
// seed gives the same bytes, and a shorter result is the prefix of a longer one. Each byte is
// taken from bits 16 to 23, since the low bits of such a generator repeat after short periods.
std::string pattern_bytes(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  for (auto& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = char(x >> 16);
  }
  return s;
}

// A floppy image with a few files, made by mtools.
struct Floppy {
  // Comes first because c and img are both initialized from it.
  TempDir t;
  fs::path c = t.dir("c");
  fs::path img = t.path() / "a.img";
  std::string deep = pattern_bytes(5000, 1);
  explicit Floppy(const std::string& args = "-f 1440 -v TV4DEMO") {
    format(img, args);
    // The order of these copies is the order of the root directory entries, and the read test
    // relies on it: README.TXT is entry 0 and the long name is entry 2.
    put(img, t, "README.TXT", "readme\r\n");
    put(img, t, "lower.txt", "lower\r\n");
    put(img, t, "A long name.txt", "long\r\n");
    mtools("mmd", img, "::/SUB");
    put(img, t, "SUB/DEEP.DAT", deep);
    put(img, t, "HIDDEN.SYS", "h");
    // Hidden and system join the archive attribute the file already has: 0x02 | 0x04 | 0x20 is the
    // 0x26 the read test expects.
    mtools("mattrib", img, "+h +s ::/HIDDEN.SYS");
    put(img, t, "RO.TXT", "ro");
    mtools("mattrib", img, "+r ::/RO.TXT");
  }
  dospc::MachineConfig cfg(bool read_only = false) const { return image_config('A', img, read_only, {{'C', c}}); }
};

// A copy of one find result, needed because each further find overwrites search_dta.
struct Seen {
  std::string name;
  uint8_t attr;
  uint32_t size;
  uint16_t time, date;
};

std::vector<Seen> find_entries(const char* pattern, uint16_t attr) {
  std::vector<Seen> out;
  dos_set_dta(&search_dta);
  for (DosStatus s = dos_find_first(pattern, attr); s.ok; s = dos_find_next())
    out.push_back({search_dta.name, search_dta.attribute, search_dta.size, search_dta.time, search_dta.date});
  return out;
}

TEST(ImageDrive, ReadsWhatMtoolsWrote) {
  Floppy f;
  dospc::Machine m(f.cfg());
  std::vector<Seen> root, sub, label, plain;
  std::map<std::string, std::string> contents;
  std::map<std::string, uint16_t> attrs;
  DiskFreeSpace space{};
  char cwd[64] = {};
  uint16_t long_error = 0;
  dospc::RunResult r = run(m, [&] {
    // 0x37 asks for read-only, hidden, system, directory and archive entries but leaves out 0x08,
    // so the volume label stays out of the list. With 0 the hidden file and the directory drop out
    // too, while RO.TXT remains: read-only does not hide a file.
    root = find_entries("A:\\*.*", 0x37);
    plain = find_entries("A:\\*.*", 0);
    sub = find_entries("A:\\SUB\\*.*", 0x37);
    label = find_entries("A:\\*.*", 0x08);
    for (const char* p : {"A:\\README.TXT", "A:\\lower.txt", "A:\\ALONGN~1.TXT", "A:\\SUB\\DEEP.DAT", "A:\\RO.TXT"})
      contents[p] = dos_read_all(p);
    for (const char* p : {"A:\\HIDDEN.SYS", "A:\\RO.TXT", "A:\\SUB", "A:\\README.TXT"}) {
      uint16_t a = 0;
      dos_get_attributes(p, &a);
      attrs[p] = a;
    }
    uint16_t h = 0;
    long_error = error_of(dos_open_file("A:\\A long name.txt", kOpenRead, &h));
    // Drive 1 is A: here, as in the current directory call below.
    space = dos_get_disk_free_space(1);
    dos_change_directory("A:\\SUB");
    dos_get_current_directory(1, cwd);
  });
  // Results were gathered inside the run and are checked out here, where a failed ASSERT leaves
  // the whole test and not just the lambda.
  ASSERT_EQ(r.status, 0) << r.message;

  // Names, sizes and kinds as mdir lists them, in the directory's order; the long name is skipped.
  std::vector<MdirRow> rows = mdir(f.img, "::/");
  // An ASSERT, because the loop below indexes root by the rows of mdir.
  ASSERT_EQ(root.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(root[i].name, rows[i].name);
    EXPECT_EQ(root[i].size, rows[i].size);
    EXPECT_EQ(bool(root[i].attr & 0x10), rows[i].dir);
  }
  EXPECT_EQ(root[0].name, "README.TXT");
  EXPECT_EQ(root[2].name, "ALONGN~1.TXT");
  // 2001-02-03 04:05:06 as DOS keeps it.
  EXPECT_EQ(root[0].time, (4 << 11) | (5 << 5) | 3);
  // Years count from 1980, so 2001 is 21. Seconds are kept in units of two, which makes the 6 in
  // the time above a 3.
  EXPECT_EQ(root[0].date, (21 << 9) | (2 << 5) | 3);
  std::vector<std::string> plain_names;
  for (const Seen& s : plain) plain_names.push_back(s.name);
  EXPECT_EQ(plain_names, (std::vector<std::string>{"README.TXT", "LOWER.TXT", "ALONGN~1.TXT", "RO.TXT"}));
  // A subdirectory holds entries for itself and its parent ahead of its files; the root has none.
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].name, ".");
  EXPECT_EQ(sub[1].name, "..");
  EXPECT_EQ(sub[2].name, "DEEP.DAT");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].name, "TV4DEMO");
  EXPECT_EQ(label[0].attr, 0x08);

  // Contents as mtype prints them.
  EXPECT_EQ(contents["A:\\README.TXT"], mtype(f.img, "README.TXT"));
  EXPECT_EQ(contents["A:\\lower.txt"], mtype(f.img, "lower.txt"));
  EXPECT_EQ(contents["A:\\ALONGN~1.TXT"], mtype(f.img, "A long name.txt"));
  EXPECT_EQ(contents["A:\\SUB\\DEEP.DAT"], f.deep);
  EXPECT_EQ(contents["A:\\SUB\\DEEP.DAT"], mtype(f.img, "SUB/DEEP.DAT"));
  EXPECT_EQ(contents["A:\\RO.TXT"], "ro");
  EXPECT_EQ(attrs["A:\\HIDDEN.SYS"], 0x26);
  EXPECT_EQ(attrs["A:\\RO.TXT"], 0x21);
  EXPECT_EQ(attrs["A:\\SUB"], 0x10);
  EXPECT_EQ(attrs["A:\\README.TXT"], 0x20);
  EXPECT_NE(long_error, 0);  // the long name is no DOS name
  // Widened to 64 bits before multiplying, so the product of the three counts cannot overflow.
  EXPECT_EQ(uint64_t(space.free_clusters) * space.sectors_per_cluster * space.bytes_per_sector, mdir_free(f.img));
  // The 2880 sectors of a 1.44M floppy less 1 boot sector, 18 for the two FATs and 14 for the root
  // directory leave 2847, at one sector a cluster.
  EXPECT_EQ(space.total_clusters, 2847);
  // DOS gives the current directory without drive or leading backslash.
  EXPECT_STREQ(cwd, "SUB");
}

// --- one script, two backends ---

// DOS calls on drive A: and what each answered, one line a call.
std::vector<std::string> script() {
  // The calls build on each other, so a changed or inserted step alters the answers of later ones.
  // Nothing is asserted here: the caller runs the script on both backends and compares the logs
  // line by line, so each answer must be noted in a form that does not depend on the backend.
  std::vector<std::string> log;
  auto note = [&](const std::string& what, uint16_t err) { log.push_back(what + " -> " + std::to_string(err)); };
  auto found = [&](const char* pattern, uint16_t attr) {
    Found f = find_all(pattern, attr);
    // Sorted, because a host directory and an image may list the same files in different orders.
    std::sort(f.names.begin(), f.names.end());
    std::string s;
    for (const auto& n : f.names) s += n + " ";
    note(std::string("find ") + pattern + " " + std::to_string(attr) + ": " + s, f.error);
  };
  uint16_t h = 0, h2 = 0, got = 0, put = 0, attr = 0;
  uint32_t pos = 0;
  char buf[600];
  char dir[64];
  found("A:\\*.*", 0x10);
  found("A:\\*.TXT", 0);
  found("A:\\SUB\\*.*", 0x10);
  found("A:\\NOSUCH.*", 0);
  found("A:\\NOSUCH.TXT", 0);
  found("A:\\MISSING\\*.*", 0);
  note("open missing", error_of(dos_open_file("A:\\MISSING.TXT", kOpenRead, &h)));
  note("open in missing dir", error_of(dos_open_file("A:\\NODIR\\X.TXT", kOpenRead, &h)));
  note("open a directory", error_of(dos_open_file("A:\\SUB", kOpenRead, &h)));
  note("open read-only for writing", error_of(dos_open_file("A:\\RO.TXT", kOpenReadWrite, &h)));
  note("read lower case name: " + dos_read_all("a:\\readme.txt"), 0);
  note("read in sub: " + std::to_string(dos_read_all("A:\\SUB\\DEEP.DAT").size()), 0);
  note("create over read-only", error_of(dos_create_file("A:\\RO.TXT", 0, &h)));
  note("delete read-only", error_of(dos_delete_file("A:\\RO.TXT")));
  note("delete missing", error_of(dos_delete_file("A:\\MISSING.TXT")));
  note("delete a directory", error_of(dos_delete_file("A:\\SUB")));
  note("make NEW.TXT", dos_make("A:\\NEW.TXT", "new text"));
  note("read NEW.TXT: " + dos_read_all("A:\\NEW.TXT"), 0);
  note("open rw", error_of(dos_open_file("A:\\NEW.TXT", kOpenReadWrite, &h)));
  // Both handles stay open on the same file, so the script can see whether one handle's changes
  // show through the other.
  note("second handle", error_of(dos_open_file("A:\\NEW.TXT", kOpenRead, &h2)));
  note("seek 3", error_of(dos_seek(h, 0, 3, &pos)));
  // Overwrites two bytes in the middle: "new text" becomes "newXYext", still 8 bytes long.
  note("write", error_of(dos_write_file(h, "XY", 2, &put)));
  note("seek end " + std::to_string(pos), error_of(dos_seek(h, 2, 0, &pos)));
  note("at " + std::to_string(pos), 0);
  // The write that follows puts one byte at 1500, so the file is 1501 bytes long with a gap from 8
  // to 1499 that must read as zeros.
  note("seek past the end", error_of(dos_seek(h, 0, 1500, &pos)));
  note("write past the end", error_of(dos_write_file(h, "Z", 1, &put)));
  // Filled with a byte that is not zero, so gap bytes the read leaves untouched are not taken for
  // zeros.
  std::memset(buf, '?', sizeof buf);
  note("other handle reads", error_of(dos_read_file(h2, buf, sizeof buf, &got)));
  note("got " + std::to_string(got) + ": " + std::string(buf, 10) + (std::all_of(buf + 10, buf + got, [](char ch) { return ch == 0; }) ? " zeros" : " not zeros"), 0);
  note("truncate at 4", error_of(dos_seek(h, 0, 4, &pos)) + error_of(dos_write_file(h, "", 0, &put)));
  uint16_t time = 0, date = 0;
  // 13:14:30 on 2010-06-07: the seconds are halved to 15, and the year is 1980 + 30. Packed, that
  // is 27087 for the time and 15559 for the date.
  note("set time", error_of(dos_set_file_time(h, (13 << 11) | (14 << 5) | 15, (30 << 9) | (6 << 5) | 7)));
  note("close", error_of(dos_close_file(h)));
  // Asked through the second handle after the first is closed, so it shows whether the time
  // belongs to the file and not to the handle that set it.
  note("time", error_of(dos_get_file_time(h2, &time, &date)));
  note("time " + std::to_string(time) + " " + std::to_string(date), 0);
  dos_close_file(h2);
  note("read NEW.TXT: " + dos_read_all("A:\\NEW.TXT"), 0);
  found("A:\\NEW.TXT", 0);
  // Reads what the find just above left in search_dta, so no other search may come between them.
  note("size " + std::to_string(search_dta.size) + " time " + std::to_string(search_dta.time) + " " +
           std::to_string(search_dta.date),
       0);
  // 0x07 is read-only, hidden and system at once. The handle from the creation is then written
  // through, although the file is marked read-only.
  note("create with attributes", error_of(dos_create_file("A:\\ATTR.TXT", 0x07, &h)));
  note("write to it", error_of(dos_write_file(h, "a", 1, &put)));
  dos_close_file(h);
  note("attributes", error_of(dos_get_attributes("A:\\ATTR.TXT", &attr)));
  note("are " + std::to_string(attr), 0);
  // Searched twice: attribute 0 does not ask for hidden or system files, while 0x06 asks for both.
  found("A:\\ATTR.TXT", 0);
  found("A:\\ATTR.TXT", 0x06);
  note("mkdir D", error_of(dos_create_subdirectory("A:\\D")));
  note("mkdir D again", error_of(dos_create_subdirectory("A:\\D")));
  note("mkdir over a file", error_of(dos_create_subdirectory("A:\\NEW.TXT")));
  note("mkdir in missing", error_of(dos_create_subdirectory("A:\\NODIR\\E")));
  note("mkdir D\\E", error_of(dos_create_subdirectory("A:\\D\\E")));
  note("attributes of D", error_of(dos_get_attributes("A:\\D", &attr)));
  note("are " + std::to_string(attr), 0);
  note("cd D\\E", error_of(dos_change_directory("A:\\D\\E")));
  dos_get_current_directory(1, dir);
  note(std::string("cwd ") + dir, 0);
  // Without a backslash the name is relative to the current directory of A:, so the file lands in
  // D\E. It is deleted further down as D\E2\F.TXT, after the directory has its new name.
  note("make in cwd", dos_make("A:F.TXT", "f"));
  found("A:*.*", 0x10);
  note("rmdir cwd", error_of(dos_remove_subdirectory("A:\\D\\E")));
  // Back to the root, so that the next attempt to remove D\E meets a directory that is merely not
  // empty and no longer the current one.
  note("cd ..\\..", error_of(dos_change_directory("A:..\\..")));
  note("cd missing", error_of(dos_change_directory("A:\\NODIR")));
  note("rmdir non-empty", error_of(dos_remove_subdirectory("A:\\D\\E")));
  note("rmdir missing", error_of(dos_remove_subdirectory("A:\\NODIR")));
  note("rename file", error_of(dos_rename("A:\\NEW.TXT", "A:\\RENAMED.TXT")));
  note("rename onto existing", error_of(dos_rename("A:\\RENAMED.TXT", "A:\\README.TXT")));
  note("rename missing", error_of(dos_rename("A:\\MISSING.TXT", "A:\\X.TXT")));
  note("move file", error_of(dos_rename("A:\\RENAMED.TXT", "A:\\D\\MOVED.TXT")));
  // The next line names D\E at its old place, so its answer shows whether this move to another
  // parent was carried out.
  note("move dir", error_of(dos_rename("A:\\D\\E", "A:\\SUB\\E")));
  note("rename dir", error_of(dos_rename("A:\\D\\E", "A:\\D\\E2")));
  found("A:\\D\\*.*", 0x10);
  note("read moved: " + dos_read_all("A:\\D\\MOVED.TXT"), 0);
  // Cleared from the inside out, since a directory can only be removed once it is empty.
  note("delete F", error_of(dos_delete_file("A:\\D\\E2\\F.TXT")));
  note("rmdir E2", error_of(dos_remove_subdirectory("A:\\D\\E2")));
  note("rmdir root", error_of(dos_remove_subdirectory("A:\\")));
  note("delete moved", error_of(dos_delete_file("A:\\D\\MOVED.TXT")));
  found("A:\\D\\*.*", 0x10);
  note("rmdir D", error_of(dos_remove_subdirectory("A:\\D")));
  // The final listing shows any entry that one backend left behind and the other did not.
  found("A:\\*.*", 0x10);
  return log;
}

TEST(ImageDrive, OneScriptAnswersAsOnAHostDirectory) {
  TempDir t;
  // The same files on both: a host directory, and an image made from it.
  const fs::path a = t.dir("a"), c = t.dir("c"), img = t.path() / "a.img";
  tv4test::write_file(a / "README.TXT", "readme\r\n");
  tv4test::write_file(a / "RO.TXT", "ro");
  tv4test::write_file(a / "SUB" / "DEEP.DAT", pattern_bytes(3000, 2));
  format(img);
  mtools("mcopy", img, "-s -m " + shell_quote((a / "README.TXT").string()) + " " + shell_quote((a / "RO.TXT").string()) +
                           " " + shell_quote((a / "SUB").string()) + " ::/");
  // Read-only is set separately on each side: as a DOS attribute on the image and as missing write
  // permission on the host file.
  mtools("mattrib", img, "+r ::/RO.TXT");
  fs::permissions(a / "RO.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  std::vector<std::string> on_dir, on_image;
  {
    // Each backend gets its own machine, mounted as A: both times, so that the paths and the
    // logged text agree.
    dospc::Machine m(config({{'A', a}, {'C', c}}));
    run(m, [&] { on_dir = script(); });
  }
  {
    dospc::Machine m(image_config('A', img, false, {{'C', c}}));
    run(m, [&] { on_image = script(); });
  }
  // Two empty or cut-off logs would also agree, so a minimum length is required first.
  ASSERT_GT(on_dir.size(), 60u);
  for (size_t i = 0; i < std::max(on_dir.size(), on_image.size()); ++i)
    EXPECT_EQ(i < on_image.size() ? on_image[i] : "<none>", i < on_dir.size() ? on_dir[i] : "<none>");
  EXPECT_EQ(fsck_problems(img), "");
  EXPECT_EQ(mtype(img, "README.TXT"), "readme\r\n");
  EXPECT_EQ(mtype(img, "ATTR.TXT"), "a");
}

// --- writes, read back with mtools ---

struct WriteCase {
  // One scenario: the image is formatted, optionally filled, changed by body inside the machine
  // and then examined by check on the host.
  const char* name;
  const char* format;                          // mformat's arguments
  bool files;                                  // README.TXT, "A long name.txt", SUB\DEEP.DAT on it first
  std::function<void()> body;                  // the native program (EXPECTs inside)
  std::function<void(const fs::path&)> check;  // the image afterwards
};

TEST(ImageDrive, WritesReadBackWithMtoolsAndTheImageStaysClean) {
  // Static, so the lambdas below can use it without capturing it.
  static const std::string big = pattern_bytes(20000, 3);
  const WriteCase cases[] = {
      {"a new file", "-f 1440", false,
       [] { EXPECT_EQ(dos_make("A:\\NEW.TXT", "new\r\n"), 0); },
       [](const fs::path& img) {
         EXPECT_EQ(mtype(img, "NEW.TXT"), "new\r\n");
         ASSERT_EQ(mdir(img, "::/").size(), 1u);
         EXPECT_EQ(mdir(img, "::/")[0].size, 5u);
       }},
      {"a file of many clusters, written in pieces, in new directories", "-f 720", false,
       [] {
         EXPECT_EQ(error_of(dos_create_subdirectory("A:\\D")), 0);
         EXPECT_EQ(error_of(dos_create_subdirectory("A:\\D\\E")), 0);
         uint16_t h = 0, put = 0;
         ASSERT_EQ(error_of(dos_create_file("A:\\D\\E\\BIG.DAT", 0, &h)), 0);
         // 20000 bytes in pieces of 700 make 28 full writes and a last one of 400. The pieces do
         // not line up with 512-byte sectors, so writes start and end in the middle of one.
         for (size_t at = 0; at < big.size(); at += 700) {
           uint16_t n = uint16_t(std::min<size_t>(700, big.size() - at));
           EXPECT_EQ(error_of(dos_write_file(h, big.data() + at, n, &put)), 0);
           EXPECT_EQ(put, n);
         }
         dos_close_file(h);
       },
       [](const fs::path& img) { EXPECT_EQ(mcopy_out(img, "D/E/BIG.DAT"), big); }},
      {"a file made shorter by creating it again, then by a write of nothing", "-f 1440", false,
       [] {
         // The file shrinks twice: from 20000 bytes to 3000 by being created again, then to 1000
         // by a write of zero bytes, which cuts it at the current position. Clusters that were not
         // given back would show up in fsck.
         EXPECT_EQ(dos_make("A:\\F.DAT", big), 0);
         EXPECT_EQ(dos_make("A:\\F.DAT", big.substr(0, 3000)), 0);
         uint16_t h = 0, put = 0;
         uint32_t pos = 0;
         ASSERT_EQ(error_of(dos_open_file("A:\\F.DAT", kOpenReadWrite, &h)), 0);
         dos_seek(h, 0, 1000, &pos);
         EXPECT_EQ(error_of(dos_write_file(h, "", 0, &put)), 0);
         dos_close_file(h);
       },
       [](const fs::path& img) { EXPECT_EQ(mtype(img, "F.DAT"), big.substr(0, 1000)); }},
      {"a file grown by a write of nothing past its end", "-f 1440", false,
       [] {
         uint16_t h = 0, put = 0;
         uint32_t pos = 0;
         ASSERT_EQ(error_of(dos_create_file("A:\\G.DAT", 0, &h)), 0);
         // The same zero-byte write past the end extends the file instead; all 5000 bytes must
         // then read as zeros and not as old disk contents.
         dos_seek(h, 0, 5000, &pos);
         EXPECT_EQ(error_of(dos_write_file(h, "", 0, &put)), 0);
         dos_close_file(h);
       },
       [](const fs::path& img) { EXPECT_EQ(mtype(img, "G.DAT"), std::string(5000, '\0')); }},
      {"a subdirectory past its first cluster", "-f 1440", false,
       [] {
         EXPECT_EQ(error_of(dos_create_subdirectory("A:\\MANY")), 0);
         // With "." and ".." that makes 42 entries of 32 bytes, 1344 in all. A cluster of 512
         // bytes holds 16 entries, so the directory has to grow to three clusters.
         for (int i = 0; i < 40; ++i)
           EXPECT_EQ(dos_make(("A:\\MANY\\F" + std::to_string(i) + ".TXT").c_str(), std::to_string(i)), 0);
         EXPECT_EQ(find_all("A:\\MANY\\*.*", 0).names.size(), 40u);
       },
       [](const fs::path& img) {
         EXPECT_EQ(mdir(img, "::/MANY").size(), 40u);
         EXPECT_EQ(mtype(img, "MANY/F39.TXT"), "39");
       }},
      {"the root directory full", "-f 360", false,  // 112 entries
       [] {
         // Counts the files made until the first failure, whose error stays in err. The limit of
         // 200 only ends the loop if the root never fills up.
         int made = 0;
         uint16_t err = 0;
         while (made < 200 && (err = dos_make(("A:\\R" + std::to_string(made) + ".TXT").c_str(), "r")) == 0) ++made;
         EXPECT_EQ(made, 112);
         EXPECT_EQ(err, 5);
         // A new directory needs an entry in the root too, so it is refused with the same
         // access-denied error.
         EXPECT_EQ(error_of(dos_create_subdirectory("A:\\D")), 5);
       },
       [](const fs::path& img) { EXPECT_EQ(mdir(img, "::/").size(), 112u); }},
      {"the disk full", "-f 160", false,
       [] {
         DiskFreeSpace s = dos_get_disk_free_space(1);
         // Measured before the first write, so the sum of the bytes accepted can be held against
         // it exactly.
         const uint32_t room = uint32_t(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector;
         uint16_t h = 0, put = 0;
         ASSERT_EQ(error_of(dos_create_file("A:\\FULL.DAT", 0, &h)), 0);
         uint32_t total = 0;
         // A hundred writes of 4000 bytes would be 400000, more than a 160K disk holds, so the
         // loop ends by a short write. A short write is no error, only a smaller put.
         for (int i = 0; i < 100; ++i) {
           EXPECT_EQ(error_of(dos_write_file(h, big.data(), 4000, &put)), 0);
           total += put;
           if (put < 4000) break;
         }
         EXPECT_EQ(total, room);  // a full disk takes fewer bytes, as DOS's does
         // With no room left the call still succeeds and reports 0 bytes, so a program must look
         // at the count.
         EXPECT_EQ(error_of(dos_write_file(h, big.data(), 10, &put)), 0);
         EXPECT_EQ(put, 0);
         dos_close_file(h);
         EXPECT_EQ(dos_get_disk_free_space(1).free_clusters, 0);
         EXPECT_EQ(error_of(dos_create_subdirectory("A:\\D")), 5);
         EXPECT_EQ(dos_make("A:\\EMPTY.TXT", ""), 0);  // an empty file takes no cluster
         EXPECT_EQ(dos_make("A:\\ONE.TXT", "1"), 0);    // written short: nothing
         EXPECT_EQ(dos_read_all("A:\\ONE.TXT"), "");
       },
       [](const fs::path& img) {
         const std::string full = mtype(img, "FULL.DAT");
         EXPECT_GT(full.size(), 100000u);
         // Each write began again at the start of big, so each piece of 4000 is compared with its
         // beginning. The last piece is as short as the disk made it: a remainder of 500 would be
         // compared with the first 500 bytes.
         for (size_t at = 0; at < full.size(); at += 4000) EXPECT_EQ(full.substr(at, 4000), big.substr(0, full.size() - at < 4000 ? full.size() - at : 4000));
         EXPECT_EQ(mdir_free(img), 0u);
       }},
      {"a file deleted, with its long name", "-f 1440", true,
       [] {
         // Deleted through its alias. The entries of the long name have to go as well, or they
         // would be left without an owner.
         EXPECT_EQ(error_of(dos_delete_file("A:\\ALONGN~1.TXT")), 0);
         EXPECT_EQ(error_of(dos_delete_file("A:\\README.TXT")), 0);
       },
       [](const fs::path& img) {
         ASSERT_EQ(mdir(img, "::/").size(), 1u);
         EXPECT_EQ(mdir(img, "::/")[0].name, "SUB");
       }},
      {"a file renamed, with its long name, and moved", "-f 1440", true,
       [] {
         EXPECT_EQ(error_of(dos_rename("A:\\ALONGN~1.TXT", "A:\\SHORT.TXT")), 0);
         EXPECT_EQ(error_of(dos_rename("A:\\README.TXT", "A:\\SUB\\R.TXT")), 0);
         // Renamed after README.TXT has moved in, so the check must find that file under the new
         // directory name.
         EXPECT_EQ(error_of(dos_rename("A:\\SUB", "A:\\SUB2")), 0);
       },
       [](const fs::path& img) {
         EXPECT_EQ(mtype(img, "SHORT.TXT"), "long\r\n");
         EXPECT_EQ(mtype(img, "SUB2/R.TXT"), "readme\r\n");
       }},
      {"a directory removed", "-f 1440", true,
       [] {
         // Refused while DEEP.DAT is inside; the same call succeeds once the file is deleted.
         EXPECT_EQ(error_of(dos_remove_subdirectory("A:\\SUB")), 5);
         EXPECT_EQ(error_of(dos_delete_file("A:\\SUB\\DEEP.DAT")), 0);
         EXPECT_EQ(error_of(dos_remove_subdirectory("A:\\SUB")), 0);
       },
       [](const fs::path& img) { EXPECT_EQ(mdir(img, "::/").size(), 2u); }},
      {"a file's time", "-f 1440", false,
       [] {
         uint16_t h = 0, put = 0;
         ASSERT_EQ(error_of(dos_create_file("A:\\T.TXT", 0, &h)), 0);
         dos_set_file_time(h, (13 << 11) | (14 << 5) | 15, (30 << 9) | (6 << 5) | 7);
         // The write comes after the time was set, and still the set date must be the one on the
         // image after the close.
         dos_write_file(h, "t", 1, &put);
         dos_close_file(h);
       },
       [](const fs::path& img) {
         std::vector<MdirRow> rows = mdir(img, "::/");
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(rows[0].when.substr(0, 10), "2010-06-07");
       }},
  };
  // A fresh directory, image and machine for each case, so none sees what another wrote.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path img = t.path() / "a.img";
    format(img, c.format);
    if (c.files) {
      put(img, t, "README.TXT", "readme\r\n");
      put(img, t, "A long name.txt", "long\r\n");
      mtools("mmd", img, "::/SUB");
      put(img, t, "SUB/DEEP.DAT", "deep");
    }
    dospc::Machine m(image_config('A', img, false, {{'C', t.dir("c")}}));
    dospc::RunResult r = run(m, c.body);
    EXPECT_EQ(r.status, 0) << r.message;
    // The machine still exists here, so the image file must already be complete once the run ends,
    // without waiting for the machine to be destroyed.
    EXPECT_EQ(fsck_problems(img), "");
    c.check(img);
  }
}

// --- write-protected ---

// Each kind of change, as one call that answers with its error.
uint16_t change(int which) {
  uint16_t h = 0, put = 0;
  switch (which) {
    case 0: return error_of(dos_create_file("A:\\NEW.TXT", 0, &h));
    case 1: return error_of(dos_delete_file("A:\\README.TXT"));
    case 2: return error_of(dos_create_subdirectory("A:\\D"));
    case 3: return error_of(dos_remove_subdirectory("A:\\SUB"));
    case 4: return error_of(dos_rename("A:\\README.TXT", "A:\\X.TXT"));
    case 5:
      // Opening for writing must succeed even on a protected image; only the write is refused.
      // 0xFFFF tells a failed open apart from the error of the write.
      if (!dos_open_file("A:\\README.TXT", kOpenReadWrite, &h).ok) return 0xFFFF;
      return error_of(dos_write_file(h, "x", 1, &put));
    default: return 0;
  }
}
// The DOS function numbers in the order of the cases in change(); the two and the loop bound of 6
// must be kept in step.
const char* const kChangeNames[] = {"3Ch", "41h", "39h", "3Ah", "56h", "40h"};

TEST(WriteProtectedImage, EachChangeMeetsTheCriticalErrorPrompt) {
  for (int which = 0; which < 6; ++which) {
    SCOPED_TRACE(kChangeNames[which]);
    Floppy f;
    // Empties SUB, since removing it would otherwise fail for not being empty and never reach the
    // write protection.
    mtools("mdel", f.img, "::/SUB/DEEP.DAT");
    // Taken after the mdel, so that any later difference comes from the DOS call.
    const std::string before = slurp(f.img);
    dospc::Machine m(f.cfg(true));
    type_keys(m, "F");
    uint16_t error = 0;
    dospc::RunResult r = run(m, [&] { error = change(which); });
    // 83 is the DOS error for a critical error answered with Fail.
    EXPECT_EQ(error, 83);
    EXPECT_EQ(r.termination, TerminationType::Normal);
    EXPECT_EQ(screen_lines(m),
              (std::vector<std::string>{"", "Write protect error writing drive A", "Abort, Retry, Fail?F"}));
    EXPECT_EQ(slurp(f.img), before);
  }
}

TEST(WriteProtectedImage, AnswersAndReads) {
  const struct {
    const char* keys;
    uint8_t dos_major;
    uint16_t error;
    TerminationType termination;
    // Each R repeats the operation and so brings the prompt again: "RRF" makes three. After "A"
    // the program ends, and its error of 0 is not looked at.
    int prompts;
  } cases[] = {
      {"RRF", 5, 83, TerminationType::Normal, 3},
      {"A", 5, 0, TerminationType::CriticalError, 1},
      {"I", 2, 19, TerminationType::Normal, 1},  // DOS 2: Ignore drops the write as "write-protected"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Floppy f;
    const std::string before = slurp(f.img);
    dospc::MachineConfig cfg = f.cfg(true);
    cfg.dos_major = c.dos_major;
    dospc::Machine m(cfg);
    type_keys(m, c.keys);
    static uint16_t error;
    static bool went_on;
    static std::string text;
    static DiskFreeSpace space;
    // The statics outlive each case, so the two that an aborted run may leave unset are reset
    // before it.
    error = 0;
    went_on = false;
    dospc::RunResult r = run(m, [] {
      text = dos_read_all("A:\\README.TXT");  // reads need no answer
      space = dos_get_disk_free_space(1);
      error = dos_make("A:\\NEW.TXT", "x");
      went_on = true;
    });
    EXPECT_EQ(text, "readme\r\n");
    EXPECT_EQ(uint64_t(space.free_clusters) * space.sectors_per_cluster * 512, mdir_free(f.img));
    EXPECT_EQ(r.termination, c.termination);
    // Set as the last step of the program, so it stays false when Abort ends the program inside
    // dos_make.
    EXPECT_EQ(went_on, c.termination == TerminationType::Normal);
    if (c.termination == TerminationType::Normal) {
      EXPECT_EQ(error, c.error);
    }
    std::vector<std::string> lines = screen_lines(m);
    // Each prompt takes three lines: an empty one, the message and the question. The messages are
    // therefore at 1, 4 and 7 when there are three prompts.
    ASSERT_EQ(lines.size(), size_t(3 * c.prompts));
    for (int i = 0; i < c.prompts; ++i) EXPECT_EQ(lines[3 * i + 1], "Write protect error writing drive A");
    EXPECT_EQ(slurp(f.img), before);
  }
}

// --- a guest program on the CPU ---

TEST(ImageDrive, AGuestProgramMakesFindsAndReads) {
  Floppy f;
  // C: is the host directory f.c, so copying the program there is enough to run it from that
  // drive.
  fs::copy_file(dos_program("FSPROBE.COM"), f.c / "FSPROBE.COM");
  dospc::Machine m(f.cfg());
  // After the cd, A:X.TXT and A:*.* refer to D, so the find lists X.TXT and Y.TXT and ends with
  // error 18, no more files. README.TXT is given with its full path because it is in the root.
  dospc::RunResult r = m.run("C:\\FSPROBE.COM", " mkdir A:\\D cd A:\\D make A:X.TXT hello make A:\\D\\Y.TXT y find A:*.* type A:X.TXT type A:\\README.TXT");
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"X.TXT", "Y.TXT", "end=18", "hello", "readme"}));
  EXPECT_EQ(mcopy_out(f.img, "D/X.TXT"), "hello");
  EXPECT_EQ(mcopy_out(f.img, "D/Y.TXT"), "y");
  EXPECT_EQ(fsck_problems(f.img), "");
}

}  // namespace
}  // namespace fs_test
