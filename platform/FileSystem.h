// What the command line asks of the file system beyond reading and writing
// files, one interface with a POSIX and a Windows half. Paths are UTF-8 on
// both; failures set errno (the Windows half maps its error codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoren/Levels.h"

namespace kalvoren::platform {

enum class FileKind { kMissing, kRegular, kDirectory, kPipe, kLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kMissing;
  std::uint64_t size = 0;    // of a regular file
  std::uint64_t volume = 0;  // device, or volume serial number
  std::uint64_t index = 0;   // inode, or file index: with volume, the file's identity
  std::uint64_t links = 0;   // hard links
  int error = 0;             // errno, for kMissing
  bool exists() const { return kind != FileKind::kMissing; }
};

FileStatus Status(const std::string& path);      // a link followed
FileStatus LinkStatus(const std::string& path);  // a link (or reparse point) itself
FileStatus DescriptorStatus(int fd);             // 0, 1, 2: the standard streams

struct FolderListing {
  bool opened = false;
  int error = 0;                   // errno of opening, or of a read that ended the listing early
  std::vector<std::string> names;  // without "." and ".."
};
FolderListing ListFolder(const std::string& path);

// Up to n bytes from the start of a regular file, without waiting on a
// FIFO put in its place meanwhile: the count read, 0 on failure.
std::size_t ReadFileHead(const std::string& path, unsigned char* bytes, std::size_t n);

// One folder made (mode 0777 less the umask on POSIX). False with errno set;
// EEXIST where something is there.
bool MakeFolder(const std::string& path);

// The CPUs this process may run on.
unsigned UsableCpus();

// The program's arguments after its name, in UTF-8: argv as it is on POSIX,
// the wide command line on Windows (argv there is in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Standard input and output carry bytes as they are (no text mode).
void UseBinaryStandardStreams();

// Standard output is a console that shows text only through its own API
// (Windows); UTF-8 text written with WriteConsoleText shows correctly there.
bool StdoutIsConsole();
bool WriteConsoleText(std::string_view utf8);

// Path parts, with '/' (and on Windows '\' and a drive's colon) as
// separators.
inline bool IsPathSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}
// The folder part: "." where there is none, the root or drive ("/", "C:\",
// "C:") kept whole.
std::string FolderOf(std::string_view path);
inline std::string NameOf(std::string_view path) {
  return std::string(FileTitle(path));
}
// folder + separator + name: '/', or on Windows '\\' where the folder is
// written with '\\' alone.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace kalvoren::platform
