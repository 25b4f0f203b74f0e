// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "FileSystem.h"
#include "WindowsSupport.h"

namespace kalvoren::platform {
namespace windows {

// Converts in two calls, one to measure and one to fill. An empty result means either empty input,
// which leaves errno alone, or a failed conversion, which sets EILSEQ; a caller that must tell
// them apart looks at its input.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of being replaced, which would
  // name a different file.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) {
    errno = EILSEQ;
    return {};
  }
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        w.data(), n);
  return w;
}

// No flag asks for strict conversion, so an unpaired surrogate in a file name is replaced rather
// than refused, and the name still gets its entry in a listing.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                        nullptr, nullptr);
  return s;
}

// Folds many Windows codes into few errno values, so that callers can choose their message by
// errno on both systems. A code not listed becomes EIO, so an unknown failure is never taken for
// success.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

// Call it before any other Windows call can replace the last error.
int SetErrnoFromLastError() {
  errno = ErrnoOf(::GetLastError());
  return errno;
}

namespace {

// Depends on the last error, so it must directly follow the failed call. errno and the returned
// error end up with the same value.
FileStatus Missing() {
  FileStatus s;
  s.error = windows::SetErrnoFromLastError();
  return s;
}

}  // namespace

// Serves opened paths and standard streams alike. Pipes and consoles return early with only the
// kind set, so their size and identity stay 0; file information is asked of disk handles only.
FileStatus StatusOfHandle(HANDLE h) {
  FileStatus s;
  switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      s.kind = FileKind::kPipe;
      return s;
    case FILE_TYPE_UNKNOWN:
      // FILE_TYPE_UNKNOWN is returned for a failed call and also for a working handle of unknown
      // type; the last error decides which it was.
      if (::GetLastError() != NO_ERROR) return Missing();
      [[fallthrough]];
    default:  // a console, NUL, a printer port
      s.kind = FileKind::kOther;
      return s;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Missing();
  const DWORD a = info.dwFileAttributes;
  // The reparse bit is tested first because a link to a folder carries the directory bit as well.
  s.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::kLink
           : (a & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::kDirectory
                                              : FileKind::kRegular;
  // The value comes in two 32-bit halves, widened before the shift so that no bits are lost: high
  // 1 and low 5 give 4294967301.
  s.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  s.volume = info.dwVolumeSerialNumber;
  s.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  s.links = info.nNumberOfLinks;
  return s;
}

}  // namespace windows

namespace {

using windows::Handle;
using windows::Missing;
using windows::Wide;

// No access rights asked: a file open elsewhere, even for writing only, is
// still looked at; folders open with backup semantics.
FileStatus StatusOf(const std::string& path, DWORD extra_flags) {
  const std::wstring w = Wide(path);
  if (w.empty()) {
    FileStatus s;
    // Wide leaves errno alone for an empty path, so ENOENT is given directly; in the other case
    // errno holds EILSEQ.
    s.error = path.empty() ? ENOENT : errno;
    return s;
  }
  Handle h(::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr));
  if (!h.valid()) return Missing();
  FileStatus s = windows::StatusOfHandle(h.get());
  // A link followed is never a link; only LinkStatus sees reparse points.
  if (!(extra_flags & FILE_FLAG_OPEN_REPARSE_POINT) && s.kind == FileKind::kLink) {
    // Asked again because StatusOfHandle answers kLink as soon as it sees the reparse bit, and the
    // directory bit needed here is not in its result.
    BY_HANDLE_FILE_INFORMATION info{};
    ::GetFileInformationByHandle(h.get(), &info);
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                                                                : FileKind::kRegular;
  }
  return s;
}

}  // namespace

FileStatus Status(const std::string& path) {
  return StatusOf(path, 0);
}

