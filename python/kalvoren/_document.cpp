// The level-free document in Python. A Document holds one decode (its tape
// of fixed nodes and the bytes they point into); a Node is a view of one
// node of the tape, made when it is asked for and never all at once, which
// keeps its Document (and so the bytes) alive. Their attributes are read
// from the tape as they are looked at.
//
// These are plain C API types rather than pybind11 classes: a Node is made
// for every node a loop visits, and pybind11's casts cost several times what
// the tape's reading does.
#include <kalvoren/Kalvoren.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "_native.h"

namespace kalvoren_py {
namespace {

using kalvoren::Node;
using kalvoren::NodeKind;

// Both a buffer size and a clamp: NodeFields writes into arrays of this length, and the count it
// returns is cut to it with std::min, so no loop runs past the array whatever is returned.
constexpr std::size_t kMostFields = 32;  // more than any kind has

// The C++ part of a Document, kept in one struct so that it can be built and torn down as a unit:
// NewDocument constructs it by placement new and DocumentDealloc calls its destructor, because
// PyObject_New and PyObject_Free do neither.
struct DocState {
  kalvoren::Document doc;
  std::string path;  // as given, bytes
};

// The object header has to stay first, since DocOf turns a PyObject* into this type by a plain
// cast.
struct PyDocument {
  PyObject_HEAD DocState s;
};

// `doc` is an owned reference, taken in NewNode and dropped in ViewDealloc; the node itself is
// only the index `i`, so making one copies nothing from the tape.
struct PyNode {
  PyObject_HEAD PyDocument* doc;
  std::uint32_t i;
};

// The nodes from `i` up to `end`: all of them in tape order, or siblings
// (following `next`).
struct PyNodeIter {
  PyObject_HEAD PyDocument* doc;
  std::uint32_t i;
  // Exclusive. For siblings it is the parent's `next`, the first index behind the parent's whole
  // subtree.
  std::uint32_t end;
  bool siblings;
};

// A node's children as a sequence. They are linked by `next`, so an index
// is walked to; the last position is kept, so that indexing in order costs
// one step an item.
struct PyChildren {
  PyObject_HEAD PyDocument* doc;
  // Its first child, if it has any, is node parent + 1.
  std::uint32_t parent;
  Py_ssize_t count;  // -1 until counted
  Py_ssize_t at;     // the position of `at_node` among the children
  // Moves together with `at`. It starts at parent + 1 even when there is no child, so an index
  // must be checked against the count before it is used.
  std::uint32_t at_node;
};

// Null until AddDocument fills them. MakeType keeps one reference to each type for these pointers,
// besides the module's own, so deleting the name from the module does not free the type.
PyTypeObject* document_type = nullptr;
PyTypeObject* node_type = nullptr;
PyTypeObject* iter_type = nullptr;
PyTypeObject* children_type = nullptr;

// Names made once: the kinds' (as the JSON spells them) and the flags'.
std::array<PyObject*, 256> kind_names{};
// `str` is filled by AddDocument, and the functions that list flags use it without a null test.
struct FlagName {
  std::uint8_t bit;
  const char* name;
  PyObject* str;
};
// The order here is the order of the names in node.flags and in the JSON dict. A flag bit without
// an entry must also be masked out in NodeDict's `flagged`, as kBigEndian and kMpfImage are, or
// the dict is sized for a key that never comes.
FlagName flag_names[] = {
    {kalvoren::NodeFlags::kCut, "cut", nullptr},
    {kalvoren::NodeFlags::kBadLength, "bad_length", nullptr},
    {kalvoren::NodeFlags::kOutside, "outside", nullptr},
    {kalvoren::NodeFlags::kInline, "inline", nullptr},
    {kalvoren::NodeFlags::kRepeated, "repeated", nullptr},
    {kalvoren::NodeFlags::kOutOfOrder, "restarts_out_of_order", nullptr},
};

// Returns a new reference. The name is built on first use and the array keeps its own reference
// for good; a kind whose text were "Ab-C d" would become "ab_c_d". The cast to uint8_t keeps the
// index inside the 256 slots.
PyObject* KindName(NodeKind k) {
  PyObject*& name = kind_names[static_cast<std::uint8_t>(k)];
  if (!name) {
    std::string s = kalvoren::ToString(k);
    for (char& c : s) {
      if (c == ' ' || c == '-') c = '_';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // On failure the slot stays null with the error set, so a later call tries again.
    name = PyUnicode_InternFromString(s.c_str());
    if (!name) return nullptr;
  }
  Py_INCREF(name);
  return name;
}

// Calls `f` with C++ exceptions turned into Python's.
template <class F>
PyObject* Guarded(F&& f) {
  // No C++ exception may unwind into the interpreter's C code, so every function that uses Put,
  // Steal or other throwing helpers runs inside this. A null returned by `f` with its Python error
  // already set passes through unchanged. The specific handlers come before std::exception, which
  // is a base of them all and would turn each into a RuntimeError.
  try {
    return f();
  } catch (py::error_already_set& e) {
    // Hands the original Python error back, with its type and traceback.
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

PyDocument* DocOf(PyObject* self) {
  return reinterpret_cast<PyDocument*>(self);
}
PyNode* NodeOf(PyObject* self) {
  return reinterpret_cast<PyNode*>(self);
}
// The reference points into the document's tape and is good as long as `self` holds its Document.
const Node& TapeNode(PyObject* self) {
  const PyNode* n = NodeOf(self);
  return n->doc->s.doc.At(n->i);
}

// Returns a new reference; `i` is not checked, so the caller must pass an index that lies on the
// tape. PyObject_New leaves the fields unset, so each is assigned here before anyone can see the
// object. The allocation is tested before the document's count is raised, so a failure leaks no
// reference.
PyObject* NewNode(PyDocument* doc, std::uint32_t i) {
  PyNode* n = PyObject_New(PyNode, node_type);
  if (!n) return nullptr;
  Py_INCREF(doc);
  n->doc = doc;
  n->i = i;
  return reinterpret_cast<PyObject*>(n);
}

// `end` is exclusive, and `first` equal to `end` gives an iterator that stops at once.
PyObject* NewIter(PyDocument* doc, std::uint32_t first, std::uint32_t end, bool siblings) {
  PyNodeIter* it = PyObject_New(PyNodeIter, iter_type);
  if (!it) return nullptr;
  Py_INCREF(doc);
  it->doc = doc;
  it->i = first;
  it->end = end;
  it->siblings = siblings;
  return reinterpret_cast<PyObject*>(it);
}

PyObject* NewChildren(PyDocument* doc, std::uint32_t parent) {
  PyChildren* c = PyObject_New(PyChildren, children_type);
  if (!c) return nullptr;
  Py_INCREF(doc);
  c->doc = doc;
  c->parent = parent;
  // Below zero means not counted yet; ChildrenLength does that on the first request, so merely
  // asking for node.children costs no walk.
  c->count = -1;
  c->at = 0;
  // On the tape a node's first child follows it directly, which makes this position 0.
  c->at_node = parent + 1;
  return reinterpret_cast<PyObject*>(c);
}

// Without this slot the types would inherit object's constructor, and Node() would give an
// instance with a null `doc` that the getters would then follow.
PyObject* RefuseNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "%s objects are made by kalvoren.decode()", type->tp_name);
  return nullptr;
}

// Deallocation of the views, which hold their Document.
template <class T>
void ViewDealloc(PyObject* self) {
  // The type is read before the object is freed, as its memory is gone afterwards. Instances of
  // heap types own a reference to their type, which is the last thing dropped here; leaving that
  // out would leak one type reference for each view.
  PyTypeObject* type = Py_TYPE(self);
  // May free the Document, when this view was the last thing holding it.
  Py_DECREF(reinterpret_cast<T*>(self)->doc);
  PyObject_Free(self);
  Py_DECREF(type);
}

// A memoryview of bytes [offset, offset + length) of the document, which it
// keeps alive (through the document's own buffer).
PyObject* DocumentSlice(PyDocument* doc, std::size_t offset, std::size_t length) {
  // The range must lie inside the decoded bytes, since Python slicing would silently shorten one
  // that does not. Offset 20 and length 6 give whole[20:26].
  PyObject* whole = PyMemoryView_FromObject(reinterpret_cast<PyObject*>(doc));
  if (!whole) return nullptr;
  PyObject* part = PySequence_GetSlice(whole, static_cast<Py_ssize_t>(offset),
                                       static_cast<Py_ssize_t>(offset + length));
  // The slice holds the underlying buffer, and so the Document, by itself; the whole view is no
  // longer needed.
  Py_DECREF(whole);
  return part;
}

// --- Node -------------------------------------------------------------------

PyObject* NodeIndex(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(NodeOf(self)->i);
}
PyObject* NodeKindName(PyObject* self, void*) {
  return KindName(TapeNode(self).kind);
}
PyObject* NodeOffset(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(TapeNode(self).offset);
}
PyObject* NodeLength(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(TapeNode(self).length);
}
PyObject* NodeEnd(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(TapeNode(self).End());
}
PyObject* NodeFlagsTuple(PyObject* self, void*) {
  const Node& n = TapeNode(self);
  Py_ssize_t count = 0;
  // A tuple's size is fixed when it is made, so the flags are counted first and filled in by a
  // second pass over the same table.
  for (const FlagName& f : flag_names) count += n.Has(f.bit) ? 1 : 0;
  PyObject* t = PyTuple_New(count);
  // Covers two cases: null after a failed allocation, and the empty tuple of a node without flags.
  if (!t || count == 0) return t;
  Py_ssize_t k = 0;
  for (const FlagName& f : flag_names) {
    if (!n.Has(f.bit)) continue;
    // PyTuple_SET_ITEM takes over a reference, and the table has to keep its own.
    Py_INCREF(f.str);
    PyTuple_SET_ITEM(t, k++, f.str);
  }
  return t;
}
PyObject* NodeParent(PyObject* self, void*) {
  const Node& n = TapeNode(self);
  // The root has no parent and gives None. Other nodes get a new Node object on each call, so
  // parents are to be compared with == and not with `is`.
  if (n.parent == kalvoren::kNoNode) Py_RETURN_NONE;
  return NewNode(NodeOf(self)->doc, n.parent);
}
PyObject* NodeChildren(PyObject* self, void*) {
  // Made for leaves too, where the sequence simply has length 0.
  return NewChildren(NodeOf(self)->doc, NodeOf(self)->i);
}
PyObject* NodeRaw(PyObject* self, void*) {
  const Node& n = TapeNode(self);
  return Py_BuildValue("(IIII)", static_cast<unsigned>(n.code), n.a, n.b, n.c);
}
PyObject* NodeBytes(PyObject* self, void*) {
  // Goes through NodeGetBuffer: the memoryview holds this Node, which holds the Document, so the
  // bytes outlive both Python names.
  return PyMemoryView_FromObject(self);
}
PyObject* NodeDocument(PyObject* self, void*) {
  PyObject* doc = reinterpret_cast<PyObject*>(NodeOf(self)->doc);
  Py_INCREF(doc);
  return doc;
}

// Strings made once and kept for the process: the JSON's names, the names
// NodeFields hands out (static texts of the library, found by address)
// and the words of the quality figures.
PyObject* Interned(const char* s) {
  // A few hundred names at most, asked for several times a node: a
  // direct-mapped cache in front of the map (a fifth of to_dict's time
  // went to the map's look-ups).
  struct Slot {
    // The address of the text, not its contents. Callers must pass texts that live and stay
    // unchanged for the whole process; a reused buffer would get the string first made for that
    // address.
    const void* text;
    PyObject* str;
  };
  // Shared by all calls without a lock of its own, so Interned must be called with the GIL held.
  // Slots start with a null address, which no real text has.
  static std::array<Slot, 512> recent{};
  // (Texts lie packed side by side: their addresses are mixed, not cut.)
  const std::uint64_t mixed = std::uint64_t{reinterpret_cast<std::uintptr_t>(s)} * 0x9E3779B97F4A7C15u;
  // The shift leaves the top 9 of 64 bits, 0 to 511, exactly the slots of `recent`. The array's
  // size and the shift have to be changed together.
  Slot& slot = recent[mixed >> 55];
  if (slot.text != s) {
    // Never deleted, so no destructor runs over Python strings at process exit. The same words at
    // two addresses make two entries, but interning gives both the same str.
    static auto* made = new std::unordered_map<const void*, PyObject*>;
    auto found = made->find(s);
    if (found == made->end()) {
      PyObject* str = PyUnicode_InternFromString(s);
      if (!str) return nullptr;
      found = made->emplace(s, str).first;
    }
    // Two texts that share a slot push each other out. Nothing is lost or leaked by that: the slot
    // only borrows the string, and the map owns it.
    slot = {s, found->second};
  }
  Py_INCREF(slot.str);
  return slot.str;
}

// dict[key] = value, the value's reference taken.
void Put(PyObject* dict, const char* key, PyObject* value) {
  // The value is wrapped first, so its reference is released even if making the key throws.
  // PyDict_SetItem takes references of its own, and both locals drop theirs on leaving. As this
  // throws on failure, it is only for code under Guarded. The key must be a static text, as
  // Interned requires.
  py::object v = Steal(value);
  py::object k = Steal(Interned(key));
  if (PyDict_SetItem(dict, k.ptr(), v.ptr()) != 0) throw py::error_already_set();
}

// Returns a new reference in each case; a form that is neither bool nor name is given as an
// integer.
PyObject* FieldValue(const kalvoren::NodeField& f) {
  if (f.form == kalvoren::FieldForm::kBool) return PyBool_FromLong(f.value != 0);
  // A null text is replaced before the call, because a null address would match an unused slot of
  // Interned's cache and yield its null string.
  if (f.form == kalvoren::FieldForm::kName) return Interned(f.text ? f.text : "");
  return PyLong_FromLongLong(f.value);
}

// The most elements of an IFD entry's value that its JSON object lists.
constexpr std::uint32_t kValuesShown = 16;

PyObject* QualityDict(const kalvoren::QualityFigures& q) {
  py::object d = Steal(PyDict_New());
  Put(d.ptr(), "method",
      Interned(q.method == kalvoren::QualityMethod::kExact ? "exact" : "nearest-scaling"));
  Put(d.ptr(), "quality", PyLong_FromLong(q.quality));
  Put(d.ptr(), "quality_high", PyLong_FromLong(q.quality_high));
  // (JSON has no NaN or infinity: they are written null.)
  if (std::isfinite(q.distance)) {
    Put(d.ptr(), "distance", PyFloat_FromDouble(q.distance));
  } else {
    // Put consumes a reference, so None needs one raised for it here.
    Py_INCREF(Py_None);
    Put(d.ptr(), "distance", Py_None);
  }
  Put(d.ptr(), "equal_elements", PyLong_FromLong(q.equal_elements));
  return d.release().ptr();
}

// What a node's JSON object holds beside its kind, offset, length, flags
// and children, added to `dict` in the JSON's order: its fields, then an
// image's quality and thumbnail, a table's values and quality, an entry's
// short numeric value.
struct Fields {
  // Only the first `count` elements are filled; the rest are left unset and must not be read.
  kalvoren::NodeField at[kMostFields];
  std::size_t count = 0;
  Fields(const kalvoren::Document& doc, const Node& n)
      : count(std::min(kalvoren::NodeFields(doc, n, at, kMostFields), kMostFields)) {}
  // Room for these, what AddFields adds beside them and `more`: a dict
  // made large enough at once is not grown key by key.
  PyObject* NewDict(const Node& n, std::size_t more) const {
    // These follow the keys AddFields can add: quality and thumbnail for an image, values and
    // quality for a quantization table, values or rationals for an IFD entry. An image with 7
    // fields and `more` of 2 asks for room for 11. The figure is only a hint; too small a one
    // costs a regrowth and changes no result.
    const std::size_t extras = n.kind == NodeKind::kImage || n.kind == NodeKind::kQuantTable ? 2
                               : n.kind == NodeKind::kIfdEntry                             ? 1
                                                                                           : 0;
    return _PyDict_NewPresized(static_cast<Py_ssize_t>(count + extras + more));
  }
};

void AddFields(PyObject* dict, const kalvoren::Document& doc, const Node& n,
               const Fields& given) {
  const kalvoren::NodeField* fields = given.at;
  const std::size_t count = given.count;
  // The order of insertion is the order of the dict's keys, so the plain fields have to go in
  // before the additions below.
  for (std::size_t k = 0; k < count; ++k) Put(dict, fields[k].name, FieldValue(fields[k]));
  // For an image node `a` is its index among the document's images. With an index past the end the
  // quality and thumbnail are left out, and the fields already added stay.
  if (n.kind == NodeKind::kImage && n.a < doc.Images().size) {
    const kalvoren::ImageFacts& facts = doc.Images()[n.a];
    if (facts.quality) {
      py::object q = Steal(PyDict_New());
      Put(q.ptr(), "overall", QualityDict(facts.quality->overall));
      // The overall figures come with any quality; the luminance and chrominance ones appear only
      // where they were found, as missing keys rather than nulls.
      if (facts.quality->luminance) Put(q.ptr(), "luminance", QualityDict(*facts.quality->luminance));
      if (facts.quality->chrominance)
        Put(q.ptr(), "chrominance", QualityDict(*facts.quality->chrominance));
      Put(dict, "quality", q.release().ptr());
    }
    if (facts.thumbnail != kalvoren::ThumbnailSource::kNone) {
      py::object t = Steal(PyDict_New());
      Put(t.ptr(), "source",
          Interned(facts.thumbnail == kalvoren::ThumbnailSource::kExif ? "exif" : "jfxx"));
      Put(t.ptr(), "offset", PyLong_FromUnsignedLong(facts.thumbnail_offset));
      Put(t.ptr(), "length", PyLong_FromUnsignedLong(facts.thumbnail_length));
      Put(dict, "thumbnail", t.release().ptr());
    }
  } else if (n.kind == NodeKind::kQuantTable && n.b < doc.QuantTables().size) {
    // For these nodes the index of the table's facts is in `b`, not in `a` as for images.
    const kalvoren::QuantTableFacts& q = doc.QuantTables()[n.b];
    // The list is made with 64 empty slots, each filled below. Should one fail midway, the partly
    // filled list can still be released, since a list's deallocation skips null slots.
    py::object values = Steal(PyList_New(64));
    for (Py_ssize_t k = 0; k < 64; ++k)
      PyList_SET_ITEM(values.ptr(), k, Steal(PyLong_FromLong(q.values[k])).release().ptr());
    Put(dict, "values", values.release().ptr());
    Put(dict, "quality", QualityDict(q.quality));
  } else if (n.kind == NodeKind::kIfdEntry && n.a <= kValuesShown) {
    // For an IFD entry `a` is its number of elements. Element 0 is the probe: if it reads as an
    // integer the whole value is listed as integers, otherwise the rational form is tried, and if
    // neither reads no key is added. Entries of more than 16 elements are not listed at all;
    // integer(i) and rational(i) still reach theirs.
    if (kalvoren::EntryInteger(doc, n, 0)) {
      py::object values = Steal(PyList_New(n.a));
      for (std::uint32_t k = 0; k < n.a; ++k) {
        // An element that cannot be read becomes 0, so the list keeps one place for each element
        // and no slot stays null.
        const std::int64_t v = kalvoren::EntryInteger(doc, n, k).value_or(0);
        PyList_SET_ITEM(values.ptr(), k, Steal(PyLong_FromLongLong(v)).release().ptr());
      }
      Put(dict, "values", values.release().ptr());
    } else if (kalvoren::EntryRational(doc, n, 0)) {
      py::object values = Steal(PyList_New(n.a));
      for (std::uint32_t k = 0; k < n.a; ++k) {
        const kalvoren::Fraction f = kalvoren::EntryRational(doc, n, k).value_or(kalvoren::Fraction{});
        // A two-item list and not a tuple, because json.loads gives lists; rational() hands out
        // tuples.
        PyObject* pair = Py_BuildValue("[LL]", static_cast<long long>(f.numerator),
                                       static_cast<long long>(f.denominator));
        PyList_SET_ITEM(values.ptr(), k, Steal(pair).release().ptr());
      }
      Put(dict, "rationals", values.release().ptr());
    }
  }
}

// The JSON's "flags", or null where it has none (the byte order and the
// MPF mark are fields of their own).
PyObject* FlagList(const Node& n) {
  // Stays null until the first flag is met, so a node without named flags returns null with no
  // error set, and NodeDict leaves the key out.
  py::object list;
  for (const FlagName& f : flag_names) {
    if (!n.Has(f.bit)) continue;
    if (!list) list = Steal(PyList_New(0));
    if (PyList_Append(list.ptr(), f.str) != 0) throw py::error_already_set();
  }
  return list.release().ptr();
}

// Node i as its JSON object, its children's objects included, as json.loads
// gives it. (The tape nests as deep as the JSON writer recurses.)
PyObject* NodeDict(const kalvoren::Document& doc, std::uint32_t i) {
  // Throws on failure, so it is called under Guarded. Calls itself once for each child, and the
  // whole subtree is built before it returns.
  const Node& n = doc.At(i);
  const Fields fields(doc, n);
  // The two masked bits have no entry in flag_names. Without the mask a node having only these
  // would be given room for a "flags" key it does not get.
  const bool flagged = (n.flags & ~(kalvoren::NodeFlags::kBigEndian | kalvoren::NodeFlags::kMpfImage)) != 0;
  // kind, offset, length, and flags and children where it has them
  py::object d = Steal(fields.NewDict(n, 3u + (flagged ? 1u : 0u) + (n.next != i + 1 ? 1u : 0u)));
  Put(d.ptr(), "kind", KindName(n.kind));
  Put(d.ptr(), "offset", PyLong_FromUnsignedLong(n.offset));
  Put(d.ptr(), "length", PyLong_FromUnsignedLong(n.length));
  // Between length and flags on purpose: the keys come out in the JSON's order only if the steps
  // here keep it.
  AddFields(d.ptr(), doc, n, fields);
  if (PyObject* flags = FlagList(n)) Put(d.ptr(), "flags", flags);
  // `next` is the index behind a node's subtree, so a leaf has next == i + 1. If node 5 holds the
  // leaves 6 and 7, its next is 8 and it gets a "children" list; node 7, whose next is also 8,
  // gets no such key.
  if (n.next != i + 1) {
    py::object children = Steal(PyList_New(0));
    for (const std::uint32_t c : doc.Children(i))
      if (PyList_Append(children.ptr(), Steal(NodeDict(doc, c)).ptr()) != 0)
        throw py::error_already_set();
    Put(d.ptr(), "children", children.release().ptr());
  }
  return d.release().ptr();
}

// The path as the JSON writes it: UTF-8, or, where it is not, with what the
// JSON puts in place of the bytes that are not.
PyObject* JsonPath(const std::string& path) {
  PyObject* s = PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), nullptr);
  // Returns on success, and also on errors other than bad UTF-8, such as lack of memory, which
  // must reach the caller unchanged.
  if (s || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return s;
  PyErr_Clear();
  // Lets the JSON writer do the replacing: it writes an empty document under this path, and the
  // "path" read back from that is by construction what the real JSON holds. The cleared error
  // matters, as calling on with one pending would confuse later checks.
  const TapePtr t = BuildTape(kalvoren::ToJson(kalvoren::Decode(nullptr, 0), path));
  return NewPlain(*t, Find(*t, 0, "path"));
}

// The document as json.loads of its JSON gives it.
PyObject* DocumentDict(const DocState& s) {
  // The root gets no object of its own; its children become "nodes", beside the path and the two
  // sizes.
  py::object d = Steal(PyDict_New());
  Put(d.ptr(), "path", JsonPath(s.path));
  Put(d.ptr(), "size", PyLong_FromUnsignedLongLong(s.doc.FileSize()));
  // The bytes actually held, which can be fewer than the file's size given just above.
  Put(d.ptr(), "decoded", PyLong_FromSize_t(s.doc.Bytes().size));
  py::object nodes = Steal(PyList_New(0));
  for (const std::uint32_t c : s.doc.Children(kalvoren::kRoot))
    if (PyList_Append(nodes.ptr(), Steal(NodeDict(s.doc, c)).ptr()) != 0)
      throw py::error_already_set();
  Put(d.ptr(), "nodes", nodes.release().ptr());
  return d.release().ptr();
}

PyObject* NodeFieldsDict(PyObject* self, void*) {
  // A new dict on each call, so a caller may change it freely. No extra room is asked for, because
  // kind, offset, length, flags and children are not put in.
  return Guarded([&]() -> PyObject* {
    const PyNode* pn = NodeOf(self);
    const Fields fields(pn->doc->s.doc, TapeNode(self));
    py::object dict = Steal(fields.NewDict(TapeNode(self), 0));
    AddFields(dict.ptr(), pn->doc->s.doc, TapeNode(self), fields);
    return dict.release().ptr();
  });
}

// Must name exactly the kinds for which AddFields adds keys beyond NodeFields. A kind missing here
// would show its extra keys in node.fields but have them refused as attributes and by get().
bool HasExtras(NodeKind k) {
  return k == NodeKind::kImage || k == NodeKind::kQuantTable || k == NodeKind::kIfdEntry;
}

// The value of the field `name` of a node as a new reference; null with no
// error set where the node has no such field.
PyObject* FieldByName(PyObject* self, std::string_view name) {
  const PyNode* pn = NodeOf(self);
  const kalvoren::Document& doc = pn->doc->s.doc;
  const Node& n = doc.At(pn->i);
  kalvoren::NodeField fields[kMostFields];
  const std::size_t count =
      std::min(kalvoren::NodeFields(doc, n, fields, kMostFields), kMostFields);
  // The cheap path: the plain fields are compared without making a dict, and only the one asked
  // for becomes a Python object.
  for (std::size_t k = 0; k < count; ++k)
    if (name == fields[k].name) return FieldValue(fields[k]);
  // For other kinds the list above was complete, so a miss is final.
  if (!HasExtras(n.kind)) return nullptr;
  // Builds the full dict to find one extra such as "quality" or "values". A loop that reads
  // several of these from one node does better to take node.fields once.
  py::object all = Steal(NodeFieldsDict(self, nullptr));
  // The view need not end in NUL, hence the std::string. The result is borrowed from `all`, which
  // is released on return, so it gets its own reference first.
  PyObject* v = PyDict_GetItemString(all.ptr(), std::string(name).c_str());
  Py_XINCREF(v);
  return v;
}

// Attribute look-up: the type's own names first (from the type's cache; a
// getter such as kind or offset called at once, as the generic look-up
// would), then the node's fields (node.width, entry.tag), without failing
// the generic look-up first.
PyObject* NodeGetAttr(PyObject* self, PyObject* name) {
  if (!PyUnicode_Check(name)) return PyObject_GenericGetAttr(self, name);
  // Gives a borrowed reference, and null without an error for an unknown name. Since the type is
  // asked first, a field with the name of a getter or method can be read only through fields or
  // get().
  if (PyObject* own = _PyType_Lookup(Py_TYPE(self), name)) {
    if (Py_TYPE(own) == &PyGetSetDescr_Type)
      return Py_TYPE(own)->tp_descr_get(own, self, reinterpret_cast<PyObject*>(Py_TYPE(self)));
    // Methods and the like need the generic look-up, which binds them to the node.
    return PyObject_GenericGetAttr(self, name);
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(name, &n);
  if (!s) return nullptr;
  // Python itself probes objects for many names with a leading underscore. These get the ordinary
  // AttributeError at once, without reading the node's fields; a field so named would not be
  // reachable as an attribute.
  if (n == 0 || s[0] == '_') return PyObject_GenericGetAttr(self, name);
  return Guarded([&]() -> PyObject* {
    PyObject* v = FieldByName(self, std::string_view(s, static_cast<std::size_t>(n)));
    // Null with no error set is FieldByName's sign for no such field. Only then is AttributeError
    // raised, which hasattr and getattr with a default rely on; a real failure keeps its own
    // error.
    if (!v && !PyErr_Occurred()) {
      PyObject* kind = KindName(TapeNode(self).kind);
      PyErr_Format(PyExc_AttributeError, "the %U node has no field '%U'", kind, name);
      Py_XDECREF(kind);
    }
    return v;
  });
}

PyObject* NodeToDict(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* {
    const PyNode* pn = NodeOf(self);
    // The whole file has another shape in the JSON (path, size, decoded, nodes) than a node inside
    // it, so the root is sent to the document's writer.
    if (pn->i == kalvoren::kRoot) return DocumentDict(pn->doc->s);
    return NodeDict(pn->doc->s.doc, pn->i);
  });
}

// The type's names and the node's fields, for completion.
PyObject* NodeDir(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* {
    // Asks the type and not the node: dir() of the node would call this very method again without
    // end.
    py::object names = Steal(PyObject_Dir(reinterpret_cast<PyObject*>(Py_TYPE(self))));
    py::object fields = Steal(NodeFieldsDict(self, nullptr));
    py::object list = Steal(PySequence_List(names.ptr()));
    for (const py::handle key : py::reinterpret_borrow<py::dict>(fields).attr("keys")())
      if (PyList_Append(list.ptr(), key.ptr()) != 0) throw py::error_already_set();
    return list.release().ptr();
  });
}

PyObject* NodeGet(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  // The count is tested first, so args[0] is looked at only when there is one.
  if (nargs < 1 || nargs > 2 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "get(name, default=None): name is a str");
    return nullptr;
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(args[0], &n);
  if (!s) return nullptr;
  return Guarded([&]() -> PyObject* {
    // Looks at the node's fields alone; the type's getters and methods are not consulted, unlike
    // with attribute access.
    PyObject* v = FieldByName(self, std::string_view(s, static_cast<std::size_t>(n)));
    // Returns a value found, or null when an error is pending; the fallback is for a field that is
    // merely absent.
    if (v || PyErr_Occurred()) return v;
    PyObject* fallback = nargs == 2 ? args[1] : Py_None;
    Py_INCREF(fallback);
    return fallback;
  });
}

// Element i of an IFD entry's value, or None.
bool ElementIndex(PyObject* arg, std::uint32_t& i) {
  const long long v = PyLong_AsLongLong(arg);
  // -1 is also a legal argument, so only a pending error tells a failure apart.
  if (v == -1 && PyErr_Occurred()) return false;
  // Negative and too large indices become the highest 32-bit value instead of wrapping: 4294967296
  // would otherwise turn into element 0. A negative index does not count from the end here.
  // Numbers beyond 64 bits have already raised OverflowError above.
  i = v < 0 || v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  return true;
}
PyObject* NodeInteger(PyObject* self, PyObject* arg) {
  std::uint32_t i = 0;
  if (!ElementIndex(arg, i)) return nullptr;
  const PyNode* pn = NodeOf(self);
  // The empty result covers every reason for having no such element, and becomes None, not an
  // error.
  const auto v = kalvoren::EntryInteger(pn->doc->s.doc, TapeNode(self), i);
  if (!v) Py_RETURN_NONE;
  return PyLong_FromLongLong(*v);
}
PyObject* NodeRational(PyObject* self, PyObject* arg) {
  std::uint32_t i = 0;
  if (!ElementIndex(arg, i)) return nullptr;
  const PyNode* pn = NodeOf(self);
  const auto v = kalvoren::EntryRational(pn->doc->s.doc, TapeNode(self), i);
  if (!v) Py_RETURN_NONE;
  return Py_BuildValue("(LL)", static_cast<long long>(v->numerator),
                       static_cast<long long>(v->denominator));
}
PyObject* NodeValueBytes(PyObject* self, void*) {
  const PyNode* pn = NodeOf(self);
  const Node& n = TapeNode(self);
  if (n.kind != NodeKind::kIfdEntry) Py_RETURN_NONE;
  const kalvoren::ByteSpan v = kalvoren::EntryBytes(pn->doc->s.doc, n);
  if (v.data == nullptr) Py_RETURN_NONE;
  // The span points into the document's own bytes, so the pointer difference is its offset there.
  // This lets the result be a view of the document and not a copy.
  const auto offset = static_cast<std::size_t>(v.data - pn->doc->s.doc.Bytes().data);
  return DocumentSlice(pn->doc, offset, v.size);
}

PyObject* NodeRepr(PyObject* self) {
  const Node& n = TapeNode(self);
  PyObject* kind = KindName(n.kind);
  // KindName gives a new reference, which is dropped once the text is formatted.
  if (!kind) return nullptr;
  PyObject* r = PyUnicode_FromFormat("<kalvoren.Node %u %U offset=%u length=%u>", NodeOf(self)->i,
                                     kind, n.offset, n.length);
  Py_DECREF(kind);
  return r;
}

PyObject* NodeCompare(PyObject* a, PyObject* b, int op) {
  // Nodes have no order: < and the like give NotImplemented, which Python turns into a TypeError
  // when the other side cannot answer either.
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, node_type)) Py_RETURN_NOTIMPLEMENTED;
  // Needed because each access makes a new object: doc[3] == doc[3] holds though the two are
  // distinct. The Document is compared by identity, so nodes from two decodes of the same file are
  // unequal.
  const bool same = NodeOf(a)->doc == NodeOf(b)->doc && NodeOf(a)->i == NodeOf(b)->i;
  // One expression for both operators: for equal nodes and != it compares true with false and
  // gives False.
  return PyBool_FromLong(same == (op == Py_EQ));
}
Py_hash_t NodeHash(PyObject* self) {
  // Uses the same two things as NodeCompare, so equal nodes hash alike and work as dict keys and
  // in sets. A change to one has to be made in the other.
  const auto h = static_cast<Py_hash_t>(reinterpret_cast<std::uintptr_t>(NodeOf(self)->doc) ^
                                        (std::uintptr_t{NodeOf(self)->i} * 0x9E3779B97F4A7C15ull));
  // From a hash function -1 means that an error was raised, so that value is moved to -2.
  return h == -1 ? -2 : h;
}

