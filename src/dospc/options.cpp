#include "dospc/options.h"

#include "drives/fat_image.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <csignal>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace dospc {
namespace {

namespace fs = std::filesystem;

// What the options have gathered so far; the checks that need every option come at the end.
struct Parsing {
  Options& o;
  const std::string& system_dir;
  std::vector<std::pair<char, FreeSpace>> frees;
  std::vector<char> not_ready;
};

// An option's effect: the error (the option's own name goes in front), or an empty text.
using Apply = std::string (*)(Parsing& p, const std::string& value);

struct OptionSpec {
  const char* name;
  const char* arg;   // the value's name in the help; nullptr for a flag
  const char* help;  // lines separated by '\n'; nullptr: not listed (for benchmarks and tests)
  Apply apply;
};

bool drive_letter(const std::string& s, char& letter) {
  if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
  letter = char(s[0] & ~0x20);
  return true;
}

// A drive letter given alone: "X" or "X:" alike.
bool lone_drive_letter(const std::string& s, char& letter) {
  return (s.size() == 1 || (s.size() == 2 && s[1] == ':')) && drive_letter(s, letter);
}

// "X=REST" (or "X:=REST"): the letter and REST.
bool letter_and_value(const std::string& v, char& letter, std::string& rest) {
  size_t eq = v.find('=');
  if (eq == std::string::npos || !lone_drive_letter(v.substr(0, eq), letter)) return false;
  rest = v.substr(eq + 1);
  return true;
}

// A DOS path as the user may type it on the host: '/' is DOS's '\'.
std::string dos_path(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Decimal digits only (no sign, no spaces), within 64 bits.
bool parse_number(const std::string& s, unsigned long long& v) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// Seconds in decimal: digits with an optional fraction ("60", "2.5"), nothing else.
bool parse_seconds(const std::string& s, double& seconds) {
  size_t dot = s.find('.');
  std::string whole = s.substr(0, dot), fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto digits = [](const std::string& d) { return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos; };
  if (!digits(whole) || (dot != std::string::npos && !digits(fraction))) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds, std::chars_format::fixed);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(seconds);
}

// BYTES, expressed in DOS geometry: 512-byte sectors (a part sector does not count), the
// smallest cluster that keeps the count within 65,535 clusters, at most 64 sectors a cluster.
FreeSpace geometry_for(unsigned long long bytes) {
  FreeSpace f;
  f.bytes_per_sector = 512;
  f.sectors_per_cluster = 1;
  while (f.sectors_per_cluster < 64 && bytes / (512ull * f.sectors_per_cluster) > 65535) f.sectors_per_cluster *= 2;
  f.free_clusters = uint32_t(std::min<unsigned long long>(bytes / (512ull * f.sectors_per_cluster), 65535));
  return f;
}

std::string system_reason(int error) { return std::strerror(error); }

// Why a file cannot be written (created or replaced), or an empty text. Nothing is created: a
// missing file is checked by the directory that would hold it, through symbolic links.
std::string unwritable(const std::string& path) {
  if (path.empty()) return "needs a file name";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    return ::access(path.c_str(), W_OK) == 0 ? "" : "cannot be written: " + system_reason(errno);
  }
  if (errno != ENOENT && errno != ENOTDIR) return "cannot be written: " + system_reason(errno);
  std::error_code ec;
  fs::path target = path;
  std::string via;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    fs::path to = fs::read_symlink(target, ec);
    target = to.is_absolute() ? to : target.parent_path() / to;
    via = "a symbolic link to " + target.string() + ": ";
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int error = 0;
  if (::stat(dir.c_str(), &st) != 0) error = errno;
  else if (!S_ISDIR(st.st_mode)) error = ENOTDIR;
  else if (::access(dir.c_str(), W_OK | X_OK) != 0) error = errno;
  return error ? "cannot be written: " + via + dir.string() + ": " + system_reason(error) : "";
}

std::string output_file(std::string& out, const std::string& v, bool dash_is_stdout) {
  out = v;
  if (dash_is_stdout && v == "-") return "";
  std::string why = unwritable(v);
  return why.empty() ? "" : v + ": " + why;
}

