#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace kalvoren::platform {
namespace {

constexpr std::uint64_t kRefusedSize = 0xFFFFFFFFu;

LoadedFile Fail(LoadError e, int os_error = 0, std::uint32_t size_low32 = 0) {
  LoadedFile f;
  f.error = e;
  f.os_error = os_error;
  f.size_low32 = size_low32;
  return f;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One read() for the whole buffer; the loop only goes on when the kernel
// hands back less (signals, reads over 2 GiB).
bool ReadFully(int fd, unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

LoadedFile LoadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(LoadError::kCannotOpen, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(LoadError::kCannotOpen, errno);
  if (S_ISDIR(st.st_mode)) return Fail(LoadError::kIsDirectory, EISDIR);
  // A pipe (standard input redirected, a process substitution) is read to
  // its end; a device such as /dev/zero has no end to read to.
  if (S_ISFIFO(st.st_mode)) return LoadStream(fd.get());
  if (!S_ISREG(st.st_mode)) return Fail(LoadError::kNotRegular);

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto low = static_cast<std::uint32_t>(size);
  if (size == 0) return Fail(LoadError::kEmpty, 0, low);
  if (size >= kRefusedSize) return Fail(LoadError::kTooLarge, 0, low);

  LoadedFile f;
  f.size_low32 = low;
  f.data.reset(new (std::nothrow) unsigned char[size]);
  if (!f.data) return Fail(LoadError::kReadFailed, ENOMEM, low);
  if (!ReadFully(fd.get(), f.data.get(), static_cast<std::size_t>(size)))
    return Fail(LoadError::kReadFailed, errno, low);
  f.size = low;
  return f;
}

LoadedFile LoadStream(int fd) {
  std::vector<unsigned char> bytes;
  unsigned char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail(LoadError::kReadFailed, errno);
    }
    if (r == 0) break;
    if (bytes.size() + static_cast<std::size_t>(r) >= kRefusedSize)
      return Fail(LoadError::kTooLarge);
    bytes.insert(bytes.end(), buf, buf + r);
  }
  const auto low = static_cast<std::uint32_t>(bytes.size());
  if (bytes.empty()) return Fail(LoadError::kEmpty);
  LoadedFile f;
  f.size_low32 = low;
  f.size = low;
  f.data.reset(new (std::nothrow) unsigned char[bytes.size()]);
  if (!f.data) return Fail(LoadError::kReadFailed, ENOMEM, low);
  std::memcpy(f.data.get(), bytes.data(), bytes.size());
  return f;
}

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
      return std::string("read failed: ") + std::strerror(file.os_error);
  }
  return "unknown error";
}

namespace {

bool WriteAll(int fd, const unsigned char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

WriteStatus WriteWholeFile(const std::string& path, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // A device or pipe (/dev/stdout, a FIFO) cannot be replaced by renaming:
  // write to it directly.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return WriteStatus::kCannotCreate;
    bool ok = WriteAll(fd, p, n);
    if (::close(fd) != 0) ok = false;
    return ok ? WriteStatus::kOk : WriteStatus::kWriteFailed;
  }

  // Replacing by rename would ignore a write-protected file's mode.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
    return WriteStatus::kCannotCreate;

  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return WriteStatus::kCannotCreate;
  bool ok = WriteAll(fd, p, n);
  // mkstemp makes the file 0600; give it the usual mode of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (ok) ok = ::fchmod(fd, 0666 & ~mask) == 0;
  if (::close(fd) != 0) ok = false;
  WriteStatus status = ok ? WriteStatus::kOk : WriteStatus::kWriteFailed;
  if (ok && ::rename(name.data(), path.c_str()) != 0) status = WriteStatus::kCannotCreate;
  if (status != WriteStatus::kOk) {
    const int saved = errno;
    ::unlink(name.data());
    errno = saved;
  }
  return status;
}

}  // namespace kalvoren::platform
