// The decode of the JPEG layer: images, their markers, segments and scans,
// and what lies after them.
//
// Resynchronisation: a marker is 0xFF followed by 0x01 or a code from 0xC0
// to 0xFE (fill bytes 0xFF may come before it). Where a marker is expected
// and the bytes are anything else (0xFF 0x00, 0xFF 0x02 to 0xBF, or no
// 0xFF), the walk searches forward for the next marker and the bytes it
// passed become one kUnaccounted node. Inside entropy-coded data 0xFF 0x00
// and RSTn belong to the data; any other marker ends it.
//
// After the first image: an MPF index's images and complete JPEG images
// (SOI, a frame, a scan, EOI) are images; padding and ISO media boxes are
// trailers by signature; anything else is trailing bytes. A candidate that
// proves no image is not walked again: the search goes on where its walk
// stopped, so no byte is walked more than twice.
#include <algorithm>
#include <cstring>

#include "decode/Quality.h"
#include "document/Builder.h"
#include "document/Whole.h"
#include "document/MarkerCodes.h"

namespace kalvoren {
namespace {

using F = NodeFlags;

// These codes have no length field, so the walk steps over just their two bytes. 0xD8 falls in the
// range too, but WalkImage stops on it before asking.
constexpr bool IsStandalone(unsigned c) {
  return c == 0x01 || (c >= 0xD0 && c <= 0xD9);
}
// 0xC4, 0xC8 and 0xCC lie in the same range but are no frame headers: DHT, a reserved code and
// DAC.
constexpr bool IsFrame(unsigned c) {
  return c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
}

QualityFigures Figures(const decode::QualityEstimate& e) {
  return {e.exact() ? QualityMethod::kExact : QualityMethod::kNearestScaling, e.quality,
          e.quality_high, e.distance, e.equal_elements};
}

class JpegDecoder {
 public:
  JpegDecoder(DocumentBuilder& b, ByteView file, const DocumentParts& parts)
      : b_(b), file_(file), parts_(parts) {}

  void Run();

 private:
  // What one walk found. Classify keeps a candidate without an MPF entry only if frame, scan and
  // eoi are all set. `end` is the offset of the first byte after the image, where the search goes
  // on.
  struct ImageWalk {
    bool frame = false;
    bool scan = false;
    bool eoi = false;
    std::uint64_t end = 0;
  };

  // `first` is set just for the image Run finds; only its MP entries may add to mpf_targets_.
  ImageWalk WalkImage(std::uint64_t at, bool mpf, bool first = false);
  // The first marker at or after p (the first 0xFF of its fill run), or the end.
  std::uint64_t FindMarker(std::uint64_t p) const;
  std::uint64_t NextCode(std::uint64_t p) const;
  // Adds to *restarts and only ever clears *order, so the caller must start them at 0 and true.
  std::uint64_t EntropyEnd(std::uint64_t p, std::uint32_t* restarts, bool* order) const;
  void DecodeSegment(std::uint32_t node, unsigned code, Located seg, ImageFacts& facts,
                     document::ImageNotes& notes);
  void Finish(ImageFacts& facts, std::uint32_t first_quant);
  void Classify(std::uint64_t p);
  // Records a trailer that starts at p and returns its end, or returns p itself and adds nothing
  // when no signature fits.
  std::uint64_t Trailer(std::uint64_t p);

