// dospc: runs a DOS program on the emulated PC, in the terminal or headless.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "dos/machine.h"
#include "dospc/options.h"
#include "dospc/screenshot.h"
#include "dospc/terminal.h"
#include "dospc/transcript.h"

#ifndef DOSPC_SYSTEM_DIR
#define DOSPC_SYSTEM_DIR ""
#endif

namespace {

using namespace dospc;

// The --where line: the current drive and directory, a tab, and the host directory that holds
// it. The directory's names are the guest's bytes: they are written as their glyphs, so the line
// carries no control characters whoever prints it.
std::string where_line(Machine& m) {
  uint8_t drive = m.fs.current_drive();
  std::string dir = m.fs.current_dir(drive);
  auto it = m.config.drives.find(char('A' + drive));
  std::string host = it != m.config.drives.end() ? it->second.host_dir : "";
  std::string rel = dir;
  for (auto& ch : rel)
    if (ch == '\\') ch = '/';
  if (host.empty() && it != m.config.drives.end()) {
    host = it->second.image;  // the directory is inside the disk image
    rel.clear();
  }
  return std::string(1, char('A' + drive)) + ":\\" + cp437_to_utf8(dir) + '\t' + host +
         (rel.empty() ? "" : "/" + cp437_to_utf8(rel)) + '\n';
}

// Writes the whole text ("-": to standard output); the system's reason when that failed.
std::string write_file(const std::string& name, const std::string& text) {
  errno = 0;
  const bool to_stdout = name == "-";
  std::FILE* f = to_stdout ? stdout : std::fopen(name.c_str(), "wb");
  if (!f) return std::strerror(errno);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (to_stdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
  return ok ? "" : std::strerror(errno ? errno : EIO);
}

// What went wrong with one output: "--screen FILE: cannot write: REASON".
std::string output_failure(const char* option, const std::string& file, const std::string& why) {
  return std::string(option) + (file == "-" || file.empty() ? " (standard output)" : " " + file) + ": cannot write: " + why;
}

// The option that set the limit a stopped run met, for its message: " (--time-limit)".
std::string option_behind(const RunResult& res) {
  const std::string& why = res.message;
  return res.halted && why.find("time limit of ") != std::string::npos ? " (--time-limit)" : "";
}

}  // namespace

int main(int argc, char** argv) {
  ParsedArgs parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), DOSPC_SYSTEM_DIR);
  switch (parsed.outcome) {
    case ParsedArgs::Outcome::Help:
    case ParsedArgs::Outcome::Version:
      std::fputs(parsed.text.c_str(), stdout);
      return 0;
    case ParsedArgs::Outcome::Error:
      std::fprintf(stderr, "dospc: %s\n", parsed.text.c_str());
      return 2;
    case ParsedArgs::Outcome::Run:
      break;
  }
  Options& o = parsed.options;
  MachineConfig& cfg = o.machine;

  bool interactive = !o.headless && !o.keys_given && terminal_available();
  cfg.interactive = interactive;
  if (!interactive && cfg.time_limit == 0) cfg.time_limit = 60;

  Machine m(cfg);
  StreamKeys stream_keys(m, 0);
  if (!interactive && !o.keys_given) {
    if (!isatty(0)) {
      stream_keys.attach();
    } else {
      // Standard input is the terminal, but the screen cannot be there.
      const char* why = o.headless ? "the program waits for a key, and a --headless run reads no terminal "
                                     "(type keys with --keys, or give them on standard input)"
                                   : "the program waits for a key, and the terminal cannot be used: standard "
                                     "output is not a terminal (type keys with --keys, or give them on standard input)";
      m.keyboard.wait_for_key = [&m, why] {
        m.halt(why);
        return false;
      };
    }
  }
  // Without a terminal, and without a file of the screen, what the programs print goes to
  // standard output, unless another output is written there.
  const bool plain_output = !interactive && o.screen_file.empty() && o.transcript_file.empty() &&
                            o.screenshot_file.empty() && cfg.trace_file != "-" && o.where_file != "-";
  std::vector<std::string> failures;
  if (!m.trace_error().empty()) failures.push_back(output_failure("--trace", cfg.trace_file, m.trace_error()));
  Transcript transcript;
  const std::string transcript_file = plain_output ? "-" : o.transcript_file;
  if (!transcript_file.empty()) {
    if (transcript.open(transcript_file, plain_output))
      transcript.attach(m);
    else
      failures.push_back(output_failure("--transcript", transcript_file, transcript.error()));
  }
  if (!failures.empty()) {  // an output asked for cannot be had: the run does not start
    for (const auto& f : failures) std::fprintf(stderr, "dospc: %s\n", f.c_str());
    return kOutputFailedStatus;
  }
  if (o.count_instructions) m.cpu.count_instructions();
  if (o.keys_given) m.keyboard.push_text(o.keys);
  if (!interactive) Machine::catch_stop_signals();  // the interactive front end catches its own
  RunResult res = interactive ? run_interactive(m, o.program, o.tail) : m.run(o.program, o.tail);

  if (!transcript.close())
    failures.push_back(plain_output ? "standard output: cannot write: " + transcript.error()
                                    : output_failure("--transcript", o.transcript_file, transcript.error()));
  if (!m.trace_error().empty()) failures.push_back(output_failure("--trace", cfg.trace_file, m.trace_error()));
  if (!o.screen_file.empty())
    if (std::string why = write_file(o.screen_file, m.video.dump()); !why.empty())
      failures.push_back(output_failure("--screen", o.screen_file, why));
  if (!o.screenshot_file.empty())
    if (std::string why = write_file(o.screenshot_file, screenshot_png(m.video, o.font)); !why.empty())
      failures.push_back(output_failure("--screenshot", o.screenshot_file, why));
  if (!o.where_file.empty())
    if (std::string why = write_file(o.where_file, where_line(m)); !why.empty())
      failures.push_back(output_failure("--where", o.where_file, why));
  // The message may name the guest's paths: glyphs, in ASCII for a terminal without UTF-8.
  bool utf8 = !isatty(2) || terminal_kind().utf8;
  if (!res.message.empty())
    std::fprintf(stderr, "dospc: %s%s\n", terminal_text(res.message, utf8).c_str(), option_behind(res).c_str());
  if (o.count_instructions) std::fprintf(stderr, "dospc: %llu instructions\n", (unsigned long long)m.cpu.instructions());
  for (const auto& f : failures) std::fprintf(stderr, "dospc: %s\n", f.c_str());
  if (!failures.empty()) return kOutputFailedStatus;
  return res.status;
}
