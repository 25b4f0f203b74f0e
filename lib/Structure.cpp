// The map as an indented English listing for people. Texts from the file go
// through ShowText, so that no byte of theirs can drive a terminal.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>

#include "AnalysisContext.h"
#include "decode/Ifd.h"
#include "document/Whole.h"
#include "kalvoren/Kalvoren.h"
#include "map/FromDocument.h"

namespace kalvoren {
namespace {

// Values and texts longer than these are cut, saying so: a camera
// file keeps its listing to a few screens.
constexpr std::size_t kMaxValueItems = 8;
// Counted in hex digits, two to a byte, so 32 digits show the first 16 bytes. An even number keeps
// the cut between two bytes.
constexpr std::size_t kMaxHexChars = 32;
// Measured on the text as ShowText prints it, so an escaped byte counts for every character of its
// escape. The quotes and the "..." come on top.
constexpr std::size_t kMaxTextBytes = 80;

// MinGW's stdio for C++ is its own C99 one, checked as GNU printf; plain
// "printf" there means Microsoft's, which knows no %zu.
#if defined(__MINGW32__)
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
// The attribute makes the compiler check the arguments against the format string. It needs a
// declaration of its own, as GCC does not take it there on a function definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
// Formats into a fixed buffer, so a result past 511 bytes is cut without a sign. Quoted texts are
// therefore joined on with + by the callers and do not pass through here.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had, not what it stored. With n = 600
  // the minimum takes 511, the characters that fit before the terminating zero; using n alone
  // would read past the buffer.
  return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// "512 B", "3.1 KiB", "2.4 MiB".
std::string Size(std::uint64_t n) {
  // The unit is chosen from the exact count and the rounding comes after, so 3174 gives "3.1 KiB"
  // and 1048575 gives "1024.0 KiB", not "1.0 MiB".
  if (n < 1024) return Format("%" PRIu64 " B", n);
  const double v = static_cast<double>(n);
  if (n < 1024 * 1024) return Format("%.1f KiB", v / 1024);
  // MiB is the largest unit: 5 GiB is written "5120.0 MiB". Callers that need the exact number
  // print the bytes beside it.
  return Format("%.1f MiB", v / (1024.0 * 1024.0));
}

// A text of the file, quoted, shown safely, cut at kMaxTextBytes.
std::string Quoted(std::string_view text) {
  // Escaping comes before measuring, so the limit holds for what reaches the screen, not for the
  // raw bytes.
  std::string shown = ShowText(text);
  if (shown.size() > kMaxTextBytes) {
    // The cut moves back while it stands on a UTF-8 continuation byte (10xxxxxx), so that no
    // character is split. A three-byte character at 79 to 81 has a continuation byte at 80, so the
    // cut goes to 79 and the whole character is dropped. Index 80 can be read because the text is
    // longer than that here.
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
  }
  return "\"" + shown + "\"";
}

// An "exact" method prints a single quality, or a range such as "exact 98-99" when quality_high
// differs. Any other method is worded as an approximation, with distance taken as a fraction:
// 0.012 is shown as "1.2% off".
std::string Quality(const QualityEstimate& q) {
  if (q.method == "exact") {
    if (q.quality_high != q.quality) return Format("exact %d-%d", q.quality, q.quality_high);
    return Format("exact %d", q.quality);
  }
  return Format("about %d (nearest scaling, %.1f%% off, %d elements equal)", q.quality,
                q.distance * 100, q.equal_elements);
}

// ", version 2.1.0, "mntr" "RGB ", "sRGB"" as far as the header was read.
std::string Header(const IccHeader& h) {
  // What is returned starts with ", " or is empty, so callers can append it to a line without
  // testing it.
  std::string s;
  // The test is whether a profile size is present, not its value; the version, class and colour
  // space are printed only with it. The description and the cut mark are tested separately and can
  // appear without it.
  if (h.profile_size)
    s += ", version " + ShowText(h.version) + ", " + Quoted(h.device_class) + " " +
         Quoted(h.colour_space);
  if (h.description) s += ", " + Quoted(*h.description);
  if (h.cut) s += ", cut short";
  return s;
}

// Picks the wording by the alternative the variant holds. std::visit needs an overload that
// accepts each alternative, so adding one to ExifValue that none here takes stops the build
// instead of going unlisted.
std::string ValueText(const ExifValue& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "(outside the segment)"; }
    // An empty list gives an empty text. With ten values the first eight are written, then " ...
    // (10 values)": the count is the total, not the number left out.
    std::string operator()(const std::vector<std::int64_t>& n) const {
      std::string s;
      for (std::size_t i = 0; i < n.size() && i < kMaxValueItems; ++i)
        s += (i ? " " : "") + std::to_string(n[i]);
      if (n.size() > kMaxValueItems) s += Format(" ... (%zu values)", n.size());
      return s;
    }
    // Rationals are printed as the stored pair, never divided, so a denominator of zero needs no
    // special case and shows as it is.
    std::string operator()(const std::vector<Rational>& r) const {
      std::string s;
      for (std::size_t i = 0; i < r.size() && i < kMaxValueItems; ++i)
        s += Format("%s%" PRId64 "/%" PRId64, i ? " " : "", r[i].numerator, r[i].denominator);
      if (r.size() > kMaxValueItems) s += Format(" ... (%zu values)", r.size());
      return s;
    }
    // Text is a type of its own, which is what tells readable text apart from the plain string
    // below, whose characters are hex digits.
    std::string operator()(const Text& t) const { return Quoted(t.value); }
    std::string operator()(const std::string& hex) const {
      // Up to 32 digits are shown whole. A value of 40 digits shows the first 32 and then "... (20
      // bytes)", the digits being halved to count bytes.
      if (hex.size() <= kMaxHexChars) return "hex " + hex;
      return "hex " + hex.substr(0, kMaxHexChars) + Format("... (%zu bytes)", hex.size() / 2);
    }
  };
  return std::visit(Visitor{}, v);
}

