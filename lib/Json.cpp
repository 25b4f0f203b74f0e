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

void Write(Writer& w, const Text& t) {
  w.Open('{');
  w.Put("offset", t.offset);
  w.Put("length", t.length);
  w.Put("value", t.value);
  w.Put("encoding", ToString(t.encoding));
  w.Close('}');
}

void Write(Writer& w, const Frame& f) {
  w.Open('{');
  w.PutOptional("precision", f.precision);
  w.PutOptional("height", f.height);
  w.PutOptional("width", f.width);
  w.PutOptional("component_count", f.component_count);
  w.Key("components").Open('[');
  for (const auto& c : f.components) {
    w.Open('{');
    w.Put("id", c.id);
    w.Put("horizontal_sampling", c.horizontal_sampling);
    w.Put("vertical_sampling", c.vertical_sampling);
    w.Put("quantization_table", c.quantization_table);
    w.Close('}');
  }
  w.Close(']');
  w.Close('}');
}

void Write(Writer& w, const QualityEstimate& q) {
  w.Open('{');
  w.Put("method", q.method);
  w.Put("quality", q.quality);
  if (q.quality_high != q.quality) w.Put("quality_high", q.quality_high);
  w.Put("distance", q.distance);
  w.Put("equal_elements", q.equal_elements);
  w.Close('}');
}

void Write(Writer& w, const ImageQuality& q) {
  w.Open('{');
  w.Key("overall");
  Write(w, q.overall);
  if (q.luminance) {
    w.Key("luminance");
    Write(w, *q.luminance);
  }
  if (q.chrominance) {
    w.Key("chrominance");
    Write(w, *q.chrominance);
  }
  w.Close('}');
}

void Write(Writer& w, const QuantizationTables& q) {
  w.Open('[');
  for (const auto& t : q.tables) {
    w.Open('{');
    w.Put("offset", t.offset);
    w.Put("id", t.id);
    w.Put("precision", t.precision);
    w.Put("values", t.values);
    if (t.quality) {
      w.Key("quality");
      Write(w, *t.quality);
    }
    w.Close('}');
  }
  w.Close(']');
}

// The header fields, where a profile's header was read.
void WriteHeader(Writer& w, const IccHeader& h) {
  if (h.profile_size) {
    w.Put("profile_size", *h.profile_size);
    w.Put("version", h.version);
    w.Put("device_class", h.device_class);
    w.Put("colour_space", h.colour_space);
  }
  w.PutOptional("description", h.description);
  w.Put("cut", h.cut);
}

void Write(Writer& w, const IccProfileWhole& i) {
  w.Open('{');
  w.Put("chunk_count", i.chunk_count);
  w.Put("chunks", i.chunks);
  w.Put("bytes", i.bytes);
  w.Put("complete", i.complete);
  if (!i.problem.empty()) w.Put("problem", i.problem);
  WriteHeader(w, i);
  w.Close('}');
}

void Write(Writer& w, const ExtendedXmpPart& x) {
  w.Open('{');
  w.Put("guid", x.guid);
  w.Put("full_length", x.full_length);
  w.Put("offset", x.offset);
  w.Put("data_offset", x.data_offset);
  w.Put("data_length", x.data_length);
  w.Close('}');
}

void Write(Writer& w, const ExtendedXmp& x) {
  w.Open('{');
  w.Put("guid", x.guid);
  w.Put("full_length", x.full_length);
  w.Put("parts", x.parts);
  w.Put("covered", x.covered);
  w.Put("complete", x.complete);
  if (!x.problem.empty()) w.Put("problem", x.problem);
  w.Put("named_by_xmp", x.named_by_xmp);
  w.Close('}');
}

