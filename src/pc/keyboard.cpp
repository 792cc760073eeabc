/*
 * Passes typed keys to the guest through the BIOS keyboard ring in low memory, and turns key text
 * into keys. Keys wait in typed_ until fill() finds free slots in the ring; without guest memory,
 * typed_ is the whole queue. The ring's pointers live where the guest can change them, so ring()
 * reads and checks them anew for each operation. parse_keys() stands apart from the queue: it only
 * appends to the list it is given.
 */
#include "pc/keyboard.h"

#include <cctype>

namespace dospc {

namespace {
// The ring's pointers are offsets from here: 1E hex is address 41E.
constexpr uint32_t kSegment = 0x400;  // 0040:0000
constexpr uint32_t kHeadAt = 0x41A, kTailAt = 0x41C, kStartAt = 0x480, kEndAt = 0x482;
// The default ring: 32 bytes, end exclusive, so 16 slots of one word. One slot stays empty, which
// leaves room for 15 keys.
constexpr uint16_t kStart = 0x1E, kEnd = 0x3E;

// The ring's word has the scan code high and the character low: 'a' with scan code 1E is 1E61 hex.
uint16_t word_of(Key k) { return uint16_t(k.scan << 8 | k.ascii); }
Key key_of(uint16_t w) { return Key{uint8_t(w), uint8_t(w >> 8)}; }
}  // namespace

Keyboard::Ring Keyboard::ring() const {
  Ring r{mem_->rd16(kStartAt), mem_->rd16(kEndAt), mem_->rd16(kHeadAt), mem_->rd16(kTailAt)};
  // Bounds that are reversed, odd or too close to hold two slots are replaced by the default ring,
  // in the returned copy only.
  if (r.start >= r.end || r.end - r.start < 4 || (r.start | r.end) & 1 || r.end > 0xFFFE) {
    r.start = kStart;
    r.end = kEnd;
  }
  auto sound = [&](uint16_t at) { return at >= r.start && at < r.end && (at - r.start) % 2 == 0; };
  // A pointer outside the ring or between two slots makes the ring count as empty.
  if (!sound(r.head) || !sound(r.tail)) r.head = r.tail = r.start;
  return r;
}

// Moves keys from typed_ into the ring, oldest first, until one of them runs out.
void Keyboard::fill() {
  if (!mem_ || typed_.empty()) return;
  Ring r = ring();
  // Filling the last slot would make tail equal head, which means empty, so the ring counts as
  // full one key earlier.
  while (!typed_.empty() && next(r, r.tail) != r.head) {
    mem_->wr16(kSegment + r.tail, word_of(typed_.front()));
    typed_.pop_front();
    r.tail = next(r, r.tail);
  }
  // Head is written too, since ring() may have replaced an unsound one.
  mem_->wr16(kHeadAt, r.head);
  mem_->wr16(kTailAt, r.tail);
}

std::optional<Key> Keyboard::peek() {
  if (!mem_) return typed_.empty() ? std::nullopt : std::optional<Key>(typed_.front());
  fill();
  const Ring r = ring();
  if (r.head == r.tail) return std::nullopt;
  return key_of(mem_->rd16(kSegment + r.head));
}

std::optional<Key> Keyboard::pop() {
  if (!mem_) {
    if (typed_.empty()) return std::nullopt;
    Key k = typed_.front();
    typed_.pop_front();
    return k;
  }
  // peek() fills the ring first, so ring() has to be read again after it for the current pointers.
  std::optional<Key> k = peek();
  if (!k) return std::nullopt;
  const Ring r = ring();
  mem_->wr16(kHeadAt, next(r, r.head));
  // Taking a key freed a slot, so the next waiting key can move in at once.
  fill();
  return k;
}

// Puts a key behind those in the ring but ahead of those still in typed_. Returns false, storing
// nothing, when the ring is full.
bool Keyboard::store(Key k) {
  if (!mem_) {
    typed_.push_front(k);
    return true;
  }
  Ring r = ring();
  if (next(r, r.tail) == r.head) return false;
  mem_->wr16(kSegment + r.tail, word_of(k));
  mem_->wr16(kHeadAt, r.head);
  mem_->wr16(kTailAt, next(r, r.tail));
  return true;
}

void Keyboard::flush() {
  typed_.clear();
  pending_scan.reset();
  if (!mem_) return;
  const Ring r = ring();
  mem_->wr16(kHeadAt, r.tail);
}

// Takes the keys back out of the ring and puts them in front of typed_, so they keep their order
// and come out first at the next fill().
void Keyboard::hold() {
  if (!mem_) return;
  const Ring r = ring();
  std::deque<Key> held;
  for (uint16_t at = r.head; at != r.tail; at = next(r, at)) held.push_back(key_of(mem_->rd16(kSegment + at)));
  typed_.insert(typed_.begin(), held.begin(), held.end());
  mem_->wr16(kHeadAt, r.tail);
}

// Empties the ring and restores its default bounds, but keys still in typed_ survive and are put
// into it.
void Keyboard::reset() {
  if (!mem_) return;
  mem_->wr16(kStartAt, kStart);
  mem_->wr16(kEndAt, kEnd);
  mem_->wr16(kHeadAt, kStart);
  mem_->wr16(kTailAt, kStart);
  fill();
}

uint8_t scan_code_for(uint8_t ascii) {
  static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  // The scan code of each row's first key; the rest of the row counts up from it. 'c' and 'C' are
  // at index 3 of the last row: 2B + 3 = 2E hex.
  static const uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  switch (ascii) {
    case 13: return 0x1C;
    case 27: return 0x01;
    case 8: return 0x0E;
    case 9: return 0x0F;
    case ' ': return 0x39;
    default: break;
  }
  if (ascii >= 1 && ascii <= 26) {  // Ctrl+letter
    return scan_code_for(uint8_t('a' + ascii - 1));
  }
  for (int row = 0; row < 4; ++row)
    for (int i = 0; kRows[row][i]; ++i)
      if (kRows[row][i] == ascii || kShifted[row][i] == ascii) return uint8_t(kFirst[row] + i);
  // No key for this character, including 0 and codes above 126.
  return 0;
}

Key function_key(int n) {
  if (n <= 10) return Key{0, uint8_t(scan::kF1 + n - 1)};
  return Key{0, n == 11 ? scan::kF11 : scan::kF12};
}

namespace {

struct NamedKey {
  const char* name;
  Key key;
};

const NamedKey kNamedKeys[] = {
    {"Up", {0, scan::kUp}},       {"Down", {0, scan::kDown}}, {"Left", {0, scan::kLeft}},
    {"Right", {0, scan::kRight}}, {"Home", {0, scan::kHome}}, {"End", {0, scan::kEnd}},
    {"PgUp", {0, scan::kPgUp}},   {"PgDn", {0, scan::kPgDn}}, {"Ins", {0, scan::kIns}},
    {"Del", {0, scan::kDel}},     {"Enter", {13, 0x1C}},      {"Esc", {27, 0x01}},
    {"Tab", {9, 0x0F}},           {"Bksp", {8, 0x0E}},        {"Break", kCtrlBreakKey},
};

bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return i == a.size() && !b[i];
}

// {NAME}: a function key or one of kNamedKeys.
bool named_key(const std::string& name, Key& key) {
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    // Stopping once n passes 12 keeps a long run of digits from overflowing n.
    for (size_t i = 1; i < name.size() && n <= 12; ++i) {
      if (!std::isdigit(uint8_t(name[i]))) {
        n = 0;
        break;
      }
      n = n * 10 + (name[i] - '0');
    }
    // The test on name[1] refuses leading zeros, as in F01.
    if (n >= 1 && n <= 12 && name[1] != '0') {
      key = function_key(n);
      return true;
    }
  }
  for (const auto& k : kNamedKeys)
    if (same_name(name, k.name)) {
      key = k.key;
      return true;
    }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Appends the keys of text to out. On an error it returns false with the position counted from 1,
// and the keys read before it stay in out.
bool parse_keys(const std::string& text, std::vector<Key>& out, std::string& error) {
  auto ascii = [&](uint8_t c) { out.push_back(Key{c, scan_code_for(c)}); };
  auto fail = [&](size_t at, const std::string& what) {
    error = "at character " + std::to_string(at + 1) + ": " + what;
    return false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return fail(i, "a backslash ends the keys (write \\\\ for a backslash)");
      char e = text[i + 1];
      switch (e) {
        case 'r':
        case 'n': ascii(13); break;
        case 'e': ascii(27); break;
        case 't': ascii(9); break;
        case 'b': ascii(8); break;
        case '\\':
        case '^':
        case '{': ascii(uint8_t(e)); break;
        case 'x': {
          int hi = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
          int lo = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
          if (hi < 0 || lo < 0) return fail(i, "\\x needs two hex digits, as in \\x1b");
          uint8_t v = uint8_t(hi * 16 + lo);
          // ASCII 0 comes from Ctrl-2 on the PC; its scan code keeps it apart from extended keys.
          out.push_back(v == 0 ? Key{0, 0x03} : Key{v, scan_code_for(v)});
          // Skips the two digits; the increments after the switch and in the loop skip the rest of
          // the four characters.
          i += 2;
          break;
        }
        default:
          return fail(i, std::string("unknown escape \\") + e + " (known: \\r \\n \\e \\t \\b \\\\ \\^ \\{ \\xNN)");
      }
      // Steps over the escape's letter, the loop itself over the backslash.
      ++i;
    } else if (c == '^' && i + 1 < text.size() && std::isalpha(uint8_t(text[i + 1]))) {
      uint8_t letter = uint8_t(std::tolower(uint8_t(text[i + 1])));
      // The scan code comes from the letter, not the control code: ^M is character 13 with M's
      // scan code 32 hex, while \r has Enter's 1C. A ^ with no letter after it is an ordinary
      // character.
      out.push_back(Key{uint8_t(letter - 'a' + 1), scan_code_for(letter)});
      ++i;
    } else if (c == '{') {
      size_t end = text.find('}', i);
      if (end == std::string::npos) return fail(i, "{ without } (write \\{ for the character)");
      std::string name = text.substr(i + 1, end - i - 1);
      Key key;
      if (!named_key(name, key))
        return fail(i, "unknown key {" + name + "} (known: {F1}..{F12} {Up} {Down} {Left} {Right} {Home} {End} "
                       "{PgUp} {PgDn} {Ins} {Del} {Enter} {Esc} {Tab} {Bksp} {Break})");
      out.push_back(key);
      i = end;
    } else {
      ascii(uint8_t(c));
    }
  }
  return true;
}

}  // namespace dospc
