// The map as JSON. Key names are a contract (schema/kalvoren-map.schema.json):
// add, never rename.
//
// Written straight to text in one pass: a DOM of the map cost several times
// the walk that made it. What needs escaping goes through nlohmann's
// serializer, for its escaping, and so do strings that are not UTF-8, for
// its U+FFFD; the bytes are those of a compact nlohmann dump.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AnalysisContext.h"
#include "Bytes.h"
#include "Cp932.h"
#include "MapJson.h"
#include "document/Whole.h"
#include "kalvoren/Kalvoren.h"
#include "map/FromDocument.h"

namespace kalvoren {
namespace {

using Json = nlohmann::json;

std::string Hex(std::string_view bytes) {
  std::string out;
  AppendHex(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

// The text being written: a buffer grown in large steps with a write
// position, so that each piece is a copy into memory already there, not a
// string append with its checks and its call.
class Buffer {
 public:
  // Room for n more bytes; the pointer stays good until the next call.
  char* Room(std::size_t n) {
    if (size_ - used_ < n) Grow(n);
    return data_.get() + used_;
  }
  void Used(std::size_t n) { used_ += n; }
  void Put(char c) {
    *Room(1) = c;
    ++used_;
  }
  void Put(const char* p, std::size_t n) {
    std::memcpy(Room(n), p, n);
    used_ += n;
  }
  std::string Take() const { return std::string(data_.get(), used_); }
  std::size_t Size() const { return used_; }
  const char* Data() const { return data_.get(); }
  void Truncate(std::size_t n) { used_ = n; }

 private:
  // Memory that is not cleared first: every byte up to used_ is written.
  void Grow(std::size_t n) {
    const std::size_t size = std::max({2 * size_, used_ + n, std::size_t{16 * 1024}});
    std::unique_ptr<char[]> grown(new char[size]);
    if (used_ != 0) std::memcpy(grown.get(), data_.get(), used_);
    data_ = std::move(grown);
    size_ = size;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

// nlohmann's serializer writes through this into the buffer.
class BufferAdapter : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BufferAdapter(Buffer& b) : buffer_(b) {}
  void write_character(char c) override { buffer_.Put(c); }
  void write_characters(const char* s, std::size_t n) override { buffer_.Put(s, n); }

 private:
  Buffer& buffer_;
};

// Bytes by what a string needs for them. JSON escapes control characters,
// quotes and backslashes; so does this writer DEL, and the C1 controls and
// U+2028/U+2029 that follow a lead byte of their own (kLead): raw, they
// drive a terminal (U+009B is its CSI) or end a line where a reader splits
// on Unicode line ends.
enum ByteClass : unsigned char { kPlain, kHigh, kLead, kEscaped };
constexpr unsigned char kC1Lead = 0xC2;    // U+0080 to U+00BF; C1 is 80 to 9F after it
constexpr unsigned char kLineLead = 0xE2;  // U+2000 to U+2FFF; E2 80 A8 and A9 are U+2028, U+2029
constexpr std::array<ByteClass, 256> kClass = [] {
  std::array<ByteClass, 256> c{};
  for (int b = 0; b < 256; ++b)
    c[static_cast<std::size_t>(b)] = b < 0x20 || b == '"' || b == '\\' || b == 0x7F ? kEscaped
                                     : b == kC1Lead || b == kLineLead               ? kLead
                                     : b >= 0x80                                    ? kHigh
                                                                                    : kPlain;
  return c;
}();

// The first i from `from` on where p[i] is escaped or may start a sequence
// that is (a lead byte), or also where it is not ASCII with `high`; n where
// there is none. Texts, hex aside, are most of the JSON's bytes: 16 are
// looked at at a time where SSE2 is there.
std::size_t FindNotPlain(const unsigned char* p, std::size_t n, std::size_t from, bool high) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
    int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, del), _mm_or_si128(quote, backslash)));
    if (high) {
      mask |= _mm_movemask_epi8(v);
    } else {
      const __m128i c1 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kC1Lead)));
      const __m128i line = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kLineLead)));
      mask |= _mm_movemask_epi8(_mm_or_si128(c1, line));
    }
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  const ByteClass stop = high ? kHigh : kLead;
  for (; i < n; ++i)
    if (kClass[p[i]] >= stop) return i;
  return n;
}

// How many bytes at p[i] (valid UTF-8) the writer escapes as one character:
// 0 for a lead byte whose character is written as it stands.
std::size_t EscapedLength(const unsigned char* p, std::size_t n, std::size_t i) {
  if (kClass[p[i]] == kEscaped) return 1;
  if (p[i] == kC1Lead) return i + 1 < n && p[i + 1] <= 0x9F ? 2 : 0;
  return i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9) ? 3 : 0;
}

