// The native part of the Python module: the analysis of one file, through
// the public C++ interface alone. The walk runs without the GIL, so that
// Python threads analyse files in parallel; Python objects are made only
// once it has ended.
#include <fcntl.h>
#include <kalvoren/Kalvoren.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace py = pybind11;

namespace {

using Bytes = std::shared_ptr<const unsigned char[]>;

// The levels that `kalvoren-report --json` walks at by default: the map is
// the same at any levels but for the thumbnail, which the Exif level keeps.
constexpr kalvoren::Levels kMapLevels{0, 1, 0};

kalvoren::Levels CheckedLevels(int jpeg, int exif, int maker) {
  for (const int level : {jpeg, exif, maker}) {
    if (level < 0 || level > 2) throw py::value_error("a level is 0, 1 or 2");
  }
  return {jpeg, exif, maker};
}

// The whole file, read with the GIL released, or why it could not be: the
// command line's classes of failure (key, reason and errno), so that a
// batch writes the line kalvoren-report writes for the same file.
struct ReadResult {
  Bytes bytes;
  std::size_t size = 0;
  const char* key = nullptr;  // "cannot_open", "is_directory"...; null when read
  std::string reason;
  int error = 0;
};

ReadResult Failed(const char* key, std::string reason, int error) {
  ReadResult r;
  r.key = key;
  r.reason = std::move(reason);
  r.error = error;
  return r;
}

ReadResult ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed("cannot_open", std::strerror(errno), errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failed("cannot_open", std::strerror(errno), errno);
  if (S_ISDIR(st.st_mode)) return Failed("is_directory", "is a directory", EISDIR);
  // A pipe is read to its end; a device such as /dev/zero has none.
  const bool pipe = S_ISFIFO(st.st_mode);
  if (!pipe && !S_ISREG(st.st_mode))
    return Failed("not_regular_file", "not a regular file", ENODEV);
  const std::uint64_t limit = kalvoren::kMaxFileSize;  // the offsets are 32-bit
  if (!pipe && static_cast<std::uint64_t>(st.st_size) > limit)
    return Failed("too_large", "file too large (4 GiB - 1 byte or more)", EFBIG);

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
  if (size > limit) return Failed("too_large", "file too large (4 GiB - 1 byte or more)", EFBIG);
  ReadResult r;
  r.bytes = std::move(buffer);
  r.size = size;
  return r;
}

// One analysed file: its bytes, and the walk that records its map, made
// when the map is first asked for (a report alone needs only its own walk).
// Reports are made on demand at the levels asked for, from the same bytes.
class File {
 public:
  File(Bytes bytes, std::size_t size, std::string path)
      : bytes_(std::move(bytes)), size_(size), path_(std::move(path)) {}

  py::bytes Path() const { return py::bytes(path_); }
  std::uint64_t Size() const { return size_; }
  bool HeldJpeg() { return MapRun().HeldJpeg(); }

  // Its JSON line: the walk (where not made yet) and the writing in one
  // stretch without the GIL.
  const std::string& JsonText() {
    if (!json_) {
      py::gil_scoped_release unlocked;
      if (!map_) map_ = kalvoren::AnalyseMap(bytes_, size_, path_, kMapLevels);
      json_ = kalvoren::ToJson(map_->Map());
    }
    return *json_;
  }
  py::str Json() { return py::str(JsonText()); }
  py::bytes JsonBytes() { return py::bytes(JsonText()); }

  py::str Structure() {
    const kalvoren::Analysis& run = MapRun();
    std::string text;
    {
      py::gil_scoped_release unlocked;
      text = kalvoren::ToStructure(run.Map());
    }
    return py::str(text);
  }

  py::bytes Report(int jpeg, int exif, int maker) const {
    const kalvoren::Levels levels = CheckedLevels(jpeg, exif, maker);
    std::string report;
    {
      py::gil_scoped_release unlocked;
      kalvoren::Analysis a = kalvoren::Analyse(bytes_, size_, path_, levels);
      report = a.ReportCp932();
    }
    return py::bytes(report);
  }

  py::str ReportText(int jpeg, int exif, int maker) const {
    const kalvoren::Levels levels = CheckedLevels(jpeg, exif, maker);
    std::string text;
    {
      py::gil_scoped_release unlocked;
      text = kalvoren::Analyse(bytes_, size_, path_, levels).ReportUtf8();
    }
    return py::str(text);
  }

  py::object Thumbnail() {
    const std::string_view t = MapRun().Thumbnail();
    if (t.empty()) return py::none();
    return py::bytes(t.data(), t.size());
  }

