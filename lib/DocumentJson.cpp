// The document as JSON: one object per node, its children nested, written
// in pieces as it is made. What each node kind writes is one table
// (kKinds): the writer reads it, and `DocumentJsonFields` hands it to the
// test that holds it against the schema, so the two cannot drift apart.
//
// No bytes of the file are copied into the JSON: values are given by offset
// and length, so the JSON grows with the number of nodes, never with how
// often the file's structures point at the same bytes.
#include "DocumentJson.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "document/Whole.h"
#include "kalvoren/Document.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {
namespace {

using Get = std::int64_t (*)(const Document&, const Node&);
using Has = bool (*)(const Node&);
using NameOf = const char* (*)(std::int64_t);

using Form = FieldForm;  // (the public NodeFields hands the same forms out)

// A row in the table of one node kind. A reader asks `has` first and calls `get` just for rows
// that pass, since the same member of a node holds different things from marker to marker. `get`
// gives every value as a 64-bit integer, and `form` says how to show it: as a number, as a truth
// value, or through `name_of`, which must be set where the form is kName.
struct Field {
  std::string_view name;
  Get get;
  Has has = nullptr;  // null: always written
  Form form = Form::kNumber;
  NameOf name_of = nullptr;
  bool hex = false;  // listed for people in hex (the JSON has numbers)
};

// SOF markers are C0 to CF without C4 (DHT), C8 (reserved) and CC (DAC). DE (DHP) is let in
// because its segment has the layout of a frame header, so the same fields can be read from it.
constexpr bool IsFrameMarker(unsigned c) {
  return (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) || c == 0xDE;
}
constexpr bool IsApp(unsigned c) {
  return c >= 0xE0 && c <= 0xEF;
}

// Takes the integer that `get` returned back to its enum, so that names of different enums fit the
// one NameOf pointer type.
const char* AppName(std::int64_t v) {
  return ToString(static_cast<AppKind>(v));
}
const char* IfdName(std::int64_t v) {
  return ToString(static_cast<IfdKind>(v));
}
const char* TrailerName(std::int64_t v) {
  return ToString(static_cast<TrailerKind>(v));
}
const char* OrderName(std::int64_t v) {
  return v != 0 ? "big-endian" : "little-endian";
}
// A number without a name gives an empty string rather than null, because the writers turn the
// result straight into a string_view.
const char* SectionName(std::int64_t v) {
  switch (v) {
    case 1:
      return "picture info";
    case 2:
      return "camera info";
    case 3:
      return "diag info";
    default:
      return "";
  }
}
const char* MethodName(std::int64_t v) {
  return v == 0 ? "exact" : "nearest-scaling";
}

// The lambda captures nothing, so it converts to a plain function pointer and can stand in a
// constexpr table. The casts to void keep rows that use just one of the two parameters free of
// warnings.
#define KV_GET(expr)                                       \
  [](const Document& doc, const Node& n) -> std::int64_t { \
    (void)doc;                                             \
    (void)n;                                               \
    return static_cast<std::int64_t>(expr);                \
  }
// Sees the node but not the document, so whether a field is present must be decided from the
// node's own members.
#define KV_HAS(expr) [](const Node& n) -> bool { return (expr); }

constexpr Field kMarkerFields[] = {
    {"marker", KV_GET(n.code), nullptr, Form::kNumber, nullptr, true}};
// What `b` and `c` hold depends on the marker, so each packed row needs its condition. In a frame,
// b = 0x04380780 gives height 1080 and width 1920, and c = 0x0308 gives 3 components of 8 bits. In
// a scan, b = 0x103F0101 reads from the low byte up as 1 component, spectral 1 to 63, then
// approximation high 0 and low 1.
constexpr Field kSegmentFields[] = {
    {"marker", KV_GET(n.code), nullptr, Form::kNumber, nullptr, true},
    {"length_field", KV_GET(n.a)},
    {"precision", KV_GET(n.c & 0xFF), KV_HAS(IsFrameMarker(n.code))},
    {"height", KV_GET(n.b >> 16), KV_HAS(IsFrameMarker(n.code))},
    {"width", KV_GET(n.b & 0xFFFF), KV_HAS(IsFrameMarker(n.code))},
    {"component_count", KV_GET(n.c >> 8), KV_HAS(IsFrameMarker(n.code))},
    {"scan_component_count", KV_GET(n.b & 0xFF), KV_HAS(n.code == 0xDA)},
    {"spectral_start", KV_GET((n.b >> 8) & 0xFF), KV_HAS(n.code == 0xDA)},
    {"spectral_end", KV_GET((n.b >> 16) & 0xFF), KV_HAS(n.code == 0xDA)},
    {"approximation_high", KV_GET((n.b >> 24) & 0xF), KV_HAS(n.code == 0xDA)},
    {"approximation_low", KV_GET(n.b >> 28), KV_HAS(n.code == 0xDA)},
    {"restart_interval", KV_GET(n.b), KV_HAS(n.code == 0xDD)},
    {"lines", KV_GET(n.b), KV_HAS(n.code == 0xDC)},
    {"expand_horizontal", KV_GET(n.b >> 4), KV_HAS(n.code == 0xDF)},
    {"expand_vertical", KV_GET(n.b & 0xF), KV_HAS(n.code == 0xDF)},
    {"app", KV_GET(n.b), KV_HAS(IsApp(n.code) && n.b != 0), Form::kName, AppName},
    {"signature_length", KV_GET(n.c), KV_HAS(IsApp(n.code) && n.b != 0)},
};
// `b` is the index of another node. The JSON has no node indices, so that node's file offset is
// written in its place.
constexpr Field kEntropyFields[] = {
    {"restart_markers", KV_GET(n.a)},
    {"scan_offset", KV_GET(doc.At(n.b).offset)},
};
// Both sampling factors share one byte, the horizontal one in the upper half: a = 0x21 is 2 across
// and 1 down.
constexpr Field kFrameComponentFields[] = {
    {"id", KV_GET(n.code)},
    {"horizontal_sampling", KV_GET(n.a >> 4)},
    {"vertical_sampling", KV_GET(n.a & 0xF)},
    {"quantization_table", KV_GET(n.b)},
};
constexpr Field kScanComponentFields[] = {
    {"id", KV_GET(n.code)},
    {"dc_table", KV_GET(n.a >> 4)},
    {"ac_table", KV_GET(n.a & 0xF)},
};
constexpr Field kQuantFields[] = {
    {"id", KV_GET(n.code)},
    {"precision", KV_GET(n.a)},
};
// `code` packs class and id as the DHT segment does: 0x11 is class 1, table 1.
constexpr Field kHuffmanFields[] = {
    {"table_class", KV_GET(n.code >> 4)},
    {"id", KV_GET(n.code & 0xF)},
    {"symbol_count", KV_GET(n.a)},
};
constexpr Field kConditioningFields[] = {
    {"table_class", KV_GET(n.code >> 4)},
    {"id", KV_GET(n.code & 0xF)},
    {"value", KV_GET(n.a)},
};
// The byte order is a bit in the node's flags. It is shown here as a field and so has no entry in
// kFlagNames.
constexpr Field kTiffFields[] = {
    {"byte_order", KV_GET(n.Has(NodeFlags::kBigEndian)), nullptr, Form::kName, OrderName},
    {"magic", KV_GET(n.a)},
    {"first_ifd", KV_GET(n.b)},
};
// The ordinal is written just for IFDs of the main chain.
constexpr Field kIfdFields[] = {
    {"ifd", KV_GET(n.code), nullptr, Form::kName, IfdName},
    {"ordinal", KV_GET(n.c), KV_HAS(n.code == static_cast<int>(IfdKind::kChain))},
    {"entry_count", KV_GET(n.a)},
    {"next_ifd", KV_GET(n.b)},
};
constexpr Field kEntryFields[] = {
    {"tag", KV_GET(n.code), nullptr, Form::kNumber, nullptr, true},
    {"type", KV_GET(n.c)},
    {"count", KV_GET(n.a)},
    {"value_offset", KV_GET(n.b)},
};
constexpr Field kMpfEntryFields[] = {
    {"attribute", KV_GET(n.a)},
    {"size", KV_GET(n.b)},
    {"image_offset", KV_GET(n.c)},
};
constexpr Field kCiffFields[] = {
    {"byte_order", KV_GET(n.Has(NodeFlags::kBigEndian)), nullptr, Form::kName, OrderName},
    {"header_length", KV_GET(n.a)},
    {"type_code", KV_GET(n.b)},
    {"sub_type_code", KV_GET(n.c)},
};
constexpr Field kHeapFields[] = {
    {"depth", KV_GET(n.code)},
    {"record_count", KV_GET(n.a)},
};
constexpr Field kRecordFields[] = {
    {"type", KV_GET(n.code), nullptr, Form::kNumber, nullptr, true},
    {"value_offset", KV_GET(n.b)},
    {"value_length", KV_GET(n.a)},
};
constexpr Field kSectionFields[] = {
    {"section", KV_GET(n.code), nullptr, Form::kName, SectionName},
};
constexpr Field kApp12RecordFields[] = {{"key_length", KV_GET(n.a)}};
constexpr Field kTrailerFields[] = {
    {"trailer", KV_GET(n.code), nullptr, Form::kName, TrailerName},
};

// Compares by subtraction because offset + length could wrap around. With 100 bytes, offset 90 and
// length 20 fail, as 20 > 10; offset 100 with length 0 passes. The first test must come first, or
// size - offset would itself wrap.
bool InRangeOf(const Document& doc, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t size = doc.Bytes().size;
  return offset <= size && length <= size - offset;
}

// For image nodes `a` is an index into Images(). It is not checked here, so this may be called
// just for nodes of kind kImage.
const ImageFacts& FactsOf(const Document& doc, const Node& n) {
  return doc.Images()[n.a];
}
constexpr Field kImageFields[] = {
    {"mpf", KV_GET(n.Has(NodeFlags::kMpfImage)), nullptr, Form::kBool},
    {"frame_marker", KV_GET(FactsOf(doc, n).frame_marker)},
    {"precision", KV_GET(FactsOf(doc, n).precision)},
    {"width", KV_GET(FactsOf(doc, n).width)},
    {"height", KV_GET(FactsOf(doc, n).height)},
    {"components", KV_GET(FactsOf(doc, n).components)},
    {"scans", KV_GET(FactsOf(doc, n).scans)},
    {"eoi", KV_GET(FactsOf(doc, n).eoi), nullptr, Form::kBool},
};

struct Kind {
  NodeKind kind;
  Span<Field> fields;
};
// Takes the length from the array's type, so a row added to a table is counted without further
// change. The span points at the array, which must therefore have static storage.
template <std::size_t N>
constexpr Span<Field> Fields(const Field (&f)[N]) {
  return {f, N};
}
// Looked up by position, with the kind's number as the index, so a new kind goes in at the place
// its enumerator has. Kinds with an empty list write no fields of their own but still need their
// row.
constexpr Kind kKinds[] = {
    {NodeKind::kFile, {}},
    {NodeKind::kImage, Fields(kImageFields)},
    {NodeKind::kTrailer, Fields(kTrailerFields)},
    {NodeKind::kUnaccounted, {}},
    {NodeKind::kMarker, Fields(kMarkerFields)},
    {NodeKind::kFill, {}},
    {NodeKind::kSegment, Fields(kSegmentFields)},
    {NodeKind::kEntropyData, Fields(kEntropyFields)},
    {NodeKind::kFrameComponent, Fields(kFrameComponentFields)},
    {NodeKind::kScanComponent, Fields(kScanComponentFields)},
    {NodeKind::kQuantTable, Fields(kQuantFields)},
    {NodeKind::kHuffmanTable, Fields(kHuffmanFields)},
    {NodeKind::kConditioning, Fields(kConditioningFields)},
    {NodeKind::kTiff, Fields(kTiffFields)},
    {NodeKind::kIfd, Fields(kIfdFields)},
    {NodeKind::kIfdEntry, Fields(kEntryFields)},
    {NodeKind::kMpfEntry, Fields(kMpfEntryFields)},
    {NodeKind::kCiff, Fields(kCiffFields)},
    {NodeKind::kCiffHeap, Fields(kHeapFields)},
    {NodeKind::kCiffRecord, Fields(kRecordFields)},
    {NodeKind::kApp12Section, Fields(kSectionFields)},
    {NodeKind::kApp12Record, Fields(kApp12RecordFields)},
};
// Holds while kApp12Record is the last enumerator. A kind added after it needs its name put here,
// together with its row above.
static_assert(std::size(kKinds) == static_cast<std::size_t>(NodeKind::kApp12Record) + 1);
constexpr bool KindsInOrder() {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  return true;
}
static_assert(KindsInOrder(), "kKinds is indexed by NodeKind");

// Flags are written in this order. The big-endian and MPF bits are missing on purpose of the
// format: they appear as the fields `byte_order` and `mpf`.
constexpr std::pair<std::uint8_t, std::string_view> kFlagNames[] = {
    {NodeFlags::kCut, "cut"},           {NodeFlags::kBadLength, "bad_length"},
    {NodeFlags::kOutside, "outside"},   {NodeFlags::kInline, "inline"},
    {NodeFlags::kRepeated, "repeated"}, {NodeFlags::kOutOfOrder, "restarts_out_of_order"},
};

// The kinds' names in the JSON: ToString's words with '_' for blanks.
std::string KindName(NodeKind k) {
  // Changes ASCII letters alone, whatever the locale: "A-B c" becomes "a_b_c".
  std::string s = ToString(k);
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The most elements of a numeric IFD value written beside its entry.
constexpr std::uint32_t kValuesShown = 16;

// Builds the text in one buffer and hands it on in pieces. It keeps references to the document and
// the callback, so both must outlive it, and it has no destructor that flushes: the caller must
// end with Flush() or lose the tail.
class Writer {
 public:
  Writer(const Document& doc, const std::function<void(std::string_view)>& out)
      : doc_(doc), out_(out) {
    // The names are made once here, so that NodeJson does not build a string for each node.
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
      names_[i] = KindName(static_cast<NodeKind>(i));
  }

  // Appends without escaping, so the caller must pass text that is already valid JSON. This is
  // where the buffer's size is checked; Number and Key just append, and the next Raw hands their
  // text on. A piece can end in the middle of a token.
  void Raw(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kPiece) Flush();
  }
  // 24 characters are enough: the longest 64-bit value, -9223372036854775808, takes 20. The result
  // of to_chars therefore needs no error check.
  void Number(std::int64_t v) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    buffer_.append(digits, r.ptr);
  }
  // Begins with a comma, so it cannot write the first member of an object. Each object here has
  // its first member written through Raw for that reason.
  void Key(std::string_view k) {
    buffer_ += ",\"";
    buffer_.append(k);
    buffer_ += "\":";
  }
  // The view given to the callback is good just for the call, as the buffer is cleared and used
  // again right after.
  void Flush() {
    if (!buffer_.empty()) out_(buffer_);
    buffer_.clear();
  }

