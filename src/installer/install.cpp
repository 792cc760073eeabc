// The installer script: a run of runtime calls with jumps on test outcomes and no loops.
#include "console/console.h"
#include "files/files.h"
#include "installer.h"
#include "launcher/launcher.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "screens.h"

namespace {

using namespace screens;

// Script constants.
constexpr char kEsc[] = "27";
constexpr char kEnter[] = "13";
constexpr char kLastLowerCase[] = "122";
constexpr char kFirstDrive[] = "67";
constexpr char kPastUpperCase[] = "91";
constexpr char kCaseOffset[] = "32";
constexpr char kLetterOffset[] = "66";
constexpr char kDriveLetters[] = "CDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kOne[] = "1";
constexpr char kZero[] = "0";
constexpr char kBottomRow[] = "25";
constexpr char kNotEnoughBytes[] = "2200000";
constexpr char kDriveSuffix[] = ":";
constexpr char kDestination[] = ":\\TV4DEMO";
constexpr char kArchiveName[] = "TV4DEMLZ.EXE";
constexpr char kArchiveRun[] = "TV4demlz.exe";
constexpr char kExtractSwitch[] = "/e";
constexpr char kSpace[] = " ";
constexpr char kCarriageReturn[] = "\r";
constexpr char kInstalledDir[] = "\\TV4demo";
constexpr char kCopyRow[] = "12";
constexpr char kNul[] = "nul";
constexpr char kEmpty[] = "";

void line(const char* text) {
  print_text(text);
  print_text(kLineBreak);
}

// Clear screen, title and rule, as every screen begins.
void screen_head(bool blank_first) {
  print_text(kClearScreen);
  if (blank_first) print_text(kBlankLine);
  print_text(kLineBreak);
  line(kTitle);
  line(kRule);
  print_text(kLineBreak);
}

[[noreturn]] void quit() {
  locate(kBottomRow, kOne);
  terminate(kOne);
}

[[noreturn]] void invalid_drive_screen() {
  screen_head(true);
  line(kInvalid1);
  line(kInvalid2);
  line(kInvalid3);
  print_text(kLineBreak);
  quit();
}

[[noreturn]] void not_enough_space_screen() {
  screen_head(true);
  str_copy(scratch, kNoRoom1);
  str_append(scratch, target_drive);
  str_append(scratch, kEmpty);
  line(scratch);
  line(kNoRoom2);
  line(kNoRoom3);
  line(kBlankLine);
  line(kNoRoom5);
  line(kNoRoom6);
  line(kNoRoom7);
  line(kNoRoom8);
  print_text(kLineBreak);
  quit();
}

[[noreturn]] void missing_files_screen() {
  screen_head(true);
  line(kMissing1);
  line(kMissing2);
  line(kMissing3);
  line(kMissing4);
  line(kBlankLine);
  quit();
}

void make_destination() {
  str_copy(scratch, target_drive);
  str_append(scratch, kDestination);
  dos_create_subdirectory(scratch);
}

// Creates the destination directory with standard output sent to the NUL device; the directory's
// creation itself is not examined. Only what was opened is redirected and put back: a failed
// Create File or Duplicate File Handle answers with DOS's error code, and using that number as a
// handle would point standard output at whatever file it names (4 is PRN) and close that file, so
// that the archive program's report of the same shortage would go nowhere. Without a handle to
// spare, the directory is created with standard output left as it is.
void create_destination() {
  uint16_t nul_handle = 0, saved_stdout = 0;
  if (!dos_create_file(kNul, 0, &nul_handle).ok) return make_destination();
  if (!dos_duplicate_handle(1, &saved_stdout).ok) {
    dos_close_file(nul_handle);
    return make_destination();
  }
  dos_force_duplicate_handle(nul_handle, 1);
  save_output_mode();
  set_output_dos();
  make_destination();
  restore_output_mode();
  dos_force_duplicate_handle(saved_stdout, 1);
  dos_close_file(saved_stdout);
  dos_close_file(nul_handle);
}

[[noreturn]] void installation_run() {
  // Space check: more than 2,200,000 free bytes are needed; no such drive reports 0.
  str_copy(scratch, target_drive);
  str_append(scratch, kDriveSuffix);
  str_copy(free_bytes, scratch);
  disk_free(free_bytes);
  num_le(free_bytes, kNotEnoughBytes);
  if (result_code >= 1) not_enough_space_screen();

  // Copying screen.
  screen_head(false);
  str_copy(scratch, kCopying1);
  str_append(scratch, target_drive);
  str_append(scratch, kCopying1End);
  line(scratch);
  line(kCopying2);
  line(kCopying3);
  print_text(kLineBreak);
  line(kCopying4);
  print_text(kLineBreak);
  locate(kCopyRow, kOne);  // the archive program writes from screen row 11

  str_copy(scratch, target_drive);
  str_append(scratch, kDestination);
  if (!file_find_first(scratch)) create_destination();

  if (!file_find_first(kArchiveName)) missing_files_screen();

  // The search above overwrote the command-tail record, so the argument text is built now.
  str_copy(arg_text, kSpace);
  str_copy(scratch, kExtractSwitch);
  str_append(scratch, target_drive);
  str_append(scratch, kDestination);
  str_append(arg_text, scratch);
  str_append(arg_text, kSpace);
  str_append(arg_text, kCarriageReturn);
  run_program(kArchiveRun, arg_text);
  // The archive program's return word: any non-zero word (a failure, Ctrl-C, nothing started)
  // means the demo was not installed. A drive change below leaves result_code alone.
  bool extracted = result_code == 0;

  str_copy(arg_text, kSpace);
  str_append(arg_text, kCarriageReturn);
  str_copy(scratch, target_drive);
  str_append(scratch, kDriveSuffix);
  run_program(scratch, arg_text);

  DosStatus changed = dos_change_directory(kInstalledDir);
  if (!changed.ok) report_dos_error(changed.error);

  print_text(kClearScreen);
  terminate(extracted && changed.ok ? kZero : kOne);
}

}  // namespace