void Write(Writer& w, const AppSegment& a) {
  w.Open('{');
  if (!a.kind.empty()) w.Put("kind", a.kind);
  if (!a.description.empty()) w.Put("description", a.description);
  if (a.xmp) {
    w.Key("xmp");
    Write(w, *a.xmp);
  }
  if (a.icc) {
    const IccProfileInfo& i = *a.icc;
    w.Key("icc").Open('{');
    w.Put("chunk_number", i.chunk_number);
    w.Put("chunk_count", i.chunk_count);
    WriteHeader(w, i);
    w.Close('}');
  }
  if (a.extended_xmp) {
    w.Key("extended_xmp");
    Write(w, *a.extended_xmp);
  }
  if (a.photoshop) {
    w.Key("photoshop").Open('[');
    for (const auto& r : *a.photoshop) {
      w.Open('{');
      w.Put("id", r.id);
      if (!r.id_name.empty()) w.Put("id_name", r.id_name);
      w.Put("type", r.type);
      if (!r.name.empty()) w.Put("name", r.name);
      w.Put("data_offset", r.data_offset);
      w.Put("size", r.size);
      w.Put("cut", r.cut);
      w.Close('}');
    }
    w.Close(']');
  }
  if (a.adobe) {
    w.Key("adobe").Open('{');
    w.Put("version", a.adobe->version);
    w.Put("flags0", a.adobe->flags0);
    w.Put("flags1", a.adobe->flags1);
    w.Put("transform", a.adobe->transform);
    w.Put("transform_name", a.adobe->transform_name);
    w.Close('}');
  }
  if (!a.head_hex.empty()) w.Put("head_hex", a.head_hex);
  w.Close('}');
}

void Write(Writer& w, const HuffmanTables& h) {
  w.Open('[');
  for (const auto& t : h.tables) {
    w.Open('{');
    w.Put("offset", t.offset);
    w.Put("class", t.table_class);
    w.Put("id", t.id);
    w.Put("counts", t.counts);
    w.Put("symbols", t.symbols);
    w.Close('}');
  }
  w.Close(']');
}

void Write(Writer& w, const Scan& s) {
  w.Open('{');
  w.Key("components").Open('[');
  for (const auto& c : s.components) {
    w.Open('{');
    w.Put("id", c.id);
    w.Put("dc_table", c.dc_table);
    w.Put("ac_table", c.ac_table);
    w.Close('}');
  }
  w.Close(']');
  w.PutOptional("spectral_start", s.spectral_start);
  w.PutOptional("spectral_end", s.spectral_end);
  w.PutOptional("approximation_high", s.approximation_high);
  w.PutOptional("approximation_low", s.approximation_low);
  w.Key("data").Open('{');
  w.Put("offset", s.data_offset);
  w.Put("length", s.data_length);
  w.Put("restart_markers", s.restart_markers);
  w.Put("ended", s.ended);
  w.Close('}');
  w.Close('}');
}

void Write(Writer& w, const Jfif& f) {
  w.Open('{');
  w.PutOptional("version_major", f.version_major);
  w.PutOptional("version_minor", f.version_minor);
  w.PutOptional("units", f.units);
  w.PutOptional("x_density", f.x_density);
  w.PutOptional("y_density", f.y_density);
  w.Close('}');
}

void Write(Writer& w, const Jfxx& f) {
  w.Open('{');
  w.Put("extension_code", f.extension_code);
  w.Put("thumbnail_offset", f.thumbnail_offset);
  w.Put("thumbnail_length", f.thumbnail_length);
  if (!f.coding.empty()) w.Put("coding", f.coding);
  if (f.width) {
    w.Put("width", *f.width);
    w.Put("height", f.height.value_or(0));
    w.PutOptional("palette_offset", f.palette_offset);
    w.Put("pixels_offset", f.pixels_offset);
    w.Put("pixels_length", f.pixels_length);
    w.Put("pixels_cut", f.pixels_cut);
  }
  w.Close('}');
}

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