 private:
  Bytes bytes_;
  std::size_t size_;
  std::string path_;
  const kalvoren::Analysis& MapRun() {
    if (!map_) {
      py::gil_scoped_release unlocked;
      map_ = kalvoren::AnalyseMap(bytes_, size_, path_, kMapLevels);
    }
    return *map_;
  }

  std::optional<kalvoren::Analysis> map_;
  std::optional<std::string> json_;
};

// Bytes of a Python object for the walk. An immutable bytes object is read
// where it lies and kept alive; any other buffer (bytearray, memoryview,
// array...) is copied first, since another thread could change it while the
// walk, without the GIL, reads it.
std::pair<Bytes, std::size_t> BytesOf(const py::object& data) {
  if (PyBytes_Check(data.ptr())) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    PyBytes_AsStringAndSize(data.ptr(), &p, &n);
    PyObject* owner = data.ptr();
    Py_INCREF(owner);
    Bytes bytes(reinterpret_cast<const unsigned char*>(p), [owner](const unsigned char*) {
      py::gil_scoped_acquire locked;
      Py_DECREF(owner);
    });
    return {std::move(bytes), static_cast<std::size_t>(n)};
  }
  const py::buffer buffer = py::reinterpret_borrow<py::buffer>(data);
  const py::buffer_info info = buffer.request();
  if (info.ndim != 1 || info.strides[0] != info.itemsize)
    throw py::type_error("the data must be a contiguous buffer of bytes");
  const auto n = static_cast<std::size_t>(info.size * info.itemsize);
  auto copy = std::make_unique_for_overwrite<unsigned char[]>(n == 0 ? 1 : n);
  if (n > 0) std::memcpy(copy.get(), info.ptr, n);
  return {Bytes(std::move(copy)), n};
}

File FromData(const py::object& data, const py::bytes& path) {
  if (!PyObject_CheckBuffer(data.ptr()) || PyUnicode_Check(data.ptr()))
    throw py::type_error("data must be bytes, bytearray, memoryview or another buffer of bytes");
  auto [bytes, size] = BytesOf(data);
  return File(std::move(bytes), size, std::string(path));
}

// The file at `path`, named `name` in the report and map; or, where it
// cannot be read, (key, reason, errno) as the command line words them.
py::object FromPath(const py::bytes& path, const py::bytes& name) {
  const std::string file(path);
  if (file.find('\0') != std::string::npos) throw py::value_error("the path holds a NUL byte");
  ReadResult r;
  {
    py::gil_scoped_release unlocked;
    r = ReadWholeFile(file);
  }
  if (r.key) return py::make_tuple(r.key, r.reason, r.error);
  return py::cast(File(std::move(r.bytes), r.size, std::string(name)));
}

}  // namespace

PYBIND11_MODULE(_kalvoren, m) {
  m.doc() =
      "The native part of kalvoren: the analysis of one JPEG file. Use the kalvoren "
      "package, which wraps it.";
  m.attr("__version__") = KALVOREN_VERSION_STRING;

  py::class_<File>(m, "File", "One analysed file (see kalvoren.Analysis).")
      .def_property_readonly("path", &File::Path, "The path as given, as bytes.")
      .def_property_readonly("size", &File::Size, "The file's size in bytes.")
      .def_property_readonly("held_jpeg", &File::HeldJpeg, "True when the walk found JPEG data.")
      .def("json", &File::Json, "The file map as one line of JSON (no line end).")
      .def("json_bytes", &File::JsonBytes, "The same line as UTF-8 bytes.")
      .def("structure", &File::Structure, "The English listing of the map.")
      .def("report", &File::Report, py::arg("jpeg") = 1, py::arg("exif") = 1, py::arg("maker") = 1,
           "The report at the levels, as its CP932 bytes with CR LF.")
      .def("report_text", &File::ReportText, py::arg("jpeg") = 1, py::arg("exif") = 1,
           py::arg("maker") = 1, "The report at the levels as UTF-8 text with LF.")
      .def_property_readonly("thumbnail", &File::Thumbnail,
                             "The embedded thumbnail's bytes, or None.");

  m.def("from_data", &FromData, py::arg("data"), py::arg("path"),
        "Analyses the bytes of a whole file; path (bytes) names it in the report and map.");
  m.def("from_path", &FromPath, py::arg("path"), py::arg("name"),
        "Reads and analyses the file at path (bytes), named name (bytes) in the report and "
        "map; where it cannot be read, (key, reason, errno) as kalvoren-report words them.");
  m.def(
      "load_error_json",
      [](const py::bytes& path, const std::string& key, const std::string& reason) {
        return kalvoren::LoadErrorJson(std::string(path), key, reason);
      },
      py::arg("path"), py::arg("key"), py::arg("reason"),
      "The JSON line (no line end) of a file that could not be read, as kalvoren-report "
      "--json writes it.");
}