// A node's bytes, for memoryview(node) and bytes(node).
int NodeGetBuffer(PyObject* self, Py_buffer* view, int flags) {
  const PyNode* pn = NodeOf(self);
  const kalvoren::ByteSpan b = pn->doc->s.doc.BytesOf(TapeNode(self));
  // The 1 marks the buffer read-only, which is what makes the const_cast acceptable: a request for
  // a writable one is refused with BufferError. FillInfo also takes a reference to `self`, so the
  // bytes stay while the view exists.
  return PyBuffer_FillInfo(view, self, const_cast<unsigned char*>(b.data),
                           static_cast<Py_ssize_t>(b.size), 1, flags);
}

// None has a setter, so the attributes are read-only. A name added here hides a field of the same
// name from attribute access, as NodeGetAttr tries the type first. The null entry ends the table
// and must stay last.
PyGetSetDef node_getset[] = {
    {"index", NodeIndex, nullptr, "Its position in the document's tape (doc[node.index]).",
     nullptr},
    {"kind", NodeKindName, nullptr,
     "What it is, as the JSON names it: 'image', 'segment', 'ifd_entry'...", nullptr},
    {"offset", NodeOffset, nullptr, "Its first byte's offset in the file.", nullptr},
    {"length", NodeLength, nullptr, "Its bytes (those that lie inside the file).", nullptr},
    {"end", NodeEnd, nullptr, "offset + length.", nullptr},
    {"flags", NodeFlagsTuple, nullptr,
     "What was wrong or special, as the JSON's 'flags': ('cut', 'outside'...), or ().", nullptr},
    {"parent", NodeParent, nullptr, "The node that holds it, or None for the root.", nullptr},
    {"children", NodeChildren, nullptr,
     "The nodes it holds, in file order, as a sequence made as it is looked at.", nullptr},
    {"fields", NodeFieldsDict, nullptr,
     "Its fields as the JSON gives them beside kind, offset, length, flags and children "
     "(a new dict): 'marker', 'width', 'tag'... Each is also an attribute (node.width).",
     nullptr},
    {"raw", NodeRaw, nullptr,
     "(code, a, b, c): the tape's own fields, whose meaning depends on the kind.", nullptr},
    {"bytes", NodeBytes, nullptr,
     "Its bytes, as a read-only memoryview over the document's (no copy).", nullptr},
    {"value_bytes", NodeValueBytes, nullptr,
     "An IFD entry's value bytes (count x the size of its type, in its TIFF data) as a "
     "memoryview, or None (another kind, an unknown type, a value outside its TIFF data).",
     nullptr},
    {"document", NodeDocument, nullptr, "The Document it belongs to.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// NodeGet has the METH_FASTCALL signature, so its pointer is cast to PyCFunction by way of void
// (*)(); the flag must match the function's real parameters, because the cast removes the
// compiler's check.
PyMethodDef node_methods[] = {
    {"to_dict", NodeToDict, METH_NOARGS,
     "The node as the plain dict (its children included) that json.loads of the document's "
     "JSON gives for it."},
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NodeGet)), METH_FASTCALL,
     "get(name, default=None): the field name, or default where the node has none."},
    {"__dir__", NodeDir, METH_NOARGS, nullptr},
    {"integer", NodeInteger, METH_O,
     "integer(i): element i of an IFD entry's integer value (BYTE, SHORT, LONG and the signed "
     "types), or None (another type, past the value, outside its TIFF data)."},
    {"rational", NodeRational, METH_O,
     "rational(i): element i of an IFD entry's RATIONAL or SRATIONAL value as (numerator, "
     "denominator), or None."},
    {nullptr, nullptr, 0, nullptr},
};