void Write(Writer& w, const Exif& e) {
  w.Open('{');
  w.Put("byte_order", ToString(e.byte_order));
  w.Put("tiff_offset", e.tiff_offset);
  w.Key("ifds").Open('[');
  for (const auto& ifd : e.ifds) {
    w.Open('{');
    w.Put("name", ifd.name);
    w.Put("offset", ifd.offset);
    w.Put("entry_count", ifd.entry_count);
    w.Key("entries").Open('[');
    for (const auto& x : ifd.entries) {
      w.Open('{');
      w.Put("offset", x.offset);
      w.Put("tag", x.tag);
      if (!x.name.empty()) w.Put("name", x.name);
      w.Put("type", x.type);
      w.Put("count", x.count);
      w.Put("value_offset", x.value_offset);
      w.Key("value");
      WriteValue(w, x.value);
      if (x.value_shown_at || x.value_cut) {
        w.Put("value_length", x.value_length);
        if (x.value_shown_at) w.Put("value_shown_at", *x.value_shown_at);
        if (x.value_cut) w.Put("value_cut", true);
      }
      if (const auto* t = std::get_if<Text>(&x.value)) {
        w.Key("text");
        Write(w, *t);
      }
      if (!x.interpretation.empty()) w.Put("interpretation", x.interpretation);
      if (x.decoded_text) {
        w.Key("decoded_text").Open('{');
        w.Put("code", x.decoded_text->code);
        w.Put("value", x.decoded_text->value);
        w.Put("encoding", ToString(x.decoded_text->encoding));
        w.Close('}');
      }
      w.Close('}');
    }
    w.Close(']');
    w.Close('}');
  }
  w.Close(']');
  if (e.gps) {
    const Gps& g = *e.gps;
    w.Key("gps").Open('{');
    w.PutOptional("latitude", g.latitude);
    w.PutOptional("longitude", g.longitude);
    w.PutOptional("altitude", g.altitude);
    if (!g.utc.empty()) w.Put("utc", g.utc);
    w.Key("fields").Open('[');
    for (const auto& f : g.fields) {
      w.Open('{');
      w.Put("tag", f.tag);
      if (!f.name.empty()) w.Put("name", f.name);
      w.Put("value", f.value);
      w.Close('}');
    }
    w.Close(']');
    w.Key("problems").Open('[');
    for (const auto& p : g.problems) {
      w.Open('{');
      w.Put("tag", p.tag);
      w.Put("reason", p.reason);
      w.Close('}');
    }
    w.Close(']');
    w.Close('}');
  }
  if (e.maker_note) {
    const MakerNote& m = *e.maker_note;
    w.Key("maker_note").Open('{');
    w.Put("offset", m.offset);
    w.Put("length", m.length);
    w.Put("make", m.make);
    if (!m.maker.empty()) w.Put("maker", m.maker);
    if (!m.signature.empty()) w.Put("signature", m.signature);
    w.Close('}');
  }
  w.Close('}');
}

void Write(Writer& w, const CiffHeap& h);

void Write(Writer& w, const CiffRecord& r) {
  w.Open('{');
  w.Put("entry_offset", r.entry_offset);
  w.Put("type", r.type);
  if (!r.name.empty()) w.Put("name", r.name);
  w.Put("storage", r.in_record ? "record" : "heap");
  w.Put("offset", r.offset);
  w.Put("length", r.length);
  w.Put("inside_heap", r.inside_heap);
  if (r.value_shown_at) w.Put("value_shown_at", *r.value_shown_at);
  if (r.value_cut) w.Put("value_cut", true);
  if (r.text) {
    w.Key("text");
    Write(w, *r.text);
  }
  if (r.make) {
    w.Key("make");
    Write(w, *r.make);
  }
  if (r.model) {
    w.Key("model");
    Write(w, *r.model);
  }
  if (!r.numbers.empty()) w.Put("numbers", r.numbers);
  if (!r.interpretation.empty()) w.Put("interpretation", r.interpretation);
  if (!r.heaps.empty()) {
    w.Key("heaps").Open('[');
    for (const auto& h : r.heaps) Write(w, h);
    w.Close(']');
  }
  w.Close('}');
}