// X=DIR[,ro] or X=IMAGE[,ro][,part=N] into a drive: "" or what is wrong with it. A path that
// exists as given is taken whole, commas and all; otherwise the options come off its end.
std::string mount_drive(const std::string& what, DriveConfig& d) {
  std::error_code ec;
  std::string path = what;
  bool ro = false;
  int partition = -1;
  while (!fs::exists(path, ec)) {
    const size_t comma = path.rfind(',');
    if (comma == std::string::npos) break;
    const std::string opt = path.substr(comma + 1);
    if (opt == "ro" && !ro) {
      ro = true;
    } else if (opt.rfind("part=", 0) == 0 && partition < 0) {
      unsigned n = 0;
      const char* end = opt.data() + opt.size();
      auto [at, err] = std::from_chars(opt.data() + 5, end, n);
      if (err != std::errc() || at != end || n == 0 || n > 255) return opt + ": takes a partition number from 1";
      partition = int(n);
    } else {
      break;
    }
    path.resize(comma);
  }
  if (!fs::exists(path, ec)) return "no such directory or disk image";
  if (fs::is_directory(path, ec)) {
    if (partition >= 0) return ",part= is for disk images";
    d.host_dir = fs::absolute(path).lexically_normal().string();
    d.read_only = ro;
    return "";
  }
  std::string error;
  if (!FatImage::open(path, ro, "", error, unsigned(std::max(partition, 0))))
    return "neither a directory nor a FAT12/FAT16 disk image: the file " + error;
  d.image = fs::absolute(path).lexically_normal().string();
  d.read_only = ro;
  d.partition = uint8_t(std::max(partition, 0));
  return "";
}

// One view of each host object: a directory or image that another letter shows already is
// refused, so that no file has two names (a copy of it onto itself would empty it).
std::string check_overlap(const MachineConfig& m, const DriveConfig& d) {
  const std::string& mine = d.image.empty() ? d.host_dir : d.image;
  for (const auto& [letter, other] : m.drives) {
    const std::string& theirs = other.image.empty() ? other.host_dir : other.image;
    const std::string where = std::string("drive ") + letter + ": (" + theirs + ")";
    switch (mount_overlap(mine, theirs)) {
      case MountOverlap::Same: return "is " + where + " already";
      case MountOverlap::Inside: return "lies inside " + where;
      case MountOverlap::Holds: return "holds " + where;
      case MountOverlap::Apart: break;
    }
  }
  return "";
}

std::string apply_drive(Parsing& p, const std::string& v) {
  char letter;
  std::string what;
  if (!letter_and_value(v, letter, what) || what.empty()) return "takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]";
  if (p.o.machine.drives.count(letter)) return v + ": drive " + std::string(1, letter) + ": is mounted already";
  DriveConfig d;
  if (std::string err = mount_drive(what, d); !err.empty()) return v + ": " + err;
  if (std::string err = check_overlap(p.o.machine, d); !err.empty()) return v + ": " + err;
  p.o.machine.drives[letter] = d;
  return "";
}

std::string apply_free(Parsing& p, const std::string& v) {
  char letter;
  std::string figure;
  if (!letter_and_value(v, letter, figure)) return "takes X=BYTES or X=SPC,BPS,FREE";
  FreeSpace f;
  unsigned long long n1, n2, n3;
  size_t c1 = figure.find(','), c2 = c1 == std::string::npos ? c1 : figure.find(',', c1 + 1);
  if (c1 == std::string::npos) {
    if (!parse_number(figure, n1)) return v + ": BYTES is not a number of bytes";
    f = geometry_for(n1);
  } else if (c2 != std::string::npos && parse_number(figure.substr(0, c1), n1) &&
             parse_number(figure.substr(c1 + 1, c2 - c1 - 1), n2) && parse_number(figure.substr(c2 + 1), n3) &&
             n1 <= 0xFFFF && n2 <= 0xFFFF && n3 <= 0xFFFF) {
    f.sectors_per_cluster = uint16_t(n1);
    f.bytes_per_sector = uint16_t(n2);
    f.free_clusters = uint32_t(n3);
  } else {
    return v + ": takes BYTES or SPC,BPS,FREE (each at most 65535)";
  }
  // Free space is counted as clusters of sectors of bytes: neither can hold nothing.
  if (c1 != std::string::npos && (f.sectors_per_cluster == 0 || f.bytes_per_sector == 0))
    return v + ": " + (f.sectors_per_cluster == 0 ? "SPC" : "BPS") +
           " is 0, and a cluster has at least one sector of at least one byte";
  p.frees.emplace_back(letter, f);
  return "";
}

