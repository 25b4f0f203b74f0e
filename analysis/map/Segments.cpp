/*
 * Fills in the content of the segment the recorder began last. The functions ask Recorder::Content
 * for their kind, which makes an empty one or gives back the one already there, and leave when it
 * is null because the segment was not kept. Reads are bounded by the view, so a segment cut short
 * keeps what came before the cut and its other fields stay unset. Huffman and quantization tables
 * also take a node each through Room.
 */
#include "Segments.h"

#include "ZigZag.h"

namespace kalvoren::map {
namespace {

// Empty past the end of the view, which keeps a missing field apart from one that holds 0.
std::optional<int> ByteField(ByteView seg, std::size_t off) {
  if (const auto v = seg.U8(off)) return *v;
  return std::nullopt;
}

std::optional<int> WordField(ByteView seg, std::size_t off) {
  if (const auto v = seg.U16(off, kBigEndian)) return static_cast<int>(*v);
  return std::nullopt;
}

void RecordHuffmanTables(Recorder& r, ByteView seg) {
  auto* content = r.Content<HuffmanTables>();
  if (content == nullptr) return;
  // Tables follow one another to the segment end; one cut by it ends them.
  std::size_t at = 2;
  // 17 bytes are the class and id byte and the 16 counts.
  while (seg.Has(at, 17)) {
    HuffmanTable t;
    t.offset = r.OffsetOf(seg.data + at);
    t.table_class = seg.data[at] >> 4;
    t.id = seg.data[at] & 0x0F;
    std::size_t symbols = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      t.counts[i] = seg.data[at + 1 + i];
      symbols += seg.data[at + 1 + i];
    }
    // The counts add up to the number of symbol bytes, at most 16 * 255 = 4080. Has is asked
    // before Room so that a cut table takes no node; tables already pushed stay.
    if (!seg.Has(at + 17, symbols) || !r.Room()) return;
    t.symbols.assign(seg.data + at + 17, seg.data + at + 17 + symbols);
    content->tables.push_back(std::move(t));
    at += 17 + symbols;
  }
}

}  // namespace

void RecordTables(Recorder& r, int code, ByteView seg) {
  if (code == 0xC4) {
    RecordHuffmanTables(r, seg);
  } else if (code == 0xDD) {
    const auto interval = WordField(seg, 2);
    if (!interval) return;
    if (auto* dri = r.Content<RestartInterval>()) dri->interval = *interval;
  }
}

void RecordFrame(Recorder& r, ByteView seg) {
  auto* f = r.Content<Frame>();
  if (f == nullptr) return;
  f->precision = ByteField(seg, 2);
  f->height = WordField(seg, 3);
  f->width = WordField(seg, 5);
  f->component_count = ByteField(seg, 7);
  const int count = f->component_count.value_or(0);
  // The declared count is kept even when fewer components fit: a count of 3 in a view of 14 bytes
  // gives two, at 8 and 11.
  for (std::size_t i = 0; i < static_cast<std::size_t>(count) && seg.Has(8 + 3 * i, 3); ++i) {
    const unsigned char* c = seg.data + 8 + 3 * i;
    f->components.push_back({c[0], c[1] >> 4, c[1] & 0x0F, c[2]});
  }
}

void RecordQuantizationTable(Recorder& r, ByteView table, const std::array<int, 64>& zigzag) {
  auto* content = r.Content<QuantizationTables>();
  if (content == nullptr || table.size == 0 || !r.Room()) return;
  QuantizationTable t;
  t.offset = r.OffsetOf(table.data);
  t.precision = table.data[0] >> 4;
  t.id = table.data[0] & 0x0F;
  // From stored order to row order: element 8, the first of the second row, is the third one
  // stored, zigzag[2].
  for (std::size_t i = 0; i < 64; ++i)
    t.values[i] = zigzag[static_cast<std::size_t>(kNaturalToZigzag[i])];
  content->tables.push_back(t);
}

void RecordJfif(Recorder& r, ByteView seg) {
  auto* j = r.Content<Jfif>();
  if (j == nullptr) return;
  j->version_major = ByteField(seg, 7);
  j->version_minor = ByteField(seg, 8);
  j->units = ByteField(seg, 9);
  j->x_density = WordField(seg, 10);
  j->y_density = WordField(seg, 12);
}

void RecordJfxx(Recorder& r, ByteView seg) {
  if (!seg.Has(7, 1)) return;
  const int code = seg.data[7];
  auto* j = r.Content<Jfxx>();
  if (j == nullptr) return;
  j->extension_code = code;
  const ByteView thumbnail = seg.From(8);
  j->thumbnail_offset = r.OffsetOf(thumbnail.data);
  j->thumbnail_length = thumbnail.size;
  if (code == kJfxxJpeg) j->coding = "jpeg";
  if (code != kJfxxPalette && code != kJfxxRgb) return;
  j->coding = code == kJfxxPalette ? "palette" : "rgb";
  const auto width = seg.U8(8), height = seg.U8(9);
  if (!width || !height) return;
  j->width = *width;
  j->height = *height;
  std::uint64_t at = 10;
  if (code == kJfxxPalette) {
    // Two size bytes come first, then 256 colours of 3 bytes, so palette pixels start at 10 + 768
    // = 778.
    j->palette_offset = j->thumbnail_offset + 2;
    at += 768;
  }
  const std::uint64_t pixels = std::uint64_t{*width} * *height * (code == kJfxxRgb ? 3 : 1);
  j->pixels_offset = r.OffsetOf(seg.data) + at;
  j->pixels_length = pixels;
  // Offset and length are those the header calls for, even past the segment's end: 10 by 10 in RGB
  // needs 300 bytes from 10 on, so a view under 310 bytes is cut.
  j->pixels_cut = !seg.Has(at, pixels);
}

void RecordComment(Recorder& r, ByteView seg) {
  auto* c = r.Content<Comment>();
  if (c == nullptr) return;
  const ByteView text = seg.From(2).UpToNul();
  c->text = DecodeText(r.OffsetOf(text.data), text.data, text.size);
}

void RecordScanHeader(Recorder& r, ByteView seg) {
  auto* s = r.Content<Scan>();
  if (s == nullptr) return;
  const int count = ByteField(seg, 2).value_or(0);
  std::size_t at = 3;
  for (int i = 0; i < count && seg.Has(at, 2); ++i, at += 2)
    s->components.push_back({seg.data[at], seg.data[at + 1] >> 4, seg.data[at + 1] & 0x0F});
  // The loop stopped early, so what lies at `at` is not the spectral fields: three components must
  // end at 9, two of them end at 7.
  if (static_cast<std::size_t>(count) * 2 + 3 != at) return;
  s->spectral_start = ByteField(seg, at);
  s->spectral_end = ByteField(seg, at + 1);
  if (const auto a = ByteField(seg, at + 2)) {
    s->approximation_high = *a >> 4;
    s->approximation_low = *a & 0x0F;
  }
}

// To be called while the scan's segment is still the one begun last; after another BeginSegment,
// Content would replace that segment's content with an empty Scan.
void RecordScanData(Recorder& r, const unsigned char* data, std::uint64_t length,
                    std::uint64_t restarts, bool ended) {
  auto* s = r.Content<Scan>();
  if (s == nullptr) return;
  s->data_offset = r.OffsetOf(data);
  s->data_length = length;
  s->restart_markers = restarts;
  s->ended = ended;
}

}  // namespace kalvoren::map
