/*
 * Turns a load result into text for the user, and runs SafeFile's Open, Write and Commit as one
 * call.
 */
#include <cstring>
#include <string>

#include "FileIo.h"

namespace kalvoren::platform {

std::string Describe(const LoadedFile& file) {
  switch (file.error) {
    case LoadError::kNone:
      return "ok";
    case LoadError::kCannotOpen:
      return std::strerror(file.os_error);
    case LoadError::kIsDirectory:
      return "is a directory";
    case LoadError::kNotRegular:
      return "not a regular file";
    case LoadError::kEmpty:
      return "empty file";
    case LoadError::kTooLarge:
      return "file too large (4 GiB - 1 byte or more)";
    case LoadError::kReadFailed:
      // Also reached when no buffer could be allocated: os_error is then ENOMEM.
      return std::string("read failed: ") + std::strerror(file.os_error);
  }
  return "unknown error";
}

WriteStatus WriteWholeFile(const std::string& path, const void* bytes, std::size_t n,
                           WriteOptions options) {
  SafeFile file;
  const WriteStatus opened = file.Open(path, options);
  if (opened != WriteStatus::kOk) return opened;
  // The result can be dropped: SafeFile remembers a failed write, and Commit then abandons the
  // temporary file and returns kWriteFailed.
  file.Write(bytes, n);
  return file.Commit();
}

}  // namespace kalvoren::platform