// The escape of the character of `length` bytes at p: the short forms JSON
// has, else \u and four lower-case hex digits (as nlohmann writes them).
std::size_t Escape(const unsigned char* p, std::size_t length, char* out) {
  unsigned code = p[0];
  if (length == 2) code = p[1];                      // U+0080 to U+009F
  if (length == 3) code = 0x2000u | (p[2] - 0x80u);  // U+2028, U+2029
  const char* shortened = nullptr;
  switch (code) {
    case '"':
      shortened = "\\\"";
      break;
    case '\\':
      shortened = "\\\\";
      break;
    case '\b':
      shortened = "\\b";
      break;
    case '\f':
      shortened = "\\f";
      break;
    case '\n':
      shortened = "\\n";
      break;
    case '\r':
      shortened = "\\r";
      break;
    case '\t':
      shortened = "\\t";
      break;
    default:
      break;
  }
  if (shortened != nullptr) {
    out[0] = shortened[0];
    out[1] = shortened[1];
    return 2;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'u';
  for (int k = 0; k < 4; ++k) out[2 + k] = kDigits[(code >> (12 - 4 * k)) & 0xF];
  return 6;
}

// Compact JSON into one string. A comma goes before every value or key but
// the first of its object or array; a key's value follows it without one.
class Writer {
 public:
  std::string Take() { return out_.Take(); }
  std::size_t Size() const { return out_.Size(); }
  // Hands what is written so far to `out`, and goes on from there.
  void HandOn(const std::function<void(std::string_view)>& out) {
    if (out_.Size() == 0) return;
    out(std::string_view(out_.Data(), out_.Size()));
    out_.Truncate(0);
  }

  void Open(char c) {
    Separate();
    out_.Put(c);
    first_ = true;
  }
  void Close(char c) {
    out_.Put(c);
    first_ = false;
  }
  // Keys are the program's own names: nothing in them to escape.
  Writer& Key(std::string_view k) {
    char* o = out_.Room(k.size() + 4);
    std::size_t n = 0;
    if (!first_) o[n++] = ',';
    o[n++] = '"';
    std::memcpy(o + n, k.data(), k.size());
    n += k.size();
    o[n++] = '"';
    o[n++] = ':';
    out_.Used(n);
    first_ = true;
    return *this;
  }
  void Null() { Raw("null"); }
  void Bool(bool b) { Raw(b ? "true" : "false"); }
  template <class T>
  requires std::is_integral_v<T>
  void Number(T v) {
    char* o = out_.Room(24);
    std::size_t n = 0;
    if (!first_) o[n++] = ',';
    first_ = false;
    const auto r = std::to_chars(o + n, o + 24, v);
    out_.Used(static_cast<std::size_t>(r.ptr - o));
  }
  // A string of hex digits, the map's form of bytes: nothing to look for
  // in it, and maker notes make it the longest string of a file.
  void Hex(std::string_view s) { Quoted(s); }
  void String(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = FindNotPlain(p, n, 0, true);
    if (i == n) {
      Quoted(s);
      return;
    }
    // Valid UTF-8 is written as it stands but for the characters that need
    // escaping (the report's readings are Japanese with a line break or
    // two); anything else goes through the serializer whole, for its
    // U+FFFD, and then has those the serializer leaves raw escaped.
    Separate();
    if (!IsUtf8(s.substr(i))) {
      const std::size_t at = out_.Size();
      Dump(s);
      EscapeAfterDump(at);
      return;
    }
    out_.Put('"');
    std::size_t start = 0;
    for (i = FindNotPlain(p, n, i, false); i < n; i = FindNotPlain(p, n, i, false)) {
      const std::size_t length = EscapedLength(p, n, i);
      if (length == 0) {
        ++i;  // a lead byte of a character that stands as it is
        continue;
      }
      out_.Put(s.data() + start, i - start);
      out_.Used(Escape(p + i, length, out_.Room(6)));
      start = i += length;
    }
    out_.Put(s.data() + start, n - start);
    out_.Put('"');
  }

  // Overloads so that the structures below read as their keys and values.
  void Value(bool b) { Bool(b); }
  void Value(int v) { Number(v); }
  void Value(unsigned v) { Number(v); }
  void Value(long v) { Number(v); }
  void Value(unsigned long v) { Number(v); }
  void Value(long long v) { Number(v); }
  void Value(unsigned long long v) { Number(v); }
  void Value(std::string_view s) { String(s); }
  void Value(const std::string& s) { String(s); }
  void Value(const char* s) { String(s); }
  // nlohmann's own form of a number with a fraction.
  void Value(double d) {
    Separate();
    scratch_number_.get_ref<double&>() = d;
    serializer_.dump(scratch_number_, false, false, 0);
  }
  template <class T>
  void Value(const std::vector<T>& items) {
    Open('[');
    for (const auto& x : items) Value(x);
    Close(']');
  }
  template <class T, std::size_t N>
  void Value(const std::array<T, N>& items) {
    Open('[');
    for (const auto& x : items) Value(x);
    Close(']');
  }

  template <class T>
  void Put(std::string_view key, const T& v) {
    Key(key);
    Value(v);
  }
  template <class T>
  void PutOptional(std::string_view key, const std::optional<T>& v) {
    if (v) Put(key, *v);
  }

 private:
  void Separate() {
    if (!first_) out_.Put(',');
    first_ = false;
  }
  // `s` quoted and escaped by the serializer.
  void Dump(std::string_view s) {
    scratch_string_.get_ref<std::string&>().assign(s);
    serializer_.dump(scratch_string_, false, false, 0);
  }
  // The serializer's string from `at` on (valid UTF-8, its own escapes
  // in it) with the characters it leaves raw escaped as well.
  void EscapeAfterDump(std::size_t at) {
    const std::string dumped(out_.Data() + at, out_.Size() - at);
    const auto* p = reinterpret_cast<const unsigned char*>(dumped.data());
    const std::size_t n = dumped.size();
    std::size_t i = FindNotPlain(p, n, 0, false);
    if (i == n) return;
    out_.Truncate(at);
    std::size_t start = 0;
    for (; i < n; i = FindNotPlain(p, n, i, false)) {
      // The serializer's escapes and the quotes round them stay as they are.
      const std::size_t length = p[i] >= 0x7F ? EscapedLength(p, n, i) : 0;
      if (length == 0) {
        ++i;
        continue;
      }
      out_.Put(dumped.data() + start, i - start);
      out_.Used(Escape(p + i, length, out_.Room(6)));
      start = i += length;
    }
    out_.Put(dumped.data() + start, n - start);
  }
  void Raw(std::string_view text) {
    Separate();
    out_.Put(text.data(), text.size());
  }
  // Between quotes as it stands: text with nothing to escape.
  void Quoted(std::string_view s) {
    char* o = out_.Room(s.size() + 3);
    std::size_t n = 0;
    if (!first_) o[n++] = ',';
    first_ = false;
    o[n++] = '"';
    std::memcpy(o + n, s.data(), s.size());
    n += s.size();
    o[n++] = '"';
    out_.Used(n);
  }

  Buffer out_;
  bool first_ = true;
  // One serializer writing into the buffer, and one value of each kind it
  // is handed: a value and a serializer made for every string cost more
  // than the walk that found the string.
  nlohmann::detail::serializer<Json> serializer_{std::make_shared<BufferAdapter>(out_), ' ',
                                                 Json::error_handler_t::replace};
  Json scratch_string_ = std::string();
  Json scratch_number_ = 0.0;
};

// --- The description of the map's JSON objects ----------------------------
// Each kind of object is written from one table: the members it may have,
// in the order written, each with how its value is put (nothing where it is
// absent). The schema's check reads the same tables (MapJsonFields), so the
// writer and the schema cannot name different members.

template <class T>
struct Member {
  const char* name;
  void (*put)(Writer& w, std::string_view key, const T& v);
};

// Kind<T>::name is the schema's $defs name; Kind<T>::members its table.
template <class T>
struct Kind;

template <class T>
void WriteMembers(Writer& w, const T& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  const auto& members = Kind<T>::members;
  const std::size_t n = std::size(members);
  for (std::size_t i = from; i < n && i < to; ++i) members[i].put(w, members[i].name, v);
}

// Where member `name` stands in T's table (its size when there is none).
template <class T>
constexpr std::size_t MemberIndex(std::string_view name) {
  const auto& members = Kind<T>::members;
  for (std::size_t i = 0; i < std::size(members); ++i)
    if (members[i].name == name) return i;
  return std::size(members);
}

template <class T>
void WriteObject(Writer& w, const T& v) {
  w.Open('{');
  WriteMembers(w, v);
  w.Close('}');
}

template <class T>
void WriteList(Writer& w, const std::vector<T>& items) {
  w.Open('[');
  for (const T& x : items) WriteObject(w, x);
  w.Close(']');
}

#define KALVOREN_PUT(T, expr) [](Writer& w, std::string_view key, const T& v) { w.Put(key, expr); }
#define KALVOREN_OPTIONAL(T, expr) \
  [](Writer& w, std::string_view key, const T& v) { w.PutOptional(key, expr); }
#define KALVOREN_NONEMPTY(T, expr)                  \
  [](Writer& w, std::string_view key, const T& v) { \
    if (!(expr).empty()) w.Put(key, expr);          \
  }
#define KALVOREN_OBJECT(T, expr)                    \
  [](Writer& w, std::string_view key, const T& v) { \
    w.Key(key);                                     \
    WriteObject(w, expr);                           \
  }
#define KALVOREN_OPTIONAL_OBJECT(T, expr)           \
  [](Writer& w, std::string_view key, const T& v) { \
    if (!(expr)) return;                            \
    w.Key(key);                                     \
    WriteObject(w, *(expr));                        \
  }
#define KALVOREN_LIST(T, expr)                      \
  [](Writer& w, std::string_view key, const T& v) { \
    w.Key(key);                                     \
    WriteList(w, expr);                             \
  }
#define KALVOREN_NONEMPTY_LIST(T, expr)             \
  [](Writer& w, std::string_view key, const T& v) { \
    if ((expr).empty()) return;                     \
    w.Key(key);                                     \
    WriteList(w, expr);                             \
  }

template <>
struct Kind<Text> {
  static constexpr const char* name = "text";
  static constexpr Member<Text> members[] = {
      {"offset", KALVOREN_PUT(Text, v.offset)},
      {"length", KALVOREN_PUT(Text, v.length)},
      {"value", KALVOREN_PUT(Text, v.value)},
      {"encoding", KALVOREN_PUT(Text, ToString(v.encoding))},
  };
};

template <>
struct Kind<FrameComponent> {
  static constexpr const char* name = nullptr;  // inside "frame"
  static constexpr Member<FrameComponent> members[] = {
      {"id", KALVOREN_PUT(FrameComponent, v.id)},
      {"horizontal_sampling", KALVOREN_PUT(FrameComponent, v.horizontal_sampling)},
      {"vertical_sampling", KALVOREN_PUT(FrameComponent, v.vertical_sampling)},
      {"quantization_table", KALVOREN_PUT(FrameComponent, v.quantization_table)},
  };
};

template <>
struct Kind<Frame> {
  static constexpr const char* name = "frame";
  static constexpr Member<Frame> members[] = {
      {"precision", KALVOREN_OPTIONAL(Frame, v.precision)},
      {"height", KALVOREN_OPTIONAL(Frame, v.height)},
      {"width", KALVOREN_OPTIONAL(Frame, v.width)},
      {"component_count", KALVOREN_OPTIONAL(Frame, v.component_count)},
      {"components", KALVOREN_LIST(Frame, v.components)},
  };
};

template <>
struct Kind<QualityEstimate> {
  static constexpr const char* name = "quality_estimate";
  static constexpr Member<QualityEstimate> members[] = {
      {"method", KALVOREN_PUT(QualityEstimate, v.method)},
      {"quality", KALVOREN_PUT(QualityEstimate, v.quality)},
      {"quality_high",
       [](Writer& w, std::string_view key, const QualityEstimate& v) {
         if (v.quality_high != v.quality) w.Put(key, v.quality_high);
       }},
      {"distance", KALVOREN_PUT(QualityEstimate, v.distance)},
      {"equal_elements", KALVOREN_PUT(QualityEstimate, v.equal_elements)},
  };
};

template <>
struct Kind<ImageQuality> {
  static constexpr const char* name = "image_quality";
  static constexpr Member<ImageQuality> members[] = {
      {"overall", KALVOREN_OBJECT(ImageQuality, v.overall)},
      {"luminance", KALVOREN_OPTIONAL_OBJECT(ImageQuality, v.luminance)},
      {"chrominance", KALVOREN_OPTIONAL_OBJECT(ImageQuality, v.chrominance)},
  };
};

template <>
struct Kind<QuantizationTable> {
  static constexpr const char* name = "quantization_tables";  // its items
  static constexpr Member<QuantizationTable> members[] = {
      {"offset", KALVOREN_PUT(QuantizationTable, v.offset)},
      {"id", KALVOREN_PUT(QuantizationTable, v.id)},
      {"precision", KALVOREN_PUT(QuantizationTable, v.precision)},
      {"values", KALVOREN_PUT(QuantizationTable, v.values)},
      {"quality", KALVOREN_OPTIONAL_OBJECT(QuantizationTable, v.quality)},
  };
};

// The header fields, where a profile's header was read.
template <class T>
constexpr Member<T> kIccHeader[] = {
    {"profile_size", KALVOREN_OPTIONAL(T, v.profile_size)},
    {"version",
     [](Writer& w, std::string_view key, const T& v) {
       if (v.profile_size) w.Put(key, v.version);
     }},
    {"device_class",
     [](Writer& w, std::string_view key, const T& v) {
       if (v.profile_size) w.Put(key, v.device_class);
     }},
    {"colour_space",
     [](Writer& w, std::string_view key, const T& v) {
       if (v.profile_size) w.Put(key, v.colour_space);
     }},
    {"description", KALVOREN_OPTIONAL(T, v.description)},
    {"cut", KALVOREN_PUT(T, v.cut)},
};

template <>
struct Kind<IccProfileWhole> {
  static constexpr const char* name = "icc_profile";
  static constexpr Member<IccProfileWhole> members[] = {
      {"chunk_count", KALVOREN_PUT(IccProfileWhole, v.chunk_count)},
      {"chunks", KALVOREN_PUT(IccProfileWhole, v.chunks)},
      {"bytes", KALVOREN_PUT(IccProfileWhole, v.bytes)},
      {"complete", KALVOREN_PUT(IccProfileWhole, v.complete)},
      {"problem", KALVOREN_NONEMPTY(IccProfileWhole, v.problem)},
      kIccHeader<IccProfileWhole>[0],
      kIccHeader<IccProfileWhole>[1],
      kIccHeader<IccProfileWhole>[2],
      kIccHeader<IccProfileWhole>[3],
      kIccHeader<IccProfileWhole>[4],
      kIccHeader<IccProfileWhole>[5],
  };
};

template <>
struct Kind<IccProfileInfo> {
  static constexpr const char* name = nullptr;  // "icc" inside "app_segment"
  static constexpr Member<IccProfileInfo> members[] = {
      {"chunk_number", KALVOREN_PUT(IccProfileInfo, v.chunk_number)},
      {"chunk_count", KALVOREN_PUT(IccProfileInfo, v.chunk_count)},
      kIccHeader<IccProfileInfo>[0],
      kIccHeader<IccProfileInfo>[1],
      kIccHeader<IccProfileInfo>[2],
      kIccHeader<IccProfileInfo>[3],
      kIccHeader<IccProfileInfo>[4],
      kIccHeader<IccProfileInfo>[5],
  };
};

template <>
struct Kind<ExtendedXmpPart> {
  static constexpr const char* name = nullptr;  // inside "app_segment"
  static constexpr Member<ExtendedXmpPart> members[] = {
      {"guid", KALVOREN_PUT(ExtendedXmpPart, v.guid)},
      {"full_length", KALVOREN_PUT(ExtendedXmpPart, v.full_length)},
      {"offset", KALVOREN_PUT(ExtendedXmpPart, v.offset)},
      {"data_offset", KALVOREN_PUT(ExtendedXmpPart, v.data_offset)},
      {"data_length", KALVOREN_PUT(ExtendedXmpPart, v.data_length)},
  };
};

template <>
struct Kind<ExtendedXmp> {
  static constexpr const char* name = "extended_xmp";
  static constexpr Member<ExtendedXmp> members[] = {
      {"guid", KALVOREN_PUT(ExtendedXmp, v.guid)},
      {"full_length", KALVOREN_PUT(ExtendedXmp, v.full_length)},
      {"parts", KALVOREN_PUT(ExtendedXmp, v.parts)},
      {"covered", KALVOREN_PUT(ExtendedXmp, v.covered)},
      {"complete", KALVOREN_PUT(ExtendedXmp, v.complete)},
      {"problem", KALVOREN_NONEMPTY(ExtendedXmp, v.problem)},
      {"named_by_xmp", KALVOREN_PUT(ExtendedXmp, v.named_by_xmp)},
  };
};

template <>
struct Kind<PhotoshopResource> {
  static constexpr const char* name = nullptr;  // inside "app_segment"
  static constexpr Member<PhotoshopResource> members[] = {
      {"id", KALVOREN_PUT(PhotoshopResource, v.id)},
      {"id_name", KALVOREN_NONEMPTY(PhotoshopResource, v.id_name)},
      {"type", KALVOREN_PUT(PhotoshopResource, v.type)},
      {"name", KALVOREN_NONEMPTY(PhotoshopResource, v.name)},
      {"data_offset", KALVOREN_PUT(PhotoshopResource, v.data_offset)},
      {"size", KALVOREN_PUT(PhotoshopResource, v.size)},
      {"cut", KALVOREN_PUT(PhotoshopResource, v.cut)},
  };
};

template <>
struct Kind<AdobeInfo> {
  static constexpr const char* name = nullptr;  // inside "app_segment"
  static constexpr Member<AdobeInfo> members[] = {
      {"version", KALVOREN_PUT(AdobeInfo, v.version)},
      {"flags0", KALVOREN_PUT(AdobeInfo, v.flags0)},
      {"flags1", KALVOREN_PUT(AdobeInfo, v.flags1)},
      {"transform", KALVOREN_PUT(AdobeInfo, v.transform)},
      {"transform_name", KALVOREN_PUT(AdobeInfo, v.transform_name)},
  };
};

template <>
struct Kind<AppSegment> {
  static constexpr const char* name = "app_segment";
  static constexpr Member<AppSegment> members[] = {
      {"kind", KALVOREN_NONEMPTY(AppSegment, v.kind)},
      {"description", KALVOREN_NONEMPTY(AppSegment, v.description)},
      {"xmp", KALVOREN_OPTIONAL_OBJECT(AppSegment, v.xmp)},
      {"icc", KALVOREN_OPTIONAL_OBJECT(AppSegment, v.icc)},
      {"extended_xmp", KALVOREN_OPTIONAL_OBJECT(AppSegment, v.extended_xmp)},
      {"photoshop",
       [](Writer& w, std::string_view key, const AppSegment& v) {
         if (!v.photoshop) return;
         w.Key(key);
         WriteList(w, *v.photoshop);
       }},
      {"adobe", KALVOREN_OPTIONAL_OBJECT(AppSegment, v.adobe)},
      {"head_hex", KALVOREN_NONEMPTY(AppSegment, v.head_hex)},
  };
};

template <>
struct Kind<HuffmanTable> {
  static constexpr const char* name = "huffman_tables";  // its items
  static constexpr Member<HuffmanTable> members[] = {
      {"offset", KALVOREN_PUT(HuffmanTable, v.offset)},
      {"class", KALVOREN_PUT(HuffmanTable, v.table_class)},
      {"id", KALVOREN_PUT(HuffmanTable, v.id)},
      {"counts", KALVOREN_PUT(HuffmanTable, v.counts)},
      {"symbols", KALVOREN_PUT(HuffmanTable, v.symbols)},
  };
};

template <>
struct Kind<ScanComponent> {
  static constexpr const char* name = nullptr;  // inside "scan"
  static constexpr Member<ScanComponent> members[] = {
      {"id", KALVOREN_PUT(ScanComponent, v.id)},
      {"dc_table", KALVOREN_PUT(ScanComponent, v.dc_table)},
      {"ac_table", KALVOREN_PUT(ScanComponent, v.ac_table)},
  };
};

template <>
struct Kind<Scan> {
  static constexpr const char* name = "scan";
  static constexpr Member<Scan> members[] = {
      {"components", KALVOREN_LIST(Scan, v.components)},
      {"spectral_start", KALVOREN_OPTIONAL(Scan, v.spectral_start)},
      {"spectral_end", KALVOREN_OPTIONAL(Scan, v.spectral_end)},
      {"approximation_high", KALVOREN_OPTIONAL(Scan, v.approximation_high)},
      {"approximation_low", KALVOREN_OPTIONAL(Scan, v.approximation_low)},
      {"data",
       [](Writer& w, std::string_view key, const Scan& v) {
         w.Key(key).Open('{');
         w.Put("offset", v.data_offset);
         w.Put("length", v.data_length);
         w.Put("restart_markers", v.restart_markers);
         w.Put("ended", v.ended);
         w.Close('}');
       }},
  };
};

template <>
struct Kind<Jfif> {
  static constexpr const char* name = "jfif";
  static constexpr Member<Jfif> members[] = {
      {"version_major", KALVOREN_OPTIONAL(Jfif, v.version_major)},
      {"version_minor", KALVOREN_OPTIONAL(Jfif, v.version_minor)},
      {"units", KALVOREN_OPTIONAL(Jfif, v.units)},
      {"x_density", KALVOREN_OPTIONAL(Jfif, v.x_density)},
      {"y_density", KALVOREN_OPTIONAL(Jfif, v.y_density)},
  };
};

// The pixel fields stand only where the thumbnail's size was read.
#define KALVOREN_JFXX_PIXELS(expr)                     \
  [](Writer& w, std::string_view key, const Jfxx& v) { \
    if (v.width) w.Put(key, expr);                     \
  }

template <>
struct Kind<Jfxx> {
  static constexpr const char* name = "jfxx";
  static constexpr Member<Jfxx> members[] = {
      {"extension_code", KALVOREN_PUT(Jfxx, v.extension_code)},
      {"thumbnail_offset", KALVOREN_PUT(Jfxx, v.thumbnail_offset)},
      {"thumbnail_length", KALVOREN_PUT(Jfxx, v.thumbnail_length)},
      {"coding", KALVOREN_NONEMPTY(Jfxx, v.coding)},
      {"width", KALVOREN_JFXX_PIXELS(*v.width)},
      {"height", KALVOREN_JFXX_PIXELS(v.height.value_or(0))},
      {"palette_offset",
       [](Writer& w, std::string_view key, const Jfxx& v) {
         if (v.width) w.PutOptional(key, v.palette_offset);
       }},
      {"pixels_offset", KALVOREN_JFXX_PIXELS(v.pixels_offset)},
      {"pixels_length", KALVOREN_JFXX_PIXELS(v.pixels_length)},
      {"pixels_cut", KALVOREN_JFXX_PIXELS(v.pixels_cut)},
  };
};

void Write(Writer& w, const Rational& r) {
  w.Open('[');
  w.Number(r.numerator);
  w.Number(r.denominator);
  w.Close(']');
}

// A count-1 number or rational stands alone; longer values are arrays.
void WriteValue(Writer& w, const ExifValue& v) {
  struct Visitor {
    Writer& w;
    void operator()(std::monostate) const { w.Null(); }
    void operator()(const std::vector<std::int64_t>& n) const {
      if (n.size() == 1) {
        w.Number(n[0]);
      } else {
        w.Value(n);
      }
    }
    void operator()(const std::vector<Rational>& r) const {
      if (r.size() == 1) return Write(w, r[0]);
      w.Open('[');
      for (const auto& x : r) Write(w, x);
      w.Close(']');
    }
    void operator()(const Text& t) const { w.String(t.value); }
    void operator()(const std::string& hex) const {
      w.Open('{');
      w.Key("hex").Hex(hex);
      w.Close('}');
    }
  };
  std::visit(Visitor{w}, v);
}

template <>
struct Kind<EncodedText> {
  static constexpr const char* name = nullptr;  // inside "exif_entry"
  static constexpr Member<EncodedText> members[] = {
      {"code", KALVOREN_PUT(EncodedText, v.code)},
      {"value", KALVOREN_PUT(EncodedText, v.value)},
      {"encoding", KALVOREN_PUT(EncodedText, ToString(v.encoding))},
  };
};

template <>
struct Kind<ExifEntry> {
  static constexpr const char* name = "exif_entry";
  static constexpr Member<ExifEntry> members[] = {
      {"offset", KALVOREN_PUT(ExifEntry, v.offset)},
      {"tag", KALVOREN_PUT(ExifEntry, v.tag)},
      {"name", KALVOREN_NONEMPTY(ExifEntry, v.name)},
      {"type", KALVOREN_PUT(ExifEntry, v.type)},
      {"count", KALVOREN_PUT(ExifEntry, v.count)},
      {"value_offset", KALVOREN_PUT(ExifEntry, v.value_offset)},
      {"value",
       [](Writer& w, std::string_view key, const ExifEntry& v) {
         w.Key(key);
         WriteValue(w, v.value);
       }},
      {"value_length",
       [](Writer& w, std::string_view key, const ExifEntry& v) {
         if (v.value_shown_at || v.value_cut) w.Put(key, v.value_length);
       }},
      {"value_shown_at", KALVOREN_OPTIONAL(ExifEntry, v.value_shown_at)},
      {"value_cut",
       [](Writer& w, std::string_view key, const ExifEntry& v) {
         if (v.value_cut) w.Put(key, true);
       }},
      {"text",
       [](Writer& w, std::string_view key, const ExifEntry& v) {
         if (const auto* t = std::get_if<Text>(&v.value)) {
           w.Key(key);
           WriteObject(w, *t);
         }
       }},
      {"interpretation", KALVOREN_NONEMPTY(ExifEntry, v.interpretation)},
      {"decoded_text", KALVOREN_OPTIONAL_OBJECT(ExifEntry, v.decoded_text)},
  };
};

template <>
struct Kind<Ifd> {
  static constexpr const char* name = nullptr;  // inside "exif"
  static constexpr Member<Ifd> members[] = {
      {"name", KALVOREN_PUT(Ifd, v.name)},
      {"offset", KALVOREN_PUT(Ifd, v.offset)},
      {"entry_count", KALVOREN_PUT(Ifd, v.entry_count)},
      {"entries", KALVOREN_LIST(Ifd, v.entries)},
  };
};

template <>
struct Kind<GpsField> {
  static constexpr const char* name = nullptr;  // inside "exif"
  static constexpr Member<GpsField> members[] = {
      {"tag", KALVOREN_PUT(GpsField, v.tag)},
      {"name", KALVOREN_NONEMPTY(GpsField, v.name)},
      {"value", KALVOREN_PUT(GpsField, v.value)},
  };
};

template <>
struct Kind<GpsProblem> {
  static constexpr const char* name = nullptr;  // inside "exif"
  static constexpr Member<GpsProblem> members[] = {
      {"tag", KALVOREN_PUT(GpsProblem, v.tag)},
      {"reason", KALVOREN_PUT(GpsProblem, v.reason)},
  };
};

template <>
struct Kind<Gps> {
  static constexpr const char* name = nullptr;  // inside "exif"
  static constexpr Member<Gps> members[] = {
      {"latitude", KALVOREN_OPTIONAL(Gps, v.latitude)},
      {"longitude", KALVOREN_OPTIONAL(Gps, v.longitude)},
      {"altitude", KALVOREN_OPTIONAL(Gps, v.altitude)},
      {"utc", KALVOREN_NONEMPTY(Gps, v.utc)},
      {"fields", KALVOREN_LIST(Gps, v.fields)},
      {"problems", KALVOREN_LIST(Gps, v.problems)},
  };
};

template <>
struct Kind<MakerNote> {
  static constexpr const char* name = nullptr;  // inside "exif"
  static constexpr Member<MakerNote> members[] = {
      {"offset", KALVOREN_PUT(MakerNote, v.offset)},
      {"length", KALVOREN_PUT(MakerNote, v.length)},
      {"make", KALVOREN_PUT(MakerNote, v.make)},
      {"maker", KALVOREN_NONEMPTY(MakerNote, v.maker)},
      {"signature", KALVOREN_NONEMPTY(MakerNote, v.signature)},
  };
};

template <>
struct Kind<Exif> {
  static constexpr const char* name = "exif";
  static constexpr Member<Exif> members[] = {
      {"byte_order", KALVOREN_PUT(Exif, ToString(v.byte_order))},
      {"tiff_offset", KALVOREN_PUT(Exif, v.tiff_offset)},
      {"ifds", KALVOREN_LIST(Exif, v.ifds)},
      {"gps", KALVOREN_OPTIONAL_OBJECT(Exif, v.gps)},
      {"maker_note", KALVOREN_OPTIONAL_OBJECT(Exif, v.maker_note)},
  };
};

template <>
struct Kind<CiffRecord> {
  static constexpr const char* name = "ciff_record";
  static const Member<CiffRecord> members[15];
};

template <>
struct Kind<CiffHeap> {
  static constexpr const char* name = "ciff_heap";
  static constexpr Member<CiffHeap> members[] = {
      {"offset", KALVOREN_PUT(CiffHeap, v.offset)},
      {"length", KALVOREN_PUT(CiffHeap, v.length)},
      {"depth", KALVOREN_PUT(CiffHeap, v.depth)},
      {"records", KALVOREN_LIST(CiffHeap, v.records)},
  };
};

// A record holds heaps, which hold records: its table is defined once both
// kinds are known.
const Member<CiffRecord> Kind<CiffRecord>::members[15] = {
    {"entry_offset", KALVOREN_PUT(CiffRecord, v.entry_offset)},
    {"type", KALVOREN_PUT(CiffRecord, v.type)},
    {"name", KALVOREN_NONEMPTY(CiffRecord, v.name)},
    {"storage", KALVOREN_PUT(CiffRecord, v.in_record ? "record" : "heap")},
    {"offset", KALVOREN_PUT(CiffRecord, v.offset)},
    {"length", KALVOREN_PUT(CiffRecord, v.length)},
    {"inside_heap", KALVOREN_PUT(CiffRecord, v.inside_heap)},
    {"value_shown_at", KALVOREN_OPTIONAL(CiffRecord, v.value_shown_at)},
    {"value_cut",
     [](Writer& w, std::string_view key, const CiffRecord& v) {
       if (v.value_cut) w.Put(key, true);
     }},
    {"text", KALVOREN_OPTIONAL_OBJECT(CiffRecord, v.text)},
    {"make", KALVOREN_OPTIONAL_OBJECT(CiffRecord, v.make)},
    {"model", KALVOREN_OPTIONAL_OBJECT(CiffRecord, v.model)},
    {"numbers", KALVOREN_NONEMPTY(CiffRecord, v.numbers)},
    {"interpretation", KALVOREN_NONEMPTY(CiffRecord, v.interpretation)},
    {"heaps", KALVOREN_NONEMPTY_LIST(CiffRecord, v.heaps)},
};

template <>
struct Kind<Ciff> {
  static constexpr const char* name = "ciff";
  static constexpr Member<Ciff> members[] = {
      {"byte_order", KALVOREN_PUT(Ciff, ToString(v.byte_order))},
      {"header_offset", KALVOREN_PUT(Ciff, v.header_offset)},
      {"type", KALVOREN_OPTIONAL_OBJECT(Ciff, v.type)},
      {"sub_type", KALVOREN_OPTIONAL_OBJECT(Ciff, v.sub_type)},
      {"heaps", KALVOREN_LIST(Ciff, v.heaps)},
  };
};

template <>
struct Kind<App12Record> {
  static constexpr const char* name = nullptr;  // inside "app12"
  static constexpr Member<App12Record> members[] = {
      {"offset", KALVOREN_PUT(App12Record, v.offset)},
      {"key", KALVOREN_PUT(App12Record, v.key)},
      {"value", KALVOREN_OBJECT(App12Record, v.value)},
  };
};

template <>
struct Kind<App12Section> {
  static constexpr const char* name = nullptr;  // inside "app12"
  static constexpr Member<App12Section> members[] = {
      {"offset", KALVOREN_PUT(App12Section, v.offset)},
      {"name", KALVOREN_PUT(App12Section, v.name)},
      {"records", KALVOREN_LIST(App12Section, v.records)},
  };
};

template <>
struct Kind<App12> {
  static constexpr const char* name = "app12";
  static constexpr Member<App12> members[] = {
      {"maker", KALVOREN_PUT(App12, v.maker)},
      {"sections", KALVOREN_LIST(App12, v.sections)},
  };
};

template <class T>
void Write(Writer& w, const T& v) {
  WriteObject(w, v);
}

// Lists of tables are arrays of their items.
void Write(Writer& w, const QuantizationTables& q) {
  WriteList(w, q.tables);
}
void Write(Writer& w, const HuffmanTables& h) {
  WriteList(w, h.tables);
}

template <class T>
void PutNode(Writer& w, std::string_view key, const T& v) {
  w.Key(key);
  Write(w, v);
}

// A path that is not UTF-8 is shown with U+FFFD; its bytes beside it.
void PutPath(Writer& w, std::string_view path) {
  w.Put("path", path);
  // The well-formed UTF-8 that nlohmann writes unchanged, found without the
  // exception its strict dump throws: the WebAssembly build has none.
  if (!IsUtf8(path)) w.Put("path_hex", Hex(path));
}

}  // namespace

