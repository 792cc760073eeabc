// DOS console services (01h-0Ch): character output through standard output, key input from the
// console device (or standard input where it is redirected), and DOS's answer to a break with its
// default INT 23h handler.
#include "dos/machine.h"

namespace dospc {
namespace {

// Writes one character to standard output. False when the program is gone: the console device
// found a Ctrl-C waiting and ended it.
bool write_stdout(Machine& m, uint8_t ch) {
  size_t depth = m.processes().size();
  (void)m.fs.write(1, &ch, 1);  // what standard output does not take is lost, as on DOS
  return m.processes().size() == depth && !m.halted() && !m.break_pending;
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
  if (!m.console.scan_pending() && input_redirected(m)) {
    if (check_break && m.console.check_break()) return std::nullopt;
    uint8_t b = 0;
    const DosResult<uint16_t> got = m.fs.read(0, &b, 1);
    return got && *got ? b : uint8_t(0x1A);
  }
  std::optional<Key> taken;
  const std::optional<uint8_t> ch = m.console.read_char(check_break, &taken);
  if (taken) c.number("key", taken->ascii ? taken->ascii : taken->scan * 256);
  return ch;
}

DosResult<> console_input_echo(Machine& m, Call& c) {  // 01h
  const bool scan_half = m.console.scan_pending();
  auto ch = console_read(m, c, true);
  if (!ch) return {};
  // Neither half of an extended key is shown.
  if (*ch != 0 && !scan_half && !write_stdout(m, *ch)) return {};
  c.r.set_al(*ch);
  return {};
}

DosResult<> display_output(Machine& m, Call& c) {  // 02h
  uint8_t ch = c.r.dl();
  c.text("char", std::string(1, char(ch)));
  if (m.console.check_break()) return {};
  write_stdout(m, ch);
  c.r.set_al(ch);
  return {};
}

// Writes the text at DS:DX up to its "$" (at most one segment's worth) to standard output.
DosResult<> display_string(Machine& m, Call& c) {  // 09h
  std::string text;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint8_t ch = m.mem.rd8(linear(c.r.ds, uint16_t(c.r.dx() + i)));
    if (ch == '$') break;
    text += char(ch);
  }
  c.text("text", text);
  if (m.console.check_break()) return {};
  for (uint8_t ch : text)
    if (!write_stdout(m, ch)) return {};
  c.r.set_al('$');
  return {};
}

DosResult<> direct_console_io(Machine& m, Call& c) {  // 06h: no break checking
  uint8_t dl = c.r.dl();
  if (dl != 0xFF) {
    c.text("char", std::string(1, char(dl)));
    write_stdout(m, dl);
    c.r.set_al(dl);
    return {};
  }
  if (!m.console.key_ready()) {
    c.r.set_zero(true);
    c.r.set_al(0);
    return {};
  }
  auto ch = console_read(m, c, false);
  c.r.set_zero(false);
  c.r.set_al(ch.value_or(0));
  return {};
}

DosResult<> direct_input_no_echo(Machine& m, Call& c) {  // 07h: no break checking
  auto ch = console_read(m, c, false);
  if (ch) c.r.set_al(*ch);
  return {};
}

DosResult<> console_input_no_echo(Machine& m, Call& c) {  // 08h
  auto ch = console_read(m, c, true);
  if (ch) c.r.set_al(*ch);
  return {};
}

// Reads a line into the buffer at DS:DX (room, count, characters, CR) with DOS's line editor,
// echoed to standard output; its template is the line the buffer held before, when its count is
// below the room. From a redirected standard input its lines end in CR LF, and at Ctrl-Z.
DosResult<> buffered_input(Machine& m, Call& c) {  // 0Ah
  const uint32_t buf = c.r.ds_dx();
  LineEditing e;
  e.room = m.mem.rd8(buf);
  if (e.room == 0) return {};
  const uint8_t count = m.mem.rd8(buf + 1);
  if (count < e.room) {
    e.template_text.resize(count);
    m.mem.read(buf + 2, e.template_text.data(), count);
  }
  e.from_file = input_redirected(m);
  Call keys{c.r, c.intno, c.fn, c.fn_digits};  // the keys of a line are not traced one by one
  e.next = [&](bool breaks) { return console_read(m, keys, breaks); };
  e.echo = [&](uint8_t ch) { return write_stdout(m, ch); };
  const std::optional<std::string> line = m.console.edit_line(e);
  if (!line) return {};
  m.mem.wr8(buf + 1, uint8_t(line->size()));
  m.mem.write(buf + 2, line->data(), line->size());
  m.mem.wr8(uint32_t(buf + 2 + line->size()), 13);
  c.text("line", *line);
  return {};
}

DosResult<> input_status(Machine& m, Call& c) {  // 0Bh
  if (m.console.check_break()) return {};
  c.r.set_al(m.console.key_ready() ? 0xFF : 0x00);
  return {};
}

// Drops the keys typed ahead, then runs the input function in AL (01h, 06h, 07h, 08h, 0Ah).
DosResult<> flush_and_input(Machine& m, Call& c) {  // 0Ch
  m.console.flush();
  uint8_t fn = c.r.al();
  c.number("then", fn);
  switch (fn) {
    case 0x01: return console_input_echo(m, c);
    case 0x06: return direct_console_io(m, c);
    case 0x07: return direct_input_no_echo(m, c);
    case 0x08: return console_input_no_echo(m, c);
    case 0x0A: return buffered_input(m, c);
    default: c.r.set_al(0); return {};
  }
}

}  // namespace

bool break_program(Machine& m) {
  if (!m.has_process()) return false;
  if (m.own_break_handler()) {
    if (m.tracing()) m.trace_line("{\"int\":\"23\",\"fn\":\"handler\",\"ok\":true}");
    m.break_pending = true;
    return true;
  }
  // DOS's default INT 23h handler: the program ends with termination type 1.
  if (m.tracing()) m.trace_line("{\"int\":\"23\",\"fn\":\"00\",\"ok\":true}");
  m.end_process(0, TerminationType::CtrlC);
  return true;
}

namespace {

// DOS's own Ctrl-C handler (INT 23h), where the vector points unless the program has one: the
// program ends with termination type 1.
DosResult<> default_break_handler(Machine& m, Call&) {
  m.end_process(0, TerminationType::CtrlC);
  return {};
}

}  // namespace

void register_break_services(ServiceTable& t) { t.interrupt(0x23, default_break_handler); }

void register_console_services(ServiceTable& t) {
  t.dos(0x01, console_input_echo, {.carry = false});
  t.dos(0x02, display_output, {.carry = false});
  t.dos(0x06, direct_console_io, {.carry = false});
  t.dos(0x07, direct_input_no_echo, {.carry = false});
  t.dos(0x08, console_input_no_echo, {.carry = false});
  t.dos(0x09, display_string, {.carry = false});
  t.dos(0x0A, buffered_input, {.carry = false});
  t.dos(0x0B, input_status, {.carry = false});
  t.dos(0x0C, flush_and_input, {.carry = false});
}

}  // namespace dospc
