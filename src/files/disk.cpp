// Disk queries: a drive's free bytes, and whether a file, a pattern or a directory is present.
#include "files.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "runtime/runtime.h"

char work_path[64];
uint8_t name_position = 0;

namespace {

// work_path holds at most this many characters before its NUL.
constexpr uint8_t kPathMax = sizeof work_path - 1;
// A matched name as DOS returns it: eight characters, a dot, three.
constexpr uint8_t kNameMax = 12;
constexpr uint32_t kMostFreeBytes = 0x7FFFFFFFu;

uint8_t path_length() { return uint8_t(length_of(work_path)); }

// Appends a text at the end of work_path.
void append(const char* text) {
  uint8_t n = path_length();
  while (*text) work_path[n++] = *text++;
  work_path[n] = 0;
}

// Puts the name of the match the DTA holds at the name position.
void take_match() {
  uint8_t i = 0;
  while (i < kNameMax && dta.name[i] != 0) {
    work_path[name_position + i] = dta.name[i];
    ++i;
  }
  work_path[name_position + i] = 0;
}

// A search only runs when its pattern fits work_path, and so does its directory part followed by
// any name the search may return.
bool fits(uint16_t pattern_length, uint16_t directory_length) {
  return pattern_length <= kPathMax && directory_length + kNameMax <= kPathMax;
}

}  // namespace

void disk_free(char* var) {
  uint8_t drive = 0;  // the default drive, unless the text is exactly a letter and ":"
  const char letter = upper(var[0]);
  if (letter >= 'A' && letter <= 'Z' && var[1] == ':' && var[2] == 0) drive = uint8_t(letter - 'A' + 1);

  DiskFreeSpace space = dos_get_disk_free_space(drive);
  uint32_t free = 0;
  if (space.sectors_per_cluster != 65535) {
    // The cluster size is held in 32 bits: 64 KB clusters do not fit 16. Free bytes beyond the
    // signed 32-bit range are held at its top, so a large disk never reads as negative.
    uint32_t cluster_bytes = uint32_t(space.sectors_per_cluster) * space.bytes_per_sector;
    if (space.free_clusters != 0 && cluster_bytes > kMostFreeBytes / space.free_clusters)
      free = kMostFreeBytes;
    else
      free = cluster_bytes * space.free_clusters;
  }
  num_format(int32_t(free), var);
}

bool file_find_first(const char* path) {
  dos_set_dta(&dta);
  if (path[0] == 0 || (path[0] == ' ' && path[1] == 0)) return false;

  // A text too long for work_path, with what the search adds, is not found rather than cut
  // into another path.
  uint8_t length = 0;
  name_position = 0;
  for (; path[length] != 0; ++length) {
    if (length == kPathMax) return false;
    work_path[length] = path[length];
    if (path[length] == ':' || path[length] == '\\') name_position = uint8_t(length + 1);
  }
  work_path[length] = 0;
  if (work_path[length - 1] == '\\') {
    if (!fits(length + 3, name_position)) return false;
    append("*.*");  // the contents of that directory
  } else if (!fits(length, name_position)) {
    return false;
  }

  for (;;) {
    if (dos_find_first(work_path, 0).ok) {
      take_match();
      return true;
    }
    if (has_wildcard(work_path + name_position)) return false;
    // Not a file: search it as a directory, whose last component "*.*" ends the next failure.
    length = path_length();
    if (!fits(length + 4, length + 1)) return false;
    work_path[length] = '\\';
    work_path[length + 1] = 0;
    name_position = uint8_t(length + 1);
    append("*.*");
  }
}

bool file_find_next() {
  dos_set_dta(&dta);
  if (!dos_find_next().ok) return false;
  take_match();
  return true;
}
