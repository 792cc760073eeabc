// CON: keys, DOS's line editor, the break check, the screen.
#include "dos/console_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dospc {

namespace {

constexpr uint8_t kBackspace = 8, kBell = 7, kEnter = 13, kLineFeed = 10, kEsc = 27;
constexpr uint8_t kCtrlZ = 0x1A;  // the end of a file, as a character
constexpr uint8_t kF6 = scan::kF1 + 5, kF3 = scan::kF1 + 2;
constexpr uint8_t kConRoom = 127;  // a line of CON: 126 characters, then CR LF

}  // namespace

void ConsoleDevice::reset() {
  pending_.clear();
  template_.clear();
}

bool ConsoleDevice::key_ready() {
  if (bios_.keyboard.poll) bios_.keyboard.poll();
  return scan_pending() || !bios_.keyboard.empty();
}

void ConsoleDevice::flush() {
  if (bios_.keyboard.poll) bios_.keyboard.poll();
  bios_.keyboard.flush();
}

bool ConsoleDevice::check_break() {
  Keyboard& kb = bios_.keyboard;
  if (kb.poll) kb.poll();
  const std::optional<Key> k = kb.peek();
  if (!k || !is_break_key(*k) || !on_break) return false;
  kb.pop();
  show("^C\r\n");
  return on_break();
}

std::optional<uint8_t> ConsoleDevice::read_char(bool breaks, std::optional<Key>* taken) {
  Keyboard& kb = bios_.keyboard;
  if (kb.pending_scan) {
    const uint8_t scan = *kb.pending_scan;
    kb.pending_scan.reset();
    return scan;
  }
  if (breaks && check_break()) return std::nullopt;
  if (!wait_for_key()) return std::nullopt;
  if (breaks && check_break()) return std::nullopt;
  const Key k = *kb.pop();
  if (taken) *taken = k;
  if (k.ascii == 0) kb.pending_scan = k.scan;
  return k.ascii;
}

std::optional<std::string> ConsoleDevice::edit_line(const LineEditing& e) {
  const std::string& tmpl = e.template_text;
  size_t tpos = 0;  // the template character that F1 copies next
  std::string line;
  const auto room_left = [&] { return line.size() + 1 < e.room; };
  // A control character is shown as ^ and its letter ("^Z", "^A"), a tab and any other character
  // as itself.
  const auto caret = [](uint8_t ch) { return ch < 0x20 && ch != '\t'; };
  const auto shown = [&](uint8_t ch) { return caret(ch) ? e.echo('^') && e.echo(uint8_t(ch + 0x40)) : e.echo(ch); };
  const auto add = [&](uint8_t ch) {
    if (!room_left()) return e.echo(kBell);
    line += char(ch);
    return shown(ch);
  };
  const auto type = [&](uint8_t ch) {
    const bool had_room = room_left();
    if (!add(ch)) return false;
    if (had_room && tpos < tmpl.size()) ++tpos;
    return true;
  };
  const auto erase = [&] {
    const int width = caret(uint8_t(line.back())) ? 2 : 1;
    line.pop_back();
    if (tpos) --tpos;
    for (int i = 0; i < width; ++i)
      for (uint8_t ch : {kBackspace, uint8_t(' '), kBackspace})
        if (!e.echo(ch)) return false;
    return true;
  };
  for (;;) {
    const std::optional<uint8_t> ch = e.next(true);
    if (!ch) return std::nullopt;
    if (*ch == 0) {
      const std::optional<uint8_t> scan = e.next(false);
      if (!scan) return std::nullopt;
      if (*scan == kF6) {
        if (!type(kCtrlZ)) return std::nullopt;
        continue;
      }
      const bool one = *scan == scan::kF1 || *scan == scan::kRight;
      if (one || *scan == kF3) {
        while (tpos < tmpl.size() && room_left()) {
          if (!add(uint8_t(tmpl[tpos++]))) return std::nullopt;
          if (one) break;
        }
      }
      continue;  // other extended keys have no place in a line
    }
    if (*ch == kEnter) break;
    if (e.from_file && *ch == kCtrlZ) {  // the end of the file ends the line and stays in it
      if (room_left()) line += char(kCtrlZ);
      break;
    }
    if (e.from_file && *ch == kLineFeed) continue;
    if (*ch == kEsc) {
      line.clear();
      tpos = 0;
      for (uint8_t echo : {uint8_t('\\'), kEnter, kLineFeed})
        if (!e.echo(echo)) return std::nullopt;
      continue;
    }
    if (*ch == kBackspace) {
      if (!line.empty() && !erase()) return std::nullopt;
      continue;
    }
    if (!type(*ch)) return std::nullopt;
  }
  if (!e.echo(kEnter)) return std::nullopt;
  return line;
}

void ConsoleDevice::show(const std::string& text) {
  for (char ch : text) bios_.video.teletype(uint8_t(ch));
}

char ConsoleDevice::prompt(const std::string& text, const char* answers) {
  show(text);
  for (;;) {
    if (!wait_for_key()) return 0;
    const Key k = *bios_.keyboard.pop();
    const char answer = char(std::toupper(k.ascii));
    if (k.ascii && std::strchr(answers, answer)) {
      show(std::string(1, char(k.ascii)) + "\r\n");
      return answer;
    }
  }
}

uint16_t ConsoleDevice::read(uint8_t* data, uint16_t n) {
  if (pending_.empty()) {
    LineEditing e;
    e.room = kConRoom;
    e.template_text = template_;
    e.next = [this](bool breaks) { return read_char(breaks); };
    e.echo = [this](uint8_t ch) {
      bios_.video.teletype(ch);
      return true;
    };
    const std::optional<std::string> line = edit_line(e);
    if (!line) return 0;  // broken, or no key can come
    bios_.video.teletype(kLineFeed);
    template_ = *line;
    pending_ = *line + "\r\n";
  }
  const size_t end = std::min(pending_.find(char(kCtrlZ)), pending_.size());
  if (end == 0) {  // at the ^Z: the end of the file, and the rest of its line goes
    pending_.clear();
    return 0;
  }
  const uint16_t got = uint16_t(std::min<size_t>(n, end));
  std::copy_n(pending_.begin(), got, data);
  pending_.erase(0, got);
  return got;
}

uint16_t ConsoleDevice::write(const uint8_t* data, uint16_t n) {
  if (check_break()) return 0;  // Ctrl-C ended the program: nothing is written
  for (uint16_t i = 0; i < n; ++i) bios_.video.teletype(data[i]);
  return n;
}

}  // namespace dospc