std::string apply_cwd(Parsing& p, const std::string& v) {
  char letter;
  const std::string path = dos_path(v);
  if (lone_drive_letter(path, letter)) {
    p.o.machine.cwd = std::string(1, path[0]) + ":\\";
    return "";
  }
  if (path.size() < 3 || path[1] != ':' || !drive_letter(path, letter) || path[2] != '\\') return v + ": takes X:\\PATH";
  p.o.machine.cwd = path;
  return "";
}

std::string apply_env(Parsing& p, const std::string& v) {
  size_t eq = v.find('=');
  if (eq == std::string::npos) return v + ": takes NAME=VALUE";
  if (eq == 0) return v + ": NAME is empty";
  p.o.machine.env_set.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  return "";
}

std::string apply_unset(Parsing& p, const std::string& v) {
  if (v.empty()) return "takes NAME";
  p.o.machine.env_unset.push_back(v);
  return "";
}

std::string apply_keys(Parsing& p, const std::string& v) {
  std::string err;
  p.o.keys.clear();
  if (!parse_keys(v, p.o.keys, err)) return ": " + err;
  p.o.keys_given = true;
  return "";
}

std::string apply_screen(Parsing& p, const std::string& v) { return output_file(p.o.screen_file, v, true); }
std::string apply_where(Parsing& p, const std::string& v) { return output_file(p.o.where_file, v, true); }
std::string apply_transcript(Parsing& p, const std::string& v) { return output_file(p.o.transcript_file, v, true); }
std::string apply_trace(Parsing& p, const std::string& v) { return output_file(p.o.machine.trace_file, v, true); }
std::string apply_screenshot(Parsing& p, const std::string& v) {
  if (std::string why = output_file(p.o.screenshot_file, v, false); !why.empty()) return why;
  std::string error;
  if (!load_console_font(p.o.font, error)) return v + ": " + error;
  return "";
}

std::string apply_dos_version(Parsing& p, const std::string& v) {
  MachineConfig& m = p.o.machine;
  if (v == "1.0") m.dos_major = 1, m.dos_minor = 0;
  else if (v == "2.0") m.dos_major = 2, m.dos_minor = 0;
  else if (v == "3.3") m.dos_major = 3, m.dos_minor = 30;
  else if (v == "5.0") m.dos_major = 5, m.dos_minor = 0;
  else return v + ": takes 1.0, 2.0, 3.3 or 5.0";
  return "";
}

std::string apply_cpu(Parsing& p, const std::string& v) {
  MachineConfig& m = p.o.machine;
  if (v == "8086") m.cpu = Cpu::Model::i8086;
  else if (v == "286") m.cpu = Cpu::Model::i286;
  else if (v == "386") m.cpu = Cpu::Model::i386;
  else return v + ": takes 8086, 286 or 386";
  return "";
}

std::string apply_not_ready(Parsing& p, const std::string& v) {
  char letter;
  if (!lone_drive_letter(v, letter)) return v + ": takes a drive letter";
  p.not_ready.push_back(letter);
  return "";
}

std::string apply_time_limit(Parsing& p, const std::string& v) {
  double seconds = 0;
  if (!parse_seconds(v, seconds) || !(seconds > 0))
    return v + ": takes a number of seconds greater than 0, in decimal (such as 60 or 2.5)";
  p.o.machine.time_limit = seconds;
  return "";
}

