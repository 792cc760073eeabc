// The archive program under faults: an entry that fails over a file of the same name (CRC
// error, damaged or cut Deflate data, sizes that disagree, a full disk, a read-only file), an
// entry whose target is the running archive, and the lines that say what failed. Each row runs
// natively and as TV4DEMLZ.EXE on the emulated CPU, on a fresh machine over real host
// directories, with archives the test makes; the user's files stay exactly as they were, no
// temporary file is left and the archive is intact.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "support/archiver.h"
#include "faults_support.h"

namespace {

const Build kExtractorBuilds[] = {Build::Native, Build::Dos};

struct Row {
  std::string name;
  std::vector<ZipItem> items;
  ExtractRun run{};
  std::map<std::string, Bytes> before{};  // files below the run's root beforehand: "C/OUT/A.TXT"
  std::set<std::string> read_only{};      // those of them made read-only
  int exit_code = 1;
  std::string line{};                     // the last line on the screen
  std::map<std::string, Bytes> after{};   // every file afterwards, besides the archive
  std::string archive_at = "A/TV4DEMLZ.EXE";
};

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st;
}

// The host time of the entries' DOS time and date (ZipItem's default).
std::time_t archive_time() {
  std::tm t = {};
  t.tm_year = 95;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (Build b : kExtractorBuilds) {
      SCOPED_TRACE(row.name + ", " + build_name(b));
      tv4test::TempDir tmp;
      const fs::path root = tmp.path();
      const Bytes archive = self_extractor(make_zip(row.items), true);
      write_bytes(root / row.archive_at, archive);
      std::map<std::string, struct stat> stats;
      for (const auto& [file, data] : row.before) {
        write_bytes(root / file, data);
        if (row.read_only.count(file)) fs::permissions(root / file, fs::perms::owner_read | fs::perms::group_read);
        stats[file] = stat_of(root / file);
      }
      ExtractRun run = row.run;
      if (run.program == ExtractRun{}.program && row.archive_at != "A/TV4DEMLZ.EXE") {
        run.program = "A:\\" + row.archive_at.substr(2);
        for (char& c : run.program)
          if (c == '/') c = '\\';
      }

      ExtractResult r = run_extractor(root, b, run);
      EXPECT_FALSE(r.result.halted) << r.result.message;
      EXPECT_EQ(r.result.exit_code, row.exit_code);
      EXPECT_EQ(r.lines.empty() ? "" : r.lines.back(), row.line);

      // Exactly these files: the archive as it was, nothing half-written, no temporary file.
      std::map<std::string, Bytes> expected = row.after;
      expected[row.archive_at] = archive;
      std::map<std::string, Bytes> found;
      for (const char* drive : {"A", "C"})
        for (const auto& [file, data] : files_below(root / drive)) found[std::string(drive) + "/" + file] = data;
      EXPECT_EQ(found.size(), expected.size());
      for (const auto& [file, data] : expected) {
        SCOPED_TRACE(file);
        if (!found.count(file)) {
          ADD_FAILURE() << "missing";
          continue;
        }
        EXPECT_TRUE(found[file] == data);
        const struct stat st = stat_of(root / file);
        auto was = row.before.find(file);
        if (was != row.before.end() && was->second == data) {
          // The user's file, untouched: its time and its mode too.
          EXPECT_EQ(st.st_mtim.tv_sec, stats[file].st_mtim.tv_sec);
          EXPECT_EQ(st.st_mtim.tv_nsec, stats[file].st_mtim.tv_nsec);
          EXPECT_EQ(st.st_mode, stats[file].st_mode);
        } else if (file != row.archive_at) {
          EXPECT_EQ(st.st_mtime, archive_time());  // extracted: the entry's date and time
        }
      }
      for (const auto& [file, data] : found) EXPECT_TRUE(expected.count(file)) << "left behind: " << file;
    }
  }
}

const Bytes kOld = text_data(3000, 11);   // the user's copy
const Bytes kNew = text_data(5000, 12);   // what the archive holds
const Bytes kOther = text_data(4000, 13);