  DocumentBuilder& b_;
  ByteView file_;
  DocumentParts parts_;
  std::vector<std::uint64_t> mpf_targets_;  // file offsets, sorted
};

// The next 0xFF followed by a marker code at or after p: the position of
// that 0xFF, or the end.
std::uint64_t JpegDecoder::NextCode(std::uint64_t p) const {
  const std::uint64_t size = file_.size;
  // A marker needs two bytes. The size test comes first because size - 1 would wrap round for an
  // empty file.
  if (size < 2 || p >= size - 1) return size;
  // Find reads one byte past the count it is given: the last byte here.
  const std::uint64_t i =
      document::FindMarkerCode(file_.data + p, static_cast<std::size_t>(size - 1 - p));
  // With size 10 and p 4 the search covers offsets 4 to 8, and 9 can only be the code byte. A
  // result of 5 gives 9, which means no marker and becomes size.
  return p + i >= size - 1 ? size : p + i;
}

std::uint64_t JpegDecoder::FindMarker(std::uint64_t p) const {
  const std::uint64_t q = NextCode(p);
  if (q >= file_.size) return file_.size;
  // For FF FF FF E1 at 10, NextCode gives 12 and this steps back to 10. Stopping at p keeps bytes
  // that are already recorded out of the run.
  std::uint64_t start = q;  // back over the fill bytes before it
  while (start > p && file_.data[start - 1] == 0xFF) --start;
  return start;
}

std::uint64_t JpegDecoder::EntropyEnd(std::uint64_t p, std::uint32_t* restarts, bool* order) const {
  const std::uint64_t size = file_.size;
  const std::uint64_t from = p;
  unsigned expect = 0;
  for (;;) {
    const std::uint64_t q = NextCode(p);
    if (q >= size) return size;
    const unsigned c = file_.data[q + 1];
    // Any code but RST0 to RST7 ends the data. The fill bytes before it are given back, so that
    // WalkImage records them as kFill and not as entropy-coded data.
    if (c < 0xD0 || c > 0xD7) {
      std::uint64_t start = q;
      while (start > from && file_.data[start - 1] == 0xFF) --start;
      return start;
    }
    // The expected number follows the marker just seen, not a running count, and wraps from 7 to
    // 0. After RST0, RST1, RST3 the order is marked broken once and RST4 is expected next.
    if (c - 0xD0 != expect) *order = false;
    expect = (c - 0xD0 + 1) & 7;
    ++*restarts;
    p = q + 2;
  }
}

// Writes one image as a subtree: SOI, then for each step optional unaccounted bytes, optional
// fill, and a marker or a segment with its entropy-coded data. p moves only past bytes that have a
// node, which is what keeps the children tiling the image. The caller must have seen FF D8 at
// `at`.
JpegDecoder::ImageWalk JpegDecoder::WalkImage(std::uint64_t at, bool mpf, bool first) {
  const std::uint64_t size = file_.size;
  ImageWalk walk;
  // The length is not known yet; it stays 0 until the walk has ended.
  const std::uint32_t image = b_.Open(NodeKind::kImage, at, 0);
  b_.At(image).a = static_cast<std::uint32_t>(b_.Images().size());
  if (mpf) b_.At(image).Set(F::kMpfImage);
  // Takes the slot that the image node's `a` names. The facts are gathered in a local copy and
  // stored there at the end.
  b_.Images().emplace_back();
  b_.Images().back().node = image;
  ImageFacts facts;
  facts.node = image;
  document::ImageNotes notes;
  // The quantization side table is shared by all images; this image's tables start here.
  const std::uint32_t first_quant = static_cast<std::uint32_t>(b_.Quant().size());

  b_.Leaf(NodeKind::kMarker, at, 2, 0xD8);
  std::uint64_t p = at + 2;
  std::uint32_t last_sos = kNoNode;
  while (p < size) {
    const std::uint64_t m = FindMarker(p);
    // When no marker is left, m is the file size: the rest becomes one unaccounted node and the
    // loop ends.
    if (m > p) {
      b_.Leaf(NodeKind::kUnaccounted, p, m - p);
      p = m;
      if (p >= size) break;
    }
    std::uint64_t r = p;
    while (file_.data[r] == 0xFF) ++r;  // FindMarker saw a code after the run
    // The last 0xFF of the run belongs to the marker, the others are fill. For FF FF FF E1 at 10,
    // r is 13, the marker is at 12 and the fill covers 10 and 11.
    const std::uint64_t marker = r - 1;
    const unsigned code = file_.data[r];
    // Tested before the fill is recorded, so p still stands at the start of the run and the fill
    // bytes stay outside this image as well.
    if (code == 0xD8) break;  // a new SOI ends this image before it
    if (marker > p) b_.Leaf(NodeKind::kFill, p, marker - p);
    if (IsStandalone(code)) {
      b_.Leaf(NodeKind::kMarker, marker, 2, static_cast<std::uint16_t>(code));
      p = marker + 2;
      if (code == 0xD9) {
        walk.eoi = true;
        break;
      }
      continue;
    }
    const auto length = file_.U16(marker + 2, kBigEndian);
    if (!length) {  // the file ends inside the length field
      b_.Leaf(NodeKind::kSegment, marker, size - marker, static_cast<std::uint16_t>(code), 0, 0, 0,
              F::kCut);
      p = size;
      break;
    }
    // The length counts its own two bytes, so 0 and 1 cannot be true. The node holds just the
    // marker and the length field, and FindMarker searches on from behind them.
    if (*length < 2) {
      b_.Leaf(NodeKind::kSegment, marker, 4, static_cast<std::uint16_t>(code), *length, 0, 0,
              F::kBadLength);
      p = marker + 4;
      continue;
    }
    // The length leaves out the two marker bytes: a DQT segment with one 8-bit table states 67 and
    // takes 69 bytes.
    const std::uint64_t whole = 2 + std::uint64_t{*length};
    const bool cut = !file_.Has(marker, whole);
    const std::uint64_t held = cut ? size - marker : whole;
    const std::uint32_t seg =
        b_.Open(NodeKind::kSegment, marker, held, static_cast<std::uint16_t>(code));
    // `a` keeps the stated length while the node's own length is what the file holds; the two
    // disagree when the segment is cut.
    b_.At(seg).a = *length;
    if (cut) b_.At(seg).Set(F::kCut);
    // Runs between Open and Close so that the nodes it adds become children of the segment. It
    // gets only the held bytes, even if the stated length is longer.
    DecodeSegment(seg, code, {file_.Sub(marker, held), marker}, facts, notes);
    b_.Close(seg);
    p = marker + held;
    if (IsFrame(code)) walk.frame = true;
    if (code == 0xDA && !cut) {
      walk.scan = true;
      ++facts.scans;
      last_sos = seg;
      std::uint32_t restarts = 0;
      bool in_order = true;
      const std::uint64_t end = EntropyEnd(p, &restarts, &in_order);
      // No node is made for an empty scan, as CheckShape allows no empty child in an image. The
      // node's `a` is the number of restart markers and `b` its SOS segment.
      if (end > p) {
        b_.Leaf(NodeKind::kEntropyData, p, end - p, 0, restarts, last_sos, 0,
                in_order ? 0 : F::kOutOfOrder);
      }
      p = end;
    }
  }
  walk.end = p;
  // Set through the index, since the nodes added in the meantime may have moved the tape in
  // memory.
  b_.At(image).length = static_cast<std::uint32_t>(p - at);
  b_.Close(image);
  facts.eoi = walk.eoi;
  facts.thumbnail = notes.thumbnail;
  facts.thumbnail_offset = static_cast<std::uint32_t>(notes.thumbnail_offset);
  facts.thumbnail_length = static_cast<std::uint32_t>(notes.thumbnail_length);
  // Has to come after the last node is added, because it finds the tables by going from the image
  // node to the end of the tape, and before the facts are stored.
  Finish(facts, first_quant);
  b_.Images()[b_.At(image).a] = facts;
  // An MP entry is checked against what lies where it points: an SOI, and
  // the size it states inside the file.
  for (std::uint32_t e : notes.mpf_entries) {
    Node& n = b_.At(e);
    if (n.Has(F::kOutside)) continue;
    if (n.c == 0) n.c = static_cast<std::uint32_t>(at);  // offset 0: the image holding the index
    const bool soi = file_.U8(n.c) == 0xFF && file_.U8(std::uint64_t{n.c} + 1) == 0xD8;
    if (!soi || !file_.Has(n.c, n.b)) n.Set(F::kOutside);
    // An entry for the image itself has n.c equal to `at` and is left out, as it is already on the
    // tape. Classify later walks the others as images.
    if (first && !n.Has(F::kOutside) && n.c > at) mpf_targets_.push_back(n.c);
  }
  return walk;
}

// Adds the parts of a segment as leaves and packs its header fields into the node's b and c.
// Offsets count from the marker, so the payload starts at 4. Header fields a cut segment does not
// hold read as 0, and table and component bytes are read only after a check that the segment has
// them.
void JpegDecoder::DecodeSegment(std::uint32_t node, unsigned code, Located seg, ImageFacts& facts,
                                document::ImageNotes& notes) {
  const ByteView s = seg.bytes;
  // 0xDE (DHP) is laid out like a frame header and is split the same way, but it never fills the
  // image's facts.
  if (IsFrame(code) || code == 0xDE) {
    const auto precision = s.U8(4);
    const auto height = s.U16(5, kBigEndian);
    const auto width = s.U16(7, kBigEndian);
    const auto count = s.U8(9);
    // Height in the upper 16 bits, width in the lower: 4000 by 3000 gives 0x0BB80FA0. `c` has the
    // precision in its low byte and the component count above it, 0x0308 for 8 bits and three
    // components.
    b_.At(node).b = (height.value_or(0) << 16) | width.value_or(0);
    b_.At(node).c = precision.value_or(0) | std::uint32_t{count.value_or(0)} << 8;
    // The first frame header decides; later ones still get their nodes. The height is taken only
    // while it is 0, so one already set by a DNL segment stays.
    if (IsFrame(code) && facts.frame == kNoNode) {
      facts.frame = node;
      facts.frame_marker = static_cast<int>(code);
      facts.precision = precision.value_or(0);
      facts.width = static_cast<int>(width.value_or(0));
      if (facts.height == 0) facts.height = static_cast<int>(height.value_or(0));
      facts.components = count.value_or(0);
    }
    for (std::uint32_t i = 0; i < count.value_or(0); ++i) {
      // Marker, length, precision, height, width and count take 2 + 2 + 1 + 2 + 2 + 1 = 10 bytes,
      // so three components start at 10, 13 and 16. The count is only a claim, hence the check
      // before each.
      const std::uint64_t at = 10 + 3 * std::uint64_t{i};
      if (!s.Has(at, 3)) break;
      b_.Leaf(NodeKind::kFrameComponent, seg.at + at, 3, s.data[at], s.data[at + 1],
              s.data[at + 2]);
    }
    return;
  }
  switch (code) {
    case 0xC4: {  // DHT
      std::uint64_t at = 4;
      // A table is one byte of class and id, 16 counts and then as many symbols as the counts add
      // up to. Counts with a sum of 12 make a table of 29 bytes.
      while (s.Has(at, 17)) {
        std::uint32_t symbols = 0;
        for (std::uint64_t k = 1; k <= 16; ++k) symbols += s.data[at + k];
        const bool whole = s.Has(at, 17 + std::uint64_t{symbols});
        b_.Leaf(NodeKind::kHuffmanTable, seg.at + at, whole ? 17 + symbols : s.size - at,
                s.data[at], symbols, 0, 0, whole ? 0 : F::kCut);
        // The start of a next table is known only from the full length of this one, so a cut table
        // is the last.
        if (!whole) break;
        at += 17 + symbols;
      }
      return;
    }
    case 0xCC:  // DAC
      for (std::uint64_t at = 4; s.Has(at, 2); at += 2) {
        b_.Leaf(NodeKind::kConditioning, seg.at + at, 2, s.data[at], s.data[at + 1]);
      }
      return;
    case 0xDA: {  // SOS
      const auto count = s.U8(4);
      std::uint64_t at = 5;
      for (std::uint32_t i = 0; i < count.value_or(0) && s.Has(at, 2); ++i, at += 2) {
        b_.Leaf(NodeKind::kScanComponent, seg.at + at, 2, s.data[at], s.data[at + 1]);
      }
      // Fetched only after the component leaves are added: adding a node may move the tape and
      // leave an earlier reference dangling.
      Node& sos = b_.At(node);
      sos.b = count.value_or(0);
      // The component loop stops early only with fewer than two bytes left, so this test cannot
      // take component bytes for the three parameters. They go above the count: three components
      // with 0, 63, 0 give 0x003F0003.
      if (s.Has(at, 3)) {
        sos.b |= std::uint32_t{s.data[at]} << 8 | std::uint32_t{s.data[at + 1]} << 16 |
                 std::uint32_t{s.data[at + 2]} << 24;
      }
      return;
    }
    case 0xDB: {  // DQT
      const ByteView payload = s.From(4);
      const std::vector<decode::QuantTable> tables = decode::ParseDqtPayload(payload);
      std::uint64_t at = 4;
      for (const decode::QuantTable& t : tables) {
        // The parser returns no offsets, so they are rebuilt from the sizes: an id byte and 64
        // values of one or two bytes, 65 or 129 in all.
        const std::uint64_t size = 1 + 64 * std::uint64_t(t.precision == 0 ? 1 : 2);
        QuantTableFacts q{};
        std::copy(t.values.begin(), t.values.end(), q.values);
        // `b` is the index the facts get from the push_back that follows, so the leaf has to be
        // added first. Finish uses it to get from the node back to the values.
        b_.Leaf(NodeKind::kQuantTable, seg.at + at, size, static_cast<std::uint16_t>(t.id),
                static_cast<std::uint32_t>(t.precision),
                static_cast<std::uint32_t>(b_.Quant().size()));
        b_.Quant().push_back(q);
        at += size;
      }
      return;
    }
    case 0xDC:  // DNL
      b_.At(node).b = s.U16(4, kBigEndian).value_or(0);
      // A frame height of 0 leaves the number of lines to DNL; a height from the frame header is
      // not overridden.
      if (facts.height == 0) facts.height = static_cast<int>(b_.At(node).b);
      return;
    case 0xDD:  // DRI
      b_.At(node).b = s.U16(4, kBigEndian).value_or(0);
      return;
    case 0xDF:  // EXP
      b_.At(node).b = s.U8(4).value_or(0);
      return;
    default:
      break;
  }
  if (code == 0xFE || code < 0xE0) return;
  // APPn by signature.
  const ByteView payload = s.From(4);
  // Signatures that end in a NUL are built with an explicit length, because a string_view made
  // from the bare literal would stop before the NUL and match less.
  const auto sig = [&](std::string_view text) { return payload.Matches(0, text); };
  AppKind kind = AppKind::kNone;
  std::uint32_t sig_len = 0;
  if (code == 0xE0 && sig(std::string_view("JFIF\0", 5))) {
    kind = AppKind::kJfif;
    sig_len = 5;
  } else if (code == 0xE0 && sig(std::string_view("JFXX\0", 5))) {
    kind = AppKind::kJfxx;
    sig_len = 5;
    // Extension 0x10: a JPEG thumbnail, the rest of the segment.
    if (payload.U8(5) == 0x10 && payload.size > 6) {
      notes.thumbnail = ThumbnailSource::kJfxx;
      // Four bytes of marker and length, then five of signature and one of extension code. The
      // thumbnail length counts the bytes held, so it stays inside the file for a cut segment.
      notes.thumbnail_offset = seg.at + 4 + 6;
      notes.thumbnail_length = payload.size - 6;
    }
  } else if (code == 0xE0 && (sig("II") || sig("MM")) && payload.Matches(6, "HEAP")) {
    // sig_len stays 0 here: the byte order mark is part of the structure, and the reader gets the
    // payload from its first byte.
    kind = AppKind::kCiff;
    document::DecodeCiff(b_, {payload, seg.at + 4});
  } else if (code == 0xE1 && sig(std::string_view("Exif\0", 5))) {
    kind = AppKind::kExif;
    // Five bytes are compared but six are skipped, whatever the sixth is. The TIFF header thus
    // starts 4 + 6 = 10 bytes after the marker, and offsets inside it count from there.
    sig_len = 6;
    document::DecodeTiff(b_, {payload.From(6), seg.at + 10}, false, notes);
  } else if (code == 0xE1 && sig(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))) {
    kind = AppKind::kXmp;
    sig_len = 29;
  } else if (code == 0xE1 && sig(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35))) {
    kind = AppKind::kExtendedXmp;
    sig_len = 35;
  } else if (code == 0xE2 && sig(std::string_view("ICC_PROFILE\0", 12))) {
    kind = AppKind::kIccProfile;
    sig_len = 12;
  } else if (code == 0xE2 && sig(std::string_view("MPF\0", 4))) {
    kind = AppKind::kMpf;
    sig_len = 4;
    document::DecodeTiff(b_, {payload.From(4), seg.at + 8}, true, notes);
  } else if (code == 0xED && sig(std::string_view("Photoshop 3.0\0", 14))) {
    kind = AppKind::kPhotoshop;
    sig_len = 14;
  } else if (code == 0xEE && sig("Adobe")) {
    kind = AppKind::kAdobe;
    sig_len = 5;
  } else if (code == 0xEC && sig("Ducky")) {
    kind = AppKind::kDucky;
    sig_len = 5;
  } else if (code == 0xEC && (sig("OLYMPUS ") || sig("SEIKO "))) {
    kind = AppKind::kPictureInfo;
    sig_len = sig("SEIKO ") ? 6 : 8;
    document::DecodeApp12(b_, {payload, seg.at + 4});
  }
  // Written last and through the index, since the readers above may have added nodes. An APPn
  // segment that matched nothing gets kNone and length 0.
  b_.At(node).b = static_cast<std::uint32_t>(kind);
  b_.At(node).c = sig_len;
}

