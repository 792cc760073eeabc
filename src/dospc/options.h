// dospc's command line: the argument list into the options of one run, or the message of a
// usage error.
#pragma once
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "dos/machine.h"
#include "dospc/screenshot.h"

namespace dospc {

// The host key that ends an interactive run; the guest never sees it.
constexpr char kHostStopByte = 0x1D;
constexpr const char* kHostStopKeyName = "Ctrl-]";

struct Options {
  MachineConfig machine;
  std::string program;            // a full DOS path, such as "A:\INSTALL.COM"
  std::string tail;               // the command tail: " ARG1 ARG2"
  bool keys_given = false;        // --keys, even when empty
  std::vector<Key> keys;
  std::string screen_file;        // "-": standard output
  std::string where_file;
  std::string transcript_file;    // "-": standard output
  std::string screenshot_file;    // a PNG of the final screen
  ConsoleFont font;               // its glyphs, read when --screenshot is given
  bool headless = false;
  bool count_instructions = false;
};

struct ParsedArgs {
  enum class Outcome { Run, Help, Version, Error };
  Outcome outcome = Outcome::Error;
  Options options;   // for Run
  std::string text;  // the --help or --version text, or the error (without "dospc: ")
};

// Parses the arguments after the program's name. system_dir is the host directory of the
// machine's own drive (empty when there is none): Z:, or the highest letter left free when the
// arguments mount a Z:. The checks look at the host: directories must exist, output files must
// be writable and distinct, --cwd must name a directory of a mounted drive.
ParsedArgs parse_options(const std::vector<std::string>& args, const std::string& system_dir);

// The --help text.
std::string usage_text();

// dospc's exit status when an output it was asked for (or standard output) could not be written.
constexpr int kOutputFailedStatus = 4;

}  // namespace dospc
