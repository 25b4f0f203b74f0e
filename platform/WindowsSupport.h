// UTF-8 and UTF-16 for the Windows half of the platform layer, and Windows
// error codes as errno values, so that both halves report alike.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "FileSystem.h"

namespace kalvoren::platform::windows {

// Empty for a text that is not valid UTF-8 (errno EILSEQ).
std::wstring Wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf8(std::wstring_view wide);

int ErrnoOf(DWORD error);
// errno set from GetLastError(); returns it.
int SetErrnoFromLastError();

// What the handle is: a file (with its identity), folder, pipe or other.
FileStatus StatusOfHandle(HANDLE h);

// A handle closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace kalvoren::platform::windows
