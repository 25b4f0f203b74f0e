// What the module's native parts share: the file's bytes from Python, and
// the pass over a JSON line from which its values are made as Python
// objects.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kalvoren_py {

namespace py = pybind11;

using Bytes = std::shared_ptr<const unsigned char[]>;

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

ReadResult ReadWholeFile(const std::string& path);

// Bytes of a Python object for the walk. An immutable bytes object is read
// where it lies and kept alive; any other buffer (bytearray, memoryview,
// array...) is copied first, since another thread could change it while the
// walk, without the GIL, reads it.
std::pair<Bytes, std::size_t> BytesOf(const py::object& data);
// Raises TypeError where `data` is not a buffer of bytes.
void CheckData(const py::object& data);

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

// Where each value of `text` lies: one pass, which may run without the GIL
// (it makes no Python object). Raises std::runtime_error on a fault.
TapePtr BuildTape(std::string text);
// The item after the value at item i (past a container's members).
std::uint32_t After(const Tape& t, std::uint32_t i);
// The value of `key` in the object at item i, or 0 where it has none.
std::uint32_t Find(const Tape& t, std::uint32_t i, std::string_view key);
// A new reference, or an exception for a null one.
py::object Steal(PyObject* o);
// A string item as a str (a new reference, null with an error set).
PyObject* NewString(const Tape& t, const Item& item);
// The whole value at item i as plain dicts, lists and scalars, as json.loads
// gives it (a new reference, null with an error set).
PyObject* NewPlain(const Tape& t, std::uint32_t i);
inline py::object Plain(const Tape& t, std::uint32_t i) {
  return Steal(NewPlain(t, i));
}

// The types of the level-free document (Document, Node, ...) and decode_*.
void AddDocument(py::module_& m);

}  // namespace kalvoren_py
