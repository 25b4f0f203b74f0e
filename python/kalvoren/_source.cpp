// The file's bytes, from a path or from a Python buffer.
#include <fcntl.h>
#include <kalvoren/Kalvoren.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "_native.h"

namespace kalvoren_py {
namespace {

// Turns a path or a Python object into one shared, read-only run of bytes with its size. A path
// gives a ReadResult, where a failure is an ordinary return with key, reason and errno; no Python
// object is touched on that way, so it can run without the GIL. A Python object is looked at with
// the GIL held, and one that does not fit raises instead.
ReadResult Failed(const char* key, std::string reason, int error) {
  ReadResult r;
  r.key = key;
  r.reason = std::move(reason);
  r.error = error;
  return r;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed("cannot_open", std::strerror(errno), errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asked of the open descriptor rather than the path, so the answer is about the very file that
  // is read below.
  if (::fstat(fd, &st) != 0) return Failed("cannot_open", std::strerror(errno), errno);
  if (S_ISDIR(st.st_mode)) return Failed("is_directory", "is a directory", EISDIR);
  // A pipe is read to its end; a device such as /dev/zero has none.
  const bool pipe = S_ISFIFO(st.st_mode);
  if (!pipe && !S_ISREG(st.st_mode))
    return Failed("not_regular_file", "not a regular file", ENODEV);
  const std::uint64_t limit = kalvoren::kMaxFileSize;  // the offsets are 32-bit
  if (!pipe && static_cast<std::uint64_t>(st.st_size) > limit)
    return Failed("too_large", "file too large (4 GiB - 1 byte or more)", EFBIG);

  // The spare byte lets a file of known size end without growing the buffer: 100 bytes get a
  // capacity of 101, one read brings 100 and the next returns 0.
  std::size_t capacity = pipe ? 64 * 1024 : static_cast<std::size_t>(st.st_size) + 1;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      // A pipe, or a file that grew while it was read.
      if (size > limit)
        return Failed("too_large", "file too large (4 GiB - 1 byte or more)", EFBIG);
      const std::size_t larger = capacity * 2;
      auto grown = std::make_unique_for_overwrite<unsigned char[]>(larger);
      std::memcpy(grown.get(), buffer.get(), size);
      buffer = std::move(grown);
      capacity = larger;
    }
    const ssize_t n = ::read(fd, buffer.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Failed("read_failed", std::string("read failed: ") + std::strerror(errno), errno);
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  // A pipe can end with size above the limit but below capacity, where the check inside the loop
  // has not run.
  if (size > limit) return Failed("too_large", "file too large (4 GiB - 1 byte or more)", EFBIG);
  ReadResult r;
  r.bytes = std::move(buffer);
  r.size = size;
  return r;
}

void CheckData(const py::object& data) {
  if (!PyObject_CheckBuffer(data.ptr()) || PyUnicode_Check(data.ptr()))
    throw py::type_error("data must be bytes, bytearray, memoryview or another buffer of bytes");
}

std::pair<Bytes, std::size_t> BytesOf(const py::object& data) {
  if (PyBytes_Check(data.ptr())) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    PyBytes_AsStringAndSize(data.ptr(), &p, &n);
    PyObject* owner = data.ptr();
    Py_INCREF(owner);
    // The last copy may be dropped on a thread that does not hold the GIL, so the deleter takes it
    // before giving up the reference.
    Bytes bytes(reinterpret_cast<const unsigned char*>(p), [owner](const unsigned char*) {
      py::gil_scoped_acquire locked;
      Py_DECREF(owner);
    });
    return {std::move(bytes), static_cast<std::size_t>(n)};
  }
  const py::buffer buffer = py::reinterpret_borrow<py::buffer>(data);
  const py::buffer_info info = buffer.request();
  // A memoryview sliced with [::2] has a stride of 2 over items of 1 and is refused; an array of
  // three 4-byte integers passes and gives 12 bytes.
  if (info.ndim != 1 || info.strides[0] != info.itemsize)
    throw py::type_error("the data must be a contiguous buffer of bytes");
  const auto n = static_cast<std::size_t>(info.size * info.itemsize);
  auto copy = std::make_unique_for_overwrite<unsigned char[]>(n == 0 ? 1 : n);
  if (n > 0) std::memcpy(copy.get(), info.ptr, n);
  return {Bytes(std::move(copy)), n};
}

}  // namespace kalvoren_py