// --- Iteration and children -------------------------------------------------

PyObject* IterNext(PyObject* self) {
  PyNodeIter* it = reinterpret_cast<PyNodeIter*>(self);
  // Null with no exception set is how an iterator says it is finished.
  if (it->i >= it->end) return nullptr;
  const std::uint32_t i = it->i;
  // Siblings jump over each child's subtree. With parent 4 whose next is 9, and children 5 (next
  // 7) and 7 (next 9), this yields 5 and 7 and stops at 9; in tape order the step is always one.
  it->i = it->siblings ? it->doc->s.doc.At(i).next : i + 1;
  return NewNode(it->doc, i);
}

PyObject* SelfIter(PyObject* self) {
  Py_INCREF(self);
  return self;
}

Py_ssize_t ChildrenLength(PyObject* self) {
  PyChildren* c = reinterpret_cast<PyChildren*>(self);
  // Counted once by walking the links, then kept; a finished Document's tape is not changed by
  // anything here, so the number stays right.
  if (c->count < 0) {
    for (std::uint32_t i : c->doc->s.doc.Children(c->parent)) {
      (void)i;
      ++c->count;
    }
    // The count started at -1, so one more is due after the loop: three children take it from -1
    // to 2, and this makes it 3. With no children it becomes 0, which also marks it as counted.
    ++c->count;
  }
  return c->count;
}