// Gathers the finished lines in one string. ToStructure takes the string once at the end, while
// WriteStructure hands it on and empties it as it grows, so both make their lines with the same
// functions.
class Listing {
 public:
  // Moves the text out, so this is the last call to make on a listing.
  std::string Take() { return std::move(out_); }
  // Hands what is listed so far to `out` once it holds `at_least` bytes.
  void HandOn(const std::function<void(std::string_view)>& out, std::size_t at_least = 0) {
    // An empty listing never calls `out`, whatever the threshold. With the default of 0, any text
    // at all is handed on, which is how the last piece gets out.
    if (out_.empty() || out_.size() < at_least) return;
    // The view points into out_, which is cleared right after, so a receiver that keeps the text
    // must copy it during the call.
    out(out_);
    out_.clear();
  }

  // One line of a segment, in columns: offset, marker, length, description.
  void Segment(const kalvoren::Segment& s, const std::string& description) {
    // The length is optional, and a segment without one shows "-", so that it is not mistaken for
    // a length of 0.
    const std::string length = s.length ? std::to_string(*s.length) : "-";
    // The widths add up to the description column: 10 for the offset, 2 spaces, 4 for the marker,
    // 1, 6 for the name, 1, 6 for the length and 2 make 32. They are minimum widths, so a longer
    // offset or name pushes the rest of its line to the right. The description is joined on
    // outside Format and so escapes its length limit.
    Line(0, Format("%10" PRIu64 "  FF%02X %-6s %6s  ", s.offset, s.marker & 0xFF,
                   s.name.empty() ? "?" : s.name.c_str(), length.c_str()) +
                description);
  }
  // A line nested under a segment, `depth` levels in.
  void Nested(int depth, const std::string& text) { Line(kNestColumn + 2 * depth, text); }
  // Every line goes through here and gets its newline here, so callers pass text without one.
  void Line(int indent, const std::string& text) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }

 private:
  // Must stay equal to the width of the columns Segment writes and of the heading in
  // ListImageHead; a change to one needs the others changed too.
  static constexpr int kNestColumn = 32;  // under the description column
  std::string out_;
};

