// Whole-file reading and writing, with the load rules of the Open command:
// the file is read whole, and a file of 0 bytes or of 0xFFFFFFFF bytes or
// more is refused.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kalvoren::platform {

enum class LoadError {
  kNone,
  kCannotOpen,  // missing, no permission, ...
  kIsDirectory,
  kNotRegular,  // a device or socket: it has no size to read whole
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
  // MapWholeFile: the file's bytes mapped in place of `data` (which is then
  // empty), and whether the file was cut while mapped. Bytes past the new end
  // read as zeros: once `cut` is set, what was made of them is to be thrown
  // away as for a failed read.
  std::shared_ptr<const unsigned char[]> mapped;
  std::shared_ptr<const std::atomic<bool>> cut;
  bool ok() const { return error == LoadError::kNone; }
  bool CutWhileMapped() const { return cut && cut->load(std::memory_order_acquire); }
};

// Reads the file at path whole. A file shorter than its reported size by the
// time it is read (cut meanwhile) is a read failure: bytes never read must
// not be analysed.
LoadedFile LoadWholeFile(const std::string& path);

// LoadWholeFile for a regular file of kMapFrom bytes or more, the file mapped
// read-only into memory instead of read into a buffer: no copy, and no new
// memory to fault in. Where a mapping cannot be made, the file is read
// (LoadWholeFile). The load rules are the same; a file cut while mapped does
// not crash the process but sets `cut` (see LoadedFile).
LoadedFile MapWholeFile(const std::string& path);
// From this size on a buffer for the file is fresh memory from the system
// (malloc's own threshold), every page of it a fault to fill: mapped, the
// file's pages come from the page cache as they are.
inline constexpr std::uint64_t kMapFrom = std::uint64_t{128} << 10;

// Reads an already open descriptor (standard input) from where it stands to
// its end, in memory. A regular file is read in one piece of its size; a
// pipe in blocks of up to kStreamBlock bytes, gathered into one buffer as
// each block is released, so the peak is the data plus one block.
LoadedFile LoadStream(int fd);
inline constexpr std::size_t kStreamBlock = std::size_t{16} << 20;

// A short English reason for the command line.
std::string Describe(const LoadedFile& file);

enum class WriteStatus {
  kOk,
  kCannotCreate,  // the file could not be created or opened: nothing written
  kWriteFailed,   // writing or closing failed after the file was made
  kExists,        // the file exists and replacing it was not allowed
};

struct WriteOptions {
  bool replace_existing = true;  // false: an existing regular file is kept (kExists)
};

// A file written the safe way, in steps: Open, Write..., Commit. A regular
// file (or one still to be made) is written to a temporary file in its
// folder that replaces it only once everything is written (and synced, where it replaces a file),
// so an interrupted or failed write never leaves half a file where a good one was. The replaced
// file's permission bits (and owner, where allowed) are kept; a symlink is written through to its
// target and stays a link. A device, FIFO or terminal is written directly. Where no temporary file
// can be made (a folder that takes no new file) and for a file of several hard links (so that every
// name sees the new content), the existing file is written in place. Temporary names always fit the
// folder's name limit, and none is left behind on failure. errno is set when a step fails.
class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();  // an uncommitted file is abandoned: its temporary file removed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  WriteStatus Open(const std::string& path, WriteOptions options = {});
  // False once any write failed; later writes are not tried.
  bool Write(const void* bytes, std::size_t n);
  WriteStatus Commit();
  void Abandon();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;  // HANDLE; null when none is open
#else
  int fd_ = -1;
#endif
  bool failed_ = false;
  int error_ = 0;
  bool sync_ = false;  // sync before closing: the file replaces an existing one
  bool replace_ = true;
  std::string temp_;  // empty when writing the file itself
  std::string target_;
};

// Writes n bytes to path as SafeFile does.
WriteStatus WriteWholeFile(const std::string& path, const void* bytes, std::size_t n,
                           WriteOptions options = {});

}  // namespace kalvoren::platform
