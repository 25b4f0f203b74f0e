// The Windows half of FileIo: wide-character paths, binary handles, files
// mapped with CreateFileMappingW, and the safe write replacing through
// ReplaceFileW or MoveFileExW.
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "FileIo.h"
#include "FileIoShared.h"
#include "FileSystem.h"
#include "WindowsSupport.h"

namespace kalvoren::platform {
namespace {

using windows::Handle;
using windows::Wide;

int LastErrno() {
  return windows::SetErrnoFromLastError();
}

// ReadFile moves at most a DWORD at a time.
bool ReadFully(HANDLE h, unsigned char* p, std::size_t n) {
  while (n > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(h, p, want, &got, nullptr)) {
      LastErrno();
      return false;
    }
    if (got == 0) {
      errno = EIO;
      return false;
    }
    p += got;
    n -= got;
  }
  return true;
}

// A view of the whole file. Windows refuses to cut a file while a view of it
// exists, so no read can fall past a new end and `cut` is not needed.
bool MapFile(HANDLE file, std::size_t size, LoadedFile& f) {
  Handle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return false;
  void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size);
  if (view == nullptr) return false;
  try {
    f.mapped = std::shared_ptr<const unsigned char[]>(
        static_cast<const unsigned char*>(view),
        [](const unsigned char* p) { ::UnmapViewOfFile(p); });
  } catch (const std::bad_alloc&) {
    ::UnmapViewOfFile(view);
    return false;
  }
  return true;
}

LoadedFile ReadPipe(HANDLE h) {
  return GatherStream([h](unsigned char* p, std::size_t n) -> std::ptrdiff_t {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
    if (::ReadFile(h, p, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
    // The writer closing its end is the end of the stream.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    LastErrno();
    return -1;
  });
}

LoadedFile Load(const std::string& path, bool map) {
  const std::wstring w = Wide(path);
  if (w.empty()) return Fail(LoadError::kCannotOpen, path.empty() ? ENOENT : errno);
  // Backup semantics: a folder opens, to be told as one, instead of failing
  // as access denied.
  Handle h(::CreateFileW(
      w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) {
    // A folder may still refuse reading where it can be looked at.
    const FileStatus st = Status(path);
    if (st.kind == FileKind::kDirectory) return Fail(LoadError::kIsDirectory, EISDIR);
    return Fail(LoadError::kCannotOpen, ::GetLastError() != 0 ? LastErrno() : EACCES);
  }
  const FileStatus st = windows::StatusOfHandle(h.get());
  if (!st.exists()) return Fail(LoadError::kCannotOpen, st.error);
  if (st.kind == FileKind::kDirectory) return Fail(LoadError::kIsDirectory, EISDIR);
  if (st.kind == FileKind::kPipe) return ReadPipe(h.get());
  if (st.kind == FileKind::kOther) return Fail(LoadError::kNotRegular);

  return LoadRegular(
      st.size, map, [&h](std::size_t size, LoadedFile& f) { return MapFile(h.get(), size, f); },
      [&h](unsigned char* p, std::size_t n) { return ReadFully(h.get(), p, n); });
}

}  // namespace

LoadedFile LoadWholeFile(const std::string& path) {
  return Load(path, false);
}

LoadedFile MapWholeFile(const std::string& path) {
  return Load(path, true);
}

LoadedFile LoadStream(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return Fail(LoadError::kCannotOpen, EBADF);
  const FileStatus st = windows::StatusOfHandle(h);
  if (st.kind == FileKind::kRegular) {
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) at.QuadPart = 0;
    const auto offset = static_cast<std::uint64_t>(at.QuadPart > 0 ? at.QuadPart : 0);
    return LoadRegular(
        st.size > offset ? st.size - offset : 0, false,
        [](std::size_t, LoadedFile&) { return false; },
        [h](unsigned char* p, std::size_t n) { return ReadFully(h, p, n); });
  }
  if (st.kind == FileKind::kDirectory) return Fail(LoadError::kIsDirectory, EISDIR);
  return ReadPipe(h);
}

namespace {

bool WriteAll(HANDLE h, const unsigned char* p, std::size_t left) {
  while (left > 0) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, p, n, &written, nullptr)) {
      LastErrno();
      return false;
    }
    p += written;
    left -= written;
  }
  return true;
}

// A name for the temporary file: the target's, hidden behind a dot, cut so
// that it and the added 8 characters stay within 255 UTF-16 units.
std::string TempName(const std::string& name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::string kept = name;
  while (!kept.empty() && Wide(kept).size() > 255 - 8) {
    kept.pop_back();
    while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
      kept.pop_back();
    if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0) kept.pop_back();
  }
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t mix = static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15u ^
                      (std::uint64_t{::GetCurrentProcessId()} << 32) ^
                      (counter.fetch_add(1) + attempt);
  std::string suffix = ".";
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz012345";
  for (int i = 0; i < 6; ++i, mix >>= 5) suffix += kChars[mix & 31];
  return "." + kept + suffix;
}