  void NodeJson(std::uint32_t i);
  void Quality(const QualityFigures& q);

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  const Document& doc_;
  const std::function<void(std::string_view)>& out_;
  std::string buffer_;
  std::array<std::string, std::size(kKinds)> names_;
};

// Writes a bare object, so the caller must have put its key first. `quality_high` is written even
// where it equals `quality`; the listing leaves it out then.
void Writer::Quality(const QualityFigures& q) {
  Raw("{\"method\":\"");
  Raw(MethodName(static_cast<int>(q.method)));
  Raw("\",\"quality\":");
  Number(q.quality);
  Key("quality_high");
  Number(q.quality_high);
  Key("distance");
  // Number takes integers and would drop a fraction, so nlohmann formats this one.
  Raw(nlohmann::json(q.distance).dump());
  Key("equal_elements");
  Number(q.equal_elements);
  Raw("}");
}

// Writes the node and, by calling itself, all below it, into the same buffer and thus in document
// order. The call depth follows the nesting of the nodes. The kind indexes kKinds unchecked and
// must be one of its rows.
void Writer::NodeJson(std::uint32_t i) {
  const Node& n = doc_.At(i);
  const Kind& kind = kKinds[static_cast<std::size_t>(n.kind)];
  Raw("{\"kind\":\"");
  Raw(names_[static_cast<std::size_t>(n.kind)]);
  Raw("\"");
  Key("offset");
  Number(n.offset);
  Key("length");
  Number(n.length);
  for (const Field& f : kind.fields) {
    if (f.has != nullptr && !f.has(n)) continue;
    Key(f.name);
    const std::int64_t v = f.get(doc_, n);
    // The name goes between quotes unescaped, so a `name_of` function must not return quotes,
    // backslashes or control characters.
    if (f.form == Form::kName) {
      Raw("\"");
      Raw(f.name_of(v));
      Raw("\"");
    } else if (f.form == Form::kBool) {
      Raw(v != 0 ? "true" : "false");
    } else {
      Number(v);
    }
  }
  // These members are objects, which a Field cannot express. Whatever is added here must be added
  // to DocumentJsonFields by hand as well.
  if (n.kind == NodeKind::kImage) {
    const ImageFacts& facts = doc_.Images()[n.a];
    if (facts.quality) {
      Key("quality");
      Raw("{\"overall\":");
      Quality(facts.quality->overall);
      if (facts.quality->luminance) {
        Key("luminance");
        Quality(*facts.quality->luminance);
      }
      if (facts.quality->chrominance) {
        Key("chrominance");
        Quality(*facts.quality->chrominance);
      }
      Raw("}");
    }
    if (facts.thumbnail != ThumbnailSource::kNone) {
      Key("thumbnail");
      // The brace is left open so that Key can go on with its comma; it is closed after the
      // length.
      Raw(facts.thumbnail == ThumbnailSource::kExif ? "{\"source\":\"exif\""
                                                    : "{\"source\":\"jfxx\"");
      Key("offset");
      Number(facts.thumbnail_offset);
      Key("length");
      Number(facts.thumbnail_length);
      Raw("}");
    }
  }
  if (n.kind == NodeKind::kQuantTable) {
    Key("values");
    Raw("[");
    const QuantTableFacts& q = doc_.QuantTables()[n.b];
    for (int k = 0; k < 64; ++k) {
      if (k != 0) Raw(",");
      Number(q.values[k]);
    }
    Raw("]");
    Key("quality");
    Quality(q.quality);
  }
  // `a` is the entry's count. An entry with 17 values gets no list at all, not its first 16.
  if (n.kind == NodeKind::kIfdEntry && n.a <= kValuesShown) {
    // Short numeric values in the entry's own object: at most kValuesShown,
    // so that entries sharing one long value do not copy it each.
    if (EntryInteger(doc_, n, 0)) {
      // Element 0 decides the form of the whole list: integers under `values`, else fractions
      // under `rationals`.
      Key("values");
      Raw("[");
      for (std::uint32_t k = 0; k < n.a; ++k) {
        if (k != 0) Raw(",");
        // An element that gives no integer is written as 0, so the list keeps `a` elements and
        // each stays at its own position.
        Number(EntryInteger(doc_, n, k).value_or(0));
      }
      Raw("]");
    } else if (EntryRational(doc_, n, 0)) {
      Key("rationals");
      Raw("[");
      // Each fraction is a pair, so 1/125 and 1/60 come out as [[1,125],[1,60]].
      for (std::uint32_t k = 0; k < n.a; ++k) {
        const Fraction f = EntryRational(doc_, n, k).value_or(Fraction{});
        Raw(k != 0 ? ",[" : "[");
        Number(f.numerator);
        Raw(",");
        Number(f.denominator);
        Raw("]");
      }
      Raw("]");
    }
  }
  if (n.flags != 0) {
    bool first = true;
    for (const auto& [bit, name] : kFlagNames) {
      if (!n.Has(bit)) continue;
      Raw(first ? ",\"flags\":[\"" : ",\"");
      Raw(name);
      Raw("\"");
      first = false;
    }
    // The flags may hold nothing but bits without a name, such as the byte order. Then no array
    // was opened, and none may be closed.
    if (!first) Raw("]");
  }
  // A `next` of i + 1 means that no node stands below this one: node 5 with next 6 is a leaf and
  // gets no `children` key.
  if (n.next != i + 1) {
    Key("children");
    Raw("[");
    bool first = true;
    for (std::uint32_t c : doc_.Children(i)) {
      if (!first) Raw(",");
      first = false;
      NodeJson(c);
    }
    Raw("]");
  }
  Raw("}");
}

