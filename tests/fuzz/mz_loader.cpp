// The MZ loader on arbitrary headers. An input is the file C:\FUZZ.EXE ("MZ" is put in front of an
// input that does not begin with an MZ signature); the machine loads it as its first program and
// runs it for at most a millisecond. Either the load fails with a DOS error and leaves the memory
// arena as it was, or the program starts; the host never crashes.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "dos/machine.h"
#include "support/temp_dir.h"

namespace {

// The drive, made once per process and removed at its end, and the machine over it.
struct World {
  tv4test::TempDir dir;
  std::unique_ptr<dospc::Machine> machine;
  uint16_t largest_free = 0;  // of a fresh arena

  World() {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = dir.path().string();
    cfg.cwd = "C:\\";
    cfg.time_limit = 0.001;
    machine = std::make_unique<dospc::Machine>(cfg);
    machine->arena.reset();
    largest_free = machine->arena.largest_free();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string file(reinterpret_cast<const char*>(data), size);
  if (!(file.starts_with("MZ") || file.starts_with("ZM"))) file = "MZ" + file;
  tv4test::write_file(w.dir.path() / "FUZZ.EXE", file);

  dospc::Machine& m = *w.machine;
  dospc::RunResult r = m.run("C:\\FUZZ.EXE");
  if (r.status == 2 && r.message.starts_with("cannot load")) {
    fuzz::check(m.arena.chain_ok(), "a failed load leaves the arena's chain intact");
    fuzz::check(m.arena.largest_free() == w.largest_free, "a failed load keeps no memory", r.message);
  }
  return 0;
}