void ListIfd(Listing& l, const Ifd& ifd) {
  l.Nested(0, Format("%s at %" PRIu64 ", %d %s", ifd.name.c_str(), ifd.offset, ifd.entry_count,
                     ifd.entry_count == 1 ? "entry" : "entries"));
  for (const ExifEntry& e : ifd.entries) {
    // The name is empty for a type the decoder does not know, and the type's number is printed
    // instead. The view is copied into a string below because %s needs a terminating zero; the
    // temporaries last until the Format call is done.
    const std::string_view type = decode::FieldTypeName(static_cast<std::uint16_t>(e.type));
    std::string line =
        Format("0x%04X %-28s %-9s %6u  ", e.tag & 0xFFFF, e.name.empty() ? "?" : e.name.c_str(),
               type.empty() ? std::to_string(e.type).c_str() : std::string(type).c_str(), e.count);
    // The order of the tests matters. A value already shown by another entry is only referred to,
    // by that entry's offset, and one marked cut points to the entries above. Only then is the
    // value written out, with decoded text preferred to the stored form.
    if (e.value_shown_at)
      line += Format("(%" PRIu64 " bytes at %" PRIu64 ", shown by the entry at %" PRIu64 ")",
                     e.value_length, e.value_offset, *e.value_shown_at);
    else if (e.value_cut)
      line += Format("(%" PRIu64 " bytes at %" PRIu64 ", shown by the entries above)",
                     e.value_length, e.value_offset);
    else if (e.decoded_text)
      line += e.decoded_text->code + " " + Quoted(e.decoded_text->value);
    else
      line += ValueText(e.value);
    l.Nested(1, line);
  }
}

void ListExif(Listing& l, const Exif& e) {
  for (const Ifd& ifd : e.ifds) ListIfd(l, ifd);
  if (e.gps) {
    const Gps& g = *e.gps;
    std::string where = "GPS:";
    // The sign becomes the letter and is dropped from the number: -33.5 is written "33.500000° S".
    // Zero counts as N, and as E for the longitude.
    if (g.latitude)
      where += Format(" %.6f\u00B0 %c", std::abs(*g.latitude), *g.latitude < 0 ? 'S' : 'N');
    if (g.longitude)
      where += Format(" %.6f\u00B0 %c", std::abs(*g.longitude), *g.longitude < 0 ? 'W' : 'E');
    if (g.altitude) where += Format(", altitude %.1f m", *g.altitude);
    if (!g.utc.empty()) where += ", " + ShowText(g.utc) + " UTC";
    // Written only if all four parts are missing; a time alone is enough to leave it out. The
    // problems listed below can still follow it.
    if (!g.latitude && !g.longitude && !g.altitude && g.utc.empty()) where += " no position";
    l.Nested(0, where);
    for (const GpsProblem& p : g.problems)
      l.Nested(1, Format("tag %d: %s", p.tag, ShowText(p.reason).c_str()));
  }
  if (e.maker_note) {
    const MakerNote& m = *e.maker_note;
    l.Nested(0, Format("maker note at %" PRIu64 ", %s, ", m.offset, Size(m.length).c_str()) +
                    (m.maker.empty() ? "maker not known" : "by " + m.maker) +
                    (m.make.empty() ? "" : " (Make " + Quoted(m.make) + ")"));
  }
}

// Lists a heap, its records one level in, and the heaps inside a record two levels in, so that
// each stands one level under its record. From depth 0 these are columns 32, 34 and 36. The
// recursion goes as deep as the heaps in the map nest.
void ListHeap(Listing& l, const CiffHeap& h, int depth) {
  l.Nested(depth, Format("heap at %" PRIu64 ", %s, %zu record%s", h.offset, Size(h.length).c_str(),
                         h.records.size(), h.records.size() == 1 ? "" : "s"));
  for (const CiffRecord& r : h.records) {
    std::string line = Format("0x%04X %-24s %s %" PRIu64 ", %s", r.type & 0xFFFF,
                              r.name.empty() ? "?" : r.name.c_str(),
                              r.in_record ? "in entry at" : "at", r.offset, Size(r.length).c_str());
    if (!r.inside_heap) line += ", outside its heap (not read)";
    if (r.value_shown_at)
      line += Format(", shown by the record at %" PRIu64, *r.value_shown_at);
    else if (r.value_cut)
      line += ", shown by the records above";
    // Make and model are shown only as a pair. With just one of them set, the record falls back to
    // its text, if it has one.
    if (r.make && r.model) {
      line += "  make " + Quoted(r.make->value) + ", model " + Quoted(r.model->value);
    } else if (r.text) {
      line += "  " + Quoted(r.text->value);
    }
    l.Nested(depth + 1, line);
    for (const CiffHeap& sub : r.heaps) ListHeap(l, sub, depth + 2);
  }
}

