// DOS console services (01h-0Ch): character output through standard output, key input from the
// keyboard, and DOS's break checking with its default INT 23h handler.
#include "dos/machine.h"

namespace dospc {
namespace {

// Writes one character to standard output. False when the program is gone: the console device
// found a Ctrl-C waiting and ended it.
bool write_stdout(Machine& m, uint8_t ch) {
  size_t depth = m.processes().size();
  uint16_t written = 0;
  m.fs.write(1, &ch, 1, written);
  return m.processes().size() == depth && !m.halted() && !m.break_pending;
}

// Blocks until a key is queued. False when none can ever come; the machine has then halted.
bool wait_for_key(Machine& m) {
  if (m.keyboard.wait()) return true;
  m.halt(kNoKeysLeft);
  return false;
}

bool input_redirected(Machine& m) {
  OpenFile* in = m.fs.file_of(0);
  return in && in->device != Device::Con;
}

// One character of console input. An extended key gives 0 now and its scan code on the next
// call. With break checking, a Ctrl-C ends the program instead (the function then gives nothing).
// When standard input is redirected away from CON, the character comes from there (Ctrl-Z at
// its end), as DOS reads it.
std::optional<uint8_t> console_read(Machine& m, Call& c, bool check_break) {
  if (m.keyboard.pending_scan) {
    uint8_t scan = *m.keyboard.pending_scan;
    m.keyboard.pending_scan.reset();
    return scan;
  }
  if (input_redirected(m)) {
    if (check_break && console_break(m)) return std::nullopt;
    uint8_t b = 0;
    uint16_t got = 0;
    m.fs.read(0, &b, 1, got);
    return got ? b : uint8_t(0x1A);
  }
  if (check_break && console_break(m)) return std::nullopt;
  if (!wait_for_key(m)) return std::nullopt;
  if (check_break && console_break(m)) return std::nullopt;
  Key k = *m.keyboard.pop();
  c.number("key", k.ascii ? k.ascii : k.scan * 256);
  if (k.ascii == 0) m.keyboard.pending_scan = k.scan;
  return k.ascii;
}

bool key_ready(Machine& m) {
  if (m.keyboard.poll) m.keyboard.poll();
  return m.keyboard.pending_scan || !m.keyboard.empty();
}

uint16_t console_input_echo(Machine& m, Call& c) {  // 01h
  bool scan_half = m.keyboard.pending_scan.has_value();
  auto ch = console_read(m, c, true);
  if (!ch) return 0;
  // Neither half of an extended key is shown.
  if (*ch != 0 && !scan_half && !write_stdout(m, *ch)) return 0;
  c.r.set_al(*ch);
  return 0;
}

uint16_t display_output(Machine& m, Call& c) {  // 02h
  uint8_t ch = c.r.dl();
  c.text("char", std::string(1, char(ch)));
  if (console_break(m)) return 0;
  write_stdout(m, ch);
  c.r.set_al(ch);
  return 0;
}

// Writes the text at DS:DX up to its "$" (at most one segment's worth) to standard output.
uint16_t display_string(Machine& m, Call& c) {  // 09h
  std::string text;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint8_t ch = m.mem.rd8(linear(c.r.ds, uint16_t(c.r.dx() + i)));
    if (ch == '$') break;
    text += char(ch);
  }
  c.text("text", text);
  if (console_break(m)) return 0;
  for (uint8_t ch : text)
    if (!write_stdout(m, ch)) return 0;
  c.r.set_al('$');
  return 0;
}

uint16_t direct_console_io(Machine& m, Call& c) {  // 06h: no break checking
  uint8_t dl = c.r.dl();
  if (dl != 0xFF) {
    c.text("char", std::string(1, char(dl)));
    write_stdout(m, dl);
    c.r.set_al(dl);
    return 0;
  }
  if (!key_ready(m)) {
    c.r.set_zero(true);
    c.r.set_al(0);
    return 0;
  }
  auto ch = console_read(m, c, false);
  c.r.set_zero(false);
  c.r.set_al(ch.value_or(0));
  return 0;
}

uint16_t direct_input_no_echo(Machine& m, Call& c) {  // 07h: no break checking
  auto ch = console_read(m, c, false);
  if (ch) c.r.set_al(*ch);
  return 0;
}

uint16_t console_input_no_echo(Machine& m, Call& c) {  // 08h
  auto ch = console_read(m, c, true);
  if (ch) c.r.set_al(*ch);
  return 0;
}

// Reads a line into the buffer at DS:DX (maximum, count, characters, CR), echoing it, with DOS's
// editing keys: Backspace takes back a character; F1 (or Right) copies one character of the
// template (the line the buffer held before, when its count is below the maximum), F3 the rest
// of it; Esc abandons the line ("\" and a new line) and starts again. Typing a character moves
// past one template character. When the buffer is full, only Enter is taken and other keys beep.
uint16_t buffered_input(Machine& m, Call& c) {  // 0Ah
  uint32_t buf = c.r.ds_dx();
  uint8_t max = m.mem.rd8(buf);
  if (max == 0) return 0;
  std::string tmpl;
  uint8_t tn = m.mem.rd8(buf + 1);
  if (tn < max)
    for (uint8_t i = 0; i < tn; ++i) tmpl += char(m.mem.rd8(buf + 2 + i));
  size_t tpos = 0;
  std::string line;
  const bool from_file = input_redirected(m);  // its lines end in CR LF, and at Ctrl-Z
  auto add = [&](uint8_t ch) {
    if (line.size() + 1 >= max) return write_stdout(m, 7);
    line += char(ch);
    return write_stdout(m, ch);
  };
  for (;;) {
    Call key{c.r, c.intno, c.fn, {}};
    auto ch = console_read(m, key, true);
    if (!ch) return 0;
    if (*ch == 0) {
      auto scan = console_read(m, key, false);
      if (!scan) return 0;
      const bool one = *scan == scan::kF1 || *scan == 0x4D;  // F1 or Right
      if (one || *scan == scan::kF1 + 2) {                   // F3
        while (tpos < tmpl.size() && line.size() + 1 < max) {
          if (!add(uint8_t(tmpl[tpos++]))) return 0;
          if (one) break;
        }
      }
      continue;
    }
    if (*ch == 13) break;
    if (from_file && *ch == 0x1A) {  // the end of the file ends the line and stays in it
      if (line.size() + 1 < max) line += char(0x1A);
      break;
    }
    if (from_file && *ch == 10) continue;
    if (*ch == 27) {
      line.clear();
      tpos = 0;
      for (uint8_t e : {uint8_t('\\'), uint8_t(13), uint8_t(10)})
        if (!write_stdout(m, e)) return 0;
      continue;
    }
    if (*ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        if (tpos) --tpos;
        for (uint8_t e : {uint8_t(8), uint8_t(' '), uint8_t(8)})
          if (!write_stdout(m, e)) return 0;
      }
      continue;
    }
    const bool had_room = line.size() + 1 < max;
    if (!add(*ch)) return 0;
    if (had_room && tpos < tmpl.size()) ++tpos;
  }
  if (!write_stdout(m, 13)) return 0;
  m.mem.wr8(buf + 1, uint8_t(line.size()));
  m.mem.write(buf + 2, line.data(), line.size());
  m.mem.wr8(uint32_t(buf + 2 + line.size()), 13);
  c.text("line", line);
  return 0;
}

