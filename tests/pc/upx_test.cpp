// Programs nobody here wrote: UPX (Debian's upx-ucl) packs INSTALL.COM (dos/com, for an 8086) and
// TV4DEMLZ.EXE (dos/exe; zip -A mends the archive's offsets, which packing moved). Packed, each
// unpacks itself in memory and runs: code that rewrites code, which the CPU must run as
// rewritten. The packed programs install the same tree as the unpacked ones.
#include <gtest/gtest.h>

#include "pc_support.h"
#include "support/process.h"

namespace pc_test {
namespace {

// upx ARGS FROM -o TO; false (with its output) when it fails.
testing::AssertionResult pack(const std::string& args, const fs::path& from, const fs::path& to) {
  tv4test::ProcessResult r = tv4test::shell(tv4test::shell_quote(TV4_UPX) + " -q " + args + " -o " +
                                            tv4test::shell_quote(to.string()) + " " + tv4test::shell_quote(from.string()));
  if (r.status != 0) return testing::AssertionFailure() << "upx: " << r.out << r.err;
  return testing::AssertionSuccess();
}

TEST(ThirdPartyPrograms, UpxPackedProgramsInstallTheSameTree) {
  if (std::string(TV4_UPX).find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no upx (scripts/setup.sh --tests brings it)";
  tv4test::TempDir tmp;
  const fs::path plain = fs::path(TV4_FLOPPY_DIR), packed = tmp.dir("packed");
  ASSERT_TRUE(pack("--8086", plain / "INSTALL.COM", packed / "INSTALL.COM"));
  ASSERT_TRUE(pack("", plain / "TV4DEMLZ.EXE", packed / "TV4DEMLZ.EXE"));
  ASSERT_EQ(tv4test::shell("zip -qA " + tv4test::shell_quote((packed / "TV4DEMLZ.EXE").string())).status, 0);
  ASSERT_LT(fs::file_size(packed / "INSTALL.COM"), fs::file_size(plain / "INSTALL.COM"));  // packed indeed
  const struct {
    const char* what;
    fs::path install, archive;
  } rows[] = {
      {"INSTALL.COM packed", packed, plain},
      {"TV4DEMLZ.EXE packed", plain, packed},
      {"both packed", packed, packed},
  };
  const auto payload = tv4test::files_below(TV4_DEMO_DIR);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path a = tmp.dir(std::string("a-") + row.what), c = tmp.dir(std::string("c-") + row.what);
    fs::copy_file(row.install / "INSTALL.COM", a / "INSTALL.COM");
    fs::copy_file(row.archive / "TV4DEMLZ.EXE", a / "TV4DEMLZ.EXE");
    tv4test::ProcessResult r = tv4test::run_dospc(
        {"--headless", "--time-limit", "600", "--drive", "A=" + a.string(), "--drive", "C=" + c.string(), "--keys", "\\r",
         "A:\\INSTALL.COM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tv4test::files_below(c / "TV4DEMO") == payload) << "the installed files differ from the payload";
  }
}

}  // namespace
}  // namespace pc_test