PyObject* ChildAt(PyChildren* c, Py_ssize_t k) {
  const kalvoren::Document& doc = c->doc->s.doc;
  // The links lead only forward, so an earlier index starts over at the first child. Going from
  // position 5 to 4 thus costs four steps, and walking backwards through a long list grows with
  // the square of its length.
  if (k < c->at) {
    c->at = 0;
    c->at_node = c->parent + 1;
  }
  // Does not test for the end, so `k` must already be known to be below the count.
  while (c->at < k) {
    c->at_node = doc.At(c->at_node).next;
    ++c->at;
  }
  // The position is kept even if making the node fails; it stays valid for the next call.
  return NewNode(c->doc, c->at_node);
}

// seq[key] for an int or a slice over n items, item(k) making the k-th;
// `what` names them in the error of an index out of range.
template <class Item>
PyObject* Subscript(PyObject* key, Py_ssize_t n, const char* what, Item item) {
  // A slice gives a plain list of nodes, not another lazy sequence.
  if (PySlice_Check(key)) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
    // Clamps both bounds to the sequence and returns how many items there are: for n of 5 and
    // [::-1], start is 4, stop is -1 and the length 5.
    const Py_ssize_t len = PySlice_AdjustIndices(n, &start, &stop, step);
    PyObject* list = PyList_New(len);
    if (!list) return nullptr;
    // Counts items by `m` instead of comparing `k` with `stop`, so that steps in either direction
    // and empty slices need no cases of their own.
    for (Py_ssize_t m = 0, k = start; m < len; ++m, k += step) {
      PyObject* node = item(k);
      if (!node) {
        // Releases the nodes made so far along with the list; its unfilled slots are null and are
        // skipped.
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, m, node);
    }
    return list;
  }
  // Takes anything with __index__. A number too large for Py_ssize_t raises IndexError rather than
  // OverflowError.
  Py_ssize_t k = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (k == -1 && PyErr_Occurred()) return nullptr;
  // For n of 5, -1 becomes 4, while -6 becomes -1 and is refused just below.
  if (k < 0) k += n;
  if (k < 0 || k >= n) {
    PyErr_Format(PyExc_IndexError, "%s index out of range", what);
    return nullptr;
  }
  return item(k);
}

