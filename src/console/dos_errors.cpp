// DOS's messages for its error codes, shared by the error lines of the runtime and the archive
// program's failure lines.
#include "console.h"

const char* const dos_error_texts[kDosErrorCount] = {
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