// Estimates the quality of the image's tables and writes the figures to the side table and the
// facts. Without tables, or when the caller left quality out, the figures stay as they were.
void JpegDecoder::Finish(ImageFacts& facts, std::uint32_t first_quant) {
  const std::uint32_t end = static_cast<std::uint32_t>(b_.Quant().size());
  if (end == first_quant || !parts_.quality) return;
  std::vector<decode::QuantTable> tables;
  tables.reserve(end - first_quant);
  // The table nodes of this image, in order: the side table holds them so.
  for (std::uint32_t i = facts.node; i < b_.Count(); ++i) {
    const Node& n = b_.At(i);
    if (n.kind != NodeKind::kQuantTable) continue;
    decode::QuantTable t;
    t.id = n.code;
    t.precision = static_cast<int>(n.a);
    std::copy(std::begin(b_.Quant()[n.b].values), std::end(b_.Quant()[n.b].values),
              t.values.begin());
    // A first guess by id, which has to do when the image has no frame. With a frame, AssignRoles
    // gets the table number each component names.
    t.role = t.id == 0 ? decode::TableRole::kLuminance : decode::TableRole::kChrominance;
    tables.push_back(t);
  }
  if (facts.frame != kNoNode) {
    std::vector<int> component_tables;
    for (std::uint32_t i : ChildRange(&b_.At(0), facts.frame + 1, b_.At(facts.frame).next)) {
      component_tables.push_back(static_cast<int>(b_.At(i).b));
    }
    decode::AssignRoles(tables, component_tables);
  }
  const decode::TablesQuality q = decode::EstimateTables(tables);
  for (std::size_t i = 0; i < q.tables.size(); ++i) {
    // The estimates are taken to be in the order of `tables`, which is also the order of the side
    // table from first_quant on.
    b_.Quant()[first_quant + i].quality = Figures(q.tables[i]);
  }
  if (q.image) {
    ImageQualityFigures f;
    f.overall = Figures(q.image->overall);
    if (q.image->luminance) f.luminance = Figures(*q.image->luminance);
    if (q.image->chrominance) f.chrominance = Figures(*q.image->chrominance);
    facts.quality = f;
  }
}

