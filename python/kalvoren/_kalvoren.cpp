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
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The map as Python objects, from the file's JSON line: one pass over the
// line (without the GIL) records where each value lies, and Python objects
// are made from that only for what is looked at, or all at once by
// to_dict(). The line is the library's own writing, so it is well formed;
// it is still checked as it is read, and a fault raises rather than reads
// out of it.
enum class Kind : unsigned char {
  kObject,
  kArray,
  kString,
  kEscapedString,
  kInteger,
  kFloat,
  kTrue,
  kFalse,
  kNull
};

struct Item {
  Kind kind;
  std::uint32_t begin = 0;   // a scalar's first byte in the line (a string's after its quote)
  std::uint32_t length = 0;  // a scalar's bytes; a container's members
  std::uint32_t end = 0;     // a container's: the index of the item after its last
};

struct Tape {
  std::string text;
  std::vector<Item> items;  // in the line's order; an object's are key, value, key...
};

using TapePtr = std::shared_ptr<const Tape>;

class TapeBuilder {
 public:
  explicit TapeBuilder(Tape& tape) : t_(tape), p_(tape.text.data()), n_(tape.text.size()) {}

  void Build() {
    if (n_ >= 0xFFFFFFFFu) throw std::runtime_error("the map's JSON is too large");
    Value(0);
    Space();
    if (i_ != n_) Fail();
  }

 private:
  [[noreturn]] static void Fail() { throw std::runtime_error("the map's JSON is malformed"); }
  void Space() {
    while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\n' || p_[i_] == '\r' || p_[i_] == '\t')) ++i_;
  }
  char Next() {
    Space();
    if (i_ >= n_) Fail();
    return p_[i_];
  }
  void Word(const char* word, Kind kind) {
    const std::size_t n = std::strlen(word);
    if (n_ - i_ < n || std::memcmp(p_ + i_, word, n) != 0) Fail();
    t_.items.push_back({kind, static_cast<std::uint32_t>(i_), static_cast<std::uint32_t>(n), 0});
    i_ += n;
  }
  void String() {
    const std::size_t begin = ++i_;  // after the quote
    bool escaped = false;
    // Long texts (hex, Japanese) are most of the line: searched, not stepped.
    for (;;) {
      if (i_ >= n_) Fail();
      const void* quote = std::memchr(p_ + i_, '"', n_ - i_);
      if (!quote) Fail();
      const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - p_);
      const void* backslash = std::memchr(p_ + i_, '\\', q - i_);
      if (!backslash) {
        i_ = q;
        break;
      }
      escaped = true;
      i_ = static_cast<std::size_t>(static_cast<const char*>(backslash) - p_) + 2;
    }
    t_.items.push_back({escaped ? Kind::kEscapedString : Kind::kString,
                        static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i_ - begin),
                        0});
    ++i_;
  }
  void Number() {
    const std::size_t begin = i_;
    bool real = false;
    while (i_ < n_) {
      const char c = p_[i_];
      if (c == '.' || c == 'e' || c == 'E')
        real = true;
      else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9')))
        break;
      ++i_;
    }
    if (i_ == begin) Fail();
    t_.items.push_back({real ? Kind::kFloat : Kind::kInteger, static_cast<std::uint32_t>(begin),
                        static_cast<std::uint32_t>(i_ - begin), 0});
  }
  void Value(int depth) {
    if (depth > 1000) Fail();
    const char c = Next();
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      const std::size_t at = t_.items.size();
      t_.items.push_back({object ? Kind::kObject : Kind::kArray, 0, 0, 0});
      ++i_;
      std::uint32_t members = 0;
      if (Next() == (object ? '}' : ']')) {
        ++i_;
      } else {
        for (;;) {
          if (object) {
            if (Next() != '"') Fail();
            String();
            if (Next() != ':') Fail();
            ++i_;
          }
          Value(depth + 1);
          ++members;
          const char after = Next();
          ++i_;
          if (after == ',') continue;
          if (after != (object ? '}' : ']')) Fail();
          break;
        }
      }
      t_.items[at].length = members;
      t_.items[at].end = static_cast<std::uint32_t>(t_.items.size());
      return;
    }
    if (c == '"') return String();
    if (c == 't') return Word("true", Kind::kTrue);
    if (c == 'f') return Word("false", Kind::kFalse);
    if (c == 'n') return Word("null", Kind::kNull);
    Number();
  }

  Tape& t_;
  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

