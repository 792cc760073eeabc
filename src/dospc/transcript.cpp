#include "dospc/transcript.h"

#include <cerrno>
#include <cstring>

#include "pc/cp437.h"

namespace dospc {

Transcript::~Transcript() { close(); }

bool Transcript::open(const std::string& file, bool plain) {
  plain_ = plain;
  if (file == "-") {
    out_ = stdout;
    return true;
  }
  out_ = std::fopen(file.c_str(), "wb");
  own_ = out_ != nullptr;
  if (!out_) error_ = std::strerror(errno);
  return out_ != nullptr;
}

bool Transcript::close() {
  finish();
  if (out_ && own_ && std::fclose(out_) != 0 && error_.empty()) error_ = std::strerror(errno);
  if (out_ && !own_ && std::fflush(out_) != 0 && error_.empty()) error_ = std::strerror(errno);
  out_ = nullptr;
  return error_.empty();
}

void Transcript::attach(Machine& m) {
  m.on_program_end = [this](const std::string& path, int status) { program_ended(path, status); };
  Video& v = m.video;
  v.on_teletype = [this](uint8_t c) { character(c); };
  v.on_cursor_set = [this, &v](uint8_t row, uint8_t col) {
    if (row != v.cursor_row() || col != v.cursor_col()) cursor_set(row, col);
  };
  v.on_clear = [this] { cleared(); };
}

void Transcript::write(const std::string& line) {
  written_ = true;
  if (!out_ || !error_.empty()) return;  // after a failed write nothing more goes out
  errno = 0;
  if (std::fputs(line.c_str(), out_) < 0 || std::fputc('\n', out_) == EOF || std::fflush(out_) != 0)
    error_ = std::strerror(errno ? errno : EIO);
}

void Transcript::end_line() {
  std::string text = line_;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Every byte as its glyph: a guest's control characters never reach the file raw.
  write(cp437_to_utf8(text));
  line_.clear();
  col_ = 0;
}

void Transcript::character(uint8_t c) {
  switch (c) {
    case 7: return;
    case 8:
      if (col_ > 0) --col_;
      return;
    case 10: {
      size_t col = col_;
      end_line();
      col_ = col;  // a line feed alone keeps the column, as on the screen
      return;
    }
    case 13:
      col_ = 0;
      return;
    default:
      if (line_.size() <= col_) line_.resize(col_ + 1, ' ');
      line_[col_++] = char(c);
      if (col_ == size_t(Video::kColumns)) end_line();
  }
}

void Transcript::cursor_set(uint8_t, uint8_t col) {
  // The program goes on elsewhere on the screen: the line so far is done.
  if (!line_.empty() && line_.find_first_not_of(' ') != std::string::npos) end_line();
  line_.clear();
  col_ = col < Video::kColumns ? col : 0;
}

void Transcript::cleared() {
  if (!line_.empty() && line_.find_first_not_of(' ') != std::string::npos) end_line();
  line_.clear();
  col_ = 0;
  if (written_ && !plain_) write(kClearedLine);
  written_ = false;
}

std::string Transcript::ended_line(const std::string& path, int status) {
  return "----- " + cp437_to_utf8(path) + " ended, status " + std::to_string(status) + " -----";
}

void Transcript::program_ended(const std::string& path, int status) {
  finish();
  if (!plain_) write(ended_line(path, status));
}

void Transcript::finish() {
  if (!line_.empty() && line_.find_first_not_of(' ') != std::string::npos) end_line();
  line_.clear();
  col_ = 0;
}

}  // namespace dospc