// Tries the decoded content first, then what is known of the application segment, then the marker.
// An empty text means "nothing to say" at each step, and the line is still listed with its marker.
std::string Describe(const kalvoren::Segment& s) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(const Frame& f) const {
      // Fields the decode left unset are printed as 0, here and in the other descriptions that use
      // value_or.
      return Format("frame %dx%d, %d-bit, %d components", f.width.value_or(0), f.height.value_or(0),
                    f.precision.value_or(0), f.component_count.value_or(0));
    }
    std::string operator()(const QuantizationTables& q) const {
      return Format("quantization tables: %zu", q.tables.size());
    }
    std::string operator()(const HuffmanTables& h) const {
      return Format("Huffman tables: %zu", h.tables.size());
    }
    std::string operator()(const RestartInterval& r) const {
      return Format("restart interval: %d MCUs", r.interval);
    }
    std::string operator()(const Scan& s) const {
      return Format("scan, %zu components", s.components.size());
    }
    std::string operator()(const Jfif& j) const {
      static const char* const kUnits[] = {"(aspect ratio)", "per inch", "per cm"};
      const int u = j.units.value_or(0);
      // Unset units count as 0, the aspect ratio. The range test keeps a unit outside 0 to 2 from
      // indexing past the three names. The minor version has two digits, so 1 and 2 give "1.02".
      return Format("JFIF %d.%02d, density %dx%d %s", j.version_major.value_or(0),
                    j.version_minor.value_or(0), j.x_density.value_or(0), j.y_density.value_or(0),
                    u >= 0 && u <= 2 ? kUnits[u] : "(unknown unit)");
    }
    std::string operator()(const Jfxx& j) const {
      std::string s =
          Format("JFIF extension 0x%02X, thumbnail at %" PRIu64 ", %s", j.extension_code,
                 j.thumbnail_offset, Size(j.thumbnail_length).c_str());
      // Not the thumbnail to extract: said beside it.
      if (j.extension_code != kJfxxJpeg)
        s += ", not JPEG-coded" + (j.coding.empty() ? std::string() : " (" + j.coding + ")");
      // The width being set is the sign that pixel data was described; without it the pixel offset
      // and length are not printed.
      if (j.width) {
        s += Format(", %dx%d pixels", *j.width, j.height.value_or(0));
        if (j.palette_offset) s += Format(", palette at %" PRIu64, *j.palette_offset);
        s += Format(", pixels at %" PRIu64 ", %s", j.pixels_offset, Size(j.pixels_length).c_str());
        if (j.pixels_cut) s += ", cut short";
      }
      return s;
    }
    std::string operator()(const Comment& c) const { return "comment " + Quoted(c.text.value); }
    std::string operator()(const Exif& e) const {
      return Format("Exif, %s, TIFF header at %" PRIu64, ToString(e.byte_order), e.tiff_offset);
    }
    std::string operator()(const Ciff& c) const {
      return Format("CIFF, %s, header at %" PRIu64, ToString(c.byte_order), c.header_offset);
    }
    std::string operator()(const App12& a) const {
      return "picture information by " + Quoted(a.maker);
    }
  };
  std::string d = std::visit(Visitor{}, s.content);
  if (!d.empty()) return d;
  if (s.app) {
    if (!s.app->description.empty()) return s.app->description;
    return "unknown, starts " + s.app->head_hex;
  }
  switch (s.marker) {
    case 0xD8:
      return "start of image";
    case 0xD9:
      return "end of image";
    default:
      return "";
  }
}

