// The installer's screen texts, as code page 437 bytes. Lines carry their indents; the line
// break is written as a text of its own after every line.
#pragma once
#include "runtime/cp437.h"

namespace screens {

constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kLineBreak[] = "\n\r";  // line feed, then carriage return
constexpr char kBlankLine[] = "\xff";  // a blank glyph, so the line is not empty
constexpr char kTitle[] = "                   Tarnvelle 4 Windows Demo";
constexpr char kRule[] = "        =============================================";

constexpr char kMenu1[] = "        This program will copy the Tarnvelle demo to";
constexpr char kMenu2[] = "        your hard disk drive.  By default, the files";
constexpr char kMenu3[] = "        will be copied to the directory C:\\TV4DEMO. ";
constexpr char kMenu4[] = "        2.2 Megabytes of free disk space is required ";
constexpr char kMenu5[] = "        to install the demo.";
constexpr char kMenu6[] = "      To:                           Press:";
constexpr auto kMenu7 = cp437<"     ┌──────────────────────────────┬──────────────────┐">;
constexpr auto kMenu8 = cp437<"     │Install the Demo on drive C.  │ Enter            │">;
constexpr auto kMenu9 = cp437<"     ├──────────────────────────────┼──────────────────┤">;
constexpr auto kMenu10 = cp437<"     │Install the Demo on another   │ The drive letter │">;
constexpr auto kMenu11 = cp437<"     │hard drive.                   │                  │">;
constexpr auto kMenu13 = cp437<"     │Exit the installation.        │ Esc              │">;
constexpr auto kMenu14 = cp437<"     └──────────────────────────────┴──────────────────┘">;

constexpr char kInvalid1[] = "        You entered an invalid hard drive letter.";
constexpr char kInvalid2[] = "        Please try to reinstall the demo on another";
constexpr char kInvalid3[] = "        hard drive.";

constexpr char kCopying1[] = "        Copying demo files to ";  // then the drive letter
constexpr char kCopying1End[] = ":\\TV4DEMO.  This ";
constexpr char kCopying2[] = "        will take several minutes to complete.";
constexpr char kCopying3[] = "        Please wait...";
constexpr char kCopying4[] = "        Press Ctrl-C to stop the installation.";

constexpr char kNoRoom1[] = "        We are sorry, but your hard disk drive ";  // then the drive letter
constexpr char kNoRoom2[] = "        does not have enough space to copy the";
constexpr char kNoRoom3[] = "        Demo files.";
constexpr char kNoRoom5[] = "        Please remove any unnecessary files to ";
constexpr char kNoRoom6[] = "        create at least 2.2 MB of free disk space";
constexpr char kNoRoom7[] = "        or install the demo on another hard disk ";
constexpr char kNoRoom8[] = "        drive (e.g., D).";

constexpr char kMissing1[] = "        Sorry, your Demo disk seems to be missing ";
constexpr char kMissing2[] = "        files.  Please make sure you inserted the ";
constexpr char kMissing3[] = "        correct disk, and that the DOS prompt is set to";
constexpr char kMissing4[] = "        the drive containing the demo disk (e.g., \"A>\").";

}  // namespace screens
