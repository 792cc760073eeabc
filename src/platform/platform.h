// The one door to DOS and the BIOS. Every interrupt the programs use is one function here; a
// call that can fail answers with a success flag and DOS's error code. Nothing above this
// header knows a register.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dos_errors.h"
#include "dos_records.h"

// The DOS build's routines written in assembler take their arguments in EAX, EDX and ECX
// (regparm), as the compiler passes them to every other routine there.
#ifdef TV4_DOS
#define TV4_REGISTER_ARGS __attribute__((regparm(3)))
#else
#define TV4_REGISTER_ARGS
#endif

struct DosStatus {
  bool ok;
  uint16_t error;  // DOS's error code (DosError) when !ok
};

// What Load and Execute Program hands the child; dos_exec places each part where DOS reads it.
struct ExecArgs {
  uint16_t env_segment;      // 0: a copy of this program's environment
  const void* command_tail;  // the count byte, the characters and a carriage return
  const Fcb* fcb1;
  const Fcb* fcb2;
};

struct DiskFreeSpace {
  uint16_t sectors_per_cluster;  // 65535: invalid drive
  uint16_t free_clusters;
  uint16_t bytes_per_sector;
  uint16_t total_clusters;
};

// far_peek reads a byte anywhere in memory (the environment block lies outside the program's
// segment), far_poke writes one (the program's own environment block); psp_segment is the program
// segment prefix. The DOS build has them inline: the tiny model's one segment is CS.
#ifdef TV4_DOS
inline uint8_t far_peek(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(v) : "r"(segment), "b"(offset) : "memory");
  return v;
}
inline void far_poke(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%%bx)" : : "r"(segment), "b"(offset), "q"(value) : "memory");
}
inline uint16_t psp_segment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}
#else
uint8_t far_peek(uint16_t segment, uint16_t offset);
void far_poke(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t psp_segment();
#endif
// The paragraph, counted from the program segment prefix, where the program's stack begins.
uint16_t stack_paragraph();
// Ctrl-C: installs the program's own break handler (25h, INT 23h) and returns false. When DOS
// later finds a Ctrl-C while this program (not a child) is running, the call returns again, with
// true, with the stack as it was at the call (a setjmp for the break). Natively, DOS's default
// handler stays and the call always answers false.
extern "C" bool dos_catch_break() __attribute__((returns_twice));
// Ctrl-C for a program that must put right what it was doing before it ends: installs `handler`
// as the program's break handler (25h, INT 23h). When DOS finds a Ctrl-C while the program runs
// (or the machine stops it), the call under way is dropped, the handler runs, with the stack as
// it was at this call in the DOS build, and the program ends (4Ch) with the code it answers.
extern "C" TV4_REGISTER_ARGS void dos_set_break_handler(uint8_t (*handler)());

struct DosDate {
  uint16_t year;
  uint8_t month, day, weekday;  // weekday 0 = Sunday
};
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

// --- MS-DOS, INT 21h ---
void dos_display_output(uint8_t c);                                     // 02h
uint8_t dos_console_input_no_echo();                                    // 08h
// 0Ah: buf[0] is the room (characters and the carriage return); DOS fills buf[1] with the count
// and the characters from buf[2].
void dos_buffered_input(uint8_t* buf);
void dos_select_disk(uint8_t drive);                                    // 0Eh, 0 = A
uint8_t dos_current_disk();                                             // 19h, 0 = A
void dos_set_dta(void* dta);                                            // 1Ah, a Dta
DosDate dos_get_date();                                                 // 2Ah
bool dos_set_date(const DosDate& d);                                    // 2Bh (weekday unused); false: invalid
DosTime dos_get_time();                                                 // 2Ch
bool dos_set_time(const DosTime& t);                                    // 2Dh; false: invalid
uint8_t dos_version_major();                                            // 30h
uint8_t dos_version_minor();                                            // 30h
DiskFreeSpace dos_get_disk_free_space(uint8_t drive);                   // 36h, 0 = default, 1 = A
DosStatus dos_create_subdirectory(const char* path);                    // 39h
DosStatus dos_remove_subdirectory(const char* path);                    // 3Ah
DosStatus dos_change_directory(const char* path);                       // 3Bh
DosStatus dos_create_file(const char* path, uint16_t attr, uint16_t* handle);  // 3Ch
DosStatus dos_open_file(const char* path, uint8_t mode, uint16_t* handle);     // 3Dh
DosStatus dos_close_file(uint16_t handle);                              // 3Eh
DosStatus dos_read_file(uint16_t handle, void* buf, uint16_t n, uint16_t* got);       // 3Fh
DosStatus dos_write_file(uint16_t handle, const void* buf, uint16_t n, uint16_t* put);  // 40h
DosStatus dos_delete_file(const char* path);                            // 41h
DosStatus dos_seek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position);  // 42h
DosStatus dos_get_attributes(const char* path, uint16_t* attr);        // 4300h
DosStatus dos_duplicate_handle(uint16_t handle, uint16_t* copy);        // 45h
DosStatus dos_force_duplicate_handle(uint16_t source, uint16_t target); // 46h
DosStatus dos_get_current_directory(uint8_t drive, char* buf64);        // 47h, 0 = default
// 48h: on failure *largest is the largest block free, in paragraphs.
DosStatus dos_allocate_memory(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
DosStatus dos_free_memory(uint16_t segment);                            // 49h
DosStatus dos_resize_memory(uint16_t segment, uint16_t paragraphs);     // 4Ah
// 4B00h. The stack and the data segment are saved around the call and put back after it,
// because DOS 2 loses them.
DosStatus dos_exec(const char* path, const ExecArgs& args);
[[noreturn]] void dos_terminate(uint8_t code);                          // 4Ch
uint16_t dos_get_return_code();                                         // 4Dh
DosStatus dos_find_first(const char* pattern, uint16_t attr);           // 4Eh, results in the DTA
DosStatus dos_find_next();                                              // 4Fh
DosStatus dos_rename(const char* from, const char* to);                 // 56h
DosStatus dos_get_file_time(uint16_t handle, uint16_t* time, uint16_t* date);  // 5700h
DosStatus dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date);    // 5701h

