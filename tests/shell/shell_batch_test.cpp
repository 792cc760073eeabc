// Batch files as people write them: started by a relative name and changing directory, FOR with
// a redirection on its command, IF's comparisons with and without spaces, CTTY.
#include <gtest/gtest.h>

#include "shell_support.h"

namespace exec_test {
namespace {

struct BatchRow {
  const char* what;
  Files files;
  std::vector<std::pair<std::string, std::string>> batches;  // name -> lines ("\n" between)
  std::vector<std::string> env;                               // --env NAME=VALUE
  std::string typed;                                          // at the prompt
  Lines lines;
  Files after;
};

void run_batch_rows(const std::vector<BatchRow>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put(r.files);
    for (const auto& [name, lines] : r.batches) s.batch(name, lines);
    std::vector<std::string> extra;
    for (const auto& e : r.env) extra.insert(extra.end(), {"--env", e});
    const DospcRun out = s.run(r.typed, extra);
    check(Row{r.what, {}, r.typed, r.lines, 0, r.after}, s, out);
    for (const auto& l : out.lines) EXPECT_EQ(l.find("never"), std::string::npos) << screen_text(out.lines);
  }
}

TEST(ShellBatch, ABatchFileKeepsItsFullNameAcrossCd) {
  const std::string cd_and_back = "@echo off\ncd sub\necho in sub\ncd ..\necho back";
  run_batch_rows({
      {"started by its name at the prompt", {{"SUB/", ""}}, {{"T.BAT", cd_and_back}}, {}, "t\nexit\n",
       {"in sub", "back"}, {}},
      {"through COMMAND /C with its extension", {{"SUB/", ""}}, {{"T.BAT", cd_and_back}}, {}, "command /c t.bat\nexit\n",
       {"in sub", "back"}, {}},
      {"by a relative path, then CD \\", {{"SUB/", ""}}, {{"SUB/S.BAT", "@echo off\ncd \\\necho at the root"}}, {},
       "sub\\s\nexit\n", {"at the root", "C:\\>exit"}, {}},
      {"found along a relative PATH", {{"BIN/", ""}, {"SUB/", ""}}, {{"BIN/P.BAT", cd_and_back}}, {"PATH=BIN"},
       "p\nexit\n", {"in sub", "back"}, {}},
      {"CALLed by a relative name, changing directory before it returns", {{"SUB/", ""}},
       {{"T.BAT", "@echo off\ncall inner\necho back in T\ncd ..\necho done"}, {"INNER.BAT", "cd sub"}}, {}, "t\nexit\n",
       {"back in T", "done", "C:\\>exit"}, {}},
      {"CD \\APP then APP: the other batch file takes over", {{"APP/", ""}},
       {{"GO.BAT", "@echo off\ncd \\app\napp\necho never"}, {"APP/APP.BAT", "@echo app ran"}}, {}, "go\nexit\n",
       {"app ran", "C:\\APP>exit"}, {}},
  });
}

TEST(ShellBatch, ForAppliesItsRedirectionOnEachPass) {
  run_batch_rows({
      {">> at the prompt appends each pass", {}, {}, {}, "for %x in (a b c) do echo [%x] >> fo.txt\nexit\n", {},
       {{"FO.TXT", "[a] \r\n[b] \r\n[c] \r\n"}}},
      {">> in a batch file", {}, {{"T.BAT", "@for %%x in (a b c) do echo [%%x]>>fo.txt"}}, {}, "t\nexit\n", {},
       {{"FO.TXT", "[a]\r\n[b]\r\n[c]\r\n"}}},
      {"> makes the file again on each pass: the last stays", {}, {}, {}, "for %x in (a b c) do echo %x>one.txt\nexit\n",
       {}, {{"ONE.TXT", "c\r\n"}}},
      {"the variable in the file's name", {}, {}, {}, "for %x in (a b) do echo %x>f%x.txt\nexit\n", {},
       {{"FA.TXT", "a\r\n"}, {"FB.TXT", "b\r\n"}}},
      {"input redirected for each pass", {{"IN.TXT", "one\r\ntwo\r\n"}}, {}, {},
       "for %x in (1 2) do find \"o\" < in.txt\nexit\n", {"one", "two", "one", "two"}, {}},
  });
}

TEST(ShellBatch, ForWaitsForTheBatchFileAPassCalls) {
  run_batch_rows({
      {"CALL in a batch file's FOR: each called batch file runs in its turn", {},
       {{"T.BAT", "@echo off\nfor %%x in (a b c) do call sub %%x\necho done"}, {"SUB.BAT", "@echo sub %1"}}, {},
       "t\nexit\n", {"sub a", "sub b", "sub c", "done"}, {}},
      {"at the prompt, with or without CALL", {}, {{"SUB.BAT", "@echo sub %1"}}, {},
       "for %x in (1 2) do call sub %x\nfor %x in (3 4) do sub %x\nexit\n", {"sub 1", "sub 2", "sub 3", "sub 4"}, {}},
      {"the called batch file has a FOR of its own", {{"A.TXT", ""}, {"B.TXT", ""}},
       {{"T.BAT", "@echo off\nfor %%x in (1 2) do call inner %%x\necho done"},
        {"INNER.BAT", "@echo off\nfor %%f in (*.txt) do echo %1 %%f"}},
       {}, "t\nexit\n", {"1 A.TXT", "1 B.TXT", "2 A.TXT", "2 B.TXT", "done"}, {}},
      {"GOTO leaves the FOR", {},
       {{"T.BAT", "@echo off\nfor %%x in (a b) do goto %%x\n:a\necho at a\ngoto end\n:b\necho never\n:end"}}, {},
       "t\nexit\n", {"at a", "C:\\>exit"}, {}},
  });
}

TEST(ShellBatch, IfComparisons) {
  run_batch_rows({
      {"== with and without spaces; an empty side is a syntax error", {},
       {{"T.BAT", "@echo off\nif a == a echo 1 same\nif a ==a echo 2 same\nif a== a echo 3 same\n"
                  "if not a == b echo 4 differ\nif \"%1\" == \"\" echo 5 empty\nif a == b echo never\n"
                  "if %1==x echo never\necho after"}},
       {}, "t\nexit\n", {"1 same", "2 same", "3 same", "4 differ", "5 empty", "Syntax error", "after"}, {}},
      {"a condition without a command is a syntax error", {},
       {{"T.BAT", "@echo off\nif a==a\nif exist t.bat\nif not errorlevel 1\nif ==\necho after"}}, {}, "t\nexit\n",
       {"Syntax error", "Syntax error", "Syntax error", "Syntax error", "after"}, {}},
  });
}

TEST(ShellBatch, CttyMovesTheConsole) {
  run_batch_rows({
      {"NUL hides the output until CON comes back; a file is no device", {{"X.TXT", "x"}},
       {{"T.BAT", "@echo off\nctty nul\necho never\nctty con\necho shown\nctty x.txt\nctty none.txt\nctty"}}, {},
       "t\nexit\n", {"shown", "Invalid device", "Invalid device", "Required parameter missing"}, {}},
  });
}

}  // namespace
}  // namespace exec_test