std::uint32_t After(const Tape& t, std::uint32_t i) {
  const Item& item = t.items[i];
  return item.kind == Kind::kObject || item.kind == Kind::kArray ? item.end : i + 1;
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {  // lone surrogates too, as "surrogatepass" reads them
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

unsigned Hex4(const char* p, std::size_t n, std::size_t i) {
  if (n - i < 4) throw std::runtime_error("the map's JSON is malformed");
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char c = p[i + k];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      throw std::runtime_error("the map's JSON is malformed");
  }
  return v;
}

py::object Steal(PyObject* o) {
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

PyObject* NewString(const Tape& t, const Item& item) {
  const char* p = t.text.data() + item.begin;
  const std::size_t n = item.length;
  if (item.kind == Kind::kString)
    return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "surrogatepass");
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != '\\') {
      out += p[i];
      continue;
    }
    if (++i >= n) throw std::runtime_error("the map's JSON is malformed");
    switch (p[i]) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned code = Hex4(p, n, i + 1);
        i += 4;
        // A pair of surrogates is one character, as json.loads reads it.
        if (code >= 0xD800 && code < 0xDC00 && n - i > 6 && p[i + 1] == '\\' && p[i + 2] == 'u') {
          const unsigned low = Hex4(p, n, i + 3);
          if (low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        AppendUtf8(out, code);
        break;
      }
      default:
        out += p[i];  // " \ /
    }
  }
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "surrogatepass");
}

