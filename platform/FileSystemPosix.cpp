/*
 * Answers the shared file-system questions with POSIX calls. The three status queries differ only
 * in the stat call they make and share one converter for success and one for failure. The failure
 * converter reads errno, so it has to run straight after the call that failed. Nothing is kept
 * between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileSystem.h"

namespace kalvoren::platform {
namespace {

FileStatus FromStat(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)    ? FileKind::kRegular
           : S_ISDIR(st.st_mode)  ? FileKind::kDirectory
           : S_ISFIFO(st.st_mode) ? FileKind::kPipe
           : S_ISLNK(st.st_mode)  ? FileKind::kLink
                                  : FileKind::kOther;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.volume = static_cast<std::uint64_t>(st.st_dev);
  s.index = static_cast<std::uint64_t>(st.st_ino);
  s.links = static_cast<std::uint64_t>(st.st_nlink);
  return s;
}

FileStatus Missing() {
  FileStatus s;
  s.error = errno;
  return s;
}

}  // namespace

FileStatus Status(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? FromStat(st) : Missing();
}

FileStatus LinkStatus(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? FromStat(st) : Missing();
}

FileStatus DescriptorStatus(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? FromStat(st) : Missing();
}

FolderListing ListFolder(const std::string& path) {
  FolderListing listing;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    listing.error = errno;
    return listing;
  }
  listing.opened = true;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before the first call.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      listing.names.emplace_back(e->d_name);
  }
  // Taken before closedir, which may set errno itself.
  listing.error = errno;
  ::closedir(d);
  return listing;
}

std::size_t ReadFileHead(const std::string& path, unsigned char* bytes, std::size_t n) {
  // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  const ssize_t r = ::read(fd, bytes, n);
  ::close(fd);
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}

bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

unsigned UsableCpus() {
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t set;
  // The mask can only lower the count: 8 CPUs online and 2 in the mask give 2. If sysconf fails
  // with -1, the result below is 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::min<long>(cpus, CPU_COUNT(&set));
  return cpus < 1 ? 1 : static_cast<unsigned>(cpus);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // An argc of 0 gives an empty range instead of one that starts past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryStandardStreams() {}

bool StdoutIsConsole() {
  return false;
}

bool WriteConsoleText(std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
}

}  // namespace kalvoren::platform
