// The FCB functions on both backends: create, sequential and random records, blocks, the file
// size, closing and reopening, Find First/Next with ordinary and extended FCBs and the volume
// label, delete and rename with wildcards, Parse Filename, and what 59h says after a failure.
#include <gtest/gtest.h>

#include <cstring>

#include "services_support.h"

namespace svc_test {
namespace {

class Fcbs : public ::testing::TestWithParam<Backend> {};

std::string name_of(const Backend& b) { return b == Backend::HostDir ? "HostDirectory" : "FatImage"; }
INSTANTIATE_TEST_SUITE_P(Backends, Fcbs, ::testing::Values(Backend::HostDir, Backend::Image),
                         [](const ::testing::TestParamInfo<Backend>& i) { return name_of(i.param); });

// An unopened FCB of the current drive for an 11-character name ("NAME    EXT").
Fcb unopened(const char* name11, uint8_t drive = 0) {
  Fcb f{};
  f.drive = drive;
  std::memcpy(f.name, name11, 8);
  std::memcpy(f.ext, name11 + 8, 3);
  return f;
}

// An extended FCB with a search attribute.
ExtendedFcb extended(const char* name11, uint8_t attr) {
  ExtendedFcb x{};
  x.flag = kExtendedFcbFlag;
  x.attribute = attr;
  x.fcb = unopened(name11);
  return x;
}

// An FCB call on the record at kFcbAt: AL.
uint8_t fcb_call(uint8_t ah, uint16_t cx = 0, uint16_t at = kFcbAt) { return dos(uint16_t(ah << 8), 0, cx, at).al(); }

Fcb fcb(dospc::Machine& m) { return m.mem.get<Fcb>(own(kFcbAt)); }
void set_fcb(dospc::Machine& m, const Fcb& f) { m.mem.put(own(kFcbAt), f); }

std::string dta_bytes(dospc::Machine& m, size_t n) {
  std::string s(n, '\0');
  m.mem.read(own(kDtaAt), s.data(), n);
  return s;
}

void use_own_dta() { dos(0x1A00, 0, 0, kDtaAt); }

TEST_P(Fcbs, CreateWriteRecordsCloseThenOpenAndReadThemBack) {
  Disk disk(GetParam());
  dospc::Machine m(disk.config());
  run(m, [&] {
    use_own_dta();
    set_fcb(m, unopened("RECORDS DAT"));
    ASSERT_EQ(fcb_call(0x16), 0x00);
    Fcb f = fcb(m);
    EXPECT_EQ(f.drive, 3) << "the default drive is filled in";
    EXPECT_EQ(f.record_size, 128);
    EXPECT_EQ(f.current_block, 0);
    EXPECT_EQ(f.file_size, 0u);
    f.record_size = 10;
    f.current_record = 0;
    set_fcb(m, f);
    for (char c : std::string("abc")) {
      m.mem.fill(own(kDtaAt), uint8_t(c), 10);
      EXPECT_EQ(fcb_call(0x15), 0x00);
    }
    f = fcb(m);
    EXPECT_EQ(f.current_record, 3);
    EXPECT_EQ(f.file_size, 30u);
    EXPECT_EQ(fcb_call(0x10), 0x00);

    // Opened again: 128-byte records, the second of them short and padded, then the end.
    set_fcb(m, unopened("RECORDS DAT"));
    ASSERT_EQ(fcb_call(0x0F), 0x00);
    f = fcb(m);
    EXPECT_EQ(f.file_size, 30u);
    EXPECT_NE(f.date, 0);
    f.record_size = 20;
    f.current_record = 0;
    set_fcb(m, f);
    EXPECT_EQ(fcb_call(0x14), 0x00);
    EXPECT_EQ(dta_bytes(m, 20), std::string(10, 'a') + std::string(10, 'b'));
    m.mem.fill(own(kDtaAt), 0xEE, 20);
    EXPECT_EQ(fcb_call(0x14), 0x03) << "a partial record";
    EXPECT_EQ(dta_bytes(m, 20), std::string(10, 'c') + std::string(10, '\0'));
    EXPECT_EQ(fcb_call(0x14), 0x01) << "the end";
    EXPECT_EQ(fcb(m).current_record, 2) << "no record was read at the end";
    EXPECT_EQ(fcb_call(0x10), 0x00);
  });
  EXPECT_EQ(disk.read("RECORDS.DAT"), std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c'));
  EXPECT_EQ(disk.problems(), "");
}

TEST_P(Fcbs, RandomRecordsBlocksAndTheFileSize) {
  Disk disk(GetParam(), {{"RANDOM.DAT", "0000111122223333"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    use_own_dta();
    set_fcb(m, unopened("RANDOM  DAT"));
    ASSERT_EQ(fcb_call(0x0F), 0x00);
    Fcb f = fcb(m);
    f.record_size = 4;
    f.random_record = 2;
    set_fcb(m, f);
    EXPECT_EQ(fcb_call(0x21), 0x00);
    EXPECT_EQ(dta_bytes(m, 4), "2222");
    f = fcb(m);
    EXPECT_EQ(f.random_record, 2u) << "a random read leaves the random record";
    EXPECT_EQ(f.current_record, 2) << "and moves the sequential one to it";

    m.mem.write(own(kDtaAt), "wxyz", 4);
    f.random_record = 5;  // past the end: the file grows
    set_fcb(m, f);
    EXPECT_EQ(fcb_call(0x22), 0x00);
    EXPECT_EQ(fcb(m).file_size, 24u);

    // A block of three records from record 1, then the random record past them.
    f = fcb(m);
    f.random_record = 1;
    set_fcb(m, f);
    Regs86 r = dos(0x2700, 0, 3, kFcbAt);
    EXPECT_EQ(r.al(), 0x00);
    EXPECT_EQ(r.cx(), 3);
    EXPECT_EQ(dta_bytes(m, 12), "111122223333");
    EXPECT_EQ(fcb(m).random_record, 4u);
    r = dos(0x2700, 0, 4, kFcbAt);  // records 4 and 5 are there, 6 and 7 are not
    EXPECT_EQ(r.al(), 0x01);
    EXPECT_EQ(r.cx(), 2);
    EXPECT_EQ(dta_bytes(m, 8).substr(4), "wxyz");

    // A block write of no records sets the file's end at the random record.
    f = fcb(m);
    f.random_record = 3;
    set_fcb(m, f);
    r = dos(0x2800, 0, 0, kFcbAt);
    EXPECT_EQ(r.al(), 0x00);
    EXPECT_EQ(fcb(m).file_size, 12u);
    m.mem.write(own(kDtaAt), "ABCDEFGH", 8);
    r = dos(0x2800, 0, 2, kFcbAt);
    EXPECT_EQ(r.al(), 0x00);
    EXPECT_EQ(r.cx(), 2);
    EXPECT_EQ(fcb(m).random_record, 5u);

    // 24h: the random record from the current block and record.
    f = fcb(m);
    f.current_block = 2;
    f.current_record = 5;
    set_fcb(m, f);
    fcb_call(0x24);
    EXPECT_EQ(fcb(m).random_record, 2u * 128 + 5);
    EXPECT_EQ(fcb_call(0x10), 0x00);

    // 23h: the size in records of the FCB's size, rounded up.
    for (uint16_t size : {4, 3, 128}) {
      SCOPED_TRACE(size);
      Fcb s = unopened("RANDOM  DAT");
      s.record_size = size;
      set_fcb(m, s);
      EXPECT_EQ(fcb_call(0x23), 0x00);
      EXPECT_EQ(fcb(m).random_record, (20u + size - 1) / size);
    }
    set_fcb(m, unopened("MISSING DAT"));
    EXPECT_EQ(fcb_call(0x23), 0xFF);
  });
  EXPECT_EQ(disk.read("RANDOM.DAT"), "000011112222ABCDEFGH");
  EXPECT_EQ(disk.problems(), "");
}

TEST_P(Fcbs, AClosedFcbIsOpenedAgainByItsName) {
  Disk disk(GetParam(), {{"AGAIN.TXT", "again"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    use_own_dta();
    set_fcb(m, unopened("AGAIN   TXT"));
    ASSERT_EQ(fcb_call(0x0F), 0x00);
    ASSERT_EQ(fcb_call(0x10), 0x00);
    Fcb f = fcb(m);
    f.record_size = 5;
    f.current_record = 0;
    set_fcb(m, f);
    EXPECT_EQ(fcb_call(0x14), 0x00);
    EXPECT_EQ(dta_bytes(m, 5), "again");
  });
  for (const dospc::OpenFile& f : m.fs.open_files()) EXPECT_NE(f.device, dospc::Device::File) << f.name;
}

TEST_P(Fcbs, FindFirstAndNextPutTheDriveAndTheDirectoryEntryInTheDta) {
  Disk disk(GetParam(), {{"ONE.TXT", "1"}, {"TWO.TXT", "22"}, {"SKIP.DOC", ""}, {"HIDDEN.TXT", "333"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    ASSERT_TRUE(dos_set_attributes("HIDDEN.TXT", kAttrHidden).ok);
    use_own_dta();
    auto all = [&](uint16_t at, size_t header) {
      std::vector<std::string> names;
      for (uint8_t al = fcb_call(0x11, 0, at); al == 0; al = fcb_call(0x12, 0, at)) {
        const std::string d = dta_bytes(m, header + 33);
        EXPECT_EQ(uint8_t(d[header]), 3) << "the drive, 1 = A";
        DirEntry e;
        std::memcpy(&e, d.data() + header + 1, sizeof e);
        names.push_back(std::string(e.name, 8) + std::string(e.ext, 3) + ":" + std::to_string(e.size));
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    set_fcb(m, unopened("????????TXT"));
    EXPECT_EQ(all(kFcbAt, 0), (std::vector<std::string>{"ONE     TXT:1", "TWO     TXT:2"}));
    const ExtendedFcb x = extended("????????TXT", kAttrHidden);
    m.mem.put(own(kFcb2At), x);
    EXPECT_EQ(all(kFcb2At, 7), (std::vector<std::string>{"HIDDEN  TXT:3", "ONE     TXT:1", "TWO     TXT:2"}));
    EXPECT_EQ(uint8_t(dta_bytes(m, 1)[0]), 0xFF) << "an extended FCB's answer is one too";

    set_fcb(m, unopened("NOTHERE ???"));
    EXPECT_EQ(fcb_call(0x11), 0xFF);
    EXPECT_EQ(dos(0x5900).ax(), 18) << "no more files";

    // The volume label, for an extended FCB that asks for it.
    m.mem.put(own(kFcb2At), extended("???????????", kAttrVolume));
    const uint8_t al = fcb_call(0x11, 0, kFcb2At);
    if (GetParam() == Backend::Image) {
      ASSERT_EQ(al, 0x00);
      const std::string d = dta_bytes(m, 40);
      EXPECT_EQ(d.substr(8, 11), "SVCDISK    ");
      EXPECT_EQ(uint8_t(d[8 + 11]), kAttrVolume);
    } else {
      EXPECT_EQ(al, 0xFF) << "a host directory has no label";
    }
  });
}

TEST_P(Fcbs, DeleteAndRenameWithWildcards) {
  Disk disk(GetParam(), {{"A.TXT", "a"}, {"B.TXT", "b"}, {"KEEP.TXT", "k"}, {"C.DOC", "c"}, {"OLD1.DAT", "1"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    ASSERT_TRUE(dos_set_attributes("KEEP.TXT", kAttrReadOnly).ok);
    set_fcb(m, unopened("????????TXT"));
    EXPECT_EQ(fcb_call(0x13), 0x00) << "A and B go, the read-only file stays";
    set_fcb(m, unopened("?       TXT"));
    EXPECT_EQ(fcb_call(0x13), 0xFF) << "nothing left to delete";

    // Rename: the new name at 11h, its question marks keeping the old name's characters.
    Fcb f = unopened("????????DOC");
    set_fcb(m, f);
    m.mem.write(own(kFcbAt + 0x11), "????????BAK", 11);
    EXPECT_EQ(fcb_call(0x17), 0x00);
    set_fcb(m, unopened("OLD?    DAT"));
    m.mem.write(own(kFcbAt + 0x11), "NEW?    DAT", 11);
    EXPECT_EQ(fcb_call(0x17), 0x00);
    set_fcb(m, unopened("KEEP    TXT"));
    m.mem.write(own(kFcbAt + 0x11), "C       BAK", 11);
    EXPECT_EQ(fcb_call(0x17), 0xFF) << "the new name is taken";
    EXPECT_EQ(dos(0x5900).ax(), 5);
  });
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"C.BAK", "KEEP.TXT", "NEW1.DAT"}));
  EXPECT_EQ(disk.problems(), "");
}

TEST_P(Fcbs, FailuresAnswerFfhAndLeaveTheErrorForGetExtendedError) {
  Disk disk(GetParam(), {{"RO.TXT", "ro"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    ASSERT_TRUE(dos_set_attributes("RO.TXT", kAttrReadOnly).ok);
    const struct {
      const char* what;
      uint8_t ah;
      Fcb fcb;
      uint16_t error, error_class;
    } rows[] = {
        {"open a file that is not there", 0x0F, unopened("NONE    TXT"), 2, 8},
        {"open on a drive that is not there", 0x0F, unopened("RO      TXT", 9), 15, 8},
        {"create over a read-only file", 0x16, unopened("RO      TXT"), 5, 3},
        {"create a name with wildcards", 0x16, unopened("W?      TXT"), 3, 8},
        {"delete a read-only file", 0x13, unopened("RO      TXT"), 5, 3},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      set_fcb(m, row.fcb);
      EXPECT_EQ(fcb_call(row.ah), 0xFF);
      const Regs86 e = dos(0x5900);
      EXPECT_EQ(e.ax(), row.error);
      EXPECT_EQ(e.bh(), row.error_class);
      EXPECT_EQ(e.ch(), 2) << "a block device";
    }
  });
  EXPECT_EQ(disk.read("RO.TXT"), "ro");
}

TEST(Fcb, ParseFilename) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    const struct {
      const char* text;
      uint8_t options;
      uint8_t al;
      const char* fcb;  // drive digit, then the 11 characters
      int consumed;
    } rows[] = {
        {"file.txt", 0, 0, "0FILE    TXT", 8},
        {"c:readme", 0, 0, "3README     ", 8},
        {"  *.c rest", 0, 1, "0????????C  ", 5},
        {"a?c.*", 0, 1, "0A?C     ???", 5},
        {"z:x.y", 0, 0xFF, "\x1aX       Y  ", 5},
        {"longfilename.text", 0, 0, "0LONGFILETEX", 17},
        {";name", 1, 0, "0NAME       ", 5},
        {";name", 0, 0, "0           ", 0},
        {"", 0x0E, 0, "7KEEPNAMEEXT", 0},
        {"new", 0x0E, 0, "7NEW     EXT", 3},
        {".ext", 0x04, 0, "0KEEPNAMEEXT", 4},
        {"name/x", 0, 0, "0NAME       ", 4},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.text);
      put_text(m, kTextAt, row.text);
      m.mem.wr8(own(kFcbAt), 7);
      m.mem.write(own(kFcbAt + 1), "KEEPNAMEEXT", 11);
      Regs86 r = regs(uint16_t(0x2900 | row.options));
      r.set_si(kTextAt);
      r.set_di(kFcbAt);
      r = call(0x21, r);
      EXPECT_EQ(r.al(), row.al);
      EXPECT_EQ(int(r.esi & 0xFFFF) - kTextAt, row.consumed);
      std::string got(12, ' ');
      m.mem.read(own(kFcbAt), got.data(), 12);
      got[0] = char(got[0] < 10 ? '0' + got[0] : got[0]);
      EXPECT_EQ(got, row.fcb);
    }
  });
}

}  // namespace
}  // namespace svc_test
