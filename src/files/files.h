// Disk queries: free space, and whether a file, pattern or directory is present.
#pragma once
#include <stdint.h>

// The search pattern, then the full path of the match; the launcher reuses it for its paths.
extern char work_path[64];
// Where in work_path the last path component begins.
extern uint8_t name_position;

// Replaces the drive text in var ("C:") with the drive's free bytes as decimal text.
void disk_free(char* var);
// Searches for ordinary files; on a match work_path holds the full path of the first one.
bool file_find_first(const char* path);
bool file_find_next();
