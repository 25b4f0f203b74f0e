// Whole-file reading and writing, with the load rules of the Open command:
// the file is read whole, and a file of 0 bytes or of 0xFFFFFFFF bytes or
// more is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kalvoren::platform {

enum class LoadError {
  kNone,
  kCannotOpen,  // missing, no permission, ...
  kIsDirectory,
  kNotRegular,   // a device or socket: it has no size to read whole
  kEmpty,
  kTooLarge,  // 0xFFFFFFFF bytes or more
  kReadFailed,
};

struct LoadedFile {
  LoadError error = LoadError::kNone;
  int os_error = 0;              // errno of the failing call, when there was one
  std::uint32_t size_low32 = 0;  // low 32 bits of the size found (also on failure)
  std::uint32_t size = 0;        // bytes in data, on success
  std::unique_ptr<unsigned char[]> data;
  bool ok() const { return error == LoadError::kNone; }
};

// Reads the file at path whole. A file shorter than its reported size by the
// time it is read (cut meanwhile) is a read failure: bytes never read must
// not be analysed.
LoadedFile LoadWholeFile(const std::string& path);

// Reads an already open descriptor (standard input) to its end, in memory.
LoadedFile LoadStream(int fd);

// A short English reason for the command line.
std::string Describe(const LoadedFile& file);

enum class WriteStatus {
  kOk,
  kCannotCreate,  // the file could not be created or opened: nothing written
  kWriteFailed,   // writing or closing failed after the file was made
};

// Writes n bytes to path through a temporary file in the same folder that
// replaces path only once everything is written, so a failed write never
// leaves half a file where a good one was. errno is set on failure.
WriteStatus WriteWholeFile(const std::string& path, const void* bytes, std::size_t n);

}  // namespace kalvoren::platform