std::string LoadErrorJson(std::string_view path, std::string_view key, std::string_view reason) {
  Writer w;
  w.Open('{');
  PutPath(w, path);
  w.Key("error").Open('{');
  w.Put("key", key);
  w.Put("reason", reason);
  w.Close('}');
  w.Close('}');
  return w.Take();
}

namespace {

#define KALVOREN_CONTENT(T)                               \
  [](Writer& w, std::string_view key, const Segment& v) { \
    if (const auto* c = std::get_if<T>(&v.content)) {     \
      w.Key(key);                                         \
      Write(w, *c);                                       \
    }                                                     \
  }

template <>
struct Kind<Segment> {
  static constexpr const char* name = "segment";
  // What the segment holds stands under the key of its kind.
  static constexpr Member<Segment> members[] = {
      {"offset", KALVOREN_PUT(Segment, v.offset)},
      {"marker", KALVOREN_PUT(Segment, v.marker)},
      {"name", KALVOREN_NONEMPTY(Segment, v.name)},
      {"length", KALVOREN_OPTIONAL(Segment, v.length)},
      {"restart_interval",
       [](Writer& w, std::string_view key, const Segment& v) {
         if (const auto* r = std::get_if<RestartInterval>(&v.content)) w.Put(key, r->interval);
       }},
      {"comment",
       [](Writer& w, std::string_view key, const Segment& v) {
         if (const auto* c = std::get_if<Comment>(&v.content)) {
           w.Key(key);
           WriteObject(w, c->text);
         }
       }},
      {"frame", KALVOREN_CONTENT(Frame)},
      {"quantization_tables", KALVOREN_CONTENT(QuantizationTables)},
      {"huffman_tables", KALVOREN_CONTENT(HuffmanTables)},
      {"scan", KALVOREN_CONTENT(Scan)},
      {"jfif", KALVOREN_CONTENT(Jfif)},
      {"jfxx", KALVOREN_CONTENT(Jfxx)},
      {"exif", KALVOREN_CONTENT(Exif)},
      {"ciff", KALVOREN_CONTENT(Ciff)},
      {"app12", KALVOREN_CONTENT(App12)},
      {"app", KALVOREN_OPTIONAL_OBJECT(Segment, v.app)},
  };
};

template <>
struct Kind<ByteRange> {
  static constexpr const char* name = "byte_range";
  static constexpr Member<ByteRange> members[] = {
      {"offset", KALVOREN_PUT(ByteRange, v.offset)},
      {"length", KALVOREN_PUT(ByteRange, v.length)},
  };
};

template <>
struct Kind<Image> {
  static constexpr const char* name = "image";
  static constexpr Member<Image> members[] = {
      {"offset", KALVOREN_PUT(Image, v.offset)},
      {"length", KALVOREN_PUT(Image, v.length)},
      {"mpf", KALVOREN_PUT(Image, v.mpf)},
      {"segments", KALVOREN_LIST(Image, v.segments)},
      {"quality", KALVOREN_OPTIONAL_OBJECT(Image, v.quality)},
      {"icc_profile", KALVOREN_OPTIONAL_OBJECT(Image, v.icc_profile)},
      {"extended_xmp", KALVOREN_NONEMPTY_LIST(Image, v.extended_xmp)},
      {"unaccounted", KALVOREN_NONEMPTY_LIST(Image, v.unaccounted)},
  };
};

template <>
struct Kind<Trailer> {
  static constexpr const char* name = "trailer";
  static constexpr Member<Trailer> members[] = {
      {"offset", KALVOREN_PUT(Trailer, v.offset)},
      {"length", KALVOREN_PUT(Trailer, v.length)},
      {"kind", KALVOREN_PUT(Trailer, v.kind)},
  };
};

template <>
struct Kind<Thumbnail> {
  static constexpr const char* name = "thumbnail";
  static constexpr Member<Thumbnail> members[] = {
      {"kind", KALVOREN_PUT(Thumbnail, ToString(v.kind))},
      {"offset", KALVOREN_PUT(Thumbnail, v.offset)},
      {"length", KALVOREN_PUT(Thumbnail, v.length)},
      {"inside_file", KALVOREN_PUT(Thumbnail, v.inside_file)},
  };
};

template <>
struct Kind<ReportError> {
  static constexpr const char* name = "error";
  static constexpr Member<ReportError> members[] = {
      {"offset", KALVOREN_PUT(ReportError, v.offset)},
      {"key", KALVOREN_PUT(ReportError, v.key)},
      {"message", KALVOREN_PUT(ReportError, v.message)},
  };
};

template <>
struct Kind<FileMap> {
  static constexpr const char* name = "file_map";
  static constexpr Member<FileMap> members[] = {
      {"path", KALVOREN_PUT(FileMap, v.path)},
      // A path that is not UTF-8 is shown with U+FFFD; its bytes beside it.
      // (The well-formed UTF-8 that nlohmann writes unchanged, found
      // without the exception its strict dump throws: the WebAssembly build
      // has none.)
      {"path_hex",
       [](Writer& w, std::string_view key, const FileMap& v) {
         if (!IsUtf8(v.path)) w.Put(key, Hex(v.path));
       }},
      {"size", KALVOREN_PUT(FileMap, v.size)},
      {"images", KALVOREN_LIST(FileMap, v.images)},
      {"trailers", KALVOREN_LIST(FileMap, v.trailers)},
      {"unaccounted", KALVOREN_LIST(FileMap, v.unaccounted)},
      {"thumbnail",
       [](Writer& w, std::string_view key, const FileMap& v) {
         w.Key(key);
         if (v.thumbnail)
           WriteObject(w, *v.thumbnail);
         else
           w.Null();
       }},
      {"errors", KALVOREN_LIST(FileMap, v.errors)},
      {"truncated", KALVOREN_PUT(FileMap, v.truncated)},
  };
};

constexpr std::size_t kImages = MemberIndex<FileMap>("images");
constexpr std::size_t kErrors = MemberIndex<FileMap>("errors");
constexpr std::size_t kSegments = MemberIndex<Image>("segments");

// The kinds the schema names, with what each writes (for its check).
template <class... T>
std::string FieldsOf() {
  Json fields = Json::object();
  const auto add = [&fields](const char* kind, auto& members) {
    if (kind == nullptr) return;
    Json& names = fields[kind] = Json::array();
    for (const auto& m : members) names.push_back(m.name);
  };
  (add(Kind<T>::name, Kind<T>::members), ...);
  return fields.dump();
}

// Each image and segment written as the map of the document makes it, and
// handed on in pieces of about kPiece bytes.
class StreamedMap final : public map::MapPieces {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  StreamedMap(Writer& w, const std::function<void(std::string_view)>& out) : w_(w), out_(out) {}
  void BeginImage(const Image& image) override {
    w_.Open('{');
    WriteMembers(w_, image, 0, kSegments);
    w_.Key(Kind<Image>::members[kSegments].name).Open('[');
  }
  void TakeSegment(const Segment& s) override {
    WriteObject(w_, s);
    HandOnSome();
  }
  void EndImage(const Image& image) override {
    w_.Close(']');
    WriteMembers(w_, image, kSegments + 1);
    w_.Close('}');
    HandOnSome();
  }
  void HandOnSome() {
    if (w_.Size() >= kPiece) w_.HandOn(out_);
  }