FileStatus LinkStatus(const std::string& path) {
  return StatusOf(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

FileStatus DescriptorStatus(int fd) {
  // The handle still belongs to the C runtime's descriptor, so it is only looked at and must not
  // be closed here.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    FileStatus s;
    s.error = EBADF;
    return s;
  }
  return windows::StatusOfHandle(h);
}

FolderListing ListFolder(const std::string& path) {
  FolderListing listing;
  // The search takes a pattern rather than a folder: "C:\data" becomes "C:\data\*".
  std::wstring pattern = Wide(JoinPath(path, "*"));
  if (pattern.empty()) {
    listing.error = errno;
    return listing;
  }
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A file given as a folder says so, as opendir does.
    const DWORD e = ::GetLastError();
    // These codes do not settle whether the folder is missing or a file stands in its place, so
    // the path is looked at again: a regular file gives ENOTDIR, the rest ENOENT. The code was
    // saved first because Status makes system calls of its own.
    listing.error = e == ERROR_DIRECTORY || e == ERROR_PATH_NOT_FOUND
                        ? (Status(path).kind == FileKind::kRegular ? ENOTDIR : ENOENT)
                        : windows::ErrnoOf(e);
    return listing;
  }
  listing.opened = true;
  // FindFirstFileExW has already delivered the first entry, so the body runs once before the next
  // one is fetched.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") listing.names.push_back(windows::Utf8(name));
  } while (::FindNextFileW(find, &found));
  // FindNextFileW returns false at the end and on failure alike. The code is read before FindClose
  // can change it, and names gathered before a failure stay in the listing.
  const DWORD e = ::GetLastError();
  if (e != ERROR_NO_MORE_FILES) listing.error = windows::ErrnoOf(e);
  ::FindClose(find);
  return listing;
}

std::size_t ReadFileHead(const std::string& path, unsigned char* bytes, std::size_t n) {
  const std::wstring w = Wide(path);
  if (w.empty()) return 0;
  Handle h(::CreateFileW(w.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  DWORD got = 0;
  // The tests run from left to right, so a pipe or device is turned away before ReadFile could
  // wait on it. n is capped at 1 GiB to fit the 32-bit count that ReadFile takes.
  if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK ||
      !::ReadFile(h.get(), bytes, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got,
                  nullptr))
    return 0;
  return got;
}

bool MakeFolder(const std::string& path) {
  const std::wstring w = Wide(path);
  if (w.empty()) return false;
  if (::CreateDirectoryW(w.c_str(), nullptr)) return true;
  windows::SetErrnoFromLastError();
  return false;
}

// Each pass of the loop clears the lowest set bit of the affinity mask, so the passes count the
// CPUs: binary 1011 goes to 1010, 1000 and 0, giving 3. A failed call or an empty mask falls back
// to the system's processor count, and the result is at least 1.
unsigned UsableCpus() {
  DWORD_PTR process = 0, system = 0;
  unsigned n = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++n;
  if (n == 0) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    n = info.dwNumberOfProcessors;
  }
  return n < 1 ? 1 : n;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  // If the wide command line cannot be split, argv is taken as it is.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  // Entry 0 is the program's name. The strings are copied out before LocalFree releases the whole
  // array.
  for (int i = 1; i < n; ++i) args.push_back(windows::Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

// In text mode the C runtime writes each line feed as carriage return and line feed, and takes
// Ctrl-Z in input as the end, which would alter binary data.
void UseBinaryStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

bool StdoutIsConsole() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so its success is the answer and the mode
  // itself is not used.
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool WriteConsoleText(std::string_view utf8) {
  // Text still buffered in stdout would otherwise appear after the text written straight to the
  // console.
  std::fflush(stdout);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // In pieces of whole characters.
  while (!utf8.empty()) {
    // The cut moves back while the byte after it is a continuation byte. If a three-byte character
    // starts at offset 16383, n goes from 16384 to 16383 and the whole character falls into the
    // next piece.
    std::size_t n = std::min<std::size_t>(utf8.size(), 16 * 1024);
    while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    // Unlike in Wide, invalid bytes are replaced here, so one bad byte does not stop the output.
    const int wn = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(n), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wn > 0 ? wn : 0), L'\0');
    if (wn > 0)
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(n), text.data(), wn);
    DWORD written = 0;
    if (!text.empty() &&
        !::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      windows::SetErrnoFromLastError();
      return false;
    }
    utf8.remove_prefix(n);
  }
  return true;
}

}  // namespace kalvoren::platform
