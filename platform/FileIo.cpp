#include "FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "FileIoShared.h"

namespace kalvoren::platform {
namespace {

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

// Mappings in use, for the SIGBUS handler: a file cut while mapped faults on
// the pages past its new end. The handler puts a page of zeros there, marks
// the mapping cut and lets the read go on. Only atomics of static storage
// are touched in the handler. With every slot taken, files are read.
struct MapSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr std::size_t kMapSlots = 64;
MapSlot g_map_slots[kMapSlots];
struct sigaction g_previous_sigbus {};

void OnSigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MapSlot& slot : g_map_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_acquire)) continue;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* p = reinterpret_cast<void*>(at & ~(page - 1));
    if (::mmap(p, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // Not ours: as if there were no handler.
  if (g_previous_sigbus.sa_flags & SA_SIGINFO) {
    if (g_previous_sigbus.sa_sigaction) return g_previous_sigbus.sa_sigaction(sig, info, context);
  } else if (g_previous_sigbus.sa_handler != SIG_DFL && g_previous_sigbus.sa_handler != SIG_IGN) {
    return g_previous_sigbus.sa_handler(sig);
  }
  ::signal(SIGBUS, SIG_DFL);
}

bool InstallSigbusHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnSigbus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_previous_sigbus) == 0;
  }();
  return installed;
}

// One mapping of a whole file, its slot released when the last owner goes.
struct Mapping {
  void* base = nullptr;
  std::size_t length = 0;
  MapSlot* slot = nullptr;
  ~Mapping() {
    ::munmap(base, length);
    slot->end.store(0, std::memory_order_release);
    slot->cut.store(false, std::memory_order_relaxed);
    slot->begin.store(0, std::memory_order_release);
  }
};

// The file mapped and registered, or false (nothing changed) where it
// cannot be.
bool MapFile(int fd, std::size_t size, LoadedFile& f) {
  if (!InstallSigbusHandler()) return false;
  MapSlot* slot = nullptr;
  for (MapSlot& s : g_map_slots) {
    std::uintptr_t expected = 0;
    // Claimed with a begin of 1, which no fault address falls in with end 0.
    if (s.begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      slot = &s;
      break;
    }
  }
  if (!slot) return false;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) {
    slot->begin.store(0, std::memory_order_release);
    return false;
  }
  ::madvise(p, size, MADV_SEQUENTIAL);
  std::shared_ptr<Mapping> m;
  try {
    m = std::make_shared<Mapping>();
  } catch (const std::bad_alloc&) {
    ::munmap(p, size);
    slot->begin.store(0, std::memory_order_release);
    return false;
  }
  m->base = p;
  m->length = size;
  m->slot = slot;
  slot->cut.store(false, std::memory_order_relaxed);
  slot->end.store(reinterpret_cast<std::uintptr_t>(p) + size, std::memory_order_release);
  slot->begin.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_release);
  f.mapped = std::shared_ptr<const unsigned char[]>(m, static_cast<const unsigned char*>(p));
  f.cut = std::shared_ptr<const std::atomic<bool>>(m, &slot->cut);
  return true;
}

LoadedFile Load(const std::string& path, bool map) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(LoadError::kCannotOpen, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(LoadError::kCannotOpen, errno);
  if (S_ISDIR(st.st_mode)) return Fail(LoadError::kIsDirectory, EISDIR);
  // A pipe (standard input redirected, a process substitution) is read to
  // its end; a device such as /dev/zero has no end to read to.
  if (S_ISFIFO(st.st_mode)) return LoadStream(fd.get());
  if (!S_ISREG(st.st_mode)) return Fail(LoadError::kNotRegular);

  return LoadRegular(
      static_cast<std::uint64_t>(st.st_size), map,
      [&fd](std::size_t size, LoadedFile& f) { return MapFile(fd.get(), size, f); },
      [&fd](unsigned char* p, std::size_t n) { return ReadFully(fd.get(), p, n); });
}

}  // namespace

LoadedFile LoadWholeFile(const std::string& path) {
  return Load(path, false);
}

LoadedFile MapWholeFile(const std::string& path) {
  return Load(path, true);
}

LoadedFile LoadStream(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return LoadRegular(
        static_cast<std::uint64_t>(st.st_size - (at > 0 ? at : 0)), false,
        [](std::size_t, LoadedFile&) { return false; },
        [fd](unsigned char* p, std::size_t n) { return ReadFully(fd, p, n); });
  }

  return GatherStream([fd](unsigned char* p, std::size_t n) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t r = ::read(fd, p, n);
      if (r >= 0 || errno != EINTR) return r;
    }
  });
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

