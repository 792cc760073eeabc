// The whole installation when the target disk fails it: full during the extraction, read-only,
// TV4DEMO already taken by a file, not ready. Each row runs natively and as INSTALL.COM; in each
// the run ends as the row says, nothing outside the target's TV4DEMO changes, and every file
// left in TV4DEMO is a whole payload file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "faults_support.h"

namespace faults {
namespace {

const char kArchive[] = "TV4demlz.exe";  // the name the installer runs

const std::vector<std::string> kNoRoomOnC = {
    "        We are sorry, but your hard disk drive C",
    "        does not have enough space to copy the",
    "        Demo files.",
    "\u00a0",
    "        Please remove any unnecessary files to",
    "        create at least 2.2 MB of free disk space",
    "        or install the demo on another hard disk",
    "        drive (e.g., D).",
};

// 32 KiB clusters: 68 free ones report 2,228,224 bytes, enough for the check, but the payload's
// files and directories take 72.
const dospc::FreeSpace kFewLargeClusters{64, 512, 68};

TEST(TargetFills, TheFileThatNoLongerFitsIsRemovedAndTheRunFails) {
  run_rows({
      {"fixed free space",
       {{.keys = "\\r", .free = {{'C', kFewLargeClusters}}}},
       {1, {}, {kArchive}, "SOUND\\INTRO.SND: Disk full", Installed::Some, "C:\\TV4DEMO"}},
  });
}

// A small host file system that another program fills while the archive program starts: the
// host's own "no space" ends the writes.
TEST(TargetFills, ASmallHostFileSystem) {
  {
    tv4test::TempDir probe;
    bool mounted = SmallDisk(probe.path(), 1u << 20).mounted();
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  for (Build b : kBuilds) {
    SCOPED_TRACE(name_of(b));
    FaultRun r;                       // removes the run's directories once the disk is unmounted
    std::unique_ptr<SmallDisk> disk;
    fs::path ballast;
    Fault f{{.keys = "\\r"}};
    f.setup.configure = [&](dospc::MachineConfig& cfg) {
      const fs::path mount = cfg.drives['C'].host_dir;
      disk = std::make_unique<SmallDisk>(mount, 3u << 20);
      ASSERT_TRUE(disk->mounted());
      fs::create_directory(mount / "disk");
      cfg.drives['C'].host_dir = (mount / "disk").string();
      ballast = mount / "ballast";
    };
    f.before_exec = [&] { write_file(ballast, std::string(2u << 20, 'x')); };
    run_fault(f, b, r);
    check(r, {1, {}, {kArchive}, "", Installed::Some, "C:\\TV4DEMO"}, 'C');
    ASSERT_FALSE(r.after_return_code.empty());
    EXPECT_NE(r.after_return_code.front().find(": Disk full"), std::string::npos) << r.after_return_code.front();
  }
}

TEST(ReadOnlyTarget, TheMachinesReadOnlyDrive) {
  Fault f{{.keys = "\\r"}};
  f.setup.configure = [](dospc::MachineConfig& cfg) { cfg.drives['C'].read_only = true; };
  // A drive that takes no writes reports no free space: the installer refuses at once.
  run_rows({{"read-only drive", f, {1, kNoRoomOnC, {}, "", Installed::None, "A:\\"}}});
}

// Host directories without write permission. The tests may run as root, whom permission bits do
// not stop; the machine then reaches its host files as an ordinary user (Unprivileged).
TEST(ReadOnlyTarget, HostDirectoriesWithoutWritePermission) {
  auto read_only = [](const char* rel) {
    return [rel](dospc::MachineConfig& cfg) {
      fs::permissions(fs::path(cfg.drives['C'].host_dir) / rel,
                      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    };
  };
  {
    // The permissions must hold against this process as the machine will run it.
    tv4test::TempDir probe;
    const std::string tmpl = probe.path().string();
    fs::permissions(tmpl, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    bool stopped;
    {
      Unprivileged u;
      stopped = ::mkdir((tmpl + "/x").c_str(), 0777) != 0;
    }
    if (!stopped) GTEST_SKIP() << "permission bits do not stop this process";
  }
  Fault root_dir{{.keys = "\\r"}, {}, true};
  root_dir.setup.configure = read_only(".");
  Fault demo_dir{{.keys = "\\r", .target_dirs = {"TV4DEMO"}}, {}, true};
  demo_dir.setup.configure = read_only("TV4DEMO");
  Fault sound_dir{{.keys = "\\r", .target_dirs = {"TV4DEMO/SOUND"}}, {}, true};
  sound_dir.setup.configure = read_only("TV4DEMO/SOUND");
  run_rows({
      // TV4DEMO cannot be made: the archive program cannot write, the change of directory fails.
      {"drive root", root_dir, {1, {}, {kArchive}, "DATA\\: Path not found", Installed::None, "C:\\"}},
      {"TV4DEMO", demo_dir, {1, {}, {kArchive}, "DATA\\: Access denied", Installed::None, "C:\\TV4DEMO"}},
      {"TV4DEMO\\SOUND", sound_dir,
       {1, {}, {kArchive}, "SOUND\\CHIME.SND: Access denied", Installed::Some, "C:\\TV4DEMO"}},
  });
}

TEST(TargetTaken, TV4DEMOIsAFile) {
  // The file stays as it was (changes_outside compares it); nothing is made beside it.
  run_rows({{"TV4DEMO a file",
             {{.keys = "\\r", .target_files = {"TV4DEMO"}}},
             {1, {}, {kArchive}, "DATA\\: Path not found", Installed::None, "C:\\"}}});
}

// The target drive is not ready: the first access (the free-space check) brings up DOS's
// critical-error prompt, and the keys after Enter answer it.
TEST(NotReady, EachAnswerOnTheTargetDrive) {
  auto not_ready = [](dospc::MachineConfig& cfg) { cfg.drives['C'].not_ready = true; };
  const std::vector<std::string> kAbort = {"", "Not ready reading drive C", "Abort, Retry, Fail?a"};
  const struct {
    const char* name;
    const char* keys;
    uint8_t dos_major;
    std::vector<std::string> prompt;  // the screen's last rows once the free-space check returned
    Expect expect;
  } cases[] = {
      // Abort ends the installer where it stands: the menu and the prompt stay on the screen.
      {"Abort", "\\ra", 5, kAbort, {130, kAbort, {}, "", Installed::None, "A:\\"}},
      // Retry asks again; Fail makes the check fail: no free space, the installer refuses.
      {"Retry, then Fail", "\\rrf", 5,
       {"", "Not ready reading drive C", "Abort, Retry, Fail?r", "", "Not ready reading drive C",
        "Abort, Retry, Fail?f"},
       {1, kNoRoomOnC, {}, "", Installed::None, "A:\\"}},
      {"Fail", "\\rf", 5, {"", "Not ready reading drive C", "Abort, Retry, Fail?f"},
       {1, kNoRoomOnC, {}, "", Installed::None, "A:\\"}},
      // DOS 2 offers Ignore instead of Fail.
      {"Ignore under DOS 2", "\\ri", 2, {"", "Not ready reading drive C", "Abort, Retry, Ignore?i"},
       {1, kNoRoomOnC, {}, "", Installed::None, "A:\\"}},
  };
  for (const auto& c : cases) {
    for (Build b : kBuilds) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(b));
      Fault f{{.keys = c.keys, .dos_major = c.dos_major}};
      f.setup.configure = not_ready;
      FaultRun r;
      run_fault(f, b, r);
      check(r, c.expect, 'C');
      ASSERT_EQ(r.after_free_space.size(), 1u);
      std::vector<std::string> shown = screen_lines(r.after_free_space.front());
      ASSERT_GE(shown.size(), c.prompt.size());
      EXPECT_EQ(std::vector<std::string>(shown.end() - long(c.prompt.size()), shown.end()), c.prompt)
          << r.after_free_space.front();
      // The prompt comes below the menu, which stays (scrolled up as the prompt's lines need).
      EXPECT_NE(std::find(shown.begin(), shown.end(), "     │Exit the installation.        │ Esc              │"),
                shown.end());
    }
  }
}

}  // namespace
}  // namespace faults