// The full form of a path (drive and folder), which ReplaceFileW wants under
// Wine at least; the path as it is where that cannot be had.
std::wstring FullPath(const std::wstring& path) {
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD m = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return path;
  full.resize(m);
  return full;
}

HANDLE AsHandle(void* h) {
  return static_cast<HANDLE>(h);
}

}  // namespace

SafeFile::~SafeFile() {
  Abandon();
}

void SafeFile::Abandon() {
  if (handle_ != nullptr) ::CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
  if (!temp_.empty()) {
    const int saved = errno;
    ::DeleteFileW(Wide(temp_).c_str());
    errno = saved;
    temp_.clear();
  }
}

WriteStatus SafeFile::Open(const std::string& path, WriteOptions options) {
  Abandon();
  failed_ = false;
  replace_ = options.replace_existing;
  const std::wstring w = Wide(path);
  if (w.empty()) {
    if (path.empty()) errno = ENOENT;
    return WriteStatus::kCannotCreate;
  }
  const FileStatus st = Status(path);
  const bool exists = st.exists();
  if (exists && st.kind == FileKind::kDirectory) {
    errno = EISDIR;
    return WriteStatus::kCannotCreate;
  }
  const auto open_existing = [&](DWORD disposition) {
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      LastErrno();
      return WriteStatus::kCannotCreate;
    }
    handle_ = h;
    return WriteStatus::kOk;
  };
  // A device (NUL, CON) or pipe is written as it is.
  if (exists && st.kind != FileKind::kRegular) {
    sync_ = false;
    return open_existing(OPEN_EXISTING);
  }
  if (exists && !replace_) {
    errno = EEXIST;
    return WriteStatus::kExists;
  }
  // Replacing would ignore a read-only file's attribute.
  if (exists && (::GetFileAttributesW(w.c_str()) & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return WriteStatus::kCannotCreate;
  }
  sync_ = exists;
  target_ = path;
  // A file of several names, and a symbolic link (kept a link, its target
  // written), are written in place.
  const bool in_place = exists && (st.links > 1 || LinkStatus(path).kind == FileKind::kLink);
  if (!in_place) {
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::string temp =
          JoinPath(PathNameStart(path) == 0 ? "" : folder, TempName(name, attempt));
      HANDLE h = ::CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        handle_ = h;
        temp_ = temp;
        return WriteStatus::kOk;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!exists) {
      LastErrno();
      return WriteStatus::kCannotCreate;
    }
  }
  return open_existing(TRUNCATE_EXISTING);
}

bool SafeFile::Write(const void* bytes, std::size_t n) {
  if (handle_ == nullptr || failed_) return false;
  if (!WriteAll(AsHandle(handle_), static_cast<const unsigned char*>(bytes), n)) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

WriteStatus SafeFile::Commit() {
  if (handle_ == nullptr) {
    errno = EBADF;
    return WriteStatus::kWriteFailed;
  }
  // As on POSIX: a file that replaces another reaches the disk before the
  // rename, so that a crash cannot leave an empty file where the old one was.
  if (!failed_ && sync_ && !::FlushFileBuffers(AsHandle(handle_))) {
    failed_ = true;
    error_ = LastErrno();
  }
  HANDLE h = AsHandle(handle_);
  handle_ = nullptr;
  if (!::CloseHandle(h) && !failed_) {
    failed_ = true;
    error_ = LastErrno();
  }
  if (failed_) {
    Abandon();
    errno = error_;
    return WriteStatus::kWriteFailed;
  }
  if (temp_.empty()) return WriteStatus::kOk;
  const std::wstring from = FullPath(Wide(temp_)), to = FullPath(Wide(target_));
  WriteStatus status = WriteStatus::kOk;
  if (replace_) {
    // ReplaceFileW keeps the replaced file's attributes, security and
    // creation time; a target that is not there (yet, or any more) is moved to.
    bool done = ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr) != 0;
    if (!done && ::GetLastError() == ERROR_FILE_NOT_FOUND)
      done = ::MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!done) {
      LastErrno();
      status = WriteStatus::kCannotCreate;
    }
  } else if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    // A file made meanwhile is kept, as one found at Open is.
    const DWORD e = ::GetLastError();
    errno = windows::ErrnoOf(e);
    status = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? WriteStatus::kExists
                                                                 : WriteStatus::kCannotCreate;
  }
  if (status == WriteStatus::kOk) temp_.clear();
  Abandon();
  return status;
}

}  // namespace kalvoren::platform
