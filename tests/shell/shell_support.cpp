#include "shell_support.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <map>

#include "hosted/hosted.h"
#include "shell/tools/tool.h"

namespace exec_test {

std::string keys_of(const std::string& typed) {
  std::string k;
  for (char ch : typed) {
    if (ch == '\n')
      k += "\\r";
    else if (ch == '\\' || ch == '^' || ch == '{')
      k += std::string("\\") + ch;
    else
      k += ch;
  }
  return k;
}

std::string screen_text(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  |" + l + "\n";
  return s;
}

bool in_order(const Lines& lines, const Lines& want) {
  size_t at = 0;
  for (const auto& l : lines)
    if (at < want.size() && l == want[at]) ++at;
  return at == want.size();
}

Session::Session() : c_(tmp_.dir("C")) { fs::create_directories(c_); }

void Session::put(const Files& files) const {
  for (const auto& [where, content] : files) {
    fs::path p = c_ / where;
    fs::create_directories(p.parent_path());
    if (where.back() == '/') continue;  // a directory
    std::ofstream(p, std::ios::binary) << content;
  }
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  utimbuf times{t, t};
  for (const auto& e : fs::recursive_directory_iterator(c_)) utime(e.path().c_str(), &times);
}

DospcRun Session::run(const std::string& typed, const std::vector<std::string>& extra,
                      const std::vector<std::string>& tail) const {
  std::vector<std::string> args = {"--drive", "C=" + c_.string(), "--cwd", "C:\\", "--free", "C=1,512,2000",
                                   "--time-limit", "600"};
  if (!typed.empty()) args.insert(args.end(), {"--keys", keys_of(typed)});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("Z:\\COMMAND.COM");
  args.insert(args.end(), tail.begin(), tail.end());
  return dospc(args);
}

void Session::batch(const std::string& name, const std::string& lines) const {
  std::string crlf;
  for (char ch : lines) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::ofstream(c_ / name, std::ios::binary) << crlf;
}

void check(const Row& r, const Session& s, const DospcRun& out) {
  EXPECT_TRUE(in_order(out.lines, r.lines)) << "screen:\n" << screen_text(out.lines);
  EXPECT_EQ(out.status, r.status) << "screen:\n" << screen_text(out.lines);
  for (const auto& [where, content] : r.after) {
    SCOPED_TRACE(where);
    if (content == "-")
      EXPECT_FALSE(fs::exists(s.c() / where));
    else
      EXPECT_EQ(slurp(s.c() / where), content);
  }
}

void run_rows(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put(r.files);
    check(r, s, s.run(r.typed));
  }
}

namespace {

dospc::MachineConfig tool_config(const Session& s) {
  dospc::MachineConfig cfg = config({{'C', s.c()}});
  cfg.drives['C'].free = dospc::FreeSpace{1, 512, 2000};
  return cfg;
}

void type(dospc::Machine& m, const std::string& keys) {
  std::vector<dospc::Key> parsed;
  std::string error;
  ASSERT_TRUE(dospc::parse_keys(keys, parsed, error)) << error;
  m.keyboard.push_text(parsed);
}

ToolRun result_of(const dospc::Machine& m, const dospc::RunResult& r) {
  return ToolRun{r.exit_code, r.halted, screen_lines(m)};
}

}  // namespace

ToolRun run_tool_native(const Session& s, const ToolCall& call) {
  static const std::map<std::string, uint8_t (*)()> mains = {
      {"MORE", tools::more_main},     {"FIND", tools::find_main},   {"SORT", tools::sort_main},
      {"ATTRIB", tools::attrib_main}, {"XCOPY", tools::xcopy_main}, {"CHOICE", tools::choice_main},
  };
  uint8_t (*main)() = mains.at(call.tool);
  dospc::Machine m(tool_config(s));
  type(m, call.keys);
  const std::string tail = " " + call.tail;
  const dospc::RunResult r = hosted::run(
      m,
      [&] {
        // The tail at PSP 80h, as EXEC would have put it; standard input as the shell redirects it.
        far_poke(psp_segment(), 0x80, uint8_t(tail.size()));
        for (size_t i = 0; i < tail.size(); ++i) far_poke(psp_segment(), uint16_t(0x81 + i), uint8_t(tail[i]));
        far_poke(psp_segment(), uint16_t(0x81 + tail.size()), '\r');
        if (!call.input.empty()) {
          uint16_t h = 0;
          if (!dos_open_file(call.input.c_str(), kOpenRead, &h).ok) return;
          dos_force_duplicate_handle(h, 0);
          dos_close_file(h);
        }
        dos_terminate(main());
      },
      ("Z:\\" + call.tool + ".COM").c_str());
  return result_of(m, r);
}

ToolRun run_tool_dos(const Session& s, const ToolCall& call) {
  dospc::Machine m(tool_config(s));
  type(m, call.keys);
  std::string line = " /C " + call.tool + " " + call.tail;
  if (!call.input.empty()) line += " < " + call.input;
  const dospc::RunResult r = m.run("Z:\\COMMAND.COM", line);
  return result_of(m, r);
}

}  // namespace exec_test