std::uint64_t JpegDecoder::Trailer(std::uint64_t p) {
  const std::uint64_t size = file_.size;
  const ByteView rest = file_.From(p);
  const auto all = [&](unsigned char v) {
    for (std::uint64_t i = 0; i < rest.size; ++i)
      if (rest.data[i] != v) return false;
    return true;
  };
  if (rest.size == 0) return p;
  // Padding counts only if it runs to the end of the file. Zeros with something else behind them
  // fail here and end up as plain trailing bytes or before a later image.
  if (rest.data[0] == 0x00 && all(0x00)) {
    b_.Leaf(NodeKind::kTrailer, p, rest.size,
            static_cast<std::uint16_t>(TrailerKind::kZeroPadding));
    return size;
  }
  if (rest.data[0] == 0xFF && all(0xFF)) {
    b_.Leaf(NodeKind::kTrailer, p, rest.size, static_cast<std::uint16_t>(TrailerKind::kFfPadding));
    return size;
  }
  if (rest.Matches(4, "ftyp")) {
    // Box by box while each lies inside: size (32 bits, 1: 64 bits follow,
    // 0: to the end), type.
    std::uint64_t at = 0;
    while (rest.Has(at, 8)) {
      std::uint64_t box = *rest.U32(at, kBigEndian);
      // The 64-bit size stands in the eight bytes after the type and counts the whole box, header
      // included.
      if (box == 1) {
        const auto high = rest.U32(at + 8, kBigEndian);
        const auto low = rest.U32(at + 12, kBigEndian);
        if (!high || !low) break;
        box = std::uint64_t{*high} << 32 | *low;
      } else if (box == 0) {
        box = rest.size - at;
      }
      // A box smaller than its own header would stall the loop or put `at` inside that header.
      // Boxes of 24 and 1000 bytes followed by a bad one make a trailer of 1024, and Classify goes
      // on from there.
      if (box < 8 || !rest.Has(at, box)) break;
      at += box;
    }
    if (at > 0) {
      b_.Leaf(NodeKind::kTrailer, p, at, static_cast<std::uint16_t>(TrailerKind::kIsoMedia));
      return p + at;
    }
  }
  return p;
}

