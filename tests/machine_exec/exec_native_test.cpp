// EXEC from a native parent: program code running in-process (hosted::run) calls dos_exec, and
// the children run on the machine's CPU while it waits.
#include <gtest/gtest.h>

#include <cstring>

#include "exec_support.h"
#include "hosted/hosted.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace exec_test {
namespace {

using Lines = std::vector<std::string>;

// What the native parent is asked to do, and what it saw.
struct Request {
  const char* path = "C:\\CHILD.COM";
  const char* tail = "";
  bool shrink = true;        // call startup() first
  const char* env = nullptr;  // an environment block of its own (variables, each NUL-ended)
  size_t env_size = 0;
  Fcb fcb1{}, fcb2{};
};
struct Reply {
  DosStatus status{};
  uint16_t word = 0, word_again = 0;
  uint16_t psp = 0;
  uint16_t free_before = 0, free_after = 0;
};

void native_parent(dospc::Machine& m, const Request& q, Reply& a) {
  if (q.shrink) startup();
  ExecArgs block{};
  if (q.env) {
    uint16_t seg = 0, largest = 0;
    if (!dos_allocate_memory(uint16_t((q.env_size + 16) / 16), &seg, &largest).ok) return;
    m.mem.fill(dospc::linear(seg, 0), 0, q.env_size + 1);
    m.mem.write(dospc::linear(seg, 0), q.env, q.env_size);
    block.env_segment = seg;
  }
  struct {
    uint8_t count;
    char text[127];
  } tail{};
  tail.count = uint8_t(std::strlen(q.tail));
  std::memcpy(tail.text, q.tail, tail.count);
  tail.text[tail.count] = '\r';
  block.command_tail = &tail;
  block.fcb1 = &q.fcb1;
  block.fcb2 = &q.fcb2;
  a.psp = psp_segment();
  a.free_before = m.arena.largest_free();
  a.status = dos_exec(q.path, block);
  if (a.status.ok) {
    a.word = dos_get_return_code();
    a.word_again = dos_get_return_code();
  }
  a.free_after = m.arena.largest_free();
}

Fcb fcb(uint8_t drive, const char* name11) {
  Fcb f{};
  f.drive = drive;
  std::memcpy(f.name, name11, 8);
  std::memcpy(f.ext, name11 + 8, 3);
  return f;
}

class NativeExec : public ::testing::Test {
 protected:
  void SetUp() override {
    install(c_, "CHILD.COM");
    install(c_, "CHILDX.EXE");
  }
  // Runs the native parent with request_; its reply goes to reply_.
  Output exec(dospc::MachineConfig cfg) {
    dospc::Machine m(std::move(cfg));
    reply_ = Reply{};
    Output r;
    r.result = hosted::run(m, [&] { native_parent(m, request_, reply_); }, "C:\\NATIVE.COM");
    r.lines = screen_lines(m);
    return r;
  }
  Output exec() { return exec(config({{'C', c_}})); }

  TempDir tmp_;
  fs::path c_ = tmp_.dir("c");
  Request request_;
  Reply reply_;
};

TEST_F(NativeExec, ChildrenRunOnTheCpuAndReportWhatTheyGot) {
  const char env[] = "ONE=1\0TWO=2\0";
  for (const char* path : {"C:\\CHILD.COM", "C:\\CHILDX.EXE"}) {
    SCOPED_TRACE(path);
    request_.path = path;
    request_.tail = " b:x.y  env psp exit=200";
    request_.env = env;
    request_.env_size = sizeof env - 1;
    request_.fcb1 = fcb(2, "X       Y  ");
    request_.fcb2 = fcb(0, "ENV        ");
    Output r = exec();
    ASSERT_TRUE(reply_.status.ok) << reply_.status.error;
    ASSERT_EQ(r.lines.size(), 9u);
    EXPECT_EQ(r.lines[1], "tail=[ b:x.y  env psp exit=200]");
    EXPECT_EQ(r.lines[2], "fcb1=2 [X       Y  ]");
    EXPECT_EQ(r.lines[3], "fcb2=0 [ENV        ]");
    EXPECT_EQ(r.lines[4], "ONE=1");
    EXPECT_EQ(r.lines[5], "TWO=2");
    EXPECT_EQ(r.lines[6], std::string("program=") + path);
    unsigned psp = 0, end = 0, parent = 0;
    ASSERT_EQ(std::sscanf(r.lines[7].c_str(), "psp=%x end=%x parent=%x", &psp, &end, &parent), 3) << r.lines[7];
    EXPECT_EQ(parent, reply_.psp);
    EXPECT_GT(psp, reply_.psp);
    EXPECT_EQ(r.lines[8], "end");
    EXPECT_EQ(reply_.word, 200);
    EXPECT_EQ(reply_.word_again, 0);  // DOS hands the return word out once
    EXPECT_EQ(reply_.free_after, reply_.free_before);
  }
}

TEST_F(NativeExec, ChildWithoutBlockGetsTheParentsEnvironment) {
  request_.tail = " env";
  dospc::MachineConfig cfg = config({{'C', c_}});
  cfg.env_set = {{"EXTRA", "x"}};
  Output r = exec(cfg);
  ASSERT_TRUE(reply_.status.ok);
  EXPECT_EQ(Lines(r.lines.begin() + 4, r.lines.end()),
            (Lines{"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "EXTRA=x", "program=C:\\CHILD.COM", "end"}));
}

TEST_F(NativeExec, ChildHoggingMemoryGetsItFreedWhenItEnds) {
  request_.tail = " hog exit=1";
  exec();
  ASSERT_TRUE(reply_.status.ok);
  EXPECT_EQ(reply_.word, 1);
  EXPECT_EQ(reply_.free_after, reply_.free_before);
}

TEST_F(NativeExec, FailuresComeBackAsDosErrors) {
  write_file(c_ / "BAD.EXE", {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* path;
    bool shrink;
    uint16_t error;
  } cases[] = {
      {"C:\\NONE.COM", true, 2},
      {"C:\\NONE\\CHILD.COM", true, 3},
      {"C:\\BAD.EXE", true, 11},
      {"R:\\CHILD.COM", true, 15},
      {"C:\\CHILD.COM", false, 8},  // the parent kept all memory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    request_.path = c.path;
    request_.shrink = c.shrink;
    exec();
    EXPECT_FALSE(reply_.status.ok);
    EXPECT_EQ(reply_.status.error, c.error);
    EXPECT_EQ(reply_.free_after, reply_.free_before);
  }
}

TEST_F(NativeExec, Dos2ExecStillReturnsToANativeParent) {
  dospc::MachineConfig cfg = config({{'C', c_}});
  cfg.dos_major = 2;
  request_.path = "C:\\CHILDX.EXE";
  request_.tail = " exit=3";
  Output r = exec(cfg);
  ASSERT_TRUE(reply_.status.ok);
  EXPECT_EQ(reply_.word, 3);
  EXPECT_FALSE(r.result.halted) << r.result.message;
}

TEST_F(NativeExec, TimeLimitStopsAChildThatNeverEnds) {
  dospc::MachineConfig cfg = config({{'C', c_}});
  cfg.time_limit = 0.3;
  request_.tail = " loop";
  Output r = exec(cfg);
  EXPECT_TRUE(r.result.halted);
  EXPECT_EQ(r.result.status, 3);
}

}  // namespace
}  // namespace exec_test