TEST(ArchiveFaults, AnEntryThatFailsLeavesTheEarlierFileAsItWas) {
  const ZipItem good{.name = "GOOD.TXT", .data = kOther};
  const std::map<std::string, Bytes> old_readme = {{"C/OUT/README.TXT", kOld}};
  const std::map<std::string, Bytes> kept = {{"C/OUT/GOOD.TXT", kOther}, {"C/OUT/README.TXT", kOld}};
  run_rows({
      {"CRC error", {good, {.name = "README.TXT", .data = kNew, .crc = 0x12345678}}, {}, old_readme, {}, 1,
       "README.TXT: CRC error", kept},
      {"CRC error, stored", {good, {.name = "README.TXT", .data = kNew, .method = 0, .crc = 1}}, {}, old_readme, {}, 1,
       "README.TXT: CRC error", kept},
      {"garbage Deflate data", {good, {.name = "README.TXT", .data = kNew, .damage = true}}, {}, old_readme, {}, 1,
       "README.TXT: Not a valid archive", kept},
      {"Deflate data cut short", {good, {.name = "README.TXT", .data = kNew, .cut = 100}}, {}, old_readme, {}, 1,
       "README.TXT: Not a valid archive", kept},
      {"size smaller than the data", {good, {.name = "README.TXT", .data = kNew, .size = 4999}}, {}, old_readme, {}, 1,
       "README.TXT: CRC error", kept},
      {"size larger than the data", {good, {.name = "README.TXT", .data = kNew, .size = 5100}}, {}, old_readme, {}, 1,
       "README.TXT: CRC error", kept},
      {"disk full",
       {good, {.name = "SUB/BIG.BIN", .data = random_data(200000, 8)}},
       {.free_c = dospc::FreeSpace{1, 512, 200}},
       {{"C/OUT/SUB/BIG.BIN", kOld}},
       {},
       1,
       "SUB\\BIG.BIN: Disk full",
       {{"C/OUT/GOOD.TXT", kOther}, {"C/OUT/SUB/BIG.BIN", kOld}}},
      {"a read-only file",
       {good, {.name = "SOUND/CLICK.SND", .data = kNew}},
       {},
       {{"C/OUT/SOUND/CLICK.SND", kOld}},
       {"C/OUT/SOUND/CLICK.SND"},
       1,
       "SOUND\\CLICK.SND: Access denied",
       {{"C/OUT/GOOD.TXT", kOther}, {"C/OUT/SOUND/CLICK.SND", kOld}}},
      // The first entry's copy is the earlier file when the second one fails.
      {"a good entry, then a corrupt one of the same name",
       {{.name = "README.TXT", .data = kNew}, {.name = "README.TXT", .data = kOther, .crc = 7}}, {}, old_readme, {}, 1,
       "README.TXT: CRC error", {{"C/OUT/README.TXT", kNew}}},
      {"a good entry, then one cut short of the same name",
       {{.name = "README.TXT", .data = kNew}, {.name = "README.TXT", .data = kOther, .cut = 10}}, {}, {}, {}, 1,
       "README.TXT: Not a valid archive", {{"C/OUT/README.TXT", kNew}}},
  });
}

TEST(ArchiveFaults, AnEntryThatSucceedsReplacesTheEarlierFileWhole) {
  run_rows({
      {"an earlier, shorter file", {{.name = "README.TXT", .data = kNew}}, {}, {{"C/OUT/README.TXT", kOld}}, {}, 0,
       "  Inflating: README.TXT", {{"C/OUT/README.TXT", kNew}}},
      {"an earlier, longer file", {{.name = "README.TXT", .data = kOld, .method = 0}}, {}, {{"C/OUT/README.TXT", kNew}},
       {}, 0, " Extracting: README.TXT", {{"C/OUT/README.TXT", kOld}}},
      // The temporary files' names are taken: others are used, and nothing of the user's changes.
      {"a file with the temporary file's name",
       {{.name = "README.TXT", .data = kNew}},
       {},
       {{"C/OUT/README.TXT", kOld}, {"C/OUT/TV4LZ000.$$$", kOther}, {"C/OUT/TV4LZ001.$$$", kOther}},
       {},
       0,
       "  Inflating: README.TXT",
       {{"C/OUT/README.TXT", kNew}, {"C/OUT/TV4LZ000.$$$", kOther}, {"C/OUT/TV4LZ001.$$$", kOther}}},
      {"an entry with the temporary file's name", {{.name = "TV4LZ000.$$$", .data = kNew}}, {},
       {{"C/OUT/TV4LZ000.$$$", kOld}}, {}, 0, "  Inflating: TV4LZ000.$$$", {{"C/OUT/TV4LZ000.$$$", kNew}}},
  });
}

// Refused before anything is written, even the good entry in front of it.
TEST(ArchiveFaults, AnEntryWhoseTargetIsTheArchiveIsRefused) {
  const ZipItem good{.name = "GOOD.TXT", .data = kOther};
  const ZipItem self{.name = "TV4DEMLZ.EXE", .data = kNew};
  const std::string refused = "TV4DEMLZ.EXE: Would overwrite the archive";
  run_rows({
      {"its own directory", {good, self}, {.tail = " /eA:\\"}, {}, {}, 1, refused},
      {"a lower-case name", {good, {.name = "tv4demlz.exe", .data = kNew}}, {.tail = " /ea:\\"}, {}, {}, 1, refused},
      {"the current directory", {good, self}, {.tail = " /e."}, {}, {}, 1, refused},
      {"the drive's current directory", {good, self}, {.tail = " /eA:", .cwd = "C:\\"}, {}, {}, 1, refused},
      {"up from another current directory",
       {good, self},
       {.tail = " /eA:..", .cwd = "A:\\SUB"},
       {{"A/SUB/KEEP.TXT", kOld}},
       {},
       1,
       refused,
       {{"A/SUB/KEEP.TXT", kOld}}},
      {"'.' and '..' in the destination", {good, self}, {.tail = " /eA:\\SUB\\..\\.\\..\\"}, {}, {}, 1, refused},
      {"a subdirectory named from the root",
       {good, {.name = "GAMES/TV4DEMLZ.EXE", .data = kNew}},
       {.tail = " /eA:\\"},
       {},
       {},
       1,
       "GAMES\\TV4DEMLZ.EXE: Would overwrite the archive",
       {},
       "A/GAMES/TV4DEMLZ.EXE"},
      {"DOS 2: the archive in the current directory", {good, self}, {.tail = " /eA:\\", .dos_major = 2}, {}, {}, 1,
       refused},
      // The same name elsewhere is an ordinary file.
      {"another directory", {good, self}, {.tail = " /eA:\\OUT"}, {}, {}, 0, "  Inflating: TV4DEMLZ.EXE",
       {{"A/OUT/GOOD.TXT", kOther}, {"A/OUT/TV4DEMLZ.EXE", kNew}}},
  });
}

