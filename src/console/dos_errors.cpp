// DOS's messages for its error codes, shared by the error lines of the runtime and the archive
// program's failure lines.
#include "console.h"

namespace {

const char* const kDosErrors[] = {
    "Unknown error",  // 0 is not an error code
    "Invalid function number",
    "File not found",
    "Path not found",
    "Too many open files",
    "Access denied",
    "Invalid handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "Unknown error",  // 14 is reserved
    "Invalid drive specified",
    "Attempted to remove the current directory",
    "Not same device",
    "No more files",
};
constexpr uint16_t kDosErrorCount = sizeof kDosErrors / sizeof kDosErrors[0];

}  // namespace

const char* dos_error_text(uint16_t code) { return kDosErrors[code < kDosErrorCount ? code : 0]; }