 private:
  Writer& w_;
  const std::function<void(std::string_view)>& out_;
};

}  // namespace

std::string ToJson(const FileMap& map) {
  Writer w;
  WriteObject(w, map);
  return w.Take();
}

std::string MapJsonFields() {
  // Kinds inside others (no name of their own in the schema) are listed
  // too, and passed over, so that every table is one the check sees.
  return FieldsOf<Text, Frame, FrameComponent, QualityEstimate, ImageQuality, QuantizationTable,
                  IccProfileWhole, IccProfileInfo, ExtendedXmp, ExtendedXmpPart, PhotoshopResource,
                  AdobeInfo, AppSegment, HuffmanTable, ScanComponent, Scan, Jfif, Jfxx, EncodedText,
                  ExifEntry, Ifd, GpsField, GpsProblem, Gps, MakerNote, Exif, CiffRecord, CiffHeap,
                  Ciff, App12Record, App12Section, App12, Segment, ByteRange, Image, Trailer,
                  Thumbnail, ReportError, FileMap>();
}

FileMap BuildMap(const Document& doc, std::string_view path) {
  if (PartsLeftOut(doc)) return BuildMap(DecodeWhole(doc), path);
  CAnalysisContext ctx;
  const std::vector<map::ErrorAt> errors = map::WalkErrors(ctx, doc);
  return map::BuildFromDocument(ctx, doc, path, nullptr, errors);
}

void WriteMapJson(const Document& doc, std::string_view path,
                  const std::function<void(std::string_view)>& out) {
  if (PartsLeftOut(doc)) return WriteMapJson(DecodeWhole(doc), path, out);
  CAnalysisContext ctx;
  const std::vector<map::ErrorAt> errors = map::WalkErrors(ctx, doc);
  // The file's members around its images and errors, which are written as
  // they are made.
  FileMap file;
  file.path.assign(path);
  file.size = doc.FileSize();
  Writer w;
  w.Open('{');
  WriteMembers(w, file, 0, kImages);
  w.Key(Kind<FileMap>::members[kImages].name).Open('[');
  StreamedMap pieces(w, out);
  FileMap rest = map::BuildFromDocument(ctx, doc, path, &pieces, {});
  w.Close(']');
  WriteMembers(w, rest, kImages + 1, kErrors);
  w.Key(Kind<FileMap>::members[kErrors].name).Open('[');
  for (const map::ErrorAt& e : errors) {
    WriteObject(w, map::ToReportError(e));
    pieces.HandOnSome();
  }
  w.Close(']');
  WriteMembers(w, rest, kErrors + 1);
  w.Close('}');
  w.HandOn(out);
}

}  // namespace kalvoren