// Sorts everything from p to the end into images, trailers and trailing bytes. Bytes before
// bytes_from are on the tape; those from bytes_from to p have been searched but not recorded, and
// flush turns them into one node when something else follows or the file ends.
void JpegDecoder::Classify(std::uint64_t p) {
  const std::uint64_t size = file_.size;
  std::sort(mpf_targets_.begin(), mpf_targets_.end());
  std::uint64_t bytes_from = p;  // start of the trailing bytes not yet recorded
  const auto flush = [&](std::uint64_t to) {
    if (to > bytes_from) {
      b_.Leaf(NodeKind::kTrailer, bytes_from, to - bytes_from,
              static_cast<std::uint16_t>(TrailerKind::kBytes));
    }
  };
  bool fresh = true;  // p stands right after an image or a trailer
  while (p < size) {
    // Signatures are tried only right behind an image or another trailer, not at every place the
    // search stops. There p equals bytes_from, so no bytes are waiting to be flushed. `fresh`
    // stays set after a match, so trailers may follow each other.
    if (fresh) {
      const std::uint64_t q = Trailer(p);
      if (q > p) {
        p = bytes_from = q;
        continue;
      }
    }
    // The next candidate: an MPF image's offset or FF D8 FF.
    auto mpf = std::lower_bound(mpf_targets_.begin(), mpf_targets_.end(), p);
    std::uint64_t candidate = size;
    // Three bytes are compared, so memchr is kept to positions that have two more behind them.
    for (std::uint64_t s = p; s + 2 < size;) {
      const void* ff = std::memchr(file_.data + s, 0xFF, static_cast<std::size_t>(size - 2 - s));
      if (ff == nullptr) break;
      const std::uint64_t q = file_.OffsetOf(static_cast<const unsigned char*>(ff));
      if (file_.data[q + 1] == 0xD8 && file_.data[q + 2] == 0xFF) {
        candidate = q;
        break;
      }
      s = q + 1;
    }
    // At equal offsets the MPF entry wins, which marks the node as an MPF image and accepts it
    // without a complete walk.
    const bool by_mpf = mpf != mpf_targets_.end() && *mpf <= candidate;
    if (by_mpf) candidate = *mpf;
    if (candidate >= size) break;
    const bool soi = file_.U8(candidate) == 0xFF && file_.U8(candidate + 1) == 0xD8;
    if (!soi) {  // an MPF offset with no image at it
      p = candidate + 1;
      fresh = false;
      continue;
    }
    // The walk writes to the tape as it goes, so the mark is taken first to let a failed candidate
    // be undone.
    const DocumentBuilder::Mark mark = b_.Here();
    const ImageWalk walk = WalkImage(candidate, by_mpf);
    if (by_mpf || (walk.frame && walk.scan && walk.eoi)) {
      // The trailing bytes before it belong before it on the tape.
      if (candidate > bytes_from) {
        // The tape is in file order, but the trial walk has already written the image. It is
        // dropped, the waiting bytes are recorded, and the same walk is done again.
        b_.Rewind(mark);
        flush(candidate);
        WalkImage(candidate, by_mpf);
      }
      p = bytes_from = walk.end;
      fresh = true;
    } else {
      b_.Rewind(mark);
      // bytes_from is left alone, so the rejected bytes join the trailing bytes. With FF D8 FF D8
      // FF at 100 the first walk stops at 102, and that SOI is the next candidate.
      p = std::max(walk.end, candidate + 2);
      fresh = false;
    }
  }
  flush(size);
}