PyObject* ChildrenSubscript(PyObject* self, PyObject* key) {
  PyChildren* c = reinterpret_cast<PyChildren*>(self);
  // Taking the length here gives Subscript the bound that ChildAt relies on.
  return Subscript(key, ChildrenLength(self), "child",
                   [c](Py_ssize_t k) { return ChildAt(c, k); });
}

// (The sequence protocol's: reversed(), `in`. Negative indices are made
// positive before.)
PyObject* ChildrenItem(PyObject* self, Py_ssize_t k) {
  // ChildAt does not check its index, so this must. IndexError is also what ends a walk through
  // the sequence protocol.
  if (k < 0 || k >= ChildrenLength(self)) {
    PyErr_SetString(PyExc_IndexError, "child index out of range");
    return nullptr;
  }
  return ChildAt(reinterpret_cast<PyChildren*>(self), k);
}

PyObject* ChildrenIter(PyObject* self) {
  PyChildren* c = reinterpret_cast<PyChildren*>(self);
  // Needs no count and leaves the kept position alone, so a loop over the children and indexing do
  // not disturb each other. For a leaf both bounds are parent + 1, and the loop is empty.
  return NewIter(c->doc, c->parent + 1, c->doc->s.doc.At(c->parent).next, true);
}

PyObject* ChildrenRepr(PyObject* self) {
  return PyUnicode_FromFormat("<kalvoren.Children of node %u, %zd nodes>",
                              reinterpret_cast<PyChildren*>(self)->parent, ChildrenLength(self));
}