// The listing for people: a line a node, indented by depth, the same fields
// as the JSON from the same table.
class Lister {
 public:
  Lister(const Document& doc, const std::function<void(std::string_view)>& out)
      : doc_(doc), out_(out) {}

  void Node(std::uint32_t i, int depth);
  void Put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= 64 * 1024) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) out_(buffer_);
    buffer_.clear();
  }

 private:
  // Hex is written in upper case with an even number of digits: 5 becomes 0x05 and 0x100 becomes
  // 0x0100.
  void Number(std::int64_t v, bool hex) {
    char digits[24];
    if (hex) {
      buffer_ += "0x";
      const auto r = std::to_chars(digits, digits + sizeof digits, v, 16);
      for (char* c = digits; c != r.ptr; ++c)
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
      if ((r.ptr - digits) % 2 == 1) buffer_ += '0';
      buffer_.append(digits, r.ptr);
      return;
    }
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    buffer_.append(digits, r.ptr);
  }
  // Shows a range where the two figures differ, such as 85-87, and one number where they agree.
  void Quality(std::string_view name, const QualityFigures& q) {
    Put(" ");
    Put(name);
    Put("=");
    Number(q.quality, false);
    if (q.quality_high != q.quality) {
      Put("-");
      Number(q.quality_high, false);
    }
    Put(q.method == QualityMethod::kExact ? " (exact)" : " (nearest scaling)");
  }

  const Document& doc_;
  const std::function<void(std::string_view)>& out_;
  std::string buffer_;
};

