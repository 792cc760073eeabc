// Crafted input stays bounded: a disk image whose one directory runs through every cluster of a
// 2 GiB or 4 GiB disk is read as far as it is used, in little memory; a host directory too large
// for the memory dospc may take ends the run as a stop; host objects that would block (a FIFO,
// the kernel's log) never hold the machine up; a host file over 4 GiB reads as 4 GiB - 1 bytes.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/images.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using tv4test::ProcessOptions;
using tv4test::ProcessResult;
using tv4test::run_dospc;
using tv4test::TempDir;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizers reserve address space beyond any small limit
#else
constexpr bool kSanitized = false;
#endif

// The least address space (RLIMIT_AS, to a megabyte) in which dospc runs args to status 0: the
// CPU engine reserves its translation buffer up front, so a limit must start above it.
uint64_t least_address_space(const std::vector<std::string>& args) {
  uint64_t low = 16ull << 20, high = 16ull << 30;
  while (high - low > (1u << 20)) {
    const uint64_t mid = (low + high) / 2;
    ProcessOptions o;
    o.address_space = mid;
    (run_dospc(args, o).status == 0 ? high : low) = mid;
  }
  return high;
}

TEST(CraftedImages, ADirectoryChainedThroughTheWholeDiskIsReadAsFarAsItIsUsed) {
  const struct {
    const char* name;
    uint64_t bytes;
    unsigned sectors_per_cluster;
  } cases[] = {
      {"2 GiB, 32 KiB clusters", 2047ull << 20, 64},
      {"4 GiB, 64 KiB clusters", 4095ull << 20, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path image = t.path() / "disk.img";
    const tv4test::FatGeometry g = tv4test::chained_fat16(image, c.bytes, c.sectors_per_cluster, 3);
    ASSERT_GT(g.clusters, 65000u);
    const std::vector<std::string> args = {"--time-limit", "600", "--drive", "A=" + image.string(),
                                           "Z:\\COMMAND.COM", "/C", "DIR /B /S A:\\"};
    ProcessResult r = run_dospc(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A:\\D\nA:\\D\\X0000000.TXT\nA:\\D\\X0000001.TXT\nA:\\D\\X0000002.TXT\n");
    EXPECT_LT(r.peak_kb, 256 * 1024);  // the chain's clusters are never all read at once
    if (kSanitized) continue;
    // In the address space a run on an empty disk needs, with a little to spare.
    TempDir empty;
    ProcessOptions o;
    o.address_space =
        least_address_space({"--drive", "C=" + empty.path().string(), "Z:\\COMMAND.COM", "/C", "DIR /B C:\\"}) +
        (32u << 20);
    r = run_dospc(args, o);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(CraftedDirectories, MoreThanTheMemoryDospcMayTakeEndsTheRunAsAStop) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers take address space beyond the limit";
  TempDir t;
  const fs::path big = t.dir("big"), empty = t.dir("empty");
  // 30,000 names of 240 characters: some 30 MB to hold and sort in listings.
  for (int i = 0; i < 30000; ++i) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%06d", i);
    const std::string name = std::string(234, 'n') + tail;
    const int fd = ::open((big / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ProcessOptions o;
  o.address_space = least_address_space({"--drive", "C=" + empty.string(), "Z:\\COMMAND.COM", "/C", "DIR /B C:\\"}) +
                    (16u << 20);
  ProcessResult r =
      run_dospc({"--time-limit", "600", "--drive", "C=" + big.string(), "Z:\\COMMAND.COM", "/C", "DIR /B C:\\"}, o);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("ran out of memory"), std::string::npos) << r.err;
}

TEST(BlockingHostFiles, AFifoNeverHoldsTheMachineUp) {
  TempDir t;
  const fs::path c = t.dir("c");
  t.file("c/FILE.TXT", "text\r\n");
  ASSERT_EQ(::mkfifo((c / "PIPE.TXT").c_str(), 0644), 0);
  // A FIFO is no file of the drive: TYPE finds nothing, and nothing waits for a writer.
  ProcessResult r = run_dospc({"--time-limit", "600", "--drive", "C=" + c.string(), "--cwd", "C:\\", "Z:\\COMMAND.COM",
                               "/C", "TYPE PIPE.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("File not found"), std::string::npos) << r.out;
  // A FIFO swapped in for a file while a batch file types it over and over: every TYPE ends.
  {
    std::ofstream(c / "LOOP.BAT") << "@echo off\r\n:again\r\ntype FILE.TXT > nul\r\nif not exist STOP goto again\r\n";
    tv4test::Process p(tv4test::dospc_argv({"--time-limit", "600", "--drive", "C=" + c.string(), "--cwd", "C:\\",
                                             "Z:\\COMMAND.COM", "/C", "LOOP.BAT"}),
                       tv4test::dospc_options());
    for (int i = 0; i < 200; ++i) {
      fs::rename(c / "FILE.TXT", c / "KEPT");
      ASSERT_EQ(::mkfifo((c / "FILE.TXT").c_str(), 0644), 0);
      ::usleep(1000);
      fs::remove(c / "FILE.TXT");
      fs::rename(c / "KEPT", c / "FILE.TXT");
      ::usleep(1000);
    }
    std::ofstream(c / "STOP") << "";
    r = p.wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(BlockingHostFiles, TheKernelsLogIsAtItsEnd) {
  // The kernel's log reads as a file that blocks until the kernel writes: with nothing new in it
  // (what a read takes is gone for the host's own readers), it is at its end.
  const int kmsg = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
  if (kmsg < 0) GTEST_SKIP() << "/proc/kmsg cannot be read here";
  struct pollfd ready = {kmsg, POLLIN, 0};
  const bool pending = ::poll(&ready, 1, 0) != 0;
  ::close(kmsg);
  if (pending) GTEST_SKIP() << "the kernel's log has messages its readers have not taken";
  const ProcessResult r =
      run_dospc({"--time-limit", "600", "--drive", "C=/proc", "Z:\\COMMAND.COM", "/C", "TYPE C:\\KMSG"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
