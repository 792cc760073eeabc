#include "pc_support.h"

#include <gtest/gtest.h>

#include "support/trace.h"

namespace pc_test {

namespace {

void type_keys(dospc::Machine& m, const std::string& keys) {
  std::vector<dospc::Key> parsed;
  std::string err;
  ASSERT_TRUE(dospc::parse_keys(keys, parsed, err)) << err;
  m.keyboard.push_text(parsed);
}

}  // namespace

fs::path nasm_program(const std::string& name) { return fs::path(TV4_NASM_DIR) / (name + ".COM"); }

FixtureRun run_fixture(const std::string& name, const FixtureSetup& setup) {
  tv4test::TempDir tmp;
  const fs::path c = tmp.dir("c"), trace = tmp.path() / "trace";
  fs::copy_file(nasm_program(name), c / (name + ".COM"));
  for (const auto& [file, bytes] : setup.files) tv4test::write_file(c / file, bytes);
  dospc::MachineConfig cfg;
  cfg.drives['C'].host_dir = c.string();
  cfg.cwd = "C:\\";
  cfg.time_limit = setup.time_limit;
  cfg.trace_file = trace.string();
  if (setup.configure) setup.configure(cfg);
  FixtureRun run;
  {
    dospc::Machine m(cfg);
    type_keys(m, setup.keys);
    if (setup.before) setup.before(m);
    run.result = m.run("C:\\" + name + ".COM", setup.tail);
    run.screen = m.video.dump();
    if (setup.after) setup.after(m);
  }
  run.trace = tv4test::trace_lines(trace);
  return run;
}

}  // namespace pc_test