// Each failure line names the entry and DOS's reason.
TEST(ArchiveFaults, FailureLinesNameTheEntryAndTheReason) {
  ExtractRun read_only_drive;
  read_only_drive.prepare = [](dospc::Machine& m) { m.config.drives['C'].read_only = true; };
  // The longest destination and entry name there can be, far beyond what DOS takes; the
  // temporary file's name beside it is longer still. The line wraps after 80 characters.
  std::string deep_dir = "C:", deep_name;
  for (int i = 0; i < 13; ++i) deep_dir += "\\DDDDDDDD";  // 119 characters
  for (int i = 0; i < 14; ++i) deep_name += "NNNNNNNN/";
  deep_name += "X";  // 127 characters
  std::string deep_line = deep_name + ": Path not found";
  for (char& c : deep_line)
    if (c == '/') c = '\\';
  run_rows({
      {"a path longer than DOS takes", {{.name = deep_name, .data = kNew}}, {.tail = " /e" + deep_dir}, {}, {}, 1,
       deep_line.substr(80)},
      {"DOS refuses to create the file", {{.name = "SUB/ONE.TXT", .data = kNew}}, read_only_drive,
       {{"C/OUT/SUB/KEEP.TXT", kOld}}, {}, 1, "SUB\\ONE.TXT: Access denied", {{"C/OUT/SUB/KEEP.TXT", kOld}}},
      {"a file where its directory goes", {{.name = "SUB/ONE.TXT", .data = kNew}}, {}, {{"C/OUT/SUB", kOld}}, {}, 1,
       "SUB\\ONE.TXT: Path not found", {{"C/OUT/SUB", kOld}}},
      {"a file where a directory entry goes", {{.name = "SUB/", .method = 0}}, {}, {{"C/OUT/SUB", kOld}}, {}, 1,
       "SUB\\: Access denied", {{"C/OUT/SUB", kOld}}},
      {"a directory where the file goes",
       {{.name = "SUB", .data = kNew}},
       {},
       {{"C/OUT/SUB/KEEP.TXT", kOld}},
       {},
       1,
       "SUB: Access denied",
       {{"C/OUT/SUB/KEEP.TXT", kOld}}},
  });
}

// The installer over an earlier installation, from a floppy whose README.TXT entry is damaged:
// the earlier README.TXT stays.
TEST(ArchiveFaults, ReinstallingFromADamagedFloppyKeepsTheEarlierFile) {
  for (scenario::Build b : faults::kBuilds) {
    SCOPED_TRACE(faults::name_of(b));
    faults::Fault f{{.keys = "\\r", .target_files = {"TV4DEMO/README.TXT"}}};
    f.setup.configure = [](dospc::MachineConfig& cfg) {
      const fs::path exe = fs::path(cfg.drives['A'].host_dir) / "TV4DEMLZ.EXE";
      Bytes file = read_bytes(exe);
      // README.TXT's central-directory entry gets a wrong CRC.
      const std::string readme = "README.TXT";
      for (size_t at = file.size() - 46; at-- > 0;)
        if (file[at] == 'P' && file[at + 1] == 'K' && file[at + 2] == 1 && file[at + 3] == 2 &&
            std::equal(readme.begin(), readme.end(), file.begin() + long(at + 46))) {
          file[at + 16] ^= 0xFF;
          break;
        }
      write_bytes(exe, file);
    };
    faults::FaultRun r;
    faults::run_fault(f, b, r);
    ASSERT_FALSE(r.after_return_code.empty()) << r.o.screen;
    EXPECT_NE(r.after_return_code.front().find("README.TXT: CRC error"), std::string::npos)
        << r.after_return_code.front();
    const std::string key = "C/TV4DEMO/README.TXT";
    ASSERT_TRUE(r.after.count(key));
    EXPECT_EQ(r.after[key], r.before[key]);  // mode, time and contents
    for (const auto& [path, entry] : r.after) EXPECT_EQ(path.find("$$$"), std::string::npos) << path;
  }
}

}  // namespace
