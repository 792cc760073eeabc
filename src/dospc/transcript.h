// The --transcript file: what the programs wrote to the screen through DOS and the BIOS, as the
// lines it formed, in UTF-8, written (and flushed) line by line while the run goes on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/machine.h"
#include "pc/video.h"

namespace dospc {

class Transcript {
 public:
  // The line that stands for a clear of the whole screen.
  static constexpr const char* kClearedLine = "----- screen cleared -----";
  // The line written when a program ends: "----- A:\INSTALL.COM ended, status 0 -----".
  static std::string ended_line(const std::string& path, int status);

  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Opens the file ("-": standard output); false when it cannot be written (error() says why).
  // A plain transcript has the programs' lines only: no line for a clear or a program's end.
  bool open(const std::string& file, bool plain = false);
  // Follows the screen's output, and the programs' ends, from now on.
  void attach(Machine& m);
  // Writes the line not yet ended; the file stays open.
  void finish();
  // Closes the file; false when a write or the close failed (error() says why).
  bool close();
  // The system's reason the first failed write gave; empty while every write went out.
  const std::string& error() const { return error_; }

  // What the screen is told, also for tests.
  void character(uint8_t c);
  void cursor_set(uint8_t row, uint8_t col);
  void cleared();
  void program_ended(const std::string& path, int status);

 private:
  void end_line();
  void write(const std::string& line);

  std::FILE* out_ = nullptr;
  bool own_ = false;
  bool plain_ = false;
  std::string error_;
  std::string line_;    // the line being formed, as the screen row holds it (code page 437)
  size_t col_ = 0;
  bool written_ = false;  // a line went out since the last clear
};

}  // namespace dospc
