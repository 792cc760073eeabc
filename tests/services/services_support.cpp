#include "services_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hosted/hosted.h"

namespace svc_test {

std::string backend_name(Backend b) { return b == Backend::HostDir ? "host directory" : "FAT image"; }

Disk::Disk(Backend b, const std::map<std::string, std::string>& files) : backend_(b) {
  host_ = tmp_.dir("c");
  if (b == Backend::HostDir) {
    for (const auto& [name, bytes] : files) tmp_.file("c/" + name, bytes);
    return;
  }
  image_ = tmp_.path() / "c.img";
  tv4test::ProcessResult r = tv4test::shell("mformat -C -i " + tv4test::shell_quote(image_.string()) + " -f 1440 -v SVCDISK ::");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& [name, bytes] : files) {
    const fs::path src = tmp_.file("src/" + name, bytes);
    r = tv4test::shell("mcopy -i " + tv4test::shell_quote(image_.string()) + " " + tv4test::shell_quote(src.string()) + " ::" + name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

dospc::MachineConfig Disk::config() const {
  dospc::MachineConfig cfg;
  if (backend_ == Backend::HostDir)
    cfg.drives['C'].host_dir = host_.string();
  else
    cfg.drives['C'].image = image_.string();
  cfg.cwd = "C:\\";
  cfg.time_limit = 600;  // far beyond need
  return cfg;
}

std::optional<std::string> Disk::read(const std::string& name) const {
  if (backend_ == Backend::HostDir) {
    if (!fs::exists(host_ / name)) return std::nullopt;
    return tv4test::slurp(host_ / name);
  }
  const fs::path out = tmp_.path() / "read-back";
  fs::remove(out);
  tv4test::ProcessResult r = tv4test::shell("mcopy -n -i " + tv4test::shell_quote(image_.string()) + " ::" +
                                            tv4test::shell_quote(name) + " " + tv4test::shell_quote(out.string()) + " 2>&1");
  if (r.status != 0) return std::nullopt;
  return tv4test::slurp(out);
}

std::vector<std::string> Disk::names() const {
  std::vector<std::string> out;
  if (backend_ == Backend::HostDir) {
    for (const auto& e : fs::directory_iterator(host_)) out.push_back(e.path().filename().string());
  } else {
    tv4test::ProcessResult r = tv4test::shell("mdir -b -i " + tv4test::shell_quote(image_.string()) + " ::");
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("::/", 0) == 0) out.push_back(line.substr(3));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Disk::problems() const {
  if (backend_ == Backend::HostDir) return "";
  tv4test::ProcessResult r = tv4test::shell("fsck.fat -n " + tv4test::shell_quote(image_.string()) + " 2>&1");
  return r.status == 0 ? "" : r.out;
}

dospc::RunResult run(dospc::Machine& m, const std::function<void()>& body) {
  return hosted::run(m, body, "C:\\NATIVE.COM");
}

uint16_t own_segment() { return uint16_t(psp_segment() + 0x10); }
uint32_t own(uint16_t offset) { return dospc::linear(own_segment(), offset); }

void put_text(dospc::Machine& m, uint16_t offset, const std::string& text) {
  m.mem.write(own(offset), text.data(), text.size());
  m.mem.wr8(own(uint16_t(offset + text.size())), 0);
}

Regs86 regs(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  Regs86 r{};
  r.eax = ax;
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  r.ds = r.es = own_segment();
  return r;
}

Regs86 call(uint8_t intno, Regs86 r) {
  int86(intno, &r);
  return r;
}

Regs86 dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) { return call(0x21, regs(ax, bx, cx, dx)); }

fs::path asm_program(const std::string& name) { return fs::path(SERVICES_ASM_DIR) / name; }

}  // namespace svc_test