// Two parts that can both apply: first the details of the decoded content, of which at most one
// branch matches because a variant holds one alternative, then those of the application segment.
// Content with no branch here, such as a comment, is fully told by Describe.
void ListContent(Listing& l, const kalvoren::Segment& s) {
  if (const auto* f = std::get_if<Frame>(&s.content)) {
    for (const FrameComponent& c : f->components)
      l.Nested(0, Format("component %d: sampling %dx%d, quantization table %d", c.id,
                         c.horizontal_sampling, c.vertical_sampling, c.quantization_table));
  } else if (const auto* q = std::get_if<QuantizationTables>(&s.content)) {
    // The precision is a code, not a bit count: 0 is written as 8-bit and any other value as
    // 16-bit.
    for (const QuantizationTable& t : q->tables)
      l.Nested(0, Format("table %d at %" PRIu64 ", %d-bit: quality ", t.id, t.offset,
                         t.precision ? 16 : 8) +
                      (t.quality ? Quality(*t.quality) : "-"));
  } else if (const auto* h = std::get_if<HuffmanTables>(&s.content)) {
    for (const HuffmanTable& t : h->tables)
      l.Nested(0, Format("%s table %d at %" PRIu64 ", %zu symbols", t.table_class ? "AC" : "DC",
                         t.id, t.offset, t.symbols.size()));
  } else if (const auto* sc = std::get_if<Scan>(&s.content)) {
    std::string line = "components";
    for (const ScanComponent& c : sc->components)
      line += Format(" %d (DC %d, AC %d)", c.id, c.dc_table, c.ac_table);
    line += Format(", Ss %d Se %d Ah %d Al %d", sc->spectral_start.value_or(0),
                   sc->spectral_end.value_or(0), sc->approximation_high.value_or(0),
                   sc->approximation_low.value_or(0));
    l.Nested(0, line);
    l.Nested(0, Format("entropy-coded data at %" PRIu64 ", %s (%" PRIu64 " bytes), %" PRIu64
                       " restart marker%s, %s",
                       sc->data_offset, Size(sc->data_length).c_str(), sc->data_length,
                       sc->restart_markers, sc->restart_markers == 1 ? "" : "s",
                       sc->ended ? "ended by a marker" : "runs to the end"));
  } else if (const auto* e = std::get_if<Exif>(&s.content)) {
    ListExif(l, *e);
  } else if (const auto* c = std::get_if<Ciff>(&s.content)) {
    for (const CiffHeap& heap : c->heaps) ListHeap(l, heap, 0);
  } else if (const auto* a = std::get_if<App12>(&s.content)) {
    for (const App12Section& section : a->sections) {
      l.Nested(0, Format("%s at %" PRIu64, section.name.c_str(), section.offset));
      for (const App12Record& r : section.records)
        l.Nested(1, Format("%-20s ", ShowText(r.key).c_str()) + Quoted(r.value.value));
    }
  }
  if (!s.app) return;
  const AppSegment& a = *s.app;
  if (a.xmp)
    l.Nested(0,
             Format("XMP packet at %" PRIu64 ", %s", a.xmp->offset, Size(a.xmp->length).c_str()));
  if (a.icc) {
    const IccProfileInfo& i = *a.icc;
    std::string line = Format("ICC chunk %d of %d", i.chunk_number, i.chunk_count);
    if (i.profile_size) line += Format(", profile %s", Size(*i.profile_size).c_str());
    l.Nested(0, line + Header(i));
  }
  if (a.extended_xmp) {
    const ExtendedXmpPart& x = *a.extended_xmp;
    std::string line = "extended XMP " + Quoted(x.guid);
    // The range is written with its last byte included, so a part at 1000 with 100 bytes reads
    // "bytes 1000 to 1099". An empty part has no last byte, and at offset 0 the subtraction would
    // wrap around, so it is worded separately.
    if (x.data_length == 0)
      line += Format(": no bytes, at %u of %u", x.offset, x.full_length);
    else
      line += Format(": bytes %u to %" PRIu64 " of %u", x.offset, x.offset + x.data_length - 1,
                     x.full_length);
    l.Nested(0, line + Format(", data at %" PRIu64, x.data_offset));
  }
  if (a.photoshop)
    for (const PhotoshopResource& r : *a.photoshop)
      l.Nested(0, Format("%s 0x%04X %-20s at %" PRIu64 ", %s", ShowText(r.type).c_str(), r.id,
                         r.id_name.empty() ? "?" : r.id_name.c_str(), r.data_offset,
                         Size(r.size).c_str()) +
                      (r.cut ? ", cut short" : ""));
  if (a.adobe)
    l.Nested(0, Format("version %d, transform %d (%s)", a.adobe->version, a.adobe->transform,
                       a.adobe->transform_name.c_str()));
}