void JpegDecoder::Run() {
  const std::uint64_t size = file_.size;
  // The first image: the first FF D8 with a byte after it.
  std::uint64_t soi = size;
  for (std::uint64_t s = 0; s + 2 < size;) {
    const void* ff = std::memchr(file_.data + s, 0xFF, static_cast<std::size_t>(size - 2 - s));
    if (ff == nullptr) break;
    const std::uint64_t q = file_.OffsetOf(static_cast<const unsigned char*>(ff));
    if (file_.data[q + 1] == 0xD8) {
      soi = q;
      break;
    }
    s = q + 1;
  }
  // Bytes before the first image get a node so that the root stays covered. Without any image this
  // one node is the whole file, and an empty file gets none.
  if (soi > 0) b_.Leaf(NodeKind::kUnaccounted, 0, std::min(soi, size));
  if (soi >= size) return;
  const ImageWalk first = WalkImage(soi, false, true);
  Classify(first.end);
}

}  // namespace

// The switches in these functions name each value without a default, so that a compiler can warn
// about one added later. The empty string at the end is for values outside the enum.
const char* ToString(NodeKind k) noexcept {
  switch (k) {
    case NodeKind::kFile:
      return "file";
    case NodeKind::kImage:
      return "image";
    case NodeKind::kTrailer:
      return "trailer";
    case NodeKind::kUnaccounted:
      return "unaccounted";
    case NodeKind::kMarker:
      return "marker";
    case NodeKind::kFill:
      return "fill";
    case NodeKind::kSegment:
      return "segment";
    case NodeKind::kEntropyData:
      return "entropy-coded data";
    case NodeKind::kFrameComponent:
      return "frame component";
    case NodeKind::kScanComponent:
      return "scan component";
    case NodeKind::kQuantTable:
      return "quantization table";
    case NodeKind::kHuffmanTable:
      return "Huffman table";
    case NodeKind::kConditioning:
      return "arithmetic conditioning";
    case NodeKind::kTiff:
      return "TIFF";
    case NodeKind::kIfd:
      return "IFD";
    case NodeKind::kIfdEntry:
      return "IFD entry";
    case NodeKind::kMpfEntry:
      return "MP entry";
    case NodeKind::kCiff:
      return "CIFF";
    case NodeKind::kCiffHeap:
      return "CIFF heap";
    case NodeKind::kCiffRecord:
      return "CIFF record";
    case NodeKind::kApp12Section:
      return "APP12 section";
    case NodeKind::kApp12Record:
      return "APP12 record";
  }
  return "";
}