void Lister::Node(std::uint32_t i, int depth) {
  // The type needs its namespace here, because inside this class `Node` is the method.
  const kalvoren::Node& n = doc_.At(i);
  buffer_.append(static_cast<std::size_t>(2 * depth), ' ');
  Number(n.offset, false);
  Put(" ");
  Put(KindName(n.kind));
  Put(" length ");
  Number(n.length, false);
  for (const Field& f : kKinds[static_cast<std::size_t>(n.kind)].fields) {
    if (f.has != nullptr && !f.has(n)) continue;
    const std::int64_t v = f.get(doc_, n);
    Put(" ");
    Put(f.name);
    Put("=");
    if (f.form == Form::kName)
      Put(f.name_of(v));
    else if (f.form == Form::kBool)
      Put(v != 0 ? "yes" : "no");
    else
      Number(v, f.hex);
  }
  if (n.kind == NodeKind::kImage) {
    const ImageFacts& facts = doc_.Images()[n.a];
    if (facts.quality) Quality("quality", facts.quality->overall);
    if (facts.thumbnail != ThumbnailSource::kNone) {
      Put(facts.thumbnail == ThumbnailSource::kExif ? " thumbnail=Exif " : " thumbnail=JFXX ");
      Number(facts.thumbnail_offset, false);
      Put("+");
      Number(facts.thumbnail_length, false);
    }
  }
  if (n.kind == NodeKind::kQuantTable) Quality("quality", doc_.QuantTables()[n.b].quality);
  // Each element is tried as an integer, then as a rational, and one that is neither prints
  // nothing. Two rationals give " values=1/125,1/60".
  if (n.kind == NodeKind::kIfdEntry && n.a <= kValuesShown) {
    for (std::uint32_t k = 0; k < n.a; ++k) {
      if (const auto v = EntryInteger(doc_, n, k)) {
        Put(k == 0 ? " values=" : ",");
        Number(*v, false);
      } else if (const auto r = EntryRational(doc_, n, k)) {
        Put(k == 0 ? " values=" : ",");
        Number(r->numerator, false);
        Put("/");
        Number(r->denominator, false);
      }
    }
  }
  bool first = true;
  for (const auto& [bit, name] : kFlagNames) {
    if (!n.Has(bit)) continue;
    Put(first ? " [" : " ");
    Put(name);
    first = false;
  }
  if (!first) Put("]");
  // The line must end before the children are listed, as each of them starts a line of its own.
  Put("\n");
  for (std::uint32_t c : doc_.Children(i)) Node(c, depth + 1);
}

}  // namespace