uint16_t input_status(Machine& m, Call& c) {  // 0Bh
  if (console_break(m)) return 0;
  c.r.set_al(key_ready(m) ? 0xFF : 0x00);
  return 0;
}

// Drops the keys typed ahead, then runs the input function in AL (01h, 06h, 07h, 08h, 0Ah).
uint16_t flush_and_input(Machine& m, Call& c) {  // 0Ch
  if (m.keyboard.poll) m.keyboard.poll();
  m.keyboard.flush();
  uint8_t fn = c.r.al();
  c.number("then", fn);
  switch (fn) {
    case 0x01: return console_input_echo(m, c);
    case 0x06: return direct_console_io(m, c);
    case 0x07: return direct_input_no_echo(m, c);
    case 0x08: return console_input_no_echo(m, c);
    case 0x0A: return buffered_input(m, c);
    default: c.r.set_al(0); return 0;
  }
}

}  // namespace

bool console_break(Machine& m) {
  if (m.keyboard.poll) m.keyboard.poll();
  auto k = m.keyboard.peek();
  if (!k || !is_break_key(*k) || !m.has_process()) return false;
  m.keyboard.pop();
  for (char ch : {'^', 'C', '\r', '\n'}) m.video.teletype(ch);
  if (m.own_break_handler()) {
    if (m.tracing()) m.trace_line("{\"int\":\"23\",\"fn\":\"handler\",\"ok\":true}");
    m.break_pending = true;
    return true;
  }
  // DOS's default INT 23h handler: the program ends with termination type 1.
  if (m.tracing()) m.trace_line("{\"int\":\"23\",\"fn\":\"00\",\"ok\":true}");
  m.end_process(0, 1);
  return true;
}

// DOS's own Ctrl-C handler (INT 23h), where the vector points unless the program has one: the
// program ends with termination type 1.
uint16_t default_break_handler(Machine& m, Call&) {
  m.end_process(0, 1);
  return 0;
}

void register_break_services(ServiceTable& t) { t.interrupt(0x23, default_break_handler); }

void register_console_services(ServiceTable& t) {
  t.dos(0x01, console_input_echo, false);
  t.dos(0x02, display_output, false);
  t.dos(0x06, direct_console_io, false);
  t.dos(0x07, direct_input_no_echo, false);
  t.dos(0x08, console_input_no_echo, false);
  t.dos(0x09, display_string, false);
  t.dos(0x0A, buffered_input, false);
  t.dos(0x0B, input_status, false);
  t.dos(0x0C, flush_and_input, false);
}

}  // namespace dospc
