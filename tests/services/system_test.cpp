// DOS's settings and tables at the register level: the break and verify flags, the boot drive and
// true version, the switch character, the country's information and tables, the code page, the
// allocation strategy (first, best and last fit), Get Extended Error, the list of lists and the
// drive parameter blocks, and Truename.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos_data.h"
#include "runtime/runtime.h"
#include "services_support.h"
#include "support/trace.h"

namespace svc_test {
namespace {

uint16_t error_of(const Regs86& r) { return r.carry() ? r.ax() : 0; }

TEST(Settings, FlagsSwitchCharacterBootDriveAndVersion) {
  Disk disk(Backend::HostDir);
  dospc::MachineConfig cfg = disk.config();
  cfg.drives['Z'].host_dir = disk.host().string();
  cfg.drives['Z'].system = true;
  dospc::Machine m(cfg);
  run(m, [&] {
    struct Row {
      const char* what;
      Regs86 in;
      uint8_t al, bl, bh, dl;  // 0xEE: not looked at
    };
    const Row rows[] = {
        {"break is off at first", regs(0x3300), 0x00, 0xEE, 0xEE, 0},
        {"set break on", regs(0x3301, 0, 0, 1), 0x01, 0xEE, 0xEE, 0xEE},
        {"break is on", regs(0x3300), 0x00, 0xEE, 0xEE, 1},
        {"get and set: off, was on", regs(0x3302, 0, 0, 0), 0x02, 0xEE, 0xEE, 1},
        {"break is off", regs(0x3300), 0x00, 0xEE, 0xEE, 0},
        {"the boot drive: the one of COMMAND.COM", regs(0x3305), 0x05, 0xEE, 0xEE, 26},
        {"the true version", regs(0x3306), 0x06, 5, 0, 0},
        {"a subfunction 33h lacks", regs(0x3307), 0xFF, 0xEE, 0xEE, 0xEE},
        {"the switch character", regs(0x3700), 0x00, 0xEE, 0xEE, '/'},
        {"set it to -", regs(0x3701, 0, 0, '-'), 0x00, 0xEE, 0xEE, 0xEE},
        {"it is -", regs(0x3700), 0x00, 0xEE, 0xEE, '-'},
        {"devices need no \\DEV", regs(0x3702), 0x00, 0xEE, 0xEE, 0xFF},
        {"a subfunction 37h lacks", regs(0x3709), 0xFF, 0xEE, 0xEE, 0xEE},
        {"verify is off at first", regs(0x5400), 0x00, 0xEE, 0xEE, 0xEE},
        {"set verify on", regs(0x2E01), 0x01, 0xEE, 0xEE, 0xEE},
        {"verify is on", regs(0x5400), 0x01, 0xEE, 0xEE, 0xEE},
        {"set verify off", regs(0x2E00), 0x00, 0xEE, 0xEE, 0xEE},
        {"verify is off", regs(0x5400), 0x00, 0xEE, 0xEE, 0xEE},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const Regs86 r = call(0x21, row.in);
      EXPECT_EQ(r.al(), row.al);
      if (row.bl != 0xEE) {
        EXPECT_EQ(r.bl(), row.bl);
      }
      if (row.bh != 0xEE) {
        EXPECT_EQ(r.bh(), row.bh);
      }
      if (row.dl != 0xEE) {
        EXPECT_EQ(r.dl(), row.dl);
      }
    }
  });
}

// BREAK ON: a Ctrl-C waiting ends the program at any call (with DOS's own handler); with BREAK
// OFF only console input and output look for it, and a few calls never do.
TEST(Settings, BreakOnTakesACtrlCAtAnyCall) {
  const struct {
    const char* what;
    bool on;
    uint16_t ax;
    bool ends;
  } rows[] = {
      {"BREAK OFF, Get Current Drive", false, 0x1900, false},
      {"BREAK ON, Get Current Drive", true, 0x1900, true},
      {"BREAK ON, Get Version", true, 0x3000, true},
      {"BREAK ON, Get PSP", true, 0x6200, false},
      {"BREAK ON, the break flag", true, 0x3300, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Disk disk(Backend::HostDir);
    dospc::Machine m(disk.config());
    bool after = false;
    const dospc::RunResult r = run(m, [&] {
      dos(0x3301, 0, 0, row.on);
      m.keyboard.push_text({dospc::Key{3, 0x2E}});
      dos(row.ax);
      after = true;
    });
    EXPECT_EQ(after, !row.ends);
    EXPECT_EQ(r.status, row.ends ? 130 : 0);
    EXPECT_EQ(m.keyboard.peek().has_value(), !row.ends) << "a Ctrl-C not taken stays for the program";
  }
}

TEST(Settings, CountryInformationAndCodePage) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    Regs86 r = dos(0x3800, 0, 0, kBufferAt);
    ASSERT_EQ(error_of(r), 0);
    EXPECT_EQ(r.bx(), 1) << "the United States";
    const CountryInfo info = m.mem.get<CountryInfo>(own(kBufferAt));
    EXPECT_EQ(info.date_format, 0);
    EXPECT_STREQ(info.currency, "$");
    EXPECT_STREQ(info.thousands, ",");
    EXPECT_STREQ(info.decimal, ".");
    EXPECT_STREQ(info.date_separator, "-");
    EXPECT_STREQ(info.time_separator, ":");
    EXPECT_EQ(info.currency_digits, 2);
    EXPECT_STREQ(info.list_separator, ",");
    // The case map is a routine DOS keeps: a far call with AL 81h (ü) comes back with 9Ah (Ü).
    EXPECT_EQ(info.case_map.segment, dospc::kDosDataSegment);
    EXPECT_EQ(m.mem.rd8(dospc::linear(info.case_map.segment, info.case_map.offset)), 0x3C) << "cmp al, 80h";
    EXPECT_EQ(error_of(dos(0x3802, 0, 0, kBufferAt)), 2) << "no information for country 2";
    EXPECT_EQ(error_of(dos(0x38FF, 1, 0, 0xFFFF)), 0) << "setting the country it is";

    r = dos(0x6601);
    EXPECT_EQ(error_of(r), 0);
    EXPECT_EQ(r.bx(), 437);
    EXPECT_EQ(r.dx(), 437);
    EXPECT_EQ(error_of(dos(0x6602, 437)), 0);
    EXPECT_EQ(error_of(dos(0x6602, 850)), 2) << "no country file prepares 850";
    EXPECT_EQ(error_of(dos(0x6603)), 1);
  });
}