// YYYY-MM-DD[THH:MM[:SS]]: the clock's start, which then runs by the machine's work (pc/clock.h).
std::string apply_time(Parsing& p, const std::string& v) {
  // The pattern's digits (9) and separators, as long as v is: a date, or a date and a time.
  const std::string pattern = std::string("9999-99-99T99:99:99").substr(0, v.size());
  bool shaped = v.size() == 10 || v.size() == 16 || v.size() == 19;
  for (size_t i = 0; shaped && i < v.size(); ++i)
    shaped = pattern[i] == '9' ? std::isdigit(uint8_t(v[i])) != 0 : v[i] == pattern[i];
  auto number = [&](size_t at, size_t n) { return shaped && at + n <= v.size() ? std::stoi(v.substr(at, n)) : 0; };
  const DateTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0};
  if (!shaped || !Clock::valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return v + ": takes YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], from 1980 to 2099 (such as 1995-06-15T09:30)";
  p.o.machine.clock_start = t;
  return "";
}

// N[:HOW]: HOW is "limit" (the default), "^C", or a signal's name.
std::string apply_stop_at(Parsing& p, const std::string& v) {
  StopAt& at = p.o.machine.stop_at;
  const size_t colon = v.find(':');
  unsigned long long call = 0;
  if (!parse_number(v.substr(0, colon), call) || call == 0) return v + ": takes N[:HOW], N a service call from 1";
  at.call = call;
  const std::string how = colon == std::string::npos ? "limit" : v.substr(colon + 1);
  const struct {
    const char* name;
    int sig;
  } signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL}};
  if (how == "limit") {
    at.how = StopAt::How::TimeLimit;
    return "";
  }
  if (how == "^C") {
    at.how = StopAt::How::CtrlC;
    return "";
  }
  for (const auto& s : signals)
    if (how == s.name) {
      at.how = StopAt::How::Signal;
      at.signal = s.sig;
      return "";
    }
  return v + ": HOW is limit, ^C, SIGTERM, SIGHUP, SIGINT, SIGQUIT or SIGKILL";
}

std::string apply_headless(Parsing& p, const std::string&) {
  p.o.headless = true;
  return "";
}

std::string apply_count_instructions(Parsing& p, const std::string&) {
  p.o.count_instructions = true;
  return "";
}

// Every option. A new option is one entry here and one apply function; the help text follows.
const OptionSpec kOptions[] = {
    {"--drive", "X=DIR[,ro] | X=IMAGE[,ro][,part=N]",
     "mount host directory DIR (read-only with ,ro), or\na FAT12/FAT16 disk image (write-protected with\n"
     ",ro; of a partitioned disk its first FAT12/FAT16\npartition, or partition N), as drive X (each\n"
     "letter once, each directory or image once; X\nand X: alike)",
     apply_drive},
    {"--free", "X=BYTES | X=SPC,BPS,FREE",
     "drive X's free space; it shrinks as files are\nwritten. BYTES is rounded down to whole\n512-byte sectors",
     apply_free},
    {"--cwd", "X:\\PATH", "starting drive and directory (default: where\nPROGRAM is); a relative PROGRAM is taken from here",
     apply_cwd},
    {"--env", "NAME=VALUE", "set an environment variable (repeatable)", apply_env},
    {"--unset", "NAME", "remove a variable from the default environment", apply_unset},
    {"--keys", "TEXT", "type TEXT instead of reading keys (KEYS below)", apply_keys},
    {"--screen", "FILE", "write the final screen (UTF-8) and the cursor\n(- for standard output)", apply_screen},
    {"--screenshot", "FILE",
     "write the final screen as a PNG picture, 640x400:\n8x16 glyphs of the console font "
     "default8x16\n(Debian's console-data package, read at run\ntime), the 16 CGA colours (the blink bit "
     "ignored),\nthe cursor as an underline",
     apply_screenshot},
    {"--transcript", "FILE",
     "write what the programs print, line by line (UTF-8)\nas they run; a clear screen is the line\n"
     "\"----- screen cleared -----\", a program's end\n\"----- X:\\PATH ended, status N -----\"",
     apply_transcript},
    {"--trace", "FILE", "one JSON object a line for each DOS and BIOS\nservice called", apply_trace},
    {"--dos-version", "1.0|2.0|3.3|5.0", "the DOS version the programs see (default 5.0)", apply_dos_version},
    {"--cpu", "8086|286|386", "the processor the programs see (default 386)", apply_cpu},
    {"--not-ready", "X", "drive X exists but is not ready (DOS's\ncritical-error prompt)", apply_not_ready},
    {"--time-limit", "SECONDS",
     "stop a guest that runs longer (decimal, such as 2.5;\ndefault 60 when headless, none in the terminal)",
     apply_time_limit},
    {"--time", "YYYY-MM-DD[THH:MM[:SS]]",
     "start the clock there and run it by the machine's\nown work, not the host's time, so that a run\n"
     "repeats exactly (one tick every 16 calls)",
     apply_time},
    {"--where", "FILE",
     "at the end, write the current drive and directory\nand the host directory that holds it, one line:\n"
     "X:\\DIR TAB HOSTDIR (the guest's names as UTF-8)",
     apply_where},
    {"--headless", nullptr, "never touch the terminal (default with --keys or\nwithout a terminal)", apply_headless},
    {"--count-instructions", nullptr, nullptr, apply_count_instructions},
    // For tests: a stop at a point taken from a run's trace (MachineConfig::stop_at).
    {"--stop-at", "N[:HOW]", nullptr, apply_stop_at},
};

