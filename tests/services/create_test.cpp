// The creates take their handle first: with no handle or no system file table entry free, Create
// File, Create New File, Create Temporary File, Extended Open and the FCB create fail and leave
// an existing file as it was, on both backends. Also Create New and Temporary File, Extended
// Open's actions, Set Handle Count and Commit File.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/runtime.h"
#include "services_support.h"

namespace svc_test {
namespace {

// Each TEST_P below runs once per backend, so its expectations must hold for a host directory and
// a FAT image alike.
class Creates : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, Creates, ::testing::Values(Backend::HostDir, Backend::Image),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                           return i.param == Backend::HostDir ? "HostDirectory" : "FatImage";
                         });

// Zero means success: AX is an error code only when carry is set, and otherwise may be a handle.
uint16_t error_of(const Regs86& r) { return r.carry() ? r.ax() : 0; }

// The path goes to kTextAt in the program's memory and its offset into DX. Each call overwrites
// the text of the one before, and 5Ah writes the finished name back to the same place.
Regs86 path_call(dospc::Machine& m, uint16_t ax, const std::string& path, uint16_t cx = 0) {
  put_text(m, kTextAt, path);
  return dos(ax, 0, cx, kTextAt);
}

// 6Ch takes the name in SI because DX carries the action. Its low digit rules an existing file (0
// fail, 1 open, 2 replace), the next digit a missing one (0 fail, 1 create), so 0x12 replaces or
// creates.
Regs86 extended_open(dospc::Machine& m, const std::string& path, uint16_t mode, uint16_t attr, uint16_t action) {
  put_text(m, kTextAt, path);
  Regs86 r = regs(0x6C00, mode, attr, action);
  r.set_si(kTextAt);
  return call(0x21, r);
}

// Opens the file until the call fails: how many opened, and the last error.
int open_until_full(dospc::Machine& m, const std::string& path, uint16_t& error) {
  // No handle is closed here, so the caller goes on with the table still full. Any error ends the
  // loop, which is why callers check the code as well as the count.
  int opened = 0;
  for (;;) {
    const Regs86 r = path_call(m, 0x3D00, path);
    if (r.carry()) {
      error = r.ax();
      return opened;
    }
    ++opened;
  }
}

TEST_P(Creates, NoHandleFreeLeavesTheExistingFileAlone) {
  Disk disk(GetParam(), {{"KEEP.TXT", "precious"}, {"OTHER.TXT", "x"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    uint16_t error = 0;
    EXPECT_EQ(open_until_full(m, "OTHER.TXT", error), 15) << "20 handles, 5 of them standard";
    EXPECT_EQ(error, 4);
    const struct {
      const char* what;
      // Held as a function so that the call is made inside the loop, under its own trace, and not
      // while the table is built.
      std::function<Regs86()> call;
    } rows[] = {
        {"3Ch", [&] { return path_call(m, 0x3C00, "KEEP.TXT"); }},
        {"3Ch, a new name", [&] { return path_call(m, 0x3C00, "NEW.TXT"); }},
        {"5Bh, a new name", [&] { return path_call(m, 0x5B00, "NEW.TXT"); }},
        {"5Ah", [&] { return path_call(m, 0x5A00, "C:\\"); }},
        {"6Ch, replace", [&] { return extended_open(m, "KEEP.TXT", 2, 0, 0x12); }},
        {"6Ch, create", [&] { return extended_open(m, "NEW.TXT", 2, 0, 0x10); }},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(error_of(row.call()), 4);
    }
  });
  EXPECT_EQ(disk.read("KEEP.TXT"), "precious");
  // A create that made its directory entry before looking for a handle would show here as NEW.TXT
  // or a temporary name.
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"KEEP.TXT", "OTHER.TXT"}));
  EXPECT_EQ(disk.problems(), "");
}