TEST(Settings, ExtendedCountryInformation) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    auto info = [&](uint8_t al, uint16_t cx) {
      Regs86 r = regs(uint16_t(0x6500 | al), 0xFFFF, cx, 0xFFFF);
      r.set_di(kBufferAt);
      return call(0x21, r);
    };
    Regs86 r = info(0x01, 100);
    ASSERT_EQ(error_of(r), 0);
    EXPECT_EQ(r.cx(), 41);
    const uint32_t b = own(kBufferAt);
    EXPECT_EQ(m.mem.rd8(b), 1);
    EXPECT_EQ(m.mem.rd16(b + 1), 38);
    EXPECT_EQ(m.mem.rd16(b + 3), 1);
    EXPECT_EQ(m.mem.rd16(b + 5), 437);
    EXPECT_EQ(m.mem.rd8(b + 7 + 2), '$');
    r = info(0x01, 9);
    EXPECT_EQ(r.cx(), 9) << "no more than the buffer holds";
    EXPECT_EQ(error_of(info(0x01, 4)), 1);

    const struct {
      uint8_t al;
      uint16_t size;           // the table's size word
      uint8_t probe, expected;  // a byte of the table after its size word
    } tables[] = {
        {0x02, 0x80, 0x81 - 0x80, 0x9A},  // ü in upper case: Ü
        {0x02, 0x80, 0x85 - 0x80, 'A'},   // à: no À in the code page
        {0x04, 0x80, 0x81 - 0x80, 0x81},  // file names keep their characters above 127
        {0x06, 0x100, 'a', 'A'},          // sorted as the capital
        {0x06, 0x100, 0x84, 'A'},         // ä sorts as A
        {0x07, 0, 0, 0},                  // no double-byte lead bytes
    };
    for (const auto& t : tables) {
      SCOPED_TRACE(int(t.al));
      r = info(t.al, 5);
      ASSERT_EQ(error_of(r), 0);
      EXPECT_EQ(r.cx(), 5);
      EXPECT_EQ(m.mem.rd8(b), t.al);
      const uint32_t table = dospc::linear(m.mem.rd16(b + 3), m.mem.rd16(b + 1));
      EXPECT_EQ(m.mem.rd16(table), t.size);
      EXPECT_EQ(m.mem.rd8(table + 2 + t.probe), t.expected);
    }
    r = info(0x05, 5);
    const uint32_t terms = dospc::linear(m.mem.rd16(b + 3), m.mem.rd16(b + 1));
    const uint8_t n = m.mem.rd8(terms + 2 + 7);
    std::string refused(n, ' ');
    m.mem.read(terms + 2 + 8, refused.data(), n);
    EXPECT_EQ(refused, ".\"/\\[]:|<>+=;,");

    EXPECT_EQ(dos(0x6520, 0, 0, 0x82).dl(), 0x90) << "é";
    EXPECT_EQ(dos(0x65A0, 0, 0, 0x82).dl(), 0x82);
    EXPECT_EQ(dos(0x6520, 0, 0, 'q').dl(), 'Q');
    put_text(m, kTextAt, "abc\x84z");
    dos(0x6521, 0, 3, kTextAt);
    EXPECT_EQ(m.mem.read_text(own(kTextAt)), "ABC\x84z");
    dos(0x6522, 0, 0, kTextAt);
    EXPECT_EQ(m.mem.read_text(own(kTextAt)), "ABC\x8EZ");
    for (auto [ch, answer] : {std::pair{'y', 1}, {'N', 0}, {'x', 2}}) EXPECT_EQ(dos(0x6523, 0, 0, uint8_t(ch)).ax(), answer);
    EXPECT_EQ(error_of(info(0x03, 5)), 1);
    Regs86 other = regs(0x6501, 850, 64, 0xFFFF);
    other.set_di(kBufferAt);
    EXPECT_EQ(error_of(call(0x21, other)), 2);
  });
}

