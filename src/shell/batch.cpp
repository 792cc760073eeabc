// Batch files and FOR. A batch file is opened again for each line and read from where the last
// line ended; each line has %0 to %9, %NAME% and %% expanded and runs as a command line. CALL
// nests batch files up to four deep; GOTO and SHIFT work on the batch on top.
//
// FOR keeps its place for each batch level (and the prompt's): a pass that starts a batch file
// (CALL) leaves the loop waiting, the interpreter runs that batch file, and the loop goes on when
// it has returned, as it does under DOS. A batch file may use FOR while the one that called it
// waits in its own.
#include "shell/shell.h"

namespace shell {
namespace {

constexpr uint8_t kBatchDepth = 4;  // CALL nesting

char expanded[kLine];  // a batch line after %-expansion
char scratch[kLine];   // a batch line as read
bool calling = false;  // CALL: a batch file returns to the one that called it

struct Batch {
  char path[kPath];
  char args[kLine];  // %0 and the arguments, as on the line that started it
  uint8_t shift;
  bool echo;         // ECHO as it was when the batch began
  uint32_t offset;   // where the next line begins
};
Batch batches[kBatchDepth];
uint8_t depth = 0;

// A FOR under way: its arguments as given, where its set's next element and its command begin,
// and a wildcard element's search, whose matches come one a pass.
struct ForLoop {
  bool active;
  bool wild;        // matches of the element at elem_at come from dta
  char var;
  uint8_t next;     // where the set's next element begins in text
  uint8_t set_end;  // the set's closing parenthesis
  uint8_t command;  // where DO's command begins
  uint8_t elem_at;  // the wildcard element and its drive and directory
  uint8_t dir_len;
  char text[kLine];
  Dta dta;
};
ForLoop loops[kBatchDepth + 1];  // by batch depth: 0 is the prompt's

bool start_batch(const char* path, const char* args, bool call) {
  if (call || depth == 0) {
    if (depth == kBatchDepth) {
      out("Batch nesting too deep\r\n");
      return false;
    }
    batches[depth].echo = echo_on;
    ++depth;
  }
  Batch& b = batches[depth - 1];
  loops[depth].active = false;  // a batch file in the place of another: the other's FOR is gone
  // The batch file is read again for each line: by its full name, so that a CD in it does not
  // lose it. (The candidate and the path buffers are the same size.)
  if (!canonical(path, b.path)) copy_text(b.path, path, kPath);
  if (!copy_text(b.args, args, kLine)) {
    out("Line too long\r\n");
    --depth;
    return false;
  }
  b.shift = 0;
  b.offset = 0;
  return true;
}

// ECHO carries across CALL as in DOS; the prompt gets back the state it had before the batch.
// A FOR of the batch that ends ends with it.
void end_batch() {
  loops[depth].active = false;
  --depth;
  if (depth == 0) echo_on = batches[0].echo;
}

enum class Read { Line, TooLong, End };

// Reads the line of a batch file that begins at offset into buf, and moves offset to the next.
// A line that does not fit buf is skipped whole. Ctrl-Z ends the file.
Read read_batch_line(const char* path, uint32_t& offset, char* buf) {
  uint16_t h = 0;
  if (!dos_open_file(path, kOpenRead, &h).ok) return Read::End;
  Read result = Read::End;
  uint16_t n = 0;
  for (;;) {
    char chunk[64];
    uint16_t got = 0;
    if (!dos_seek(h, kSeekSet, offset, nullptr).ok || !dos_read_file(h, chunk, sizeof chunk, &got).ok || got == 0) break;
    uint16_t i = 0;
    bool done = false;
    for (; i < got; ++i) {
      char c = chunk[i];
      if (c == 0x1A) {
        offset = 0xFFFFFFF0u;
        done = true;
        if (result != Read::TooLong) result = Read::Line;
        break;
      }
      if (c == '\r' || c == '\n') {
        done = true;
        if (result != Read::TooLong) result = Read::Line;
        if (c == '\r' && i + 1 < got && chunk[i + 1] == '\n') ++i;
        ++i;
        break;
      }
      if (result == Read::TooLong) continue;
      if (n + 1 >= kLine) {
        result = Read::TooLong;
        continue;
      }
      buf[n++] = c;
      result = Read::Line;
    }
    if (offset != 0xFFFFFFF0u) offset += i;
    if (done) break;
  }
  dos_close_file(h);
  buf[n] = 0;
  return result;
}

// The k-th word (0 = the batch's name) of the batch's arguments, after SHIFT.
const char* batch_arg(const Batch& b, uint8_t k, uint16_t& len) {
  const char* s = skip_delimiters(b.args);
  for (uint16_t i = 0; i < uint16_t(k + b.shift); ++i) {
    while (*s && !is_delimiter(*s)) ++s;
    s = skip_delimiters(s);
  }
  len = 0;
  while (s[len] && !is_delimiter(s[len])) ++len;
  return s;
}

// %0-%9, %NAME% and %% in a batch line; false when the result would not fit.
bool expand(const char* src, char* dst) {
  uint16_t n = 0;
  auto put = [&](const char* s, uint16_t len) {
    for (uint16_t i = 0; i < len; ++i) {
      if (n + 1 >= kLine) return false;
      dst[n++] = s[i];
    }
    return true;
  };
  while (*src) {
    if (*src != '%') {
      if (!put(src++, 1)) return false;
      continue;
    }
    if (src[1] == '%') {
      if (!put(src, 1)) return false;
      src += 2;
      continue;
    }
    if (src[1] >= '0' && src[1] <= '9') {
      uint16_t len = 0;
      const char* a = batch_arg(batches[depth - 1], uint8_t(src[1] - '0'), len);
      if (!put(a, len)) return false;
      src += 2;
      continue;
    }
    const char* close = src + 1;
    while (*close && *close != '%') ++close;
    if (!*close) {  // a lone % is dropped
      ++src;
      continue;
    }
    static char var[kLine];
    uint16_t vn = 0;
    for (const char* p = src + 1; p < close && vn + 1 < kLine; ++p) var[vn++] = upper(*p);
    var[vn] = 0;
    static char value[kLine];
    if (vn && env_get(var, value, kLine)) {
      if (!put(value, length_of(value))) return false;
    } else if (vn && env_has(var)) {
      return false;  // a value longer than any line
    }
    src = close + 1;
  }
  dst[n] = 0;
  return true;
}

void for_passes(uint8_t level);

// One line of the batch on top (or the next passes of its FOR).
void step_batch() {
  if (loops[depth].active) {
    for_passes(depth);
    return;
  }
  Batch& b = batches[depth - 1];
  Read r = read_batch_line(b.path, b.offset, scratch);
  if (r == Read::End) {
    end_batch();
    return;
  }
  if (r == Read::TooLong) {
    out("Line too long\r\n");
    return;
  }
  const char* s = skip_spaces(scratch);
  if (*s == ':' || !*s) return;  // a label, or nothing
  if (!expand(s, expanded)) {
    out("Line too long\r\n");
    return;
  }
  char* cmd = expanded;
  while (is_space(*cmd)) ++cmd;
  const bool quiet = *cmd == '@';
  if (quiet) ++cmd;
  if (echo_on && !quiet) {
    crlf();
    show_prompt();
    out(cmd);
    crlf();
  }
  copy_text(line, cmd, kLine);
  run_line(line);
}

bool ask_terminate() {
  for (;;) {
    out("Terminate batch job (Y/N)?");
    char c = upper(wait_key());
    if (c == 'Y' || c == 'N') {
      out_char(c);
      crlf();
      return c == 'Y';
    }
    crlf();
  }
}

}  // namespace

bool in_batch() { return depth != 0; }

void batch_run(const char* path, const char* args) { start_batch(path, args, calling); }

void batch_next_line() { step_batch(); }

void batch_offer_end() {
  if (depth && ask_terminate())
    while (depth) end_batch();
}

void batch_after_break() {
  for (ForLoop& f : loops) f.active = false;
  calling = false;
}

bool for_waiting() { return !depth && loops[0].active; }

void for_resume() { for_passes(0); }

bool batch_call(char* text) {
  calling = true;
  run_command(text);
  calling = false;
  return true;
}

void batch_shift() {
  if (depth) ++batches[depth - 1].shift;
}

void batch_goto(const char* label) {
  if (!depth) return;
  Batch& b = batches[depth - 1];
  static char want[kLine];
  const char* l = skip_delimiters(label);
  if (*l == ':') ++l;
  uint16_t n = 0;
  while (l[n] && !is_delimiter(l[n]) && n < 8) want[n] = l[n], ++n;
  want[n] = 0;
  uint32_t offset = 0;
  for (;;) {
    Read r = read_batch_line(b.path, offset, scratch);
    if (r == Read::End) break;
    const char* s = skip_spaces(scratch);
    if (r != Read::Line || *s != ':') continue;
    ++s;
    char have[9];
    uint16_t m = 0;
    while (s[m] && !is_delimiter(s[m]) && m < 8) have[m] = s[m], ++m;
    have[m] = 0;
    if (same_text(have, want)) {
      b.offset = offset;
      loops[depth].active = false;  // a GOTO leaves the FOR it was in
      return;
    }
  }
  out("Label not found\r\n");
  end_batch();
}

namespace {

// The next element of a FOR's set into element: a word of the set, or the next match of one
// with wildcards. False when the set is done.
bool next_element(ForLoop& f, char* element) {
  if (f.wild) {
    dos_set_dta(&f.dta);
    if (dos_find_next().ok) {
      element[f.dir_len] = 0;
      for (uint8_t i = 0; i < f.dir_len; ++i) element[i] = f.text[f.elem_at + i];
      if (append_text(element, f.dta.name, kPath)) return true;
    }
    f.wild = false;
  }
  for (;;) {
    while (f.next < f.set_end && is_delimiter(f.text[f.next])) ++f.next;
    if (f.next >= f.set_end) return false;
    const uint8_t at = f.next;
    uint16_t n = 0;
    while (at + n < f.set_end && !is_delimiter(f.text[at + n])) ++n;
    f.next = uint8_t(at + n);
    if (n >= kPath) continue;
    for (uint16_t i = 0; i < n; ++i) element[i] = f.text[at + i];
    element[n] = 0;
    if (!has_wildcard(element)) return true;
    f.elem_at = at;
    f.dir_len = uint8_t(name_start(element));
    dos_set_dta(&f.dta);
    if (!dos_find_first(element, 0).ok) continue;
    f.wild = true;
    element[f.dir_len] = 0;
    if (append_text(element, f.dta.name, kPath)) return true;
  }
}

// Runs the passes of the FOR of a level until it is done, or until a pass starts a batch file,
// which runs first.
void for_passes(uint8_t level) {
  ForLoop& f = loops[level];
  static char element[kPath];
  static char command[kLine];
  while (f.active) {
    if (!next_element(f, element)) {
      f.active = false;
      return;
    }
    // The command with each %v replaced by the element.
    uint16_t m = 0;
    bool fits = true;
    for (const char* c = f.text + f.command; *c && fits; ++c) {
      if (c[0] == '%' && c[1] == f.var) {
        for (const char* e = element; *e && fits; ++e) {
          if (m + 1 >= kLine) fits = false; else command[m++] = *e;
        }
        ++c;
      } else if (m + 1 >= kLine) {
        fits = false;
      } else {
        command[m++] = *c;
      }
    }
    command[m] = 0;
    if (!fits) {
      out("Line too long\r\n");
      continue;
    }
    if (echo_on && depth) {
      crlf();
      show_prompt();
      out(command);
      crlf();
    }
    run_line(command);
    if (depth > level) return;  // a batch file began
  }
}

}  // namespace

void run_for(const char* args) {
  ForLoop& f = loops[depth];
  if (f.active) {
    out("FOR cannot be nested\r\n");
    return;
  }
  const char* s = skip_spaces(args);
  char var = 0;
  if (s[0] == '%' && s[1] && !is_delimiter(s[1])) var = s[1];
  s = skip_spaces(s + 2);
  char word[8];
  const char* set = var ? next_word(s, word, sizeof word) : nullptr;
  if (set) set = skip_spaces(set);
  if (!set || !same_text(word, "IN") || *set != '(') {
    out("Syntax error\r\n");
    return;
  }
  ++set;
  const char* close = set;
  while (*close && *close != ')') ++close;
  const char* cmd = *close ? next_word(close + 1, word, sizeof word) : nullptr;
  if (!cmd || !same_text(word, "DO")) {
    out("Syntax error\r\n");
    return;
  }
  cmd = skip_spaces(cmd);
  copy_text(f.text, args, kLine);  // args is a part of a line: it fits
  f.var = var;
  f.wild = false;
  f.next = uint8_t(set - args);
  f.set_end = uint8_t(close - args);
  f.command = uint8_t(cmd - args);
  f.active = true;
  for_passes(depth);
}

}  // namespace shell
