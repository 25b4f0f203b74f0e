// The analysis through the public interface alone, with the invariants every
// output keeps, checked on every input:
//   - the map's JSON parses, strictly, and is its own compact dump;
//   - every offset and length in the map lies in the input, or a flag of the
//     map says it does not (see MapBounds);
//   - the UTF-8 report, the map's listing and the document's listing are
//     valid UTF-8 with no control character but LF (no C0, DEL or C1);
//   - two runs give the same document, report, map, JSON and listings;
//   - the map is the same at two level settings (where the map is level-free:
//     KALVOREN_FUZZ_LEVEL_FREE_MAP);
//   - the streamed report, in both forms and cut at a size the input picks,
//     is the whole report;
//   - outputs stay within a bound per input byte (kBytesPerInputByte), and
//     so do the analysis's heap at its peak and its time (kHeapPerInputByte,
//     kTimePerInputByte).
// The levels are the input's: its first bytes pick one of the 27 settings.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Checks.h"
#include "Proportion.h"
#include "kalvoren/Kalvoren.h"

#ifndef KALVOREN_FUZZ_LEVEL_FREE_MAP
#define KALVOREN_FUZZ_LEVEL_FREE_MAP 0
#endif

namespace {

using kalvoren::Levels;

[[noreturn]] void Fail(const std::string& what, Levels l) {
  std::fprintf(stderr, "invariant broken at levels %d/%d/%d: %s\n", l.jpeg, l.exif, l.maker,
               what.c_str());
  std::abort();
}

// Every output is at most this many bytes per input byte, plus kBytesFixed.
// The widest measured over the seeds and the camera files, about 64 bytes a
// byte, are the document's listing (a line for a node of a few bytes) and
// the map's JSON and the detail report of short IFD entries.
constexpr std::size_t kBytesPerInputByte = 256;
constexpr std::size_t kBytesFixed = 64 * 1024;

void Bounded(kalvoren::fuzz::Output kind, std::string_view what, std::size_t bytes,
             std::size_t size, Levels l) {
  kalvoren::fuzz::NoteProportion(kind, bytes, size);
  if (bytes > kBytesPerInputByte * size + kBytesFixed)
    Fail(std::string(what) + " out of proportion to the input (" + std::to_string(bytes) +
             " bytes from " + std::to_string(size) + ")",
         l);
}

// The heap the analysis and its outputs take at their peak, and their time
// in this instrumented build, per input byte and fixed. The widest measured
// over the seeds (KALVOREN_FUZZ_COSTS=1 prints each input's), 60 KB of
// images of a few bytes each, take about 800 bytes and 8 microseconds a
// byte; the bounds leave a margin for a loaded machine, and a growth with
// the square of the input soon leaves them.
constexpr std::size_t kHeapPerInputByte = 2048;
constexpr std::size_t kHeapFixed = 16 << 20;
constexpr std::chrono::nanoseconds kTimePerInputByte{40'000};
constexpr std::chrono::nanoseconds kTimeFixed{std::chrono::milliseconds(500)};

// Runs `work` (the analysis) and fails when its heap or time is out of
// bounds. Time is judged on a second run only, so that a moment's load on
// the machine does not count.
void WithinCost(const std::function<void()>& work, std::size_t size, Levels l) {
  const kalvoren::fuzz::Cost cost = kalvoren::fuzz::Measure(work);
  static const bool show = std::getenv("KALVOREN_FUZZ_COSTS") != nullptr;
  kalvoren::fuzz::NoteProportion(kalvoren::fuzz::Output::kHeap, cost.peak_bytes, size);
  if (show)
    std::fprintf(stderr, "cost: %zu bytes in, heap %zu bytes, %lld us\n", size, cost.peak_bytes,
                 static_cast<long long>(cost.time.count() / 1000));
  if (cost.peak_bytes > kHeapPerInputByte * size + kHeapFixed)
    Fail("the analysis's heap out of proportion to the input (" + std::to_string(cost.peak_bytes) +
             " bytes from " + std::to_string(size) + ")",
         l);
  const auto limit = kTimePerInputByte * static_cast<long long>(size) + kTimeFixed;
  if (cost.time > limit && kalvoren::fuzz::Measure(work).time > limit)
    Fail("the analysis's time out of proportion to the input (" +
             std::to_string(cost.time.count() / 1000000) + " ms for " + std::to_string(size) +
             " bytes)",
         l);
}

// Two settings, picked from the input's first bytes (a JPEG's first byte is
// always 0xFF, so more are taken) so that a run is repeatable, differing
// in every family. Over the seeds every one of the 27 is met.
std::pair<Levels, Levels> LevelsOf(const std::uint8_t* data, std::size_t size) {
  unsigned h = static_cast<unsigned>(size);
  for (std::size_t i = 0; i < size && i < 64; ++i) h = h * 31 + data[i];
  const int step = 1 + static_cast<int>(h / 27 % 2);
  h %= 27;
  const Levels l{static_cast<int>(h % 3), static_cast<int>(h / 3 % 3), static_cast<int>(h / 9)};
  return {l, {(l.jpeg + step) % 3, (l.exif + step) % 3, (l.maker + step) % 3}};
}

void Shown(std::string_view what, std::string_view s, Levels l) {
  const std::size_t at = kalvoren::fuzz::ShownFault(s);
  if (at != std::string_view::npos)
    Fail(std::string(what) + ": not UTF-8 or a control character at byte " + std::to_string(at), l);
}

void CanonicalJson(std::string_view what, const std::string& json, Levels l) {
  const std::string fault = kalvoren::fuzz::JsonFault(json);
  if (!fault.empty()) Fail(std::string(what) + " " + fault, l);
}

// Every place the map names lies in the input, unless a flag says it does
// not. The flags that count: an Exif value left undecoded (no value, not
// shown elsewhere) lies outside its segment; CiffRecord::inside_heap false;
// Jfxx::pixels_cut; PhotoshopResource::cut; Thumbnail::inside_file false.
// A segment's length is the field as stated: the walk's errors say where it
// runs past the file, so only its marker and length field are checked.
class MapBounds {
 public:
  MapBounds(std::uint64_t size, Levels l) : size_(size), levels_(l) {}

  void Check(const kalvoren::FileMap& map) {
    for (const kalvoren::Image& image : map.images) Image(image);
    if (const auto& t = map.thumbnail; t && t->inside_file) In(t->offset, t->length, "thumbnail");
    for (const kalvoren::ReportError& e : map.errors) In(e.offset, 0, "error");
  }

 private:
  void In(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (offset > size_ || length > size_ - offset)
      Fail(std::string(what) + " at " + std::to_string(offset) + ", " + std::to_string(length) +
               " bytes, outside the input",
           levels_);
  }
  void In(const kalvoren::Text& t, const char* what) const { In(t.offset, t.length, what); }

  void Image(const kalvoren::Image& image) {
    In(image.offset, 2, "image");
    if (const auto& icc = image.icc_profile) {
      if (icc->bytes > size_) Fail("ICC chunks hold more than the input", levels_);
      if (icc->complete != icc->problem.empty())
        Fail("ICC profile complete with a problem", levels_);
    }
    for (const kalvoren::ExtendedXmp& x : image.extended_xmp)
      if (x.covered > x.full_length || x.covered > size_ || x.parts < 1)
        Fail("extended XMP covers more than it holds", levels_);
    for (const kalvoren::Segment& s : image.segments) Segment(s);
  }

  void Segment(const kalvoren::Segment& s) {
    In(s.offset, s.length ? 4 : 2, "segment");
    std::visit([this](const auto& c) { Content(c); }, s.content);
    if (!s.app) return;
    if (s.app->xmp) In(*s.app->xmp, "XMP packet");
    if (const auto& x = s.app->extended_xmp) In(x->data_offset, x->data_length, "extended XMP");
    if (const auto& resources = s.app->photoshop)
      for (const kalvoren::PhotoshopResource& r : *resources)
        if (!r.cut) In(r.data_offset, r.size, "Photoshop resource");
  }

  void Content(const std::monostate&) {}
  void Content(const kalvoren::Frame&) {}
  void Content(const kalvoren::RestartInterval&) {}
  void Content(const kalvoren::Jfif&) {}
  void Content(const kalvoren::QuantizationTables& q) {
    for (const kalvoren::QuantizationTable& t : q.tables)
      In(t.offset, 1 + 64 * (t.precision == 0 ? 1 : 2), "quantization table");
  }
  void Content(const kalvoren::HuffmanTables& h) {
    for (const kalvoren::HuffmanTable& t : h.tables)
      In(t.offset, 17 + t.symbols.size(), "Huffman table");
  }
  void Content(const kalvoren::Scan& s) { In(s.data_offset, s.data_length, "scan data"); }
  void Content(const kalvoren::Jfxx& j) {
    In(j.thumbnail_offset, j.thumbnail_length, "JFXX data");
    if (j.pixels_cut) return;
    if (j.palette_offset) In(*j.palette_offset, 768, "JFXX palette");
    In(j.pixels_offset, j.pixels_length, "JFXX pixels");
  }
  void Content(const kalvoren::Comment& c) { In(c.text, "comment"); }
  void Content(const kalvoren::Exif& e) {
    In(e.tiff_offset, 2, "TIFF header");
    for (const kalvoren::Ifd& ifd : e.ifds) {
      if (!ifd.entries.empty()) In(ifd.offset, 2 + 12 * ifd.entries.size(), "IFD");
      for (const kalvoren::ExifEntry& x : ifd.entries) Entry(x);
    }
    if (const auto& m = e.maker_note) In(m->offset, m->length, "maker note");
  }
  void Entry(const kalvoren::ExifEntry& x) {
    In(x.offset, 12, "IFD entry");
    const bool read = x.value_length <= 4 || !std::holds_alternative<std::monostate>(x.value) ||
                      x.value_shown_at || x.value_cut;
    if (read) In(x.value_offset, x.value_length, "IFD entry's value");
    if (x.value_shown_at) In(*x.value_shown_at, 12, "entry showing the value");
    if (const auto* t = std::get_if<kalvoren::Text>(&x.value)) In(*t, "IFD entry's text");
  }
  void Content(const kalvoren::Ciff& c) {
    In(c.header_offset, 14, "CIFF header");
    if (c.type) In(*c.type, "CIFF type");
    if (c.sub_type) In(*c.sub_type, "CIFF sub type");
    for (const kalvoren::CiffHeap& h : c.heaps) Heap(h);
  }
  void Heap(const kalvoren::CiffHeap& h) {
    In(h.offset, h.length, "CIFF heap");
    for (const kalvoren::CiffRecord& r : h.records) {
      In(r.entry_offset, 10, "CIFF entry");
      if (r.inside_heap) In(r.offset, r.length, "CIFF value");
      if (r.value_shown_at) In(*r.value_shown_at, 10, "CIFF entry showing the value");
      for (const auto* t : {&r.text, &r.make, &r.model})
        if (*t) In(**t, "CIFF text");
      for (const kalvoren::CiffHeap& inner : r.heaps) Heap(inner);
    }
  }
  void Content(const kalvoren::App12& a) {
    for (const kalvoren::App12Section& s : a.sections) {
      In(s.offset, 0, "APP12 section");
      for (const kalvoren::App12Record& r : s.records) {
        In(r.offset, 0, "APP12 record");
        In(r.value, "APP12 value");
      }
    }
  }

  std::uint64_t size_;
  Levels levels_;
};

std::string Listing(const kalvoren::Document& doc) {
  std::string out;
  kalvoren::ListDocument(doc, "fuzz.jpg", [&out](std::string_view p) { out.append(p); });
  return out;
}

bool Inside(const void* p, std::size_t n, const unsigned char* data, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(p);
  return n == 0 || (b >= data && n <= size && b - data <= static_cast<std::ptrdiff_t>(size - n));
}

// The document: the same from a borrowed, a copied and a shared decode, in
// JSON and listing as well; its nodes, its JSON and its listing within the
// bound; its thumbnail inside the input.
void CheckDocument(const std::shared_ptr<unsigned char[]>& bytes, std::size_t size, Levels l) {
  const kalvoren::Document doc = kalvoren::Decode(bytes.get(), size);
  const kalvoren::Document copied = kalvoren::DecodeCopy(bytes.get(), size);
  const kalvoren::Document shared = kalvoren::Decode(bytes, size);
  if (!kalvoren::fuzz::SameTape(doc, copied) || !kalvoren::fuzz::SameTape(doc, shared))
    Fail("a second decode differs", l);
  for (const kalvoren::Node& n : doc.Nodes())
    if (n.End() > size) Fail("a node outside the input", l);
  const std::string json = kalvoren::ToJson(doc, "fuzz.jpg");
  Bounded(kalvoren::fuzz::Output::kDocumentJson, "the document's JSON", json.size(), size, l);
  CanonicalJson("the document's JSON", json, l);
  if (kalvoren::ToJson(shared, "fuzz.jpg") != json) Fail("a second document's JSON differs", l);
  const std::string listing = Listing(doc);
  Bounded(kalvoren::fuzz::Output::kDocumentListing, "the document's listing", listing.size(), size,
          l);
  Shown("the document's listing", listing, l);
  if (Listing(copied) != listing) Fail("a second document's listing differs", l);
  const kalvoren::ByteSpan thumb = kalvoren::ThumbnailBytes(doc);
  if (!Inside(thumb.data, thumb.size, bytes.get(), size)) Fail("document thumbnail outside", l);
}

constexpr std::string_view kFirstLine = "解析ＪＰＥＧファイル名 = fuzz.jpg\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [l, other] = LevelsOf(data, size);
  const Levels at = l;  // a lambda cannot capture a structured binding
  // A buffer of exactly the input's size, so that the sanitizer sees any
  // read past it.
  std::shared_ptr<unsigned char[]> bytes(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);

  // The work of the command line at its widest, its heap and time bounded.
  kalvoren::Analysis whole;
  std::string utf8, json, structure;
  WithinCost(
      [&] {
        whole = kalvoren::Analyse(bytes, size, "fuzz.jpg", at);
        utf8 = whole.ReportUtf8();
        json = kalvoren::ToJson(whole.Map());
        structure = kalvoren::ToStructure(whole.Map());
      },
      size, l);
  const std::string& report = whole.ReportCp932();
  if (report.size() < 2 || report.compare(report.size() - 2, 2, "\r\n") != 0)
    Fail("the report ends inside a line", l);
  Bounded(kalvoren::fuzz::Output::kReport, "the report", report.size(), size, l);
  if (utf8.compare(0, kFirstLine.size(), kFirstLine) != 0)
    Fail("the UTF-8 report without its first line", l);
  Shown("the UTF-8 report", utf8, l);

  const kalvoren::FileMap& map = whole.Map();
  if (map.size != size || map.path != "fuzz.jpg") Fail("the map's size or path", l);
  Bounded(kalvoren::fuzz::Output::kMapJson, "the map's JSON", json.size(), size, l);
  CanonicalJson("the map's JSON", json, l);
  MapBounds(size, l).Check(map);
  Bounded(kalvoren::fuzz::Output::kMapListing, "the map's listing", structure.size(), size, l);
  Shown("the map's listing", structure, l);

  const std::string_view thumb = whole.Thumbnail();
  if (!Inside(thumb.data(), thumb.size(), bytes.get(), size)) Fail("thumbnail outside", l);
  const std::string_view file(reinterpret_cast<const char*>(bytes.get()), size);
  const std::string_view thumb_of_map = kalvoren::ThumbnailBytes(map, file);
  if (thumb_of_map.data() != thumb.data() || thumb_of_map.size() != thumb.size())
    Fail("the two thumbnails differ", l);

  // A second run, from a copy the analysis makes, and the map alone.
  const kalvoren::Analysis again = kalvoren::Analyse(bytes.get(), size, "fuzz.jpg", l);
  if (again.ReportCp932() != report || again.ReportUtf8() != utf8)
    Fail("a second run's report differs", l);
  if (kalvoren::ToJson(again.Map()) != json || kalvoren::ToStructure(again.Map()) != structure)
    Fail("a second run's map differs", l);
  if (again.Thumbnail() != thumb) Fail("a second run's thumbnail differs", l);
  const kalvoren::Analysis map_only = kalvoren::AnalyseMap(bytes, size, "fuzz.jpg", l);
  if (!map_only.ReportCp932().empty()) Fail("AnalyseMap made a report", l);
  if (kalvoren::ToJson(map_only.Map()) != json) Fail("AnalyseMap's map differs", l);
  if (KALVOREN_FUZZ_LEVEL_FREE_MAP) {
    const kalvoren::Analysis at_other = kalvoren::AnalyseMap(bytes, size, "fuzz.jpg", other);
    if (kalvoren::ToJson(at_other.Map()) != json)
      Fail("the map differs at levels " + std::to_string(other.jpeg) + "/" +
               std::to_string(other.exif) + "/" + std::to_string(other.maker),
           l);
  }

  // Streamed, in pieces of a size the input picks (16 bytes to 8 KB).
  const std::size_t piece = std::size_t{16} << (size > 1 ? data[1] % 10 : 0);
  for (const kalvoren::ReportForm form :
       {kalvoren::ReportForm::kCp932, kalvoren::ReportForm::kUtf8}) {
    std::string streamed;
    const kalvoren::Analysis s = kalvoren::AnalyseStreamed(
        bytes, size, "fuzz.jpg", l, form, [&streamed](std::string_view p) { streamed.append(p); },
        piece);
    const bool cp932 = form == kalvoren::ReportForm::kCp932;
    if (streamed != (cp932 ? report : utf8))
      Fail(std::string("the streamed report differs from the whole one, ") +
               (cp932 ? "CP932" : "UTF-8"),
           l);
    if (s.HeldJpeg() != whole.HeldJpeg()) Fail("the streamed run differs on JPEG data", l);
  }

  CheckDocument(bytes, size, l);
  return 0;
}