TEST(Settings, AllocationStrategyFirstBestAndLastFit) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    startup();
    EXPECT_EQ(dos(0x5800).ax(), 0) << "first fit";
    // Three free holes: 40, 10 and the rest of memory, with blocks between them.
    auto allocate = [&](uint16_t paragraphs) {
      const Regs86 r = dos(0x4800, paragraphs);
      EXPECT_FALSE(r.carry());
      return r.ax();
    };
    const uint16_t hole40 = allocate(40), wall1 = allocate(1), hole10 = allocate(10), wall2 = allocate(1);
    (void)wall1;
    (void)wall2;
    Regs86 r = regs(0x4900);
    r.es = hole40;
    ASSERT_EQ(error_of(call(0x21, r)), 0);
    r.es = hole10;
    ASSERT_EQ(error_of(call(0x21, r)), 0);
    const struct {
      uint16_t strategy;
      const char* what;
      std::function<bool(uint16_t)> where;
    } rows[] = {
        {0, "first fit takes the first hole", [&](uint16_t seg) { return seg == hole40; }},
        {1, "best fit the smallest that fits", [&](uint16_t seg) { return seg == hole10; }},
        {2, "last fit the top of the last", [&](uint16_t seg) { return seg + 8 == dospc::kTopOfMemorySegment; }},
        {0x81, "upper memory first, then best fit", [&](uint16_t seg) { return seg == hole10; }},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      ASSERT_EQ(error_of(dos(0x5801, row.strategy)), 0);
      EXPECT_EQ(dos(0x5800).ax(), row.strategy);
      const uint16_t seg = allocate(8);
      EXPECT_TRUE(row.where(seg)) << std::hex << seg;
      r.es = seg;
      EXPECT_EQ(error_of(call(0x21, r)), 0);
    }
    EXPECT_EQ(error_of(dos(0x5801, 3)), 1);
    EXPECT_EQ(error_of(dos(0x5801, 0xC0)), 1);
    EXPECT_EQ(dos(0x5802).al(), 0) << "no upper memory linked";
    EXPECT_EQ(error_of(dos(0x5803, 1)), 1) << "this PC has no upper memory";
    EXPECT_EQ(error_of(dos(0x5804)), 1);
  });
}