// --- IBM PC BIOS video, INT 10h ---
void bios_set_video_mode(uint8_t mode);                                 // 00h
void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col);  // 02h
void bios_teletype_output(uint8_t c);                                   // 0Eh, active page
uint8_t bios_get_video_mode();                                          // 0Fh

// Open modes and seek origins (the file attributes are in dos_records.h).
constexpr uint8_t kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2;
constexpr uint8_t kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2;

// Each DOS program's entry, called by the start-up code.
extern "C" void program_main();

// --- More of INT 21h, for the command interpreter and the DOS tools ---
DosStatus dos_set_attributes(const char* path, uint16_t attr);          // 4301h
// 3300h/3301h: the Ctrl-C check on every DOS call (BREAK).
DosStatus dos_get_break(bool* on);
DosStatus dos_set_break(bool on);
// 54h/2Eh: whether DOS verifies its disk writes (VERIFY).
DosStatus dos_get_verify(bool* on);
DosStatus dos_set_verify(bool on);
// 4400h: the handle's device information word; bit 7 set for a character device.
DosStatus dos_device_info(uint16_t handle, uint16_t* info);
// 60h: the full name DOS gives a path, into buf128.
DosStatus dos_truename(const char* path, char* buf128);
// 6601h/6602h: the global code page.
DosStatus dos_get_code_page(uint16_t* active, uint16_t* system);
DosStatus dos_set_code_page(uint16_t page);
// 5800h-5803h: the allocation strategy and whether upper memory is linked into the arena.
DosStatus dos_get_alloc_strategy(uint16_t* strategy);
DosStatus dos_set_alloc_strategy(uint16_t strategy);
DosStatus dos_get_umb_link(bool* linked);
DosStatus dos_set_umb_link(bool linked);
bool dos_input_ready();                                                 // 0Bh