const char* ToString(AppKind k) noexcept {
  switch (k) {
    case AppKind::kNone:
      return "";
    case AppKind::kJfif:
      return "JFIF";
    case AppKind::kJfxx:
      return "JFXX";
    case AppKind::kCiff:
      return "CIFF";
    case AppKind::kExif:
      return "Exif";
    case AppKind::kXmp:
      return "XMP";
    case AppKind::kExtendedXmp:
      return "ExtendedXMP";
    case AppKind::kIccProfile:
      return "ICC_PROFILE";
    case AppKind::kMpf:
      return "MPF";
    case AppKind::kPhotoshop:
      return "Photoshop";
    case AppKind::kAdobe:
      return "Adobe";
    case AppKind::kDucky:
      return "Ducky";
    case AppKind::kPictureInfo:
      return "PictureInfo";
  }
  return "";
}

const char* ToString(IfdKind k) noexcept {
  switch (k) {
    case IfdKind::kChain:
      return "IFD";
    case IfdKind::kExif:
      return "Exif IFD";
    case IfdKind::kGps:
      return "GPS IFD";
    case IfdKind::kInterop:
      return "Interop IFD";
    case IfdKind::kMpfIndex:
      return "MP index IFD";
    case IfdKind::kMpfAttributes:
      return "MP attribute IFD";
  }
  return "";
}

