/*
 * Runs one hand-written DOS program on a fresh machine and brings back its result, trace and
 * screen. run_fixture fills a temporary C:, applies the setup's hooks and runs the program there.
 * call_interrupts builds on it: the calls are packed into IN.BIN, INTCALL.COM makes them, and an
 * after hook reads OUT.BIN while run_fixture's directory is still in scope.
 */
#include "pc_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
  // Read only after the block above has destroyed the machine, which was writing this file.
  run.trace = tv4test::trace_lines(trace);
  return run;
}

std::vector<IntReturn> call_interrupts(const std::vector<IntCall>& calls, const std::string& data,
                                       FixtureSetup setup) {
  std::string in;
  for (const IntCall& c : calls) {
    in += char(c.intno);
    in += '\0';
    // A case is 20 bytes, the stride data_offset counts on: number, zero, then nine words low byte
    // first, so AX 0x3D02 becomes 02 3D.
    for (uint16_t v : {c.ax, c.bx, c.cx, c.dx, c.si, c.di, c.bp, c.es, c.flags}) {
      in += char(v & 0xFF);
      in += char(v >> 8);
    }
  }
  setup.files["IN.BIN"] = in + data;
  std::string out;
  // Saved before the replacement below, which calls it last.
  const auto after = setup.after;
  setup.after = [&](dospc::Machine& m) {
    const std::string& c = m.config.drives['C'].host_dir;
    std::ifstream f(fs::path(c) / "OUT.BIN", std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(f), {});
    if (after) after(m);
  };
  FixtureRun r = run_fixture("INTCALL", setup);
  EXPECT_EQ(r.result.status, 0) << r.result.message;
  std::vector<IntReturn> returns;
  // A partial record at the end is dropped: 50 bytes give two returns, and the count check then
  // fails for three calls.
  for (size_t at = 0; at + 20 <= out.size(); at += 20) {
    uint16_t v[10];
    for (int i = 0; i < 10; ++i) v[i] = uint16_t(uint8_t(out[at + 2 * i]) | uint8_t(out[at + 2 * i + 1]) << 8);
    returns.push_back(IntReturn{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
  }
  EXPECT_EQ(returns.size(), calls.size());
  return returns;
}

}  // namespace pc_test