std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symlinks followed by their text, so that a
// dangling link names the file it would make. Empty (errno ELOOP) for a loop.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0) return path;
    to.resize(static_cast<std::size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : Folder(path) + "/" + to;
  }
  errno = ELOOP;
  return {};
}

// A temporary name beside `target` that fits the folder's name limit: a
// dot, as much of the name as fits, and the 7 characters mkstemp fills.
std::string TempTemplate(const std::string& target) {
  const std::string folder = Folder(target);
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = 255;
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  const std::string name = Name(target);
  const std::size_t keep =
      std::min(name.size(), static_cast<std::size_t>(std::max<long>(name_max, 16)) - kAdded);
  return folder + "/." + name.substr(0, keep) + ".XXXXXX";
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// The owner and group of the file replaced, where allowed; the group alone
// otherwise, and where neither is, the writer's, as for any new file.
void KeepOwner(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) return;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

SafeFile::~SafeFile() {
  Abandon();
}

void SafeFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    const int saved = errno;
    ::unlink(temp_.c_str());
    errno = saved;
    temp_.clear();
  }
}

WriteStatus SafeFile::Open(const std::string& path, WriteOptions options) {
  Abandon();
  failed_ = false;
  replace_ = options.replace_existing;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return WriteStatus::kCannotCreate;
  }
  // A device, FIFO or terminal cannot be replaced by renaming.
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    sync_ = false;
    return fd_ >= 0 ? WriteStatus::kOk : WriteStatus::kCannotCreate;
  }
  if (exists && !replace_) {
    errno = EEXIST;
    return WriteStatus::kExists;
  }
  // Replacing by rename would ignore a write-protected file's mode.
  if (exists && ::access(path.c_str(), W_OK) != 0) return WriteStatus::kCannotCreate;
  sync_ = exists;

  target_ = FollowLinks(path);
  if (target_.empty()) return WriteStatus::kCannotCreate;
  struct stat tst {};
  const bool same = exists && ::stat(target_.c_str(), &tst) == 0 && tst.st_dev == st.st_dev &&
                    tst.st_ino == st.st_ino;
  // A link whose text does not lead to the file it opens (/proc/self/fd/N)
  // and a file of several names are written in place.
  const bool in_place = exists && (!same || st.st_nlink > 1);
  if (!in_place) {
    std::string name = TempTemplate(target_);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      temp_ = name;
      // Owner first, as a change of owner may clear the set-id bits.
      if (exists) KeepOwner(fd_, st);
      if (::fchmod(fd_, exists ? st.st_mode & 07777 : NewFileMode()) != 0) {
        Abandon();
        return WriteStatus::kCannotCreate;
      }
      return WriteStatus::kOk;
    }
    if (!exists) return WriteStatus::kCannotCreate;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  return fd_ >= 0 ? WriteStatus::kOk : WriteStatus::kCannotCreate;
}

bool SafeFile::Write(const void* bytes, std::size_t n) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, static_cast<const unsigned char*>(bytes), n)) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

WriteStatus SafeFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return WriteStatus::kWriteFailed;
  }
  // A full disk or a network file system may report a write only when the
  // data reaches it: at the sync, or at close. A file that replaces another
  // is synced before the rename, so that a crash cannot leave an empty file
  // where the old one was; a new file puts no old content at risk (and a
  // folder of thumbnails would pay milliseconds a file).
  if (!failed_ && sync_ && ::fdatasync(fd_) != 0) {
    failed_ = true;
    error_ = errno;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  if (failed_) {
    Abandon();
    errno = error_;
    return WriteStatus::kWriteFailed;
  }
  if (temp_.empty()) return WriteStatus::kOk;
  WriteStatus status = WriteStatus::kOk;
  if (replace_) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) status = WriteStatus::kCannotCreate;
  } else if (!RenameNoReplace(temp_, target_)) {
    // A file made meanwhile is kept, as one found at Open is.
    status = errno == EEXIST ? WriteStatus::kExists : WriteStatus::kCannotCreate;
  }
  if (status == WriteStatus::kOk) temp_.clear();
  Abandon();
  return status;
}

}  // namespace kalvoren::platform