TEST_P(Creates, AFullSystemFileTableLeavesTheExistingFileAlone) {
  Disk disk(GetParam(), {{"KEEP.TXT", "precious"}, {"OTHER.TXT", "x"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    startup();  // the memory above the program back, for the table's block
    // With the default 20 handles the program's own table would run out after 15 opens, also with
    // error 4. The higher limit lets the opens go on until the system's table is the one that is
    // full.
    ASSERT_EQ(error_of(dos(0x6700, 200)), 0);
    uint16_t error = 0;
    EXPECT_GT(open_until_full(m, "OTHER.TXT", error), 20);
    EXPECT_EQ(error, 4) << "the system file table is full";
    EXPECT_EQ(error_of(path_call(m, 0x3C00, "KEEP.TXT")), 4);
    Fcb f{};
    // An FCB name is 11 bytes, padded with spaces and without a dot or a terminator: this is
    // KEEP.TXT.
    std::memcpy(f.name, "KEEP    TXT", 11);
    m.mem.put(own(kFcbAt), f);
    // An FCB create needs no handle, only a system file table entry. It reports failure as FFh in
    // AL, so the error code has to be fetched with 59h afterwards.
    EXPECT_EQ(dos(0x1600, 0, 0, kFcbAt).al(), 0xFF);
    std::memcpy(f.name, "NEWFCB  TXT", 11);
    m.mem.put(own(kFcbAt), f);
    EXPECT_EQ(dos(0x1600, 0, 0, kFcbAt).al(), 0xFF);
    EXPECT_EQ(dos(0x5900).ax(), 4);
  });
  EXPECT_EQ(disk.read("KEEP.TXT"), "precious");
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"KEEP.TXT", "OTHER.TXT"}));
}

TEST_P(Creates, CreateNewAndCreateTemporaryFile) {
  Disk disk(GetParam(), {{"OLD.TXT", "old"}});
  dospc::Machine m(disk.config());
  std::string first, second;
  run(m, [&] {
    // Unlike 3Ch, which would truncate the file, 5Bh refuses a name that exists.
    EXPECT_EQ(error_of(path_call(m, 0x5B00, "OLD.TXT")), 80) << "file exists";
    Regs86 r = path_call(m, 0x5B00, "FRESH.TXT");
    ASSERT_EQ(error_of(r), 0);
    uint16_t put = 0;
    EXPECT_TRUE(dos_write_file(r.ax(), "fresh", 5, &put).ok);
    EXPECT_TRUE(dos_close_file(r.ax()).ok);

    ASSERT_TRUE(dos_create_subdirectory("TMP").ok);
    for (std::string* name : {&first, &second}) {
      r = path_call(m, 0x5A00, "C:\\TMP");  // no backslash at its end: one is added
      ASSERT_EQ(error_of(r), 0);
      EXPECT_TRUE(dos_close_file(r.ax()).ok);
      *name = m.mem.read_text(own(kTextAt), 128);
    }
  });
  EXPECT_EQ(disk.read("OLD.TXT"), "old");
  EXPECT_EQ(disk.read("FRESH.TXT"), "fresh");
  // The generated name is appended in place: 7 characters of C:\TMP\, the added backslash among
  // them, and 8 of the name make 15.
  ASSERT_EQ(first.size(), std::string("C:\\TMP\\").size() + 8) << first;
  EXPECT_EQ(first.substr(0, 7), "C:\\TMP\\");
  EXPECT_NE(first, second);
  EXPECT_EQ(disk.read("TMP/" + first.substr(7)), "") << "made, and empty";
  EXPECT_EQ(disk.problems(), "");
}