const char kTrailer[] =
    "  --help                  this text\n"
    "  --version               dospc's version\n"
    "  --                      ends the options\n"
    "\n"
    "PROGRAM is a .COM or .EXE: a DOS path such as A:\\INSTALL.COM, or one relative\n"
    "to --cwd.\n"
    "\n"
    "KEYS for --keys: \\r (or \\n) Enter, \\e Esc, \\t Tab, \\b Backspace; \\\\ \\^ \\{ the\n"
    "  characters themselves; \\xNN a byte (\\x00 is Ctrl-2); ^A..^Z Ctrl-letters\n"
    "  (^C breaks); and by name, in any case:\n"
    "  {F1}..{F12} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}\n"
    "  {Enter} {Esc} {Tab} {Bksp} {Break}\n"
    "Without --keys the keys come from the terminal, or, when standard input is a\n"
    "file or a pipe, from its bytes as typed: each byte one key, ESC the Esc key, a\n"
    "line's end (LF, CR or CR LF) Enter, a byte of 80h-FFh the code page 437\n"
    "character of that byte (no escape sequences, no UTF-8).\n"
    "\n"
    "Headless, what the programs print goes to standard output as UTF-8 text, the\n"
    "lines --transcript would write without its ----- lines; not with --screen,\n"
    "--transcript or --screenshot, nor when --trace or --where writes there (-).\n"
    "\n"
    "In the terminal, Ctrl-C belongs to the program; Ctrl-] ends the run (status 3).\n"
    "\n"
    "Drive Z: is the machine's own: COMMAND.COM and the DOS tools (MORE, FIND, SORT,\n"
    "ATTRIB, XCOPY, CHOICE), read-only, with no free space. The\n"
    "default environment is COMSPEC=Z:\\COMMAND.COM and PATH=Z:\\. A --drive Z= of\n"
    "your own wins: the machine's drive is then the highest letter left free (Y:\n"
    "when Y: is free), and COMSPEC and PATH name that letter.\n"
    "\n"
    "Exit status: the program's exit code; 130 when Ctrl-C ended it (or Abort at\n"
    "DOS's critical-error prompt); 2 for a usage error or a program that cannot be\n"
    "loaded; 3 when the machine had to stop the guest (a fault, no keys left, the\n"
    "time limit, Ctrl-]); 128 + the signal for SIGTERM, SIGHUP, SIGINT, SIGQUIT;\n"
    "and 4 when an output file (--screen, --screenshot, --transcript, --trace,\n"
    "--where) or standard output could not be written, whatever the program's\n"
    "status (the message names the file and the reason).\n"
    "A program that set its own Ctrl-C handler (INT 23h) gets any of these stops but\n"
    "a fault as a Ctrl-C: its handler runs, and it has 5 seconds and 1000 DOS or\n"
    "BIOS calls to end; then (or once it waits for a key) the run ends as stopped.\n";