// Lists what is put together from several segments and so belongs to the image, not to one
// segment's lines.
void ListImageParts(Listing& l, const Image& image) {
  if (const auto& i = image.icc_profile) {
    std::string line = Format("ICC profile: %d chunk%s", i->chunks, i->chunks == 1 ? "" : "s");
    // An incomplete profile gives the chunks found, the number stated and the reason; its size and
    // header are left out.
    if (!i->complete) {
      line += Format(" (stating %d), not put together: ", i->chunk_count) + ShowText(i->problem);
    } else {
      line += Format(", %s (%" PRIu64 " bytes)", Size(i->bytes).c_str(), i->bytes);
      // The size in the header is optional, so its presence is tested before it is compared with
      // the bytes put together. A difference is noted on the line and the header is still shown.
      if (!i->profile_size)
        line += ", no profile header";
      else if (*i->profile_size != i->bytes)
        line += Format(", the header says %u bytes", *i->profile_size);
      line += Header(*i);
    }
    l.Line(2, line);
  }
  for (const ExtendedXmp& x : image.extended_xmp) {
    std::string line = "Extended XMP " + Quoted(x.guid) +
                       Format(": %d part%s, %" PRIu64 " of %u bytes, ", x.parts,
                              x.parts == 1 ? "" : "s", x.covered, x.full_length) +
                       (x.complete ? "complete" : "incomplete");
    // A problem can accompany a complete packet, where it is a remark in parentheses; for an
    // incomplete one it follows a colon as the reason.
    if (!x.problem.empty())
      line += (x.complete ? " (" : ": ") + ShowText(x.problem) + (x.complete ? ")" : "");
    line += x.named_by_xmp ? ", named by the XMP packet" : ", not named by an XMP packet";
    l.Line(2, line);
  }
}

void ListFileHead(Listing& l, std::string_view path, std::uint64_t size) {
  l.Line(0, "File " + Quoted(path) + Format(", %s (%" PRIu64 " bytes)", Size(size).c_str(), size));
}

void ListImageHead(Listing& l, const Image& image, std::size_t number) {
  l.Line(0, "");
  l.Line(0, Format("Image %zu at %" PRIu64 ", %s (%" PRIu64 " bytes)%s", number, image.offset,
                   Size(image.length).c_str(), image.length,
                   image.mpf ? ", an MPF index points at it" : ""));
  l.Line(0, "    Offset  Marker      Length  Description");
}

void ListSegment(Listing& l, const kalvoren::Segment& s) {
  l.Segment(s, Describe(s));
  ListContent(l, s);
}

void ListImageTail(Listing& l, const Image& image) {
  if (image.quality) {
    std::string line = "Quality: " + Quality(image.quality->overall);
    if (image.quality->luminance) line += "; luminance " + Quality(*image.quality->luminance);
    if (image.quality->chrominance) line += "; chrominance " + Quality(*image.quality->chrominance);
    l.Line(2, line);
  }
  ListImageParts(l, image);
  for (const ByteRange& r : image.unaccounted)
    l.Line(2, Format("Unaccounted bytes at %" PRIu64 ", %s (%" PRIu64 " bytes)", r.offset,
                     Size(r.length).c_str(), r.length));
}