TEST_P(Creates, ExtendedOpenActions) {
  Disk disk(GetParam(), {{"HERE.TXT", "here"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    // The rows share one disk and run in order: MADE.TXT has to be created by the fourth before
    // the fifth can replace it.
    const struct {
      const char* what;
      const char* path;
      uint16_t mode, action;
      uint16_t error, status;
    } rows[] = {
        {"open what is there", "HERE.TXT", 0, 0x01, 0, 1},
        {"fail what is there", "HERE.TXT", 0, 0x10, 80, 0},
        {"fail what is not", "GONE.TXT", 0, 0x01, 2, 0},
        {"create what is not", "MADE.TXT", 2, 0x10, 0, 2},
        {"replace what is there", "MADE.TXT", 2, 0x12, 0, 3},
        {"an action of its own", "HERE.TXT", 0, 0x03, 1, 0},
        {"an access code of its own", "HERE.TXT", 3, 0x01, 12, 0},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      const Regs86 r = extended_open(m, row.path, row.mode, 0, row.action);
      // Action 3 is neither open nor replace and gives 1, invalid function; access code 3 lies
      // past read, write and both (0 to 2) and gives 12.
      EXPECT_EQ(error_of(r), row.error);
      if (!r.carry()) {
        // CX tells what was done: 1 opened, 2 created, 3 replaced. It is compared only on success,
        // so the 0 in the failing rows is a filler.
        EXPECT_EQ(r.cx(), row.status);
        EXPECT_TRUE(dos_close_file(r.ax()).ok);
      }
    }
  });
  EXPECT_EQ(disk.read("HERE.TXT"), "here");
  EXPECT_EQ(disk.read("MADE.TXT"), "");
}

TEST(Handles, SetHandleCountMovesTheTableAndKeepsItsHandles) {
  Disk disk(Backend::HostDir, {{"F.TXT", "f"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    const uint16_t psp = psp_segment();
    // Reads the prefix anew at each use, since 67h changes the table's size and address between
    // the checks.
    auto table = [&] { return m.mem.get<Psp>(dospc::linear(psp, 0)); };
    EXPECT_EQ(error_of(dos(0x6700, 30)), 8) << "the program holds all memory";
    startup();  // the memory above the program back, for the table's block
    ASSERT_EQ(error_of(dos(0x6700, 30)), 0);
    EXPECT_EQ(table().jft_size, 30);
    EXPECT_NE(table().jft_address.segment, psp) << "a block of its own";
    // The table has one byte per handle, the number of its system file table entry. Byte 1 is
    // standard output's and must survive the move.
    EXPECT_EQ(m.mem.rd8(dospc::linear(table().jft_address.segment, 1)), 1) << "standard output came along";
    uint16_t last = 0;
    // Handles 0 to 4 are the standard ones, so 22 opens take 5 to 26, beyond the 20 that fit in
    // the prefix.
    for (int i = 0; i < 22; ++i) {
      const Regs86 r = path_call(m, 0x3D00, "F.TXT");
      ASSERT_FALSE(r.carry()) << i;
      last = r.ax();
    }
    EXPECT_EQ(last, 26);
    char c = 0;
    uint16_t got = 0;
    EXPECT_TRUE(dos_read_file(last, &c, 1, &got).ok);
    EXPECT_EQ(c, 'f');
    // A table of 20 ends at handle 19 and would lose 26, so the call is refused; the closes that
    // follow show the handles are still there.
    EXPECT_EQ(error_of(dos(0x6700, 20)), 4) << "handle 26 is open";
    for (uint16_t h = 5; h <= last; ++h) EXPECT_TRUE(dos_close_file(h).ok);
    EXPECT_EQ(error_of(dos(0x6700, 10)), 0);
    // 20 is the least size: a request for 10 brings the table back into the prefix's own jft
    // field.
    EXPECT_EQ(table().jft_size, 20);
    EXPECT_EQ(table().jft_address.segment, psp);
    EXPECT_EQ(table().jft_address.offset, offsetof(Psp, jft));
    EXPECT_EQ(error_of(dos(0x6800, 1)), 0) << "commit";
    // 6Ah commits a file just as 68h does. Handle 30, in the next check, lies outside the table of
    // 20 and gives 6, invalid handle.
    EXPECT_EQ(error_of(dos(0x6A00, 1)), 0);
    EXPECT_EQ(error_of(dos(0x6800, 30)), 6);
  });
}

}  // namespace
}  // namespace svc_test
