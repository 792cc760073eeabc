// What the shell's tests share: a drive C: of host files with one fixed time, COMMAND.COM runs
// in dospc with typed keys, screens checked line by line, and the DOS tools run both ways: their
// main natively as a process of the machine, and the program on Z: through COMMAND.COM /C.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "machine_exec/exec_support.h"

namespace exec_test {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;  // path below C -> content

// Typed text as --keys takes it: a newline is Enter, a backslash is itself.
std::string keys_of(const std::string& typed);
std::string screen_text(const Lines& lines);
// True when want appears in lines in order, each line whole (other lines may come between).
bool in_order(const Lines& lines, const Lines& want);

// Drive C: a host directory whose files carry one fixed local time (5 March 2024, 2:07 pm), with
// 1,024,000 bytes free.
class Session {
 public:
  Session();
  const fs::path& c() const { return c_; }
  // Files below C: ("DIR/" a directory), then every entry stamped with the fixed time.
  void put(const Files& files) const;
  // COMMAND.COM at C:\ with the keys typed (a newline is Enter), more dospc options, its tail.
  DospcRun run(const std::string& typed, const std::vector<std::string>& extra = {},
               const std::vector<std::string>& tail = {}) const;
  // A batch file's lines ("\n" between them) written with CR LF.
  void batch(const std::string& name, const std::string& lines) const;

 private:
  TempDir tmp_;
  fs::path c_;
};

struct Row {
  const char* what;
  Files files;
  std::string typed;  // the keys, a newline for Enter
  Lines lines;        // screen lines that must appear, in this order
  int status;
  Files after;        // files afterwards: content, or "-" for absent
};

void check(const Row& r, const Session& s, const DospcRun& out);
void run_rows(const std::vector<Row>& rows);

// A DOS tool (MORE, FIND, ...) run on drive C: with its tail, standard input from a file of C:
// (none when empty) and keys typed (--keys notation).
struct ToolCall {
  std::string tool;
  std::string tail;
  std::string input;
  std::string keys;
};
struct ToolRun {
  int exit_code = -1;
  bool halted = false;
  Lines lines;  // the screen
};
// The tool's main natively, as a process of a machine.
ToolRun run_tool_native(const Session& s, const ToolCall& call);
// Z:\TOOL.COM on the emulated CPU, from COMMAND.COM /C.
ToolRun run_tool_dos(const Session& s, const ToolCall& call);

}  // namespace exec_test