const OptionSpec* find_option(const std::string& name) {
  for (const auto& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

// --free and --not-ready name mounted drives: their settings go onto those drives.
std::string check_drive_settings(Parsing& p) {
  MachineConfig& m = p.o.machine;
  for (auto& [letter, f] : p.frees) {
    if (!m.drives.count(letter)) return std::string("--free ") + letter + ": drive not mounted";
    if (!m.drives[letter].image.empty()) return std::string("--free ") + letter + ": a disk image's free space is its own";
    m.drives[letter].free = f;
  }
  for (char letter : p.not_ready) {
    if (!m.drives.count(letter)) return std::string("--not-ready ") + letter + ": drive not mounted";
    m.drives[letter].not_ready = true;
  }
  return "";
}

// The machine's own drive holds COMMAND.COM, read-only: Z:, or, when the user mounts a Z: of
// their own, the highest letter left free (the environment's COMSPEC and PATH follow it).
std::string place_system_drive(Parsing& p) {
  std::error_code ec;
  if (p.system_dir.empty() || !fs::is_directory(p.system_dir, ec)) return "";
  MachineConfig& m = p.o.machine;
  char letter = 'Z';
  while (letter >= 'A' && m.drives.count(letter)) --letter;
  if (letter < 'A') return "every drive letter is mounted: none is left for the machine's own drive (COMMAND.COM)";
  DriveConfig& z = m.drives[letter];
  z.host_dir = p.system_dir;
  z.read_only = true;
  z.system = true;
  z.free = FreeSpace{1, 512, 0};
  return "";
}

// --cwd names a directory of a mounted drive that is ready.
std::string check_cwd(Parsing& p) {
  MachineConfig& m = p.o.machine;
  if (!m.cwd.empty()) {
    char letter = m.cwd[0];
    drive_letter(m.cwd, letter);
    if (!m.drives.count(letter)) return "--cwd " + m.cwd + ": drive " + std::string(1, letter) + ": is not mounted";
    if (m.drives[letter].not_ready) return "--cwd " + m.cwd + ": drive " + std::string(1, letter) + ": is not ready";
    // Asked of DOS's own file system, so that the directory is the one DOS would find; it needs
    // no machine around it.
    Memory mem;
    FileSystem probe(mem, m, [] { return uint16_t(0); });
    probe.reset();
    probe.set_current_drive(uint8_t(letter - 'A'));
    if (!probe.change_dir(m.cwd)) return "--cwd " + m.cwd + ": no such directory";
  }
  return "";
}

// PROGRAM as a full DOS path (a relative one is taken from --cwd) of a .COM or .EXE on a mounted
// drive; without --cwd, the run starts where the program is.
std::string resolve_program(Parsing& p) {
  MachineConfig& m = p.o.machine;
  std::string& prog = p.o.program;
  prog = dos_path(prog);
  bool has_drive = prog.size() >= 2 && prog[1] == ':';
  if (!has_drive || prog.size() < 3 || prog[2] != '\\') {
    const std::string& cwd = m.cwd;
    std::string rest = has_drive ? prog.substr(2) : prog;
    if (has_drive && (cwd.empty() || std::toupper(uint8_t(cwd[0])) != std::toupper(uint8_t(prog[0]))))
      prog = prog.substr(0, 2) + "\\" + rest;
    else if (cwd.empty())
      return "PROGRAM " + prog + " is relative, and there is no --cwd: give a DOS path such as A:\\INSTALL.COM";
    else if (!rest.empty() && rest[0] == '\\')
      prog = cwd.substr(0, 2) + rest;
    else
      prog = cwd + (cwd.back() == '\\' ? "" : "\\") + rest;
  }
  char letter;
  if (prog.size() < 4 || !drive_letter(prog, letter)) return "PROGRAM must be a DOS path such as A:\\INSTALL.COM";
  if (!m.drives.count(letter)) return "PROGRAM " + prog + ": drive " + std::string(1, letter) + ": is not mounted";
  std::string ext = prog.substr(prog.size() - 4);
  for (auto& ch : ext) ch = char(std::toupper(uint8_t(ch)));
  if (ext != ".COM" && ext != ".EXE") return "PROGRAM " + prog + " is not a program (.COM or .EXE)";
  if (m.cwd.empty()) {
    size_t slash = prog.find_last_of('\\');
    m.cwd = slash <= 2 ? prog.substr(0, 3) : prog.substr(0, slash);
  }
  return "";
}

// Whether two output files are one file that each would replace: the same regular file where
// it exists, the same path where it does not yet. Devices such as /dev/null may be shared.
bool same_output_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
  if (ea || eb) return ea && eb && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec;
  return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

// No two output options write one file: each would replace what the other wrote.
std::string check_output_clashes(Parsing& p) {
  const Options& o = p.o;
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--screen", &o.screen_file},         {"--where", &o.where_file}, {"--transcript", &o.transcript_file},
      {"--trace", &o.machine.trace_file}, {"--screenshot", &o.screenshot_file}};
  for (size_t i = 0; i < std::size(outputs); ++i)
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      const std::string &a = *outputs[i].second, &b = *outputs[j].second;
      if (a.empty() || b.empty() || a == "-" || b == "-") continue;
      if (same_output_file(a, b))
        return std::string(outputs[j].first) + " " + b + ": the same file as " + outputs[i].first + " " + a +
               " (each output needs a file of its own)";
    }
  return "";
}