TEST(Settings, GetExtendedErrorDetailsTheLastFailure) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    const struct {
      const char* what;
      std::function<void()> fail;
      uint16_t code;
      uint8_t error_class, action, locus;
    } rows[] = {
        {"nothing failed yet", [] {}, 0, 0, 0, 0},
        {"open a file that is not there", [&] { put_text(m, kTextAt, "NONE.TXT"); dos(0x3D00, 0, 0, kTextAt); }, 2, 8, 3, 2},
        {"a bad handle", [] { dos(0x3E00, 99); }, 6, 7, 4, 1},
        {"too much memory", [] { dos(0x4800, 0xFFFF); }, 8, 1, 4, 5},
        {"an unknown function: AL = 0, the last error stays", [] { dos(0xF000); }, 8, 1, 4, 5},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      row.fail();
      const Regs86 r = dos(0x5900);
      EXPECT_EQ(r.ax(), row.code);
      EXPECT_EQ(r.bh(), row.error_class);
      EXPECT_EQ(r.bl(), row.action);
      EXPECT_EQ(r.ch(), row.locus);
    }
  });
}

// A function a later DOS brought is unknown to an earlier one: AL = 0, the rest as it was.
TEST(Settings, EarlierDosesDoNotKnowLaterFunctions) {
  const struct {
    uint8_t major, minor;
    uint16_t ax;
    bool known;
  } rows[] = {
      {2, 0, 0x4400, true}, {2, 0, 0x3300, true}, {2, 0, 0x6000, false}, {2, 0, 0x5900, false},
      {3, 30, 0x6000, true}, {3, 30, 0x6601, true}, {3, 30, 0x6C00, false}, {3, 30, 0x6A00, false},
      {5, 0, 0x6C00, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.major) + ", " + std::to_string(row.ax));
    Disk disk(Backend::HostDir);
    dospc::MachineConfig cfg = disk.config();
    cfg.dos_major = row.major;
    cfg.dos_minor = row.minor;
    TempDir tmp;
    cfg.trace_file = (tmp.path() / "trace").string();
    Regs86 out{};
    {
      dospc::Machine m(cfg);
      run(m, [&] {
        put_text(m, kTextAt, "NUL");
        Regs86 in = regs(row.ax, 1, 0x55AA, kTextAt);
        in.set_si(kTextAt);
        in.set_di(kBufferAt);
        out = call(0x21, in);
      });
    }
    const std::string line = tv4test::slurp(tmp.path() / "trace");
    EXPECT_EQ(tv4test::field(line, "unsupported") == "true", !row.known) << line;
    if (!row.known) {
      EXPECT_EQ(out.ax(), row.ax & 0xFF00);
      EXPECT_EQ(out.bx(), 1);
      EXPECT_EQ(out.cx(), 0x55AA);
      EXPECT_EQ(out.dx(), kTextAt);
      EXPECT_FALSE(out.carry());
    }
  }
}

