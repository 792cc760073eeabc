// DOS's error codes, as its services answer them with the carry flag set. One set for the
// programs and the machine: freestanding, a header of names only.
#pragma once
#include <stdint.h>

enum DosError : uint8_t {
  kErrorNone = 0,  // success
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorMemoryBlocksDestroyed = 7,
  kErrorInsufficientMemory = 8,
  kErrorInvalidMemoryBlock = 9,
  kErrorInvalidEnvironment = 10,
  kErrorInvalidFormat = 11,
  kErrorInvalidAccessCode = 12,
  kErrorInvalidData = 13,
  // 14 is reserved.
  kErrorInvalidDrive = 15,
  kErrorRemoveCurrentDirectory = 16,
  kErrorNotSameDevice = 17,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtected = 19,
  kErrorDriveNotReady = 21,
  kErrorFileExists = 80,  // Create New File: the name is taken
  kErrorFailOnInt24 = 83,  // the user answered Fail at the critical-error prompt
};