// The checks that need every option, in order, and the program's full DOS path.
std::string finish(Parsing& p) {
  for (auto step : {check_drive_settings, place_system_drive, check_cwd, resolve_program, check_output_clashes})
    if (std::string why = step(p); !why.empty()) return why;
  return "";
}

}  // namespace

std::string usage_text() {
  std::string out = "usage: dospc [options] PROGRAM [ARGUMENTS...]\n";
  for (const auto& o : kOptions) {
    if (!o.help) continue;
    std::string head = std::string("  ") + o.name + (o.arg ? std::string(" ") + o.arg : "");
    std::string help = o.help;
    const size_t column = 26;
    bool first = true;
    for (size_t at = 0; at <= help.size();) {
      size_t end = help.find('\n', at);
      if (end == std::string::npos) end = help.size();
      std::string line = help.substr(at, end - at);
      if (first) {
        out += head.size() + 1 < column ? head + std::string(column - head.size(), ' ') : head + "\n" + std::string(column, ' ');
        first = false;
      } else {
        out += std::string(column, ' ');
      }
      out += line + "\n";
      at = end + 1;
    }
  }
  return out + kTrailer;
}

ParsedArgs parse_options(const std::vector<std::string>& args, const std::string& system_dir) {
  ParsedArgs r;
  Parsing p{r.options, system_dir, {}, {}};
  auto error = [&](const std::string& text) {
    r.outcome = ParsedArgs::Outcome::Error;
    r.text = text;
    return r;
  };
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help" || a == "-h") {
      r.outcome = ParsedArgs::Outcome::Help;
      r.text = usage_text();
      return r;
    }
    if (a == "--version") {
      unsigned major = 0, minor = 0;
      uc_version(&major, &minor);
      r.outcome = ParsedArgs::Outcome::Version;
      r.text = "dospc 1.0 (CPU engine unicorn " + std::to_string(major) + "." + std::to_string(minor) + ")\n";
      return r;
    }
    if (a.empty() || a[0] != '-') break;
    const OptionSpec* o = find_option(a);
    if (!o) return error("unknown option " + a + " (try --help)");
    std::string value;
    if (o->arg) {
      if (i + 1 >= args.size()) return error(a + " takes " + o->arg);
      value = args[++i];
    }
    std::string why = o->apply(p, value);
    if (!why.empty()) return error(a + (why[0] == ':' ? "" : " ") + why);
  }
  if (i >= args.size()) return error("no program given (try --help)");
  r.options.program = args[i++];
  for (; i < args.size(); ++i) r.options.tail += " " + args[i];
  std::string why = finish(p);
  if (!why.empty()) return error(why);
  r.outcome = ParsedArgs::Outcome::Run;
  return r;
}

}  // namespace dospc