void Write(Writer& w, const CiffHeap& h) {
  w.Open('{');
  w.Put("offset", h.offset);
  w.Put("length", h.length);
  w.Put("depth", h.depth);
  w.Key("records").Open('[');
  for (const auto& r : h.records) Write(w, r);
  w.Close(']');
  w.Close('}');
}

void Write(Writer& w, const Ciff& c) {
  w.Open('{');
  w.Put("byte_order", ToString(c.byte_order));
  w.Put("header_offset", c.header_offset);
  if (c.type) {
    w.Key("type");
    Write(w, *c.type);
  }
  if (c.sub_type) {
    w.Key("sub_type");
    Write(w, *c.sub_type);
  }
  w.Key("heaps").Open('[');
  for (const auto& h : c.heaps) Write(w, h);
  w.Close(']');
  w.Close('}');
}

void Write(Writer& w, const App12& a) {
  w.Open('{');
  w.Put("maker", a.maker);
  w.Key("sections").Open('[');
  for (const auto& s : a.sections) {
    w.Open('{');
    w.Put("offset", s.offset);
    w.Put("name", s.name);
    w.Key("records").Open('[');
    for (const auto& r : s.records) {
      w.Open('{');
      w.Put("offset", r.offset);
      w.Put("key", r.key);
      w.Key("value");
      Write(w, r.value);
      w.Close('}');
    }
    w.Close(']');
    w.Close('}');
  }
  w.Close(']');
  w.Close('}');
}

template <class T>
void PutNode(Writer& w, std::string_view key, const T& v) {
  w.Key(key);
  Write(w, v);
}