PyObject* NewNumber(const Tape& t, const Item& item) {
  const char* p = t.text.data() + item.begin;
  const std::string token(p, item.length);
  if (item.kind == Kind::kFloat) {
    const double d = PyOS_string_to_double(token.c_str(), nullptr, nullptr);
    if (d == -1.0 && PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(d);
  }
  if (item.length <= 18) {
    long long v = 0;
    std::size_t i = p[0] == '-' ? 1 : 0;
    for (; i < item.length; ++i) v = v * 10 + (p[i] - '0');
    return PyLong_FromLongLong(p[0] == '-' ? -v : v);
  }
  return PyLong_FromString(token.c_str(), nullptr, 10);
}

// Keys are the writer's own field names, a few hundred at most, used again
// and again: one str each for the process (used with the GIL held, and
// never freed, so that nothing is left to free after Python has ended).
class KeyCache {
 public:
  PyObject* Get(const Tape& t, const Item& item) {
    const std::string_view key(t.text.data() + item.begin, item.length);
    auto found = keys_.find(key);
    if (found != keys_.end()) {
      Py_INCREF(found->second);
      return found->second;
    }
    PyObject* s = NewString(t, item);
    if (s && keys_.size() < kMostKeys) {
      Py_INCREF(s);
      keys_.emplace(std::string(key), s);
    }
    return s;
  }

 private:
  static constexpr std::size_t kMostKeys = 4096;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, PyObject*, Hash, std::equal_to<>> keys_;
};

KeyCache& Keys() {
  static KeyCache* keys = new KeyCache;
  return *keys;
}

// The whole value at item i as plain dicts, lists and scalars.
PyObject* NewPlain(const Tape& t, std::uint32_t i, KeyCache& keys) {
  const Item& item = t.items[i];
  switch (item.kind) {
    case Kind::kObject: {
      py::object dict = Steal(PyDict_New());
      std::uint32_t at = i + 1;
      for (std::uint32_t m = 0; m < item.length; ++m) {
        py::object key = Steal(keys.Get(t, t.items[at]));
        py::object value = Steal(NewPlain(t, at + 1, keys));
        if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
        at = After(t, at + 1);
      }
      return dict.release().ptr();
    }
    case Kind::kArray: {
      py::object list = Steal(PyList_New(item.length));
      std::uint32_t at = i + 1;
      for (std::uint32_t m = 0; m < item.length; ++m) {
        PyList_SET_ITEM(list.ptr(), m, Steal(NewPlain(t, at, keys)).release().ptr());
        at = After(t, at);
      }
      return list.release().ptr();
    }
    case Kind::kString:
    case Kind::kEscapedString:
      return NewString(t, item);
    case Kind::kInteger:
    case Kind::kFloat:
      return NewNumber(t, item);
    case Kind::kTrue:
      Py_RETURN_TRUE;
    case Kind::kFalse:
      Py_RETURN_FALSE;
    case Kind::kNull:
      Py_RETURN_NONE;
  }
  Py_RETURN_NONE;
}

py::object Plain(const TapePtr& t, std::uint32_t i) {
  return Steal(NewPlain(*t, i, Keys()));
}

// Python keywords, which an attribute name takes with a trailing underscore.
bool IsKeyword(std::string_view s) {
  static constexpr std::string_view kKeywords[] = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  for (const std::string_view k : kKeywords)
    if (k == s) return true;
  return false;
}

// A view of one object or array of the map; the value at an item is made
// when it is looked at (a container as another view).
py::object ValueAt(const TapePtr& t, std::uint32_t i);

class MapNode {
 public:
  MapNode(TapePtr t, std::uint32_t i) : t_(std::move(t)), i_(i) {}

  // The index of the value of `key`, or 0 (never a value's: 0 is the root).
  std::uint32_t Find(std::string_view key) const {
    const Item& item = t_->items[i_];
    std::uint32_t at = i_ + 1;
    for (std::uint32_t m = 0; m < item.length; ++m) {
      const Item& k = t_->items[at];
      if (std::string_view(t_->text.data() + k.begin, k.length) == key) return at + 1;
      at = After(*t_, at + 1);
    }
    return 0;
  }

  py::object GetAttr(const std::string& name) const {
    std::uint32_t v = Find(name);
    if (!v && name.size() > 1 && name.back() == '_' &&
        IsKeyword(std::string_view(name).substr(0, name.size() - 1)))
      v = Find(std::string_view(name).substr(0, name.size() - 1));
    if (!v) throw py::attribute_error("this map node has no '" + name + "'");
    return ValueAt(t_, v);
  }
  py::object GetItem(const std::string& key) const {
    const std::uint32_t v = Find(key);
    if (!v) throw py::key_error(key);
    return ValueAt(t_, v);
  }
  py::object Get(const std::string& key, py::object fallback) const {
    const std::uint32_t v = Find(key);
    return v ? ValueAt(t_, v) : fallback;
  }
  bool Contains(const py::object& key) const {
    return py::isinstance<py::str>(key) && Find(key.cast<std::string>()) != 0;
  }
  std::uint32_t Length() const { return t_->items[i_].length; }
  py::list Keys() const {
    py::list keys;
    const Item& item = t_->items[i_];
    std::uint32_t at = i_ + 1;
    for (std::uint32_t m = 0; m < item.length; ++m) {
      keys.append(Steal(NewString(*t_, t_->items[at])));
      at = After(*t_, at + 1);
    }
    return keys;
  }
  py::list Dir() const {
    py::list names;
    for (const py::handle k : Keys()) {
      const std::string s = k.cast<std::string>();
      names.append(IsKeyword(s) ? py::str(s + "_") : py::reinterpret_borrow<py::str>(k));
    }
    return names;
  }
  py::object ToDict() const { return Plain(t_, i_); }
  bool Equals(const py::object& other) const {
    if (py::isinstance<MapNode>(other)) {
      const MapNode& o = other.cast<const MapNode&>();
      if (o.t_ == t_ && o.i_ == i_) return true;
      return ToDict().equal(o.ToDict());
    }
    return py::isinstance<py::dict>(other) && ToDict().equal(other);
  }

 private:
  TapePtr t_;
  std::uint32_t i_;
};

class MapList {
 public:
  MapList(TapePtr t, std::uint32_t i) : t_(std::move(t)), i_(i) {}

  std::uint32_t Length() const { return t_->items[i_].length; }
  py::object At(std::int64_t k) const {
    const std::int64_t n = Length();
    if (k < 0) k += n;
    if (k < 0 || k >= n) throw py::index_error("map list index out of range");
    std::uint32_t at = i_ + 1;
    for (std::int64_t m = 0; m < k; ++m) at = After(*t_, at);
    return ValueAt(t_, at);
  }
  py::object Slice(const py::slice& s) const { return Items().attr("__getitem__")(s); }
  py::list Items() const {
    py::list out(Length());
    std::uint32_t at = i_ + 1;
    for (std::uint32_t m = 0; m < Length(); ++m) {
      out[m] = ValueAt(t_, at);
      at = After(*t_, at);
    }
    return out;
  }
  py::object ToList() const { return Plain(t_, i_); }
  bool Equals(const py::object& other) const {
    if (py::isinstance<MapList>(other))
      return ToList().equal(other.cast<const MapList&>().ToList());
    return py::isinstance<py::list>(other) && ToList().equal(other);
  }

 private:
  TapePtr t_;
  std::uint32_t i_;
};

py::object ValueAt(const TapePtr& t, std::uint32_t i) {
  const Item& item = t->items[i];
  if (item.kind == Kind::kObject) return py::cast(MapNode(t, i));
  if (item.kind == Kind::kArray) return py::cast(MapList(t, i));
  return Steal(NewPlain(*t, i, Keys()));
}

// Attribute look-up of a MapNode: the class's own names (its methods) and
// names with a leading underscore as for any object, else the node's
// fields, without first failing the generic look-up and raising inside it.
PyObject* MapNodeGetAttr(PyObject* self, PyObject* name) {
  try {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &n) : nullptr;
    if (!s) return PyObject_GenericGetAttr(self, name);
    if (n == 0 || s[0] == '_') return PyObject_GenericGetAttr(self, name);
    PyObject* own = PyDict_GetItemWithError(Py_TYPE(self)->tp_dict, name);
    if (own || PyErr_Occurred()) return PyObject_GenericGetAttr(self, name);
    return py::handle(self)
        .cast<const MapNode&>()
        .GetAttr(std::string(s, static_cast<std::size_t>(n)))
        .release()
        .ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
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

  // Where each value of the line lies, found once (without the GIL).
  const TapePtr& Values() {
    if (!tape_) {
      const std::string& text = JsonText();
      py::gil_scoped_release unlocked;
      auto tape = std::make_shared<Tape>();
      tape->text = text;
      tape->items.reserve(text.size() / 8);
      TapeBuilder(*tape).Build();
      tape_ = std::move(tape);
    }
    return tape_;
  }
  MapNode Map() { return MapNode(Values(), 0); }
  py::object ToDict() { return Plain(Values(), 0); }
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
  TapePtr tape_;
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
      .def("map", &File::Map, "The map's root object as a MapNode, made when looked at.")
      .def("to_dict", &File::ToDict, "The map as json.loads of json() gives it (a new dict).")
      .def("structure", &File::Structure, "The English listing of the map.")
      .def("report", &File::Report, py::arg("jpeg") = 1, py::arg("exif") = 1, py::arg("maker") = 1,
           "The report at the levels, as its CP932 bytes with CR LF.")
      .def("report_text", &File::ReportText, py::arg("jpeg") = 1, py::arg("exif") = 1,
           py::arg("maker") = 1, "The report at the levels as UTF-8 text with LF.")
      .def_property_readonly("thumbnail", &File::Thumbnail,
                             "The embedded thumbnail's bytes, or None.");

  auto node_class =
      py::class_<MapNode>(m, "MapNode",
                          "A read-only view of one object of the file map (see kalvoren.MapNode).")
          .def("__getattr__", &MapNode::GetAttr)
          .def("__getitem__", &MapNode::GetItem)
          .def("get", &MapNode::Get, py::arg("key"), py::arg("default") = py::none(),
               "The value of key, or default where the node has none.")
          .def("__contains__", &MapNode::Contains)
          .def("__len__", &MapNode::Length)
          .def("__iter__", [](const MapNode& n) { return py::iter(n.Keys()); })
          .def("keys", &MapNode::Keys, "The node's JSON names, in the line's order.")
          .def(
              "values",
              [](const MapNode& n) {
                py::list out;
                for (const py::handle k : n.Keys()) out.append(n.GetItem(k.cast<std::string>()));
                return out;
              },
              "The node's values, in the line's order.")
          .def(
              "items",
              [](const MapNode& n) {
                py::list out;
                for (const py::handle k : n.Keys())
                  out.append(py::make_tuple(k, n.GetItem(k.cast<std::string>())));
                return out;
              },
              "(name, value) pairs, in the line's order.")
          .def("__dir__", &MapNode::Dir)
          .def("__eq__", &MapNode::Equals)
          .def("__repr__",
               [](const MapNode& n) {
                 return "MapNode(" + py::repr(n.ToDict()).cast<std::string>() + ")";
               })
          .def(
              "to_dict", &MapNode::ToDict,
              "The node as the plain dict (and lists) that json.loads gives; a new one each call.");
  auto* node_type = reinterpret_cast<PyTypeObject*>(node_class.ptr());
  node_type->tp_getattro = MapNodeGetAttr;
  PyType_Modified(node_type);
  py::class_<MapList>(m, "MapList", "A read-only sequence of the file map (see kalvoren.MapList).")
      .def("__len__", &MapList::Length)
      .def("__getitem__", &MapList::At)
      .def("__getitem__", &MapList::Slice)
      .def("__iter__", [](const MapList& l) { return py::iter(l.Items()); })
      .def("__eq__", &MapList::Equals)
      .def("__repr__",
           [](const MapList& l) {
             return "MapList(" + py::repr(l.ToList()).cast<std::string>() + ")";
           })
      .def("to_list", &MapList::ToList,
           "The list as the plain list (and dicts) that json.loads gives; a new one each call.");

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
