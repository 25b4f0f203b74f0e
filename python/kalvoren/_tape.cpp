// The pass over a JSON line (the library's own writing) that records where
// each value lies, and the values made from it as Python objects.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "_native.h"

namespace kalvoren_py {
namespace {

// Reads a JSON line once into a flat list of items, then makes Python objects from any part of it.
// The builder descends value by value with one position in the text, and each item keeps offsets
// into that text rather than a copy, so text and items must stay together unchanged. After and
// Find move through the finished list by index, and NewPlain follows the same layout to build
// dicts and lists. Building needs no GIL; whatever makes or caches a Python object does.
class TapeBuilder {
 public:
  explicit TapeBuilder(Tape& tape) : t_(tape), p_(tape.text.data()), n_(tape.text.size()) {}

  void Build() {
    // Offsets and item indexes are 32-bit. Each item takes at least one byte of text, so this one
    // limit holds for both.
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
  // Skips white space and returns the byte there without consuming it; the caller steps past it.
  char Next() {
    Space();
    if (i_ >= n_) Fail();
    return p_[i_];
  }
  void Word(const char* word, Kind kind) {
    const std::size_t n = std::strlen(word);
    // Only the word itself is compared. In "truex" the x is left over, and fails where a comma, a
    // closing bracket or the end is expected.
    if (n_ - i_ < n || std::memcmp(p_ + i_, word, n) != 0) Fail();
    t_.items.push_back({kind, static_cast<std::uint32_t>(i_), static_cast<std::uint32_t>(n), 0});
    i_ += n;
  }
  void String() {
    const std::size_t begin = ++i_;  // after the quote
    bool escaped = false;
    // Long texts (hex, Japanese) are most of the line: searched, not stepped.
    for (;;) {
      // The jump over an escape can land past the end, where n_ - i_ would wrap to a huge length.
      if (i_ >= n_) Fail();
      const void* quote = std::memchr(p_ + i_, '"', n_ - i_);
      if (!quote) Fail();
      const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - p_);
      // A backslash before the quote may escape it, so the search restarts after the escaped byte.
      // For the content a\"b the first quote found is the escaped one; the scan resumes at b,
      // finds the closing quote and records 4 bytes, still escaped.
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
    // Any byte that starts no other value ends up here, so this also refuses the "]" after the
    // comma in "[1,]".
    if (i_ == begin) Fail();
    t_.items.push_back({real ? Kind::kFloat : Kind::kInteger, static_cast<std::uint32_t>(begin),
                        static_cast<std::uint32_t>(i_ - begin), 0});
  }
  void Value(int depth) {
    // Bounds the recursion here and, since it follows the same nesting, in NewPlain.
    if (depth > 1000) Fail();
    const char c = Next();
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      // An index, not a reference: the members pushed below can move the vector's storage.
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
      // Known only after the members. {"a":[1,2]} gives items object, "a", array, 1, 2: the array
      // has length 2 and end 5, the object length 1 (pairs, not items) and end 5.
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

}  // namespace

std::uint32_t After(const Tape& t, std::uint32_t i) {
  const Item& item = t.items[i];
  return item.kind == Kind::kObject || item.kind == Kind::kArray ? item.end : i + 1;
}

// Item i must be an object, since its members are stepped over in pairs. Keys are compared as
// written in the line, escapes included, and the first match wins, while the dict from NewPlain
// keeps the last of equal keys. Returning 0 is unambiguous because item 0 is the outermost value.
std::uint32_t Find(const Tape& t, std::uint32_t i, std::string_view key) {
  const Item& item = t.items[i];
  std::uint32_t at = i + 1;
  for (std::uint32_t m = 0; m < item.length; ++m) {
    const Item& k = t.items[at];
    if (std::string_view(t.text.data() + k.begin, k.length) == key) return at + 1;
    at = After(t, at + 1);
  }
  return 0;
}

TapePtr BuildTape(std::string text) {
  auto tape = std::make_shared<Tape>();
  // Moved into place before the builder starts, since the builder keeps a pointer to these
  // characters.
  tape->text = std::move(text);
  tape->items.reserve(tape->text.size() / 8);
  TapeBuilder(*tape).Build();
  return tape;
}

namespace {

// For example 0x3042 becomes the three bytes E3 81 82.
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

// Needs i <= n, or n - i wraps; both callers have checked that much.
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

}  // namespace

py::object Steal(PyObject* o) {
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

// The builder skips over escapes without checking them, so a bad one is found only here, and
// throws std::runtime_error instead of returning null.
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
        // Leaves i on the last hex digit; the loop's own step moves past it.
        i += 4;
        // A pair of surrogates is one character, as json.loads reads it.
        if (code >= 0xD800 && code < 0xDC00 && n - i > 6 && p[i + 1] == '\\' && p[i + 2] == 'u') {
          const unsigned low = Hex4(p, n, i + 3);
          // If the second escape is no low surrogate, i stays put and the next turn reads that
          // escape by itself.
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

namespace {

PyObject* NewNumber(const Tape& t, const Item& item) {
  const char* p = t.text.data() + item.begin;
  // Copied because the Python parsers need a terminating NUL, which the token lacks inside the
  // line.
  const std::string token(p, item.length);
  if (item.kind == Kind::kFloat) {
    const double d = PyOS_string_to_double(token.c_str(), nullptr, nullptr);
    // -1.0 is also a real value, so only a set error tells a failure. With no overflow exception
    // given, 1e999 becomes infinity.
    if (d == -1.0 && PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(d);
  }
  // Eighteen digits stay below 10^18, which a long long holds; longer tokens go to Python's
  // parser, which has no such bound.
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
  // Returns a new reference on a hit and on a miss; the cache holds one of its own. Once it is
  // full, further keys are still made, just not kept.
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
    // Hashes a string_view directly, so that a lookup builds no std::string.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, PyObject*, Hash, std::equal_to<>> keys_;
};

KeyCache& Keys() {
  static KeyCache* keys = new KeyCache;
  return *keys;
}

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
        // SET_ITEM takes over the reference, hence the release. If a later member throws, the list
        // frees those already set and skips the empty slots.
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

}  // namespace

PyObject* NewPlain(const Tape& t, std::uint32_t i) {
  // Inside, failures travel as C++ exceptions so that half-built containers are released; here
  // they become the null and set error that callers expect.
  try {
    return NewPlain(t, i, Keys());
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

}  // namespace kalvoren_py