// --- Document ---------------------------------------------------------------

void DocumentDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Undoes the placement new of NewDocument, releasing the tape, the bytes and the path.
  // PyObject_Free alone would leak them.
  DocOf(self)->s.~DocState();
  PyObject_Free(self);
  Py_DECREF(type);
}

Py_ssize_t DocumentLength(PyObject* self) {
  // Every node of the tape, the root included, not just the top ones.
  return static_cast<Py_ssize_t>(DocOf(self)->s.doc.Nodes().size);
}

PyObject* DocumentSubscript(PyObject* self, PyObject* key) {
  return Subscript(key, DocumentLength(self), "node", [self](Py_ssize_t k) {
    return NewNode(DocOf(self), static_cast<std::uint32_t>(k));
  });
}

PyObject* DocumentItem(PyObject* self, Py_ssize_t k) {
  // The check also keeps the cast to 32 bits below from changing the index.
  if (k < 0 || k >= DocumentLength(self)) {
    PyErr_SetString(PyExc_IndexError, "node index out of range");
    return nullptr;
  }
  return NewNode(DocOf(self), static_cast<std::uint32_t>(k));
}

PyObject* DocumentIter(PyObject* self) {
  // Walks the whole tape from node 0, the root, so parents come before their children.
  return NewIter(DocOf(self), 0, static_cast<std::uint32_t>(DocumentLength(self)), false);
}

int DocumentGetBuffer(PyObject* self, Py_buffer* view, int flags) {
  const kalvoren::ByteSpan b = DocOf(self)->s.doc.Bytes();
  // Read-only, and holding the Document for as long as the view lives. DocumentSlice cuts its
  // views from this buffer.
  return PyBuffer_FillInfo(view, self, const_cast<unsigned char*>(b.data),
                           static_cast<Py_ssize_t>(b.size), 1, flags);
}

