// CHOICE: waits for one of a set of keys; ERRORLEVEL is its place in the set (1 for the first).
//   CHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]
// The text, then the keys as "[Y,N]?" (not with /N); keys in any case unless /S. /T takes the key
// c after nn seconds (0 to 99) without one. A key not in the set beeps. Exit code 255 for a wrong
// command line; Ctrl-C ends it with 0.
#include "shell/tools/tool.h"

namespace tools {

namespace {

constexpr char kHelp[] =
    "Waits for the user to choose one of a set of choices.\n\n"
    "CHOICE [/C[:]choices] [/N] [/S] [/T[:]c,nn] [text]\n\n"
    "  /C[:]choices Specifies allowable keys. Default is YN\n"
    "  /N           Do not display choices and ? at end of prompt string.\n"
    "  /S           Treat choice keys as case sensitive.\n"
    "  /T[:]c,nn    Default choice to c after nn seconds\n"
    "  text         Prompt string to display\n\n"
    "ERRORLEVEL is set to offset of key user presses in choices.\n";

char keys[33];
bool case_matters = false;

// The key's place in the set (1 for the first); 0 when it is not in it.
uint8_t place_of(char c) {
  for (uint8_t i = 0; keys[i]; ++i)
    if (case_matters ? keys[i] == c : upper(keys[i]) == upper(c)) return uint8_t(i + 1);
  return 0;
}

// Hundredths of a second since midnight.
uint32_t now() {
  const DosTime t = dos_get_time();
  return ((uint32_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

}  // namespace

uint8_t choice_main() {
  copy_text(keys, "YN", sizeof keys);
  case_matters = false;
  bool show_keys = true, timed = false;
  char fallback = 0;
  uint8_t seconds = 0;
  static char word[kPath];
  const char* s = command_tail();
  const char* text = "";
  for (const char* at; (at = s, s = tail_word(s, word, kPath));) {
    if (word[0] != '/') {  // the text: the rest of the line, without its quotes
      text = skip_delimiters(at);
      break;
    }
    const char c = upper(word[1]);
    const char* v = word + 2;
    if (*v == ':') ++v;
    if (c == '?') {
      help(kHelp);
      return 0;
    }
    if (c == 'C' && *v && copy_text(keys, v, sizeof keys)) continue;
    if (c == 'C') {
      err_line("CHOICE: invalid choice switch syntax. Expected form: /C[:]choices");
      return 255;
    }
    if ((c == 'N' || c == 'S') && !word[2]) {
      if (c == 'N')
        show_keys = false;
      else
        case_matters = true;
      continue;
    }
    if (c == 'T') {
      // "c,nn": the comma is a delimiter to the word reader, so the seconds come from the tail.
      const char* p = at;
      while (*p != '/') ++p;
      p += 2;
      if (*p == ':') ++p;
      fallback = *p++;
      uint16_t n = 0;
      uint8_t digits = 0;
      if (*p == ',')
        for (++p; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) n = uint16_t(n * 10 + (*p - '0'));
      if (!fallback || !digits || n > 99 || (*p && !is_delimiter(*p) && *p != '/')) {
        err_line("CHOICE: incorrect timeout syntax. Expected form Tc,nn or T:c,nn");
        return 255;
      }
      timed = true;
      seconds = uint8_t(n);
      s = p;
      continue;
    }
    err("CHOICE: ");
    invalid_switch(word);
    return 255;
  }
  if (timed && !place_of(fallback)) {
    err_line("CHOICE: Timeout default not in specified (or default) choices.");
    return 255;
  }
  // The text without the quotes that let it hold a "/".
  uint16_t n = length_of(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    ++text;
    n = uint16_t(n - 2);
  }
  out_n(text, n);
  if (show_keys) {
    out_char('[');
    for (uint8_t i = 0; keys[i]; ++i) {
      if (i) out_char(',');
      out_char(case_matters ? keys[i] : upper(keys[i]));
    }
    out("]?");
  }
  const uint32_t day = 8640000, start = now(), wait = uint32_t(seconds) * 100;
  for (;;) {
    if (timed && !dos_input_ready()) {
      if ((now() + day - start) % day >= wait) {
        out_char(case_matters ? fallback : upper(fallback));
        crlf();
        return place_of(fallback);
      }
      continue;
    }
    const char c = wait_key();
    if (const uint8_t p = place_of(c)) {
      out_char(case_matters ? keys[p - 1] : upper(keys[p - 1]));
      crlf();
      return p;
    }
    out_char(7);
  }
}

}  // namespace tools

TV4_TOOL_ENTRY(choice_main)
