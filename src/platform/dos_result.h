// The outcome of a DOS operation: a value, or DOS's error code. Freestanding, for the machine and
// the drives alike. [[nodiscard]]: a result that may be an error is looked at.
//   DosResult<uint16_t> h = fs.open(path, mode);
//   if (!h) return h.error();
//   use(*h);
#pragma once
#include "dos_errors.h"

template <class T = void>
class [[nodiscard]] DosResult {
 public:
  DosResult(T value) : value_(static_cast<T&&>(value)) {}
  DosResult(DosError error) : error_(error) {}

  bool ok() const { return error_ == kErrorNone; }
  explicit operator bool() const { return ok(); }
  DosError error() const { return error_; }
  // The value; only of a result that is ok.
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  DosError error_ = kErrorNone;
};

// An operation that gives nothing but success or an error.
template <>
class [[nodiscard]] DosResult<void> {
 public:
  DosResult() = default;
  DosResult(DosError error) : error_(error) {}

  bool ok() const { return error_ == kErrorNone; }
  explicit operator bool() const { return ok(); }
  DosError error() const { return error_; }

 private:
  DosError error_ = kErrorNone;
};