const char* ToString(TrailerKind k) noexcept {
  switch (k) {
    case TrailerKind::kBytes:
      return "bytes";
    case TrailerKind::kZeroPadding:
      return "zero padding";
    case TrailerKind::kFfPadding:
      return "0xFF padding";
    case TrailerKind::kIsoMedia:
      return "ISO media";
  }
  return "";
}

namespace {

// Shared by all the entry points: builds the root, lets JpegDecoder fill it and closes it. A null
// owner means the document just points at the caller's bytes, which must then outlive it.
Document DecodeHeld(std::shared_ptr<const unsigned char[]> owner, const unsigned char* data,
                    std::size_t size, const DocumentParts& parts = {}) {
  // Offsets are 32-bit: a larger file is decoded up to kMaxFileSize, as the
  // report's walk reads it.
  const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  Document doc;
  DocumentBuilder b(doc);
  // The document gets both sizes: the bytes decoded, which the root spans, and the full size of
  // the file.
  b.Begin(std::move(owner), data, held, size);
  const std::uint32_t root = b.Open(NodeKind::kFile, 0, held);
  JpegDecoder(b, {data, held}, parts).Run();
  b.Close(root);
  // The root's otherwise unused code records that quality was left out; PartsLeftOut reads it
  // back.
  if (!parts.quality) b.At(root).code = 1;
  return doc;
}

}  // namespace

bool PartsLeftOut(const Document& doc) noexcept {
  // A document that was never decoded has no root to ask, so the node count is tested first.
  return doc.Nodes().size != 0 && doc.At(kRoot).code != 0;
}

// Decodes the same bytes again with the default parts and shares their owner. If the document has
// no owner, the caller's buffer must still be there.
Document DecodeWhole(const Document& doc) {
  // The file's size was a size_t when it was decoded.
  return DecodeHeld(DocumentBuilder::Owner(doc), doc.Bytes().data,
                    static_cast<std::size_t>(doc.FileSize()));
}

Document Decode(const unsigned char* data, std::size_t size) {
  return DecodeHeld(nullptr, data, size);
}

Document DecodeCopy(const unsigned char* data, std::size_t size) {
  std::shared_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
  // memcpy must not be given a null pointer even for 0 bytes, and an empty input may come with
  // one.
  if (size != 0) std::memcpy(copy.get(), data, size);
  // Taken before the move, which leaves `copy` empty; arguments of one call have no fixed order of
  // evaluation.
  const unsigned char* p = copy.get();
  return DecodeHeld(std::move(copy), p, size);
}

Document Decode(std::shared_ptr<const unsigned char[]> data, std::size_t size) {
  const unsigned char* p = data.get();
  return DecodeHeld(std::move(data), p, size);
}

Document Decode(const unsigned char* data, std::size_t size, const DocumentParts& parts) {
  return DecodeHeld(nullptr, data, size, parts);
}

Document Decode(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                const DocumentParts& parts) {
  const unsigned char* p = data.get();
  return DecodeHeld(std::move(data), p, size, parts);
}

}  // namespace kalvoren