// After the images; the errors are listed by `errors`.
template <class Errors>
void ListFileTail(Listing& l, const FileMap& map, Errors errors) {
  // `errors` is called at its place between the thumbnail and the closing note. Being a callback,
  // it lets one caller list the errors stored in the map and the other hand text on between them.
  l.Line(0, "");
  for (const Trailer& t : map.trailers)
    l.Line(0, Format("Trailer at %" PRIu64 ", %s (%" PRIu64 " bytes): %s", t.offset,
                     Size(t.length).c_str(), t.length, t.kind.c_str()));
  for (const ByteRange& r : map.unaccounted)
    l.Line(0, Format("Unaccounted bytes at %" PRIu64 ", %s (%" PRIu64 " bytes)", r.offset,
                     Size(r.length).c_str(), r.length));
  if (map.thumbnail) {
    const Thumbnail& t = *map.thumbnail;
    l.Line(0, Format("Thumbnail: %s at %" PRIu64 ", %s (%" PRIu64 " bytes)%s",
                     t.kind == ThumbnailKind::kJfxx ? "JFXX" : "Exif", t.offset,
                     Size(t.length).c_str(), t.length,
                     t.inside_file ? "" : ", runs past the end of the file"));
  } else {
    // Said outright, so that a reader can tell a missing thumbnail from a listing that left it
    // out.
    l.Line(0, "Thumbnail: none");
  }
  errors();
  if (map.truncated) l.Line(0, "The map stops here: the file holds more than it keeps.");
}

void ListError(Listing& l, const ReportError& e) {
  l.Line(0, Format("Error at %" PRIu64 ": %s", e.offset, e.key.c_str()));
}

// Each image and segment listed as the map of the document makes it, and
// handed on in pieces of about kPiece bytes.
class StreamedListing final : public map::MapPieces {
 public:
  // A threshold, not a maximum: it is tested after a whole segment, image or error, so a piece can
  // be larger but always ends at a line end.
  static constexpr std::size_t kPiece = 64 * 1024;
  // Both arguments are kept by reference and must outlive this object. A lambda passed straight in
  // for `out` would become a temporary std::function that is gone after the statement.
  StreamedListing(Listing& l, const std::function<void(std::string_view)>& out)
      : l_(l), out_(out) {}
  // The count is raised before use, so images are numbered from 1, as in ToStructure. Nothing is
  // handed on here; the heading goes out with a later piece.
  void BeginImage(const Image& image) override { ListImageHead(l_, image, ++images_); }
  void TakeSegment(const kalvoren::Segment& s) override {
    ListSegment(l_, s);
    HandOnSome();
  }
  void EndImage(const Image& image) override {
    ListImageTail(l_, image);
    HandOnSome();
  }
  void HandOnSome() { l_.HandOn(out_, kPiece); }

 private:
  Listing& l_;
  const std::function<void(std::string_view)>& out_;
  std::size_t images_ = 0;
};

}  // namespace

std::string ToStructure(const FileMap& map) {
  Listing l;
  ListFileHead(l, map.path, map.size);
  for (const Image& image : map.images) {
    // The number comes from the image's position in the vector, which works only because the loop
    // variable is a reference into it; a copy would have an unrelated address.
    ListImageHead(l, image, static_cast<std::size_t>(&image - map.images.data()) + 1);
    for (const kalvoren::Segment& s : image.segments) ListSegment(l, s);
    ListImageTail(l, image);
  }
  ListFileTail(l, map, [&] {
    for (const ReportError& e : map.errors) ListError(l, e);
  });
  return l.Take();
}

void WriteStructure(const Document& doc, std::string_view path,
                    const std::function<void(std::string_view)>& out) {
  // A document with parts left out is decoded whole and listed by a second call. This ends only
  // because the whole document no longer answers true here.
  if (PartsLeftOut(doc)) return WriteStructure(DecodeWhole(doc), path, out);
  CAnalysisContext ctx;
  // The errors are gathered before any line is listed and kept outside the map, because the tail
  // lists them from here and not from the map's own errors.
  const std::vector<map::ErrorAt> errors = map::WalkErrors(ctx, doc);
  Listing l;
  ListFileHead(l, path, doc.FileSize());
  StreamedListing pieces(l, out);
  // The image and segment lines are listed during this call, through `pieces`, so the file's
  // heading has to be in the listing before it. The returned map is used only for the tail:
  // trailers, unaccounted bytes, the thumbnail and the truncation note.
  const FileMap rest = map::BuildFromDocument(ctx, doc, path, &pieces, {});
  ListFileTail(l, rest, [&] {
    for (const map::ErrorAt& e : errors) {
      ListError(l, map::ToReportError(e));
      // Keeps a long list of errors from piling up in memory.
      pieces.HandOnSome();
    }
  });
  // Hands on what is left below the threshold; without it the end of the listing would be lost.
  l.HandOn(out);
}

}  // namespace kalvoren
