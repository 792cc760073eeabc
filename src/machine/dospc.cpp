// dospc: runs a DOS program on the emulated PC, in the terminal or headless.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "machine.h"
#include "terminal.h"

#ifndef DOSPC_SYSTEM_DIR
#define DOSPC_SYSTEM_DIR ""
#endif

namespace {

using namespace dospc;

const char kUsage[] =
    "usage: dospc [options] PROGRAM [ARGUMENTS...]\n"
    "  --drive X=DIR          mount host directory DIR as drive X (repeatable)\n"
    "  --free X=BYTES | X=SPC,BPS,FREE   fix drive X's free space\n"
    "  --cwd X:\\PATH          starting drive and directory\n"
    "  --env NAME=VALUE       set an environment variable (repeatable)\n"
    "  --unset NAME           remove a variable from the default environment\n"
    "  --keys TEXT            type TEXT (\\r Enter, \\e Esc, \\xNN, {F1}..{F12}, ^C)\n"
    "  --screen FILE          write the final screen to FILE (- for standard output)\n"
    "  --trace FILE           write one JSON line per DOS and BIOS service\n"
    "  --dos-version 2.0|3.3|5.0\n"
    "  --not-ready X          drive X exists but is not ready\n"
    "  --time-limit SECONDS   stop a guest that runs longer\n"
    "  --headless             never touch the terminal\n"
    "  --where FILE           at the end, write the current drive and directory and the host\n"
    "                         directory that holds it (one line: X:\\DIR TAB HOSTDIR)\n";

int usage_error(const std::string& msg) {
  std::fprintf(stderr, "dospc: %s\n", msg.c_str());
  return 2;
}

bool drive_letter(const std::string& s, char& letter) {
  if (s.empty() || !std::isalpha(uint8_t(s[0]))) return false;
  letter = char(std::toupper(uint8_t(s[0])));
  return true;
}

bool parse_number(const std::string& s, unsigned long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoull(s.c_str(), &end, 10);
  return *end == 0;
}

// BYTES, expressed in DOS geometry: 512-byte sectors, the smallest cluster that keeps the count
// within 65,535 clusters, at most 64 sectors (32 KiB) a cluster.
FreeSpace geometry_for(unsigned long long bytes) {
  FreeSpace f;
  f.bytes_per_sector = 512;
  f.sectors_per_cluster = 1;
  while (f.sectors_per_cluster < 64 && bytes / (512ull * f.sectors_per_cluster) > 65535) f.sectors_per_cluster *= 2;
  f.free_clusters = uint32_t(std::min<unsigned long long>(bytes / (512ull * f.sectors_per_cluster), 65535));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  MachineConfig cfg;
  std::string keys, screen_file, where_file, program, tail;
  bool headless = false, keys_given = false, count_instructions = false;
  std::vector<std::pair<char, FreeSpace>> frees;
  std::vector<char> not_ready;

  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--drive") {
      char letter;
      if (!value(v) || v.size() < 3 || v[1] != '=' || !drive_letter(v, letter)) return usage_error("--drive takes X=DIR");
      std::error_code ec;
      if (!std::filesystem::is_directory(v.substr(2), ec)) return usage_error("--drive " + v + ": no such directory");
      cfg.drives[letter].host_dir = std::filesystem::absolute(v.substr(2)).lexically_normal().string();
    } else if (a == "--free") {
      char letter;
      if (!value(v) || v.size() < 3 || v[1] != '=' || !drive_letter(v, letter)) return usage_error("--free takes X=BYTES or X=SPC,BPS,FREE");
      std::string figure = v.substr(2);
      FreeSpace f;
      unsigned long long n1, n2, n3;
      size_t c1 = figure.find(','), c2 = c1 == std::string::npos ? c1 : figure.find(',', c1 + 1);
      if (c1 == std::string::npos) {
        if (!parse_number(figure, n1)) return usage_error("--free " + v + ": not a number");
        f = geometry_for(n1);
      } else if (c2 != std::string::npos && parse_number(figure.substr(0, c1), n1) &&
                 parse_number(figure.substr(c1 + 1, c2 - c1 - 1), n2) && parse_number(figure.substr(c2 + 1), n3) &&
                 n1 <= 0xFFFF && n2 <= 0xFFFF && n3 <= 0xFFFF) {
        f.sectors_per_cluster = uint16_t(n1);
        f.bytes_per_sector = uint16_t(n2);
        f.free_clusters = uint32_t(n3);
      } else {
        return usage_error("--free " + v + ": takes BYTES or SPC,BPS,FREE (each at most 65535)");
      }
      frees.emplace_back(letter, f);
    } else if (a == "--cwd") {
      if (!value(cfg.cwd)) return usage_error("--cwd takes X:\\PATH");
    } else if (a == "--env") {
      if (!value(v)) return usage_error("--env takes NAME=VALUE");
      size_t eq = v.find('=');
      if (eq == std::string::npos)
        cfg.env_set.emplace_back("", v);  // an entry without "=", as given
      else
        cfg.env_set.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--unset") {
      if (!value(v)) return usage_error("--unset takes NAME");
      cfg.env_unset.push_back(v);
    } else if (a == "--keys") {
      if (!value(keys)) return usage_error("--keys takes TEXT");
      keys_given = true;
    } else if (a == "--screen") {
      if (!value(screen_file)) return usage_error("--screen takes FILE");
    } else if (a == "--trace") {
      if (!value(cfg.trace_file)) return usage_error("--trace takes FILE");
    } else if (a == "--dos-version") {
      if (!value(v)) return usage_error("--dos-version takes 2.0, 3.3 or 5.0");
      if (v == "2.0") cfg.dos_major = 2, cfg.dos_minor = 0;
      else if (v == "3.3") cfg.dos_major = 3, cfg.dos_minor = 30;
      else if (v == "5.0") cfg.dos_major = 5, cfg.dos_minor = 0;
      else return usage_error("--dos-version takes 2.0, 3.3 or 5.0");
    } else if (a == "--not-ready") {
      char letter;
      if (!value(v) || v.size() != 1 || !drive_letter(v, letter)) return usage_error("--not-ready takes a drive letter");
      not_ready.push_back(letter);
    } else if (a == "--time-limit") {
      if (!value(v)) return usage_error("--time-limit takes SECONDS");
      char* end = nullptr;
      cfg.time_limit = std::strtod(v.c_str(), &end);
      if (*end || cfg.time_limit < 0) return usage_error("--time-limit takes SECONDS");
    } else if (a == "--where") {
      if (!value(where_file)) return usage_error("--where takes FILE");
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--count-instructions") {  // for benchmarks; not in the usage text
      count_instructions = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= argc) return usage_error("no program given (try --help)");
  program = argv[i++];
  for (; i < argc; ++i) tail += std::string(" ") + argv[i];