void install_main() {
  startup();

  // Menu.
  print_text(kClearScreen);
  print_text(kLineBreak);
  print_text(kLineBreak);
  line(kTitle);
  line(kRule);
  print_text(kLineBreak);
  line(kMenu1);
  line(kMenu2);
  line(kMenu3);
  line(kMenu4);
  line(kMenu5);
  print_text(kLineBreak);
  line(kMenu6);
  line(kMenu7.text);
  line(kMenu8.text);
  line(kMenu9.text);
  line(kMenu10.text);
  line(kMenu11.text);
  line(kMenu9.text);
  line(kMenu13.text);
  line(kMenu14.text);
  locate(kZero, kZero);  // the cursor out of sight while the key is awaited
  str_copy(target_drive, "C");

  read_key();
  result_to_text(key_code);
  if (str_equal(key_code, kEsc)) quit();
  if (str_equal(key_code, kEnter)) installation_run();

  // Drive letters C to Z in either case.
  num_gt(key_code, kLastLowerCase);
  if (result_code >= 1) invalid_drive_screen();
  num_lt(key_code, kFirstDrive);
  if (result_code >= 1) invalid_drive_screen();
  num_lt(key_code, kPastUpperCase);
  if (result_code < 1) {
    num_sub(key_code, kCaseOffset);  // lower case to upper case
    num_lt(key_code, kFirstDrive);
    if (result_code >= 1) invalid_drive_screen();
  }
  num_sub(key_code, kLetterOffset);  // the letter's position 1 to 24 in the table
  str_copy(drive_letters, kDriveLetters);
  str_mid(drive_letters, key_code, kOne);
  str_copy(target_drive, drive_letters);
  installation_run();
}