// Each kind of content under a key of its own.
void WriteContent(Writer& w, const SegmentContent& c) {
  struct Visitor {
    Writer& w;
    void operator()(std::monostate) const {}
    void operator()(const RestartInterval& r) const { w.Put("restart_interval", r.interval); }
    void operator()(const Comment& c) const { PutNode(w, "comment", c.text); }
    void operator()(const Frame& f) const { PutNode(w, "frame", f); }
    void operator()(const QuantizationTables& q) const { PutNode(w, "quantization_tables", q); }
    void operator()(const HuffmanTables& h) const { PutNode(w, "huffman_tables", h); }
    void operator()(const Scan& s) const { PutNode(w, "scan", s); }
    void operator()(const Jfif& f) const { PutNode(w, "jfif", f); }
    void operator()(const Jfxx& f) const { PutNode(w, "jfxx", f); }
    void operator()(const Exif& e) const { PutNode(w, "exif", e); }
    void operator()(const Ciff& c) const { PutNode(w, "ciff", c); }
    void operator()(const App12& a) const { PutNode(w, "app12", a); }
  };
  std::visit(Visitor{w}, c);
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

void WriteRange(Writer& w, const ByteRange& r) {
  w.Open('{');
  w.Put("offset", r.offset);
  w.Put("length", r.length);
  w.Close('}');
}

void WriteFileHead(Writer& w, std::string_view path, std::uint64_t size) {
  w.Open('{');
  PutPath(w, path);
  w.Put("size", size);
  w.Key("images").Open('[');
}

void WriteImageHead(Writer& w, const Image& image) {
  w.Open('{');
  w.Put("offset", image.offset);
  w.Put("length", image.length);
  w.Put("mpf", image.mpf);
  w.Key("segments").Open('[');
}

void WriteSegment(Writer& w, const Segment& s) {
  w.Open('{');
  w.Put("offset", s.offset);
  w.Put("marker", s.marker);
  if (!s.name.empty()) w.Put("name", s.name);
  w.PutOptional("length", s.length);
  WriteContent(w, s.content);
  if (s.app) PutNode(w, "app", *s.app);
  w.Close('}');
}

void WriteImageTail(Writer& w, const Image& image) {
  w.Close(']');
  if (image.quality) PutNode(w, "quality", *image.quality);
  if (image.icc_profile) PutNode(w, "icc_profile", *image.icc_profile);
  if (!image.extended_xmp.empty()) {
    w.Key("extended_xmp").Open('[');
    for (const auto& x : image.extended_xmp) Write(w, x);
    w.Close(']');
  }
  if (!image.unaccounted.empty()) {
    w.Key("unaccounted").Open('[');
    for (const ByteRange& r : image.unaccounted) WriteRange(w, r);
    w.Close(']');
  }
  w.Close('}');
}

void WriteError(Writer& w, const ReportError& e) {
  w.Open('{');
  w.Put("offset", e.offset);
  w.Put("key", e.key);
  w.Put("message", e.message);
  w.Close('}');
}

// After the images; the errors are written by `errors`.
template <class Errors>
void WriteFileTail(Writer& w, const FileMap& map, Errors errors) {
  w.Close(']');
  w.Key("trailers").Open('[');
  for (const Trailer& t : map.trailers) {
    w.Open('{');
    w.Put("offset", t.offset);
    w.Put("length", t.length);
    w.Put("kind", t.kind);
    w.Close('}');
  }
  w.Close(']');
  w.Key("unaccounted").Open('[');
  for (const ByteRange& r : map.unaccounted) WriteRange(w, r);
  w.Close(']');
  w.Key("thumbnail");
  if (map.thumbnail) {
    const Thumbnail& t = *map.thumbnail;
    w.Open('{');
    w.Put("kind", ToString(t.kind));
    w.Put("offset", t.offset);
    w.Put("length", t.length);
    w.Put("inside_file", t.inside_file);
    w.Close('}');
  } else {
    w.Null();
  }
  w.Key("errors").Open('[');
  errors();
  w.Close(']');
  w.Put("truncated", map.truncated);
  w.Close('}');
}

// Each image and segment written as the map of the document makes it, and
// handed on in pieces of about kPiece bytes.
class StreamedMap final : public map::MapPieces {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  StreamedMap(Writer& w, const std::function<void(std::string_view)>& out) : w_(w), out_(out) {}
  void BeginImage(const Image& image) override { WriteImageHead(w_, image); }
  void TakeSegment(const Segment& s) override {
    WriteSegment(w_, s);
    HandOnSome();
  }
  void EndImage(const Image& image) override {
    WriteImageTail(w_, image);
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
  WriteFileHead(w, map.path, map.size);
  for (const auto& image : map.images) {
    WriteImageHead(w, image);
    for (const auto& s : image.segments) WriteSegment(w, s);
    WriteImageTail(w, image);
  }
  WriteFileTail(w, map, [&] {
    for (const auto& e : map.errors) WriteError(w, e);
  });
  return w.Take();
}

FileMap BuildMap(const Document& doc, std::string_view path) {
  CAnalysisContext ctx;
  const std::vector<map::ErrorAt> errors = map::WalkErrors(ctx, doc);
  return map::BuildFromDocument(ctx, doc, path, nullptr, errors);
}

void WriteMapJson(const Document& doc, std::string_view path,
                  const std::function<void(std::string_view)>& out) {
  CAnalysisContext ctx;
  const std::vector<map::ErrorAt> errors = map::WalkErrors(ctx, doc);
  Writer w;
  WriteFileHead(w, path, doc.FileSize());
  StreamedMap pieces(w, out);
  const FileMap rest = map::BuildFromDocument(ctx, doc, path, &pieces, {});
  WriteFileTail(w, rest, [&] {
    for (const map::ErrorAt& e : errors) {
      WriteError(w, map::ToReportError(e));
      pieces.HandOnSome();
    }
  });
  w.HandOn(out);
}

}  // namespace kalvoren