TEST(Tables, ListOfListsAndDriveParameterBlocks) {
  Disk c(Backend::Image), d(Backend::HostDir);
  dospc::MachineConfig cfg = c.config();
  cfg.drives['D'] = d.config().drives['C'];
  dospc::Machine m(cfg);
  run(m, [&] {
    uint16_t open = 0;
    ASSERT_TRUE(dos_open_file("NUL", kOpenRead, &open).ok);
    Regs86 r = dos(0x5200);
    const uint32_t lol = dospc::linear(r.es, r.bx());
    EXPECT_EQ(m.mem.rd16(lol - 2), dospc::Arena::kFirstMcb) << "the arena's first MCB";
    EXPECT_EQ(m.mem.rd8(dospc::linear(dospc::Arena::kFirstMcb, 0)), 'M');
    const dospc::ListOfLists l = m.mem.get<dospc::ListOfLists>(lol);
    EXPECT_EQ(l.block_devices, 2);
    EXPECT_EQ(l.last_drive, 5);
    EXPECT_EQ(std::string(l.nul.name, 8), "NUL     ");
    const dospc::DeviceHeader con = m.mem.get<dospc::DeviceHeader>(dospc::linear(l.nul.next.segment, l.nul.next.offset));
    EXPECT_EQ(std::string(con.name, 8), "CON     ");
    EXPECT_EQ(con.attributes, 0x8013);

    // The file table's first entries are the system file table's: CON has three handles.
    const uint32_t sft = dospc::linear(l.first_file_table.segment, l.first_file_table.offset);
    EXPECT_EQ(m.mem.rd16(sft + 4), 5);
    const dospc::FileTableEntry con_entry = m.mem.get<dospc::FileTableEntry>(sft + 6 + sizeof(dospc::FileTableEntry));
    EXPECT_EQ(con_entry.handles, 3);
    EXPECT_EQ(std::string(con_entry.name, 3), "CON");
    EXPECT_EQ(con_entry.device_info, 0x80D3);

    // The drive parameter blocks: C: from the image's boot sector, D: made up; the chain ends.
    const dospc::DriveParamBlock pc = m.mem.get<dospc::DriveParamBlock>(dospc::linear(l.first_dpb.segment, l.first_dpb.offset));
    EXPECT_EQ(pc.drive, 2);
    EXPECT_EQ(pc.bytes_per_sector, 512);
    EXPECT_EQ(pc.media, 0xF0);
    EXPECT_EQ(pc.root_entries, 224);
    EXPECT_EQ(pc.first_data_sector, 33);
    EXPECT_EQ(pc.highest_cluster, 2848);
    const dospc::DriveParamBlock pd = m.mem.get<dospc::DriveParamBlock>(dospc::linear(pc.next.segment, pc.next.offset));
    EXPECT_EQ(pd.drive, 3);
    EXPECT_EQ(pd.next.offset, 0xFFFF);

    r = dos(0x3200, 0, 0, 4);  // D:
    EXPECT_EQ(r.al(), 0);
    EXPECT_EQ(dospc::linear(r.ds, r.bx()), dospc::linear(pc.next.segment, pc.next.offset));
    EXPECT_EQ(dos(0x3200, 0, 0, 2).al(), 0xFF) << "B: is not there";
    r = dos(0x1F00);
    EXPECT_EQ(dospc::linear(r.ds, r.bx()), dospc::linear(l.first_dpb.segment, l.first_dpb.offset));

    // 1Bh, 1Ch: the allocation figures and the media byte.
    r = dos(0x1B00);
    EXPECT_EQ(r.al(), 1);
    EXPECT_EQ(r.cx(), 512);
    EXPECT_EQ(r.dx(), 2847);
    EXPECT_EQ(m.mem.rd8(dospc::linear(r.ds, r.bx())), 0xF0);
    r = dos(0x1C00, 0, 0, 4);
    EXPECT_EQ(r.cx(), pd.bytes_per_sector);
    EXPECT_EQ(r.al(), pd.cluster_mask + 1);
    EXPECT_EQ(dos(0x1C00, 0, 0, 9).al(), 0xFF);
  });
}

TEST(Truename, FullNamesAsDosGivesThem) {
  Disk disk(Backend::HostDir);
  fs::create_directories(disk.host() / "SUB");
  dospc::Machine m(disk.config());
  run(m, [&] {
    ASSERT_TRUE(dos_change_directory("SUB").ok);
    const struct {
      const char* path;
      const char* name;
      uint16_t error;
    } rows[] = {
        {"file.txt", "C:\\SUB\\FILE.TXT", 0},
        {"..\\a.txt", "C:\\A.TXT", 0},
        {".", "C:\\SUB", 0},
        {"..", "C:\\", 0},
        {"c:\\x\\y\\..\\z", "C:\\X\\Z", 0},
        {"/sub/./f", "C:\\SUB\\F", 0},
        {"*.*", "C:\\SUB\\????????.???", 0},
        {"ab*.t*", "C:\\SUB\\AB??????.T??", 0},
        {"longfilename.text", "C:\\SUB\\LONGFILE.TEX", 0},
        {"con", "C:/CON", 0},
        {"c:\\sub\\nul.txt", "C:/NUL", 0},
        {"q:\\x", "", 3},
        {"a|b", "", 2},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.path);
      put_text(m, kTextAt, row.path);
      Regs86 r = regs(0x6000);
      r.set_si(kTextAt);
      r.set_di(kBufferAt);
      r = call(0x21, r);
      EXPECT_EQ(error_of(r), row.error);
      if (!row.error) {
        EXPECT_EQ(m.mem.read_text(own(kBufferAt)), row.name);
      }
    }
  });
}

}  // namespace
}  // namespace svc_test
