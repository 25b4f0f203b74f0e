// The decoders of the file map: segment identifiers, ICC (one chunk and
// chunks put together), Photoshop and Adobe headers, the quality estimate,
// the walk of pointer-reached IFDs, GPS values and texts. A JPEG input is
// walked to its first scan and each segment goes to its decoder; any input
// is also given whole to each decoder, so that no signature stands in the
// fuzzer's way. Invariants: no read outside the data (the sanitizer, over a
// buffer of exactly the input's size), every view a decoder returns lies
// inside what it was given, the output stays in proportion to the input,
// and a second run gives the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Bytes.h"
#include "JpegSegments.h"
#include "decode/Gps.h"
#include "decode/Ifd.h"
#include "decode/Quality.h"
#include "decode/Segments.h"
#include "decode/Text.h"

namespace {

using namespace kalvoren;
using namespace kalvoren::decode;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Inside(ByteView outer, ByteView inner, const char* what) {
  if (inner.size != 0 && !outer.Contains(inner.data, inner.size)) Fail(what);
}

// Everything decoded, written out: the run's result.
class Summary {
 public:
  void Add(std::string_view s) {
    out_.append(s);
    out_.push_back('\n');
  }
  void Add(std::uint64_t n) { Add(std::to_string(n)); }
  void Add(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    Add(std::string_view(buf));
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

void Quality(ByteView payload, Summary& s) {
  const auto tables = ParseDqtPayload(payload);
  if (tables.size() > payload.size / 65) Fail("more tables than the payload holds");
  const auto q = EstimateImage(tables);
  if (!q) return;
  for (const QualityEstimate& e :
       {q->overall, q->luminance.value_or(q->overall), q->chrominance.value_or(q->overall)}) {
    if (e.quality < 1 || e.quality > e.quality_high || e.quality_high > 100)
      Fail("quality out of 1..100");
    if (!(e.distance >= 0) || (e.exact() && e.distance != 0)) Fail("distance out of range");
    s.Add(static_cast<std::uint64_t>(e.quality));
    s.Add(e.distance);
  }
}

void Icc(ByteView profile, Summary& s) {
  const auto icc = ParseIccProfile(profile);
  if (!icc) return;
  s.Add(icc->version);
  s.Add(icc->description.value_or("-"));
}

void Segment(int marker, ByteView payload, Summary& s) {
  const SegmentId id = IdentifySegment(marker, payload);
  s.Add(id.kind);
  s.Add(id.head_hex);
  if (id.head_hex.size() > 3 * kHeadBytes) Fail("head longer than its bytes");
  if (id.signature_length > payload.size) Fail("signature longer than the payload");
  if (id.xmp) s.Add(id.xmp->utf8);
  if (id.icc) {
    if (id.icc->data_offset > payload.size) Fail("ICC data outside the payload");
    if (id.icc->profile) Icc(payload.From(id.icc->data_offset), s);
  }
  if (id.photoshop) {
    if (id.photoshop->resources.size() > payload.size / 12) Fail("more resources than bytes");
    for (const auto& r : id.photoshop->resources) {
      if (!r.cut && !payload.Has(r.data_offset, r.size)) Fail("resource outside the payload");
      s.Add(std::uint64_t{r.id});
      s.Add(r.name);
    }
  }
  if (id.adobe) s.Add(static_cast<std::uint64_t>(id.adobe->transform));
  if (id.extended_xmp && !payload.Has(id.extended_xmp->data_offset, id.extended_xmp->length))
    Fail("extended XMP data outside the payload");
}

void CheckTable(const IfdWalker& w, const IfdTable& t) {
  for (const IfdEntry& e : t.entries) {
    Inside(w.tiff(), e.value, "entry value outside the TIFF data");
    if (!w.tiff().Has(e.entry_offset, 12)) Fail("entry outside the TIFF data");
  }
  if (t.entries.size() > t.declared_entries) Fail("more entries than declared");
}

// IFD0 and the IFDs its pointers reach (Exif, GPS, Interoperability), each
// once, with the texts a map would decode.
void Tiff(ByteView tiff, Summary& s) {
  const int order = tiff.Matches(0, "II") ? kLittleEndian : tiff.Matches(0, "MM") ? kBigEndian : 0;
  if (order == 0) return;
  IfdWalker w(tiff, order);
  std::vector<std::uint64_t> pending = {tiff.U32(4, order).value_or(0)};
  std::size_t entries = 0;
  std::string make;
  while (!pending.empty()) {
    const std::uint64_t at = pending.back();
    pending.pop_back();
    const auto t = w.Read(at);
    if (!t) continue;
    CheckTable(w, *t);
    entries += 1 + t->entries.size();
    if (entries > tiff.size / 4 + 2) Fail("IFD walk beyond its budget");
    bool gps = false;
    // Texts are decoded once per tag and IFD: entries that all show one
    // long text would make any per-entry decoding grow with their product.
    std::vector<bool> decoded(0x10000, false);
    for (const IfdEntry& e : t->entries) {
      const bool first = !decoded[e.tag];
      decoded[e.tag] = true;
      if (e.tag == 0x8769 || e.tag == 0x8825 || e.tag == 0xA005) {
        if (const auto p = Integer(e, 0, order)) pending.push_back(static_cast<std::uint64_t>(*p));
      }
      gps = gps || e.tag == 0x0002 || e.tag == 0x0004;
      if (!first) continue;
      if (e.tag == 0x9286) s.Add(DecodeUserComment(e.value, order).text.utf8);
      if (IsXpTag(e.tag)) s.Add(DecodeXpText(e.value).utf8);
      if (e.tag == 0x010F) make.assign(reinterpret_cast<const char*>(e.value.data), e.value.size);
      if (e.tag == 0x927C) s.Add(IdentifyMakerNote(e.value_offset, e.value, AsBytes(make)).maker);
    }
    // Every IFD is also read as GPS data: damaged GPS data is what matters.
    const GpsInfo g = DecodeGps(t->entries, order);
    if (g.fields.size() != t->entries.size()) Fail("GPS fields lost");
    for (const auto& f : g.fields) s.Add(f.value);
    if (g.latitude && !(*g.latitude >= -90 && *g.latitude <= 90)) Fail("latitude out of range");
    if (g.longitude && !(*g.longitude >= -180 && *g.longitude <= 180))
      Fail("longitude out of range");
    if (gps) s.Add(g.utc);
  }
}

std::string Run(ByteView data) {
  Summary s;
  std::vector<ByteView> app2;
  std::vector<ExtendedXmp> extended;
  for (const auto& seg : kalvoren::test::SegmentsBeforeScan(data)) {
    if (seg.marker == 0xE2) app2.push_back(seg.payload);
    if (seg.marker == 0xE1)
      if (const auto x = IdentifySegment(0xE1, seg.payload).extended_xmp) extended.push_back(*x);
    if (seg.marker == 0xDB) Quality(seg.payload, s);
    if (seg.marker >= 0xE0 && seg.marker <= 0xEF) Segment(seg.marker, seg.payload, s);
    if (seg.marker == 0xE1 && seg.payload.Matches(0, std::string_view("Exif\0\0", 6)))
      Tiff(seg.payload.From(6), s);
  }
  if (const auto icc = ParseIccChunks(app2)) {
    std::uint64_t bytes = 0;
    for (ByteView p : app2) bytes += p.size;
    if (icc->bytes > bytes) Fail("ICC chunks hold more than their payloads");
    if (icc->problem.empty() && (icc->chunks != icc->count || icc->count < 1))
      Fail("ICC chunks put together without each of them");
    s.Add(icc->problem);
    if (icc->profile) s.Add(icc->profile->description.value_or("-"));
  }
  if (!extended.empty()) {
    int parts = 0;
    for (const ExtendedXmpCoverage& c : CoverExtendedXmp(extended)) {
      if (c.covered > c.full_length) Fail("extended XMP covers more than its length");
      if (c.complete && c.covered != c.full_length) Fail("extended XMP complete with a gap");
      parts += c.parts;
      s.Add(c.problem);
    }
    if (static_cast<std::size_t>(parts) != extended.size()) Fail("extended XMP parts lost");
  }
  if (!data.Matches(0, "\xFF\xD8")) {
    Quality(data, s);
    if (data.size > 0) Segment(0xE0 + (data.data[0] & 15), data.From(1), s);
    Icc(data, s);
    Tiff(data, s);
    s.Add(DecodeFileText(data).utf8);
    s.Add(DecodeUserComment(data, kBigEndian).text.utf8);
    s.Add(DecodeUtf16(data, kLittleEndian).utf8);
  }
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto copy = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const ByteView view{copy.get(), size};
  const std::string first = Run(view);
  // Texts grow at most threefold (a byte to U+FFFD), GPS texts shared by
  // many entries are read to 1024 bytes each, and every entry takes twelve.
  if (first.size() > 64 * 1024 + 512 * size) Fail("output out of proportion to the input");
  if (Run(view) != first) Fail("second run differs");
  return 0;
}