PyObject* DocumentPath(PyObject* self, void*) {
  const std::string& p = DocOf(self)->s.path;
  // Undecodable bytes come back as os.fsdecode gives them, so that os.fsencode restores the path;
  // the JSON and to_dict() may show other characters for them.
  return PyUnicode_DecodeFSDefaultAndSize(p.data(), static_cast<Py_ssize_t>(p.size()));
}
PyObject* DocumentSize(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(DocOf(self)->s.doc.FileSize());
}
PyObject* DocumentDecoded(PyObject* self, void*) {
  return PyLong_FromSize_t(DocOf(self)->s.doc.Bytes().size);
}
PyObject* DocumentRoot(PyObject* self, void*) {
  return NewNode(DocOf(self), kalvoren::kRoot);
}
PyObject* DocumentTop(PyObject* self, void*) {
  return NewChildren(DocOf(self), kalvoren::kRoot);
}
PyObject* DocumentImages(PyObject* self, void*) {
  const auto images = DocOf(self)->s.doc.Images();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(images.size));
  if (!list) return nullptr;
  for (std::size_t k = 0; k < images.size; ++k) {
    // Each image's facts record the tape index of its node, so no search through the tape is
    // needed.
    PyObject* node = NewNode(DocOf(self), images[k].node);
    if (!node) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), node);
  }
  return list;
}
PyObject* DocumentQuantTables(PyObject* self, void*) {
  return Guarded([&]() -> PyObject* {
    const kalvoren::Document& doc = DocOf(self)->s.doc;
    py::object list = Steal(PyList_New(0));
    const auto nodes = doc.Nodes();
    // Goes over the whole tape on each access, so a caller that needs the list repeatedly should
    // keep it.
    for (std::uint32_t i = 0; i < nodes.size; ++i) {
      if (nodes[i].kind != NodeKind::kQuantTable) continue;
      if (PyList_Append(list.ptr(), Steal(NewNode(DocOf(self), i)).ptr()) != 0)
        throw py::error_already_set();
    }
    return list.release().ptr();
  });
}
PyObject* DocumentThumbnail(PyObject* self, void*) {
  const kalvoren::ByteSpan t = kalvoren::ThumbnailBytes(DocOf(self)->s.doc);
  // Absent and empty are treated alike.
  if (t.data == nullptr || t.size == 0) Py_RETURN_NONE;
  // Copies the bytes, so the result does not keep the Document alive, unlike thumbnail_view.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(t.data),
                                   static_cast<Py_ssize_t>(t.size));
}
PyObject* DocumentThumbnailView(PyObject* self, void*) {
  const kalvoren::Document& doc = DocOf(self)->s.doc;
  const kalvoren::ByteSpan t = kalvoren::ThumbnailBytes(doc);
  if (t.data == nullptr || t.size == 0) Py_RETURN_NONE;
  // Relies on the thumbnail lying inside the document's own bytes; their difference is the offset
  // of the slice.
  return DocumentSlice(DocOf(self), static_cast<std::size_t>(t.data - doc.Bytes().data), t.size);
}

// Text the library writes in pieces, gathered without the GIL.
template <class Write>
std::string Gathered(Write write) {
  std::string out;
  // Until this object goes out of scope, `write` may not touch any Python object. Its destructor
  // takes the GIL back, also when `write` throws, before Guarded sets the Python error.
  py::gil_scoped_release unlocked;
  write([&out](std::string_view piece) { out.append(piece); });
  return out;
}

