// What COMMAND.COM and the DOS tools on Z: share: output and text (text.cpp), and paths, drives
// and the walk through a directory tree (paths.cpp).
#pragma once
#include "platform/platform.h"
#include "platform/program.h"

namespace shell {

constexpr uint16_t kLine = 128;  // a command line with its NUL: 127 characters at most
constexpr uint16_t kPath = 128;  // a path with its NUL

// --- text.cpp: output to standard output, characters, numbers ---
void out(const char* s);
void out_n(const char* s, uint16_t n);
void out_char(char c);
void crlf();
// The line DOS gives for a drive letter that names no drive (its own wording, kept as users know it).
void out_invalid_drive();
// Text whose lines end in "\n", each written with CR LF.
void out_lines(const char* s);
// DOS's text for an error code of a failed call (the few the commands can meet).
void out_dos_error(uint16_t code);
// v right-aligned in width characters (no padding when width is 0).
void out_number(uint32_t v, uint8_t width = 0, char pad = ' ');
bool same_text(const char* a, const char* b);  // case-insensitive
// Copies s into dst of size bytes; false (dst untouched beyond its size) when it does not fit.
bool copy_text(char* dst, const char* s, uint16_t size);
bool append_text(char* dst, const char* s, uint16_t size);
bool is_space(char c);
bool is_delimiter(char c);  // space, tab, comma, semicolon, equals
const char* skip_spaces(const char* s);
const char* skip_delimiters(const char* s);
// The next word of s (up to a delimiter or a switch) into word; the rest after it. A word that
// does not fit makes word empty and the answer null.
const char* next_word(const char* s, char* word, uint16_t size);
// Waits for a key (08h); the key itself.
char wait_key();
void out_date(const DosDate& d);  // "Mon 12-21-2026"
void out_time(const DosTime& t);  // " 2:18:42.05a"
void out_clock(uint8_t hour, const DosTime& t);  // the hour as given, then ":18:42.05"

// --- paths.cpp: paths and drives ---
// The drive (0 = A) a path names, or the current one.
uint8_t drive_of(const char* path);
// "X:\DIR": the current directory of a drive (0 = current) into buf (at least 67 bytes).
bool current_directory(uint8_t drive, char* buf);
// The canonical form "X:\DIR\NAME" of a path into out (kPath bytes): the directory is found by
// changing to it and back. False when the directory does not exist.
bool canonical(const char* path, char* out);
// Where a path's last component begins.
uint16_t name_start(const char* path);
// Whether a path stands for a directory: "", "X:", a trailing "\", "." or "..", or a directory.
bool names_directory(const char* path);
// A search given as a path, where a directory stands for all its files: dir := its canonical
// directory ending in "\", names := the name part ("*.*" for a directory). False when the
// directory does not exist. Both buffers hold kPath bytes.
bool search_of(const char* path, char* dir, char* names);
// False, with DOS's line, when the path names a drive that does not exist.
bool drive_ok(const char* path);
// Whether an open handle is a character device (CON, NUL, ...), by DOS's device information; a DOS
// without that call is asked by the names it reserves for its devices.
bool is_device(uint16_t handle, const char* name);
// Packs a date and time as directory entries hold them.
uint16_t packed_date(const DosDate& d);
uint16_t packed_time(const DosTime& t);
// Visits base (a directory path ending in "\", kPath bytes) and every directory below it, each
// before those below it: base holds the directory's path during each visit. Directories deeper
// than 32 levels, or whose path would not fit, are passed over.
void walk_tree(char* base, void (*visit)());

}  // namespace shell