void ListDocument(const Document& doc, std::string_view path,
                  const std::function<void(std::string_view)>& out) {
  // The whole document is a temporary that lives until the inner call returns, so the references
  // the Lister keeps stay good. The call relies on PartsLeftOut being false for what DecodeWhole
  // gives; otherwise it would repeat without end.
  if (PartsLeftOut(doc)) return ListDocument(DecodeWhole(doc), path, out);
  Lister l(doc, out);
  l.Put(ShowText(path));
  l.Put(": ");
  l.Put(std::to_string(doc.FileSize()));
  l.Put(" bytes, ");
  l.Put(std::to_string(doc.Nodes().size));
  l.Put(" nodes\n");
  // The root gets no line of its own; its children start at depth 0.
  for (std::uint32_t c : doc.Children(kRoot)) l.Node(c, 0);
  l.Flush();
}

void WriteJson(const Document& doc, std::string_view path,
               const std::function<void(std::string_view)>& out) {
  if (PartsLeftOut(doc)) return WriteJson(DecodeWhole(doc), path, out);
  Writer w(doc, out);
  w.Raw("{\"path\":");
  // The path comes from outside and needs escaping. With the `replace` handler, bytes that are not
  // UTF-8 become U+FFFD, where the default handler would throw.
  w.Raw(nlohmann::json(std::string(path))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  w.Key("size");
  w.Number(static_cast<std::int64_t>(doc.FileSize()));
  w.Key("decoded");
  w.Number(static_cast<std::int64_t>(doc.Bytes().size));
  w.Key("nodes");
  w.Raw("[");
  bool first = true;
  for (std::uint32_t c : doc.Children(kRoot)) {
    if (!first) w.Raw(",");
    first = false;
    w.NodeJson(c);
  }
  w.Raw("]}");
  w.Flush();
}

// The last image that names a thumbnail decides. If its range leaves the document's bytes, the
// result is empty, even when an earlier image had a good one. The span points into those bytes and
// must not outlive them.
ByteSpan ThumbnailBytes(const Document& doc) noexcept {
  ByteSpan found;
  for (const ImageFacts& f : doc.Images()) {
    if (f.thumbnail == ThumbnailSource::kNone) continue;
    if (InRangeOf(doc, f.thumbnail_offset, f.thumbnail_length))
      found = {doc.Bytes().data + f.thumbnail_offset, f.thumbnail_length};
    else
      found = {};
  }
  return found;
}

// Returns how many fields the node has, even when that is more than `capacity`; just the first
// `capacity` are stored. A call with capacity 0 thus gives the size to allocate.
std::size_t NodeFields(const Document& doc, const Node& n, NodeField* out,
                       std::size_t capacity) noexcept {
  const auto k = static_cast<std::size_t>(n.kind);
  if (k >= std::size(kKinds)) return 0;
  std::size_t count = 0;
  for (const Field& f : kKinds[k].fields) {
    if (f.has != nullptr && !f.has(n)) continue;
    if (count < capacity) {
      const std::int64_t v = f.get(doc, n);
      // The name is passed on as a plain pointer, which is terminated because each field name in
      // the tables is a string literal.
      out[count] = {f.name.data(), f.form, v, f.form == Form::kName ? f.name_of(v) : nullptr};
    }
    ++count;
  }
  return count;
}

std::string ToJson(const Document& doc, std::string_view path) {
  std::string s;
  // The callback may hold `s` by reference because WriteJson makes its calls before it returns.
  WriteJson(doc, path, [&s](std::string_view piece) { s.append(piece); });
  return s;
}

std::string DocumentJsonFields() {
  nlohmann::json kinds = nlohmann::json::object();
  for (const Kind& k : kKinds) {
    nlohmann::json names = nlohmann::json::array();
    for (const Field& f : k.fields) names.push_back(std::string(f.name));
    // The members that NodeJson writes outside the tables are named by hand here and in the two
    // cases below, and must be kept in step with it.
    if (k.kind == NodeKind::kImage) {
      names.push_back("quality");
      names.push_back("thumbnail");
    }
    if (k.kind == NodeKind::kIfdEntry) {
      names.push_back("values");
      names.push_back("rationals");
    }
    if (k.kind == NodeKind::kQuantTable) {
      names.push_back("values");
      names.push_back("quality");
    }
    // An nlohmann object sorts its keys, so the kinds come out by name and not in the order of
    // kKinds; the fields in each list keep their order.
    kinds[KindName(k.kind)] = names;
  }
  return kinds.dump();
}

}  // namespace kalvoren
