// The native part of the Python module: the analysis of one file, through
// the public C++ interface alone. The walk runs without the GIL, so that
// Python threads analyse files in parallel; Python objects are made only
// once it has ended.
#include <kalvoren/Kalvoren.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "_native.h"

namespace {

using namespace kalvoren_py;

// The levels that `kalvoren-report --json` walks at by default: the map is
// the same at any levels but for the thumbnail, which the Exif level keeps.
constexpr kalvoren::Levels kMapLevels{0, 1, 0};

// Both report methods call this while they still hold the GIL, so a bad level ends as a ValueError
// before a walk starts. The result is filled by position, in the order jpeg, exif, maker.
kalvoren::Levels CheckedLevels(int jpeg, int exif, int maker) {
  for (const int level : {jpeg, exif, maker}) {
    if (level < 0 || level > 2) throw py::value_error("a level is 0, 1 or 2");
  }
  return {jpeg, exif, maker};
}

// Python keywords, which an attribute name takes with a trailing underscore.
bool IsKeyword(std::string_view s) {
  // The match is exact and case-sensitive: "None" is a keyword here, "none" is not. Names that
  // Python reserves only in context, such as "match", are not in the table and so take no
  // underscore.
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
  // `i` is the index of the container's own item on the tape; its contents start at i + 1. Each
  // view holds its own TapePtr, not a pointer to the File it came from.
  MapNode(TapePtr t, std::uint32_t i) : t_(std::move(t)), i_(i) {}

  // The index of the value of `key`, or 0 (never a value's: 0 is the root).
  std::uint32_t Find(std::string_view key) const { return kalvoren_py::Find(*t_, i_, key); }

  // The name is tried as it stands first, so a field really called "class_" wins over "class".
  // Only then is the underscore dropped, and only before a keyword: "class_" finds "class", but
  // "width_" does not find "width".
  py::object GetAttr(const std::string& name) const {
    std::uint32_t v = Find(name);
    if (!v && name.size() > 1 && name.back() == '_' &&
        IsKeyword(std::string_view(name).substr(0, name.size() - 1)))
      v = Find(std::string_view(name).substr(0, name.size() - 1));
    // It has to be an AttributeError, because hasattr() and getattr() with a default treat just
    // that type as a missing name.
    if (!v) throw py::attribute_error("this map node has no '" + name + "'");
    return ValueAt(t_, v);
  }
  // The key is taken literally here: node["class"] works where the attribute form needs class_,
  // and node["class_"] does not fall back to "class".
  py::object GetItem(const std::string& key) const {
    const std::uint32_t v = Find(key);
    if (!v) throw py::key_error(key);
    return ValueAt(t_, v);
  }
  py::object Get(const std::string& key, py::object fallback) const {
    // Presence is judged by the index, not by the value, so a field holding 0, false or an empty
    // string is still returned instead of the fallback.
    const std::uint32_t v = Find(key);
    return v ? ValueAt(t_, v) : fallback;
  }
  // The key is taken as a plain object so that `3 in node` answers False; a string parameter would
  // make the call fail with a TypeError.
  bool Contains(const py::object& key) const {
    return py::isinstance<py::str>(key) && Find(key.cast<std::string>()) != 0;
  }
  std::uint32_t Length() const { return t_->items[i_].length; }
  py::list Keys() const {
    py::list keys;
    const Item& item = t_->items[i_];
    // Names and values alternate from i + 1, and After steps over a value with everything nested
    // in it. With the node at 0, its first name is at 1 and the value at 2; if that value is an
    // array of two numbers (items 2, 3 and 4), the next name is at 5.
    std::uint32_t at = i_ + 1;
    for (std::uint32_t m = 0; m < item.length; ++m) {
      keys.append(Steal(NewString(*t_, t_->items[at])));
      at = After(*t_, at + 1);
    }
    return keys;
  }
  // Lists the fields alone, without the class's methods, and spells them as GetAttr accepts them:
  // a field "class" appears as "class_".
  py::list Dir() const {
    py::list names;
    for (const py::handle k : Keys()) {
      const std::string s = k.cast<std::string>();
      names.append(IsKeyword(s) ? py::str(s + "_") : py::reinterpret_borrow<py::str>(k));
    }
    return names;
  }
  py::object ToDict() const { return Plain(*t_, i_); }
  bool Equals(const py::object& other) const {
    if (py::isinstance<MapNode>(other)) {
      const MapNode& o = other.cast<const MapNode&>();
      // The same item on the same tape needs no comparison. Otherwise both sides are built as
      // plain dicts and compared by content, so nodes of two different files can be equal, at the
      // cost of converting both subtrees.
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
    // The length is widened to a signed type so that negative indexes can be resolved: with n = 3,
    // -1 becomes 2, while -4 becomes -1 and raises the IndexError.
    const std::int64_t n = Length();
    if (k < 0) k += n;
    if (k < 0 || k >= n) throw py::index_error("map list index out of range");
    std::uint32_t at = i_ + 1;
    // Elements take differing numbers of items, so the k-th can only be reached by stepping over
    // those before it. A loop calling At for each index is therefore quadratic; Items covers the
    // list in one pass.
    for (std::int64_t m = 0; m < k; ++m) at = After(*t_, at);
    return ValueAt(t_, at);
  }
  // Python's own list does the slicing, steps and out-of-range bounds included. The result is a
  // plain list, but containers inside it are still views.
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
  py::object ToList() const { return Plain(*t_, i_); }
  bool Equals(const py::object& other) const {
    if (py::isinstance<MapList>(other))
      return ToList().equal(other.cast<const MapList&>().ToList());
    return py::isinstance<py::list>(other) && ToList().equal(other);
  }

 private:
  TapePtr t_;
  std::uint32_t i_;
};

// A container costs only a new small view sharing the tape, whatever its size; other values are
// converted at once. Looking up the same container twice gives two distinct Python objects that
// compare equal.
py::object ValueAt(const TapePtr& t, std::uint32_t i) {
  const Item& item = t->items[i];
  if (item.kind == Kind::kObject) return py::cast(MapNode(t, i));
  if (item.kind == Kind::kArray) return py::cast(MapList(t, i));
  return Plain(*t, i);
}

// Attribute look-up of a MapNode: the class's own names (its methods) and
// names with a leading underscore as for any object, else the node's
// fields, without first failing the generic look-up and raising inside it.
PyObject* MapNodeGetAttr(PyObject* self, PyObject* name) {
  // This function sits directly in the type's slot, outside pybind11's call wrapper, so nothing
  // else turns C++ exceptions into Python errors. Each must be caught here and reported by
  // returning nullptr with the error set.
  try {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &n) : nullptr;
    if (!s) return PyObject_GenericGetAttr(self, name);
    // A field whose name begins with an underscore is thus not reached with a dot; node["_x"] or
    // get() still finds it.
    if (n == 0 || s[0] == '_') return PyObject_GenericGetAttr(self, name);
    // The class's names win over fields: a field called "items" is hidden by the method and must
    // be read as node["items"]. The pointer is a borrowed reference, used only as a test, so it is
    // not released.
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
    // GetAttr's AttributeError arrives here. This type derives from std::exception, so its handler
    // must stand before the general one, which would turn a missing field into a RuntimeError and
    // break hasattr().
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
  // The first use may run the whole walk, although Python sees only a property.
  bool HeldJpeg() { return MapRun().HeldJpeg(); }

  // Its JSON line: the walk (where not made yet) and the writing in one
  // stretch without the GIL.
  const std::string& JsonText() {
    if (!json_) {
      py::gil_scoped_release unlocked;
      // The walk may already have been made by MapRun for the thumbnail, the structure or
      // held_jpeg; it used the same levels, so its result serves here too.
      if (!map_) map_ = kalvoren::AnalyseMap(bytes_, size_, path_, kMapLevels);
      json_ = kalvoren::ToJson(map_->Map());
    }
    return *json_;
  }
  py::str Json() { return py::str(JsonText()); }

  // Where each value of the line lies, found once (without the GIL).
  const TapePtr& Values() {
    if (!tape_) {
      // JsonText must be called before the release below: it may release the GIL itself, and that
      // requires the GIL to be held on entry.
      const std::string& text = JsonText();
      py::gil_scoped_release unlocked;
      tape_ = BuildTape(text);
    }
    return tape_;
  }
  MapNode Map() { return MapNode(Values(), 0); }
  py::object ToDict() { return Plain(*Values(), 0); }
  py::bytes JsonBytes() { return py::bytes(JsonText()); }

  py::str Structure() {
    const kalvoren::Analysis& run = MapRun();
    std::string text;
    {
      // The inner block ends the release before py::str is made, since creating a Python object
      // needs the GIL. MapRun is called ahead of it for the same reason as JsonText in Values.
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
      // Every call walks the bytes afresh at the requested levels and keeps nothing; the recorded
      // map is neither used nor changed.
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
    // The view points into data held by the recorded analysis, and py::bytes copies it, so the
    // returned object does not depend on this File. An empty view becomes None, never empty bytes.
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

  // The three results are filled on demand and build on each other: the analysis gives the JSON
  // text, and the text gives the tape. Asking for a later one makes whatever is still absent
  // before it.
  std::optional<kalvoren::Analysis> map_;
  std::optional<std::string> json_;
  TapePtr tape_;
};

File FromData(const py::object& data, const py::bytes& path) {
  CheckData(data);
  auto [bytes, size] = BytesOf(data);
  return File(std::move(bytes), size, std::string(path));
}

// The file at `path`, named `name` in the report and map; or, where it
// cannot be read, (key, reason, errno) as the command line words them.
py::object FromPath(const py::bytes& path, const py::bytes& name) {
  const std::string file(path);
  // A std::string can carry a NUL, but a C string ends at the first one, so "a.jpg\0b" could
  // otherwise name the file "a.jpg".
  if (file.find('\0') != std::string::npos) throw py::value_error("the path holds a NUL byte");
  ReadResult r;
  {
    py::gil_scoped_release unlocked;
    r = ReadWholeFile(file);
  }
  // A set key marks a failed read. The caller gets a tuple in place of a File, not an exception,
  // and has to tell the two apart.
  if (r.key) return py::make_tuple(r.key, r.reason, r.error);
  // Only the reading is done by now; the walk waits until something asks for the map or a report.
  return py::cast(File(std::move(r.bytes), r.size, std::string(name)));
}

}  // namespace

PYBIND11_MODULE(_kalvoren, m) {
  m.doc() =
      "The native part of kalvoren: the analysis of one JPEG file. Use the kalvoren "
      "package, which wraps it.";
  m.attr("__version__") = KALVOREN_VERSION_STRING;
  AddDocument(m);

  // File's map() is bound before MapNode is registered. That works because pybind11 looks up the
  // Python type when a value is converted, not when the method is defined.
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
                // Each name is looked up again through Find, so this costs a search per field. The
                // range-for keeps the temporary key list alive, and with it the borrowed handles.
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
  // This must follow the definitions above: setting __getattr__ on a class makes Python refill
  // this slot, which would undo the assignment. PyType_Modified then drops lookups cached for the
  // type, as a direct slot write does not do so itself.
  node_type->tp_getattro = MapNodeGetAttr;
  PyType_Modified(node_type);
  // The two __getitem__ overloads are tried in order; a slice does not convert to an integer, so
  // it falls through to Slice. Iteration runs over a list built in full beforehand by Items.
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
  // The key and reason are those from_path returns in its failure tuple; the errno is not passed
  // on.
  m.def(
      "load_error_json",
      [](const py::bytes& path, const std::string& key, const std::string& reason) {
        return kalvoren::LoadErrorJson(std::string(path), key, reason);
      },
      py::arg("path"), py::arg("key"), py::arg("reason"),
      "The JSON line (no line end) of a file that could not be read, as kalvoren-report "
      "--json writes it.");
}