PyObject* DocumentJsonBytes(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* {
    // A reference and not a copy: the call's own hold on `self` keeps the state alive while the
    // GIL is released.
    const DocState& s = DocOf(self)->s;
    const std::string json =
        Gathered([&](const auto& out) { kalvoren::WriteJson(s.doc, s.path, out); });
    return PyBytes_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
  });
}
PyObject* DocumentJson(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* {
    const DocState& s = DocOf(self)->s;
    const std::string json =
        Gathered([&](const auto& out) { kalvoren::WriteJson(s.doc, s.path, out); });
    // Decoded strictly, since the JSON writer already replaces the bytes of a path that are not
    // UTF-8.
    return PyUnicode_DecodeUTF8(json.data(), static_cast<Py_ssize_t>(json.size()), nullptr);
  });
}
PyObject* DocumentToDict(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* { return DocumentDict(DocOf(self)->s); });
}
PyObject* DocumentListing(PyObject* self, PyObject*) {
  return Guarded([&]() -> PyObject* {
    const DocState& s = DocOf(self)->s;
    const std::string text =
        Gathered([&](const auto& out) { kalvoren::ListDocument(s.doc, s.path, out); });
    // Unlike JSON, the listing is for reading, so bytes that are not UTF-8 turn into U+FFFD
    // instead of failing the call.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  });
}

PyObject* DocumentRepr(PyObject* self) {
  PyObject* path = DocumentPath(self, nullptr);
  if (!path) return nullptr;
  // %R writes the path's repr, so quotes and odd characters in it are escaped.
  PyObject* r = PyUnicode_FromFormat("<kalvoren.Document %R, %llu bytes, %zd nodes>", path,
                                     static_cast<unsigned long long>(DocOf(self)->s.doc.FileSize()),
                                     DocumentLength(self));
  Py_DECREF(path);
  return r;
}

// Apart from the plain figures, these make new objects on each access; two reads of doc.root are
// equal but not identical.
PyGetSetDef document_getset[] = {
    {"path", DocumentPath, nullptr,
     "The path as given (undecodable bytes as os.fsdecode gives them), or ''.", nullptr},
    {"size", DocumentSize, nullptr, "The file's size in bytes.", nullptr},
    {"decoded", DocumentDecoded, nullptr,
     "The bytes decoded: the file's size, up to 4 GiB - 2 bytes.", nullptr},
    {"root", DocumentRoot, nullptr,
     "Node 0, the whole file; its children hold every byte of it exactly once.", nullptr},
    {"top", DocumentTop, nullptr, "The root's children: the images, trailers and the rest.",
     nullptr},
    {"images", DocumentImages, nullptr, "The image nodes, in file order (a new list).", nullptr},
    {"quant_tables", DocumentQuantTables, nullptr,
     "The quantization table nodes of every image, in file order (a new list); each has "
     "its 64 values in natural order and its quality figures.",
     nullptr},
    {"thumbnail", DocumentThumbnail, nullptr,
     "The last embedded thumbnail's bytes (Exif IFD1 or JFXX JPEG), or None.", nullptr},
    {"thumbnail_view", DocumentThumbnailView, nullptr,
     "The same as a read-only memoryview over the document's bytes (no copy), or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef document_methods[] = {
    {"json", DocumentJson, METH_NOARGS,
     "The document as one JSON object (no line end), as `kalvoren-report --document --json` "
     "writes it."},
    {"json_bytes", DocumentJsonBytes, METH_NOARGS, "json() as its UTF-8 bytes."},
    {"to_dict", DocumentToDict, METH_NOARGS,
     "The document as json.loads of json() gives it (a new dict each call)."},
    {"listing", DocumentListing, METH_NOARGS,
     "The document listed for people, a line a node (as `kalvoren-report --document "
     "--structure`; for eyes, its form may change)."},
    {nullptr, nullptr, 0, nullptr},
};

// --- Types and module functions ---------------------------------------------

PyTypeObject* MakeType(PyObject* module, const char* name, int size, unsigned flags,
                       PyType_Slot* slots) {
  PyType_Spec spec{name, size, 0, flags, slots};
  PyObject* type = PyType_FromSpec(&spec);
  if (!type) throw py::error_already_set();
  // The name must contain a dot: "kalvoren.Node" is registered as "Node", and the part before the
  // dot becomes the type's __module__.
  const char* short_name = std::strrchr(name, '.') + 1;
  // Two references are wanted, one for the module and one for the static pointer the result goes
  // to.
  Py_INCREF(type);
  // PyModule_AddObject takes over a reference only when it succeeds, so on failure both are
  // dropped here.
  if (PyModule_AddObject(module, short_name, type) != 0) {
    Py_DECREF(type);
    Py_DECREF(type);
    throw py::error_already_set();
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

// Decodes what BytesOf gives, without the GIL.
PyObject* NewDocument(Bytes bytes, std::size_t size, std::string path) {
  kalvoren::Document doc;
  {
    py::gil_scoped_release unlocked;
    // Only the decode runs unlocked; the scope ends before PyObject_New, which needs the GIL. The
    // bytes are moved in, so the Document becomes their holder.
    doc = kalvoren::Decode(std::move(bytes), size);
  }
  PyDocument* d = PyObject_New(PyDocument, document_type);
  if (!d) return nullptr;
  // The memory from PyObject_New is raw, so the state has to be constructed in place, not
  // assigned. This comes before anything could release the object, because DocumentDealloc
  // destroys the state unconditionally.
  new (&d->s) DocState{std::move(doc), std::move(path)};
  return reinterpret_cast<PyObject*>(d);
}

// decode_data(data, path): a plain function rather than pybind11's, whose
// call costs a tenth of a camera file's decode. The path is a str, bytes
// or os.PathLike, kept as the bytes os.fsencode gives.
PyObject* DecodeData(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "decode_data(data, path) takes two arguments");
    return nullptr;
  }
  return Guarded([&]() -> PyObject* {
    const py::object data = py::reinterpret_borrow<py::object>(args[0]);
    // Checked ahead of the path, so when both arguments are wrong the error is about the data.
    CheckData(data);
    py::object fs = Steal(PyOS_FSPath(args[1]));
    // PyOS_FSPath gives a str or bytes and raises TypeError for the rest; after this line `fs` is
    // bytes in either case.
    if (PyUnicode_Check(fs.ptr())) fs = Steal(PyUnicode_EncodeFSDefault(fs.ptr()));
    char* p = nullptr;
    Py_ssize_t n = 0;
    // With a length asked for, NUL bytes inside the path are accepted. Here it only names the
    // document; decode_path refuses them, because it opens the file.
    if (PyBytes_AsStringAndSize(fs.ptr(), &p, &n) != 0) throw py::error_already_set();
    std::string path(p, static_cast<std::size_t>(n));
    auto [bytes, size] = BytesOf(data);
    return NewDocument(std::move(bytes), size, std::move(path));
  });
}

// Python keeps pointers into this table, so it must live as long as the module, as must the types'
// method and getter tables.
PyMethodDef module_functions[] = {
    {"decode_data", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(DecodeData)),
     METH_FASTCALL,
     "decode_data(data, path): decodes the bytes of a whole file; path (str, bytes or "
     "os.PathLike) names it in the JSON."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void AddDocument(py::module_& m) {
  // Comes first, so that no node can exist while a flag's `str` is still null.
  for (FlagName& f : flag_names) {
    f.str = PyUnicode_InternFromString(f.name);
    if (!f.str) throw py::error_already_set();
  }
  // Comparison and hash are given together: a type that defines only the comparison becomes
  // unhashable in Python.
  static PyType_Slot node_slots[] = {
      {Py_tp_doc, const_cast<char*>(
                      "One node of a Document: a view of its tape, made when asked for.\n\n"
                      "Its fields by kind are attributes (segment.marker, entry.tag, image.width) "
                      "and node.fields; node.bytes is a memoryview of its bytes. It keeps its "
                      "Document alive.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(ViewDealloc<PyNode>)},
      {Py_tp_getattro, reinterpret_cast<void*>(NodeGetAttr)},
      {Py_tp_getset, node_getset},
      {Py_tp_methods, node_methods},
      {Py_tp_repr, reinterpret_cast<void*>(NodeRepr)},
      {Py_tp_richcompare, reinterpret_cast<void*>(NodeCompare)},
      {Py_tp_hash, reinterpret_cast<void*>(NodeHash)},
      {Py_tp_new, reinterpret_cast<void*>(RefuseNew)},
      {Py_bf_getbuffer, reinterpret_cast<void*>(NodeGetBuffer)},
      {0, nullptr},
  };
  static PyType_Slot iter_slots[] = {
      {Py_tp_doc, const_cast<char*>("An iterator over a Document's nodes.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(ViewDealloc<PyNodeIter>)},
      {Py_tp_iter, reinterpret_cast<void*>(SelfIter)},
      {Py_tp_iternext, reinterpret_cast<void*>(IterNext)},
      {Py_tp_new, reinterpret_cast<void*>(RefuseNew)},
      {0, nullptr},
  };
  // Both protocols are filled in: seq[key], with its slices, goes through the mapping slot, while
  // reversed() and `in` need the sequence ones.
  static PyType_Slot children_slots[] = {
      {Py_tp_doc,
       const_cast<char*>("A node's children as a read-only sequence of Nodes, made as they are "
                         "looked at (in order, each index costs one step).")},
      {Py_tp_dealloc, reinterpret_cast<void*>(ViewDealloc<PyChildren>)},
      {Py_mp_length, reinterpret_cast<void*>(ChildrenLength)},
      {Py_sq_length, reinterpret_cast<void*>(ChildrenLength)},
      {Py_sq_item, reinterpret_cast<void*>(ChildrenItem)},
      {Py_mp_subscript, reinterpret_cast<void*>(ChildrenSubscript)},
      {Py_tp_iter, reinterpret_cast<void*>(ChildrenIter)},
      {Py_tp_repr, reinterpret_cast<void*>(ChildrenRepr)},
      {Py_tp_new, reinterpret_cast<void*>(RefuseNew)},
      {0, nullptr},
  };
  static PyType_Slot document_slots[] = {
      {Py_tp_doc,
       const_cast<char*>(
           "One decode of a JPEG file, with no display level in it (made by kalvoren.decode()).\n\n"
           "A sequence of its nodes in tape order (len(doc), doc[i], for node in doc), each a "
           "Node made when asked for; doc.root is the whole file. memoryview(doc) gives the "
           "file's bytes without a copy. The document keeps those bytes alive.")},
      {Py_tp_dealloc, reinterpret_cast<void*>(DocumentDealloc)},
      {Py_mp_length, reinterpret_cast<void*>(DocumentLength)},
      {Py_sq_length, reinterpret_cast<void*>(DocumentLength)},
      {Py_sq_item, reinterpret_cast<void*>(DocumentItem)},
      {Py_mp_subscript, reinterpret_cast<void*>(DocumentSubscript)},
      {Py_tp_iter, reinterpret_cast<void*>(DocumentIter)},
      {Py_tp_getset, document_getset},
      {Py_tp_methods, document_methods},
      {Py_tp_repr, reinterpret_cast<void*>(DocumentRepr)},
      {Py_tp_new, reinterpret_cast<void*>(RefuseNew)},
      {Py_bf_getbuffer, reinterpret_cast<void*>(DocumentGetBuffer)},
      {0, nullptr},
  };
  PyObject* module = m.ptr();
  // All four types are ready before the decoding functions are added below, as NewDocument and the
  // views allocate from these pointers. The flags leave out Py_TPFLAGS_BASETYPE, so Python code
  // cannot subclass them, and the casts can count on the exact layouts.
  document_type =
      MakeType(module, "kalvoren.Document", sizeof(PyDocument), Py_TPFLAGS_DEFAULT, document_slots);
  node_type = MakeType(module, "kalvoren.Node", sizeof(PyNode), Py_TPFLAGS_DEFAULT, node_slots);
  iter_type =
      MakeType(module, "kalvoren.NodeIterator", sizeof(PyNodeIter), Py_TPFLAGS_DEFAULT, iter_slots);
  children_type =
      MakeType(module, "kalvoren.Children", sizeof(PyChildren), Py_TPFLAGS_DEFAULT, children_slots);
  if (PyModule_AddFunctions(module, module_functions) != 0) throw py::error_already_set();

  m.def(
      "decode_path",
      [](const py::bytes& path, const py::bytes& name) -> py::object {
        // Copied out of the Python object, so the read below can run without the GIL.
        const std::string file(path);
        // A path given to the system ends at its first NUL, so b"a\0b" would otherwise mean the
        // file "a".
        if (file.find('\0') != std::string::npos)
          throw py::value_error("the path holds a NUL byte");
        ReadResult r;
        {
          py::gil_scoped_release unlocked;
          r = ReadWholeFile(file);
        }
        // A set `key` marks a failed read. It is returned and not raised, so the caller has to
        // tell this tuple from a Document before using the result.
        if (r.key) return py::make_tuple(r.key, r.reason, r.error);
        return Steal(NewDocument(std::move(r.bytes), r.size, std::string(name)));
      },
      py::arg("path"), py::arg("name"),
      "Reads and decodes the file at path (bytes), named name (bytes) in the JSON; where it "
      "cannot be read, (key, reason, errno) as kalvoren-report words them.");
}

}  // namespace kalvoren_py
