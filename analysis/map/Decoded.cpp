#include "Decoded.h"

#include <algorithm>
#include <set>

#include "Exif.h"
#include "decode/Gps.h"
#include "decode/Ifd.h"
#include "decode/Segments.h"
#include "decode/Text.h"

namespace kalvoren::map {
namespace {

TextEncoding EncodingOf(decode::TextSource s) {
  switch (s) {
    case decode::TextSource::kUtf8:
      return TextEncoding::kUtf8;
    case decode::TextSource::kCp932:
      return TextEncoding::kCp932;
    case decode::TextSource::kReplaced:
      return TextEncoding::kReplacement;
    case decode::TextSource::kUtf16:
      return TextEncoding::kUtf16;
    case decode::TextSource::kJis:
      return TextEncoding::kJis;
  }
  return TextEncoding::kReplacement;
}

std::optional<std::int64_t> SingleInteger(const ExifEntry& e) {
  const auto* v = std::get_if<std::vector<std::int64_t>>(&e.value);
  if (v == nullptr || v->size() != 1) return std::nullopt;
  return v->front();
}

void SetHeader(IccHeader& h, const decode::IccProfile& p) {
  h.profile_size = p.declared_size;
  h.version = p.version;
  h.device_class = p.device_class;
  h.colour_space = p.colour_space;
  h.description = p.description;
  h.cut = p.cut;
}

// The GUIDs the XMP packets name as their extension: the 32 characters
// after each "HasExtendedXMP" and the quote or bracket that opens its value.
std::set<std::string_view> NamedExtensions(const Image& image) {
  constexpr std::string_view kProperty = "HasExtendedXMP";
  constexpr std::string_view kOpening = "=\"'> \t\r\n";
  std::set<std::string_view> named;
  for (const Segment& s : image.segments) {
    if (!s.app || !s.app->xmp) continue;
    const std::string_view packet = s.app->xmp->value;
    for (auto at = packet.find(kProperty); at != std::string_view::npos;
         at = packet.find(kProperty, at + 1)) {
      // The attribute's ="..." or the element's >, with blanks between.
      auto from = at + kProperty.size();
      for (int i = 0; i < 4 && from < packet.size() && kOpening.find(packet[from]) != kOpening.npos;
           ++i)
        ++from;
      named.insert(packet.substr(from, 32));
    }
  }
  return named;
}

}  // namespace

ByteView AppPayload(ByteView file, const Segment& s) {
  if (!s.length) return {};
  const std::uint64_t start = s.offset + 4;
  const std::uint64_t want = *s.length >= 2 ? *s.length - 2u : 0u;
  const std::uint64_t have = file.size > start ? file.size - start : 0;
  return file.Sub(start, std::min(want, have));
}

void AssembleParts(Recorder& r, Image& image, ByteView file) {
  image.icc_profile.reset();
  image.extended_xmp.clear();
  std::vector<ByteView> chunks;
  std::vector<decode::ExtendedXmp> parts;
  for (const Segment& s : image.segments) {
    if (!s.app) continue;
    if (s.app->icc) chunks.push_back(AppPayload(file, s));
    if (const auto& x = s.app->extended_xmp)
      parts.push_back({x->guid, x->full_length, x->offset, x->data_offset, x->data_length});
  }
  if (const auto icc = decode::ParseIccChunks(chunks); icc && r.Room()) {
    IccProfileWhole& w = image.icc_profile.emplace();
    w.chunk_count = icc->count;
    w.chunks = icc->chunks;
    w.bytes = icc->bytes;
    w.complete = icc->problem.empty();
    w.problem = icc->problem;
    if (icc->profile) SetHeader(w, *icc->profile);
  }
  if (parts.empty()) return;
  const std::set<std::string_view> named = NamedExtensions(image);
  for (const decode::ExtendedXmpCoverage& c : decode::CoverExtendedXmp(parts)) {
    if (!r.Room()) break;
    image.extended_xmp.push_back({c.guid, c.full_length, c.parts, c.covered, c.complete, c.problem,
                                  named.count(c.guid) != 0});
  }
}

void IdentifyApp(Recorder& r, Segment& s, ByteView payload) {
  const decode::SegmentId id = decode::IdentifySegment(s.marker, payload);
  AppSegment& a = s.app.emplace();
  a.kind = id.kind;
  a.description = id.description;
  a.head_hex = id.head_hex;
  if (id.xmp) {
    const ByteView packet = payload.From(id.signature_length);
    a.xmp = Text{r.OffsetOf(packet.data), packet.size, id.xmp->utf8, EncodingOf(id.xmp->source)};
  }
  if (id.icc) {
    IccProfileInfo& i = a.icc.emplace();
    i.chunk_number = id.icc->number;
    i.chunk_count = id.icc->count;
    if (id.icc->profile) SetHeader(i, *id.icc->profile);
  }
  if (const auto& x = id.extended_xmp) {
    a.extended_xmp =
        ExtendedXmpPart{decode::DecodeFileText(AsBytes(x->guid)).utf8, x->full_length, x->offset,
                        r.OffsetOf(payload.data) + x->data_offset, x->length};
  }
  if (id.photoshop) {
    auto& list = a.photoshop.emplace();
    for (const auto& res : id.photoshop->resources) {
      if (!r.Room()) break;
      list.push_back({res.id, std::string(res.id_name), res.type, res.name,
                      r.OffsetOf(payload.data) + res.data_offset, res.size, res.cut});
    }
  }
  if (id.adobe) {
    const auto& d = *id.adobe;
    a.adobe = AdobeInfo{d.version, d.flags0, d.flags1, d.transform,
                        std::string(decode::AdobeTransformName(d.transform))};
  }
}

void DecodeEntryText(ExifEntry& e, ByteView value, int order) {
  if (e.tag == 37510) {
    const decode::UserComment c = decode::DecodeUserComment(value, order);
    e.decoded_text =
        EncodedText{std::string(decode::Name(c.code)), c.text.utf8, EncodingOf(c.text.source)};
  } else if (decode::IsXpTag(static_cast<unsigned>(e.tag))) {
    const decode::Text t = decode::DecodeXpText(value);
    e.decoded_text = EncodedText{"UCS-2", t.utf8, EncodingOf(t.source)};
  }
}

void RecordPointedIfds(Recorder& r, ByteView tiff, int order) {
  auto* exif = r.Content<Exif>();
  if (exif == nullptr) return;
  const std::uint64_t base = exif->tiff_offset;
  decode::IfdWalker walker(tiff, order);
  std::optional<std::int64_t> gps, interop;
  const ExifEntry* note = nullptr;
  const ExifEntry* make = nullptr;
  for (const Ifd& ifd : exif->ifds) {
    if (ifd.offset >= base) walker.MarkRead(ifd.offset - base);
    for (const ExifEntry& e : ifd.entries) {
      if (e.tag == 34853 && !gps) gps = SingleInteger(e);
      if (e.tag == 40965 && !interop) interop = SingleInteger(e);
      if (e.tag == 37500 && note == nullptr && ifd.name == "Exif IFD") note = &e;
      if (e.tag == 271 && make == nullptr && ifd.name == "IFD0") make = &e;
    }
  }
  if (note != nullptr && note->value_offset >= base) {
    const ByteView bytes = tiff.Sub(note->value_offset - base, note->count);
    ByteView make_bytes;
    // The Make's text from its bytes: they may be shown by another entry.
    const bool make_read = make != nullptr && (std::holds_alternative<Text>(make->value) ||
                                               make->value_shown_at || make->value_cut);
    if (make_read && make->type == 2 && make->value_offset >= base)
      make_bytes = tiff.Sub(make->value_offset - base, make->value_length).UpToNul();
    if (bytes.size == note->count) {
      const decode::MakerNote m = decode::IdentifyMakerNote(note->value_offset, bytes, make_bytes);
      exif->maker_note =
          MakerNote{m.offset, m.length, m.make, std::string(m.maker), std::string(m.signature)};
    }
  }
  // Pointers are read before either IFD is appended, which moves the list.
  const std::pair<std::optional<std::int64_t>, const char*> pointed[] = {{gps, "GPS IFD"},
                                                                         {interop, "Interop IFD"}};
  for (const auto& [offset, name] : pointed) {
    if (!offset || *offset <= 0) continue;
    const auto table = walker.Read(static_cast<std::uint64_t>(*offset));
    if (!table || !r.Room()) continue;
    Ifd& ifd = exif->ifds.emplace_back();
    ifd.name = name;
    ifd.offset = base + table->offset;
    ifd.entry_count = static_cast<int>(table->declared_entries);
    const bool is_gps = std::string_view(name) == "GPS IFD";
    for (const decode::IfdEntry& entry : table->entries) {
      ExifEntry* x = RecordExifEntry(r, tiff, tiff.Sub(entry.entry_offset, 12), order);
      if (x == nullptr) break;
      if (is_gps)
        x->name = decode::GpsTagName(entry.tag);
      else if (x->name.empty())
        x->name = decode::InteropTagName(entry.tag);
    }
    if (is_gps) {
      const decode::GpsInfo info = decode::DecodeGps(table->entries, order);
      Gps& g = exif->gps.emplace();
      g.latitude = info.latitude;
      g.longitude = info.longitude;
      g.altitude = info.altitude;
      g.utc = info.utc;
      for (const auto& f : info.fields) g.fields.push_back({f.tag, std::string(f.name), f.value});
      for (const auto& p : info.problems) g.problems.push_back({p.tag, p.reason});
    }
  }
}

}  // namespace kalvoren::map
