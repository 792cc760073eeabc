// What the terminal dospc runs in can show.
#pragma once

namespace dospc {

// What a terminal can show: cursor, colour and alternate-screen sequences (not with TERM unset,
// empty or "dumb"), and UTF-8 (the locale's character set: the first of LC_ALL, LC_CTYPE and
// LANG that is set names UTF-8).
struct TerminalKind {
  bool sequences = true;
  bool utf8 = true;
};
TerminalKind terminal_kind_of(const char* term, const char* lc_all, const char* lc_ctype, const char* lang);
TerminalKind terminal_kind();

}  // namespace dospc