  for (auto& [letter, f] : frees) {
    if (!cfg.drives.count(letter)) return usage_error(std::string("--free ") + letter + ": drive not mounted");
    cfg.drives[letter].free = f;
  }
  for (char letter : not_ready) {
    if (!cfg.drives.count(letter)) return usage_error(std::string("--not-ready ") + letter + ": drive not mounted");
    cfg.drives[letter].not_ready = true;
  }
  // The machine's own drive Z: holds COMMAND.COM, read-only, unless the user mounts Z.
  std::error_code ec;
  if (!cfg.drives.count('Z') && std::filesystem::is_directory(DOSPC_SYSTEM_DIR, ec)) {
    DriveConfig& z = cfg.drives['Z'];
    z.host_dir = DOSPC_SYSTEM_DIR;
    z.read_only = true;
    z.system = true;
    z.free = FreeSpace{1, 512, 0};
  }

  // The program must be a .COM or .EXE on a mounted drive.
  if (program.size() < 2 || program[1] != ':') {
    if (cfg.cwd.size() >= 2 && cfg.cwd[1] == ':') program = cfg.cwd.substr(0, 2) + (program[0] == '\\' ? "" : "\\") + program;
  }
  char letter;
  if (program.size() < 3 || program[1] != ':' || !drive_letter(program, letter)) return usage_error("PROGRAM must be a DOS path such as A:\\INSTALL.COM");
  if (!cfg.drives.count(letter)) return usage_error(std::string("drive ") + letter + ": is not mounted");
  std::string ext = program.size() >= 4 ? program.substr(program.size() - 4) : "";
  for (auto& ch : ext) ch = char(std::toupper(uint8_t(ch)));
  if (ext != ".COM" && ext != ".EXE") return usage_error(program + " is not a program (.COM or .EXE)");
  if (cfg.cwd.empty()) {
    size_t slash = program.find_last_of('\\');
    cfg.cwd = slash == std::string::npos || slash < 2 ? program.substr(0, 2) + "\\" : program.substr(0, slash);
    if (cfg.cwd.size() == 2) cfg.cwd += "\\";
  }

  bool interactive = !headless && !keys_given && terminal_available();
  cfg.interactive = interactive;
  if (!interactive && cfg.time_limit == 0) cfg.time_limit = 60;

  Machine m(cfg);
  if (count_instructions) m.cpu.count_instructions();
  if (keys_given) {
    std::vector<Key> parsed;
    std::string err;
    if (!parse_keys(keys, parsed, err)) return usage_error("--keys: " + err);
    m.keyboard.push_text(parsed);
  }
  if (!interactive) Machine::catch_stop_signals();  // the interactive front end catches its own
  RunResult res = interactive ? run_interactive(m, program, tail) : m.run(program, tail);

  if (!screen_file.empty()) {
    std::string dump = m.video.dump();
    if (screen_file == "-") {
      std::fputs(dump.c_str(), stdout);
    } else {
      std::ofstream out(screen_file, std::ios::binary);
      out << dump;
    }
  }
  if (!where_file.empty()) {
    uint8_t drive = m.fs.current_drive();
    std::string dir = m.fs.current_dir(drive);
    std::string host = cfg.drives.count(char('A' + drive)) ? cfg.drives[char('A' + drive)].host_dir : "";
    std::string rel = dir;
    for (auto& ch : rel)
      if (ch == '\\') ch = '/';
    std::ofstream out(where_file);
    out << char('A' + drive) << ":\\" << dir << '\t' << host << (rel.empty() ? "" : "/" + rel) << '\n';
  }
  if (!res.message.empty()) std::fprintf(stderr, "dospc: %s\n", res.message.c_str());
  if (count_instructions) std::fprintf(stderr, "dospc: %llu instructions\n", (unsigned long long)m.cpu.instructions());
  return res.status;
}
