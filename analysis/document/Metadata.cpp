// The decode of what segments carry: TIFF IFDs (Exif, MPF), CIFF heaps and
// APP12 text records, each into located nodes with their typed fields.
//
// Bounds: an IFD or heap is read only inside the view of its segment; an
// offset read twice ends that walk (F::kRepeated on the node that pointed); the
// walks share a budget of node counts proportional to the segment's bytes,
// so overlapping structures cannot make the work grow faster than the file.
#include <algorithm>
#include <cstring>
#include <optional>

#include "decode/Ifd.h"
#include "document/Builder.h"

namespace kalvoren::document {
namespace {

using F = NodeFlags;

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kInteropPointer = 0xA005;
constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;
constexpr std::uint16_t kMpEntry = 0xB002;

class TiffDecoder {
 public:
  // The budget grows with the data: 1,200 bytes give 316, above the 100 separate 12-byte entries
  // that could lie there, so structures that do not overlap cannot use it up.
  TiffDecoder(DocumentBuilder& b, Located tiff, int order, bool mpf, ImageNotes& notes)
      : b_(b),
        tiff_(tiff),
        order_(order),
        mpf_(mpf),
        notes_(notes),
        budget_(tiff.bytes.size / 4 + 16) {}

  void Run(std::uint32_t tiff_node, std::uint32_t first);

 private:
  struct Pending {
    std::uint32_t offset;
    IfdKind kind;
    std::uint32_t from;  // the node that points at it
  };
  // The IFD at `offset`; its next-IFD offset, where it has one to follow.
  std::optional<std::uint32_t> Ifd(std::uint32_t offset, IfdKind kind, std::uint32_t c,
                                   std::uint32_t from);
  void Entry(std::uint64_t e, IfdKind kind, std::uint32_t ordinal);

  DocumentBuilder& b_;
  Located tiff_;
  int order_;
  bool mpf_;
  ImageNotes& notes_;
  std::uint64_t budget_;
  // Offsets of the IFDs opened so far, ascending and without duplicates, shared by the chain and
  // the sub-IFDs.
  std::vector<std::uint32_t> visited_;
  // Sub-IFDs wait here until Run has finished the chain, so Entry never recurses into another IFD.
  std::vector<Pending> pending_;
  std::optional<std::uint32_t> thumb_offset_;
  std::optional<std::uint32_t> thumb_length_;
  std::uint8_t order_flag() const { return order_ == kBigEndian ? F::kBigEndian : std::uint8_t{0}; }
};

std::optional<std::uint32_t> TiffDecoder::Ifd(std::uint32_t offset, IfdKind kind, std::uint32_t c,
                                              std::uint32_t from) {
  const ByteView t = tiff_.bytes;
  // Sorted, so that a file of thousands of IFDs is not searched once an IFD.
  const auto seen = std::lower_bound(visited_.begin(), visited_.end(), offset);
  if (seen != visited_.end() && *seen == offset) {
    b_.At(from).Set(F::kRepeated);
    return std::nullopt;
  }
  const auto count = t.U16(offset, order_);
  // The pointing node gets kOutside for a spent budget too, not only for a count that cannot be
  // read.
  if (!count || budget_ == 0) {
    b_.At(from).Set(F::kOutside);
    return std::nullopt;
  }
  // `seen` is still the sorted place for this offset, as long as nothing changes visited_ after
  // the search.
  visited_.insert(seen, offset);
  --budget_;
  // The count was read, so offset + 2 is at most t.size and the subtraction cannot wrap.
  const std::uint64_t room = (t.size - offset - 2) / 12;
  const std::uint64_t fit = std::min<std::uint64_t>({*count, room, budget_});
  const std::uint64_t whole = 2 + 12 * std::uint64_t{*count} + 4;
  // The four bytes of the next-IFD offset count as part of the IFD. With a count of 3 it needs 2 +
  // 36 + 4 = 42 bytes; where 40 are left, all three entries are decoded and the node is still
  // marked kCut.
  const bool cut = !t.Has(offset, whole);
  const std::uint32_t node =
      b_.Open(NodeKind::kIfd, tiff_.at + offset, cut ? t.size - offset : whole,
              static_cast<std::uint16_t>(kind));
  const auto next = t.U32(offset + 2 + 12 * std::uint64_t{*count}, order_);
  // Writes through n are done before Entry adds further nodes to the builder.
  Node& n = b_.At(node);
  n.a = *count;
  n.b = next.value_or(0);
  // For an IFD of the chain this is its ordinal, for a sub-IFD the entry node that points at it.
  n.c = c;
  n.Set(order_flag() | (cut || fit < *count ? F::kCut : std::uint8_t{0}));
  const std::uint32_t ordinal = kind == IfdKind::kChain ? c : 0;
  for (std::uint64_t i = 0; i < fit; ++i) Entry(offset + 2 + 12 * i, kind, ordinal);
  budget_ -= fit;
  b_.Close(node);
  if (!next || *next == 0) return std::nullopt;
  return *next;
}

void TiffDecoder::Entry(std::uint64_t e, IfdKind kind, std::uint32_t ordinal) {
  const ByteView t = tiff_.bytes;
  ByteCursor cur(t, order_, e);
  const auto tag = static_cast<std::uint16_t>(cur.U16());
  const auto type = static_cast<std::uint16_t>(cur.U16());
  const std::uint32_t count = cur.U32();
  const std::uint64_t unit = decode::FieldTypeSize(type);
  // The product is taken in 64 bits, as a large count times the unit would wrap in 32.
  const std::uint64_t bytes = unit * count;
  std::uint8_t flags = order_flag();
  std::uint64_t value = e + 8;
  // Two SHORTs make 4 bytes and sit in the value field itself; one RATIONAL makes 8, so the field
  // holds an offset. A type of unknown size gets neither flag, and its value stays at the field.
  if (unit != 0 && bytes <= 4) {
    flags = static_cast<std::uint8_t>(flags | F::kInline);
  } else if (unit != 0) {
    value = cur.U32();
    if (!t.Has(value, bytes)) flags = static_cast<std::uint8_t>(flags | F::kOutside);
  }
  // The value's file offset; a value outside keeps its stated TIFF offset.
  const std::uint32_t where =
      (flags & F::kOutside) ? static_cast<std::uint32_t>(value) : tiff_.Offset(value);
  // Only an MP entry list whose bytes lie inside the data is opened as a parent; other entries are
  // leaves.
  const bool mp_entries =
      mpf_ && kind == IfdKind::kMpfIndex && tag == kMpEntry && !(flags & F::kOutside) && unit == 1;
  const std::uint32_t node = mp_entries ? b_.Open(NodeKind::kIfdEntry, tiff_.at + e, 12, tag)
                                        : b_.Leaf(NodeKind::kIfdEntry, tiff_.at + e, 12, tag);
  Node& n = b_.At(node);
  n.a = count;
  n.b = where;
  n.c = type;
  n.flags = flags;
  if (mp_entries) {
    // 16 bytes an image: attribute, size, offset from the TIFF header (0 for
    // the first image), two dependent-image entries.
    for (std::uint64_t k = 0; k + 16 <= bytes && budget_ > 0; k += 16, --budget_) {
      ByteCursor mp(t, order_, value + k);
      const std::uint32_t attribute = mp.U32();
      const std::uint32_t size = mp.U32();
      const std::uint32_t offset = mp.U32();
      std::uint8_t f = order_flag();
      std::uint64_t at = 0;
      // An offset of 0 stays 0 and does not become the position of the TIFF header.
      if (offset != 0) {
        at = tiff_.at + offset;
        if (at > 0xFFFFFFFFu) f = static_cast<std::uint8_t>(f | F::kOutside);
      }
      const std::uint32_t m =
          b_.Leaf(NodeKind::kMpfEntry, tiff_.at + value + k, 16, 0, attribute, size,
                  (f & F::kOutside) ? offset : static_cast<std::uint32_t>(at), f);
      notes_.mpf_entries.push_back(m);
    }
    b_.Close(node);
  }
  // From here on only a first value that can be read matters: a sub-IFD pointer or half of the
  // thumbnail's location.
  if (flags & F::kOutside || unit == 0 || count == 0) return;
  const auto first = [&]() -> std::uint32_t {
    return unit == 2 ? t.U16(value, order_).value_or(0) : t.U32(value, order_).value_or(0);
  };
  if (unit != 2 && unit != 4) return;
  if (!mpf_ && (tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer)) {
    const IfdKind sub = tag == kExifPointer  ? IfdKind::kExif
                        : tag == kGpsPointer ? IfdKind::kGps
                                             : IfdKind::kInterop;
    pending_.push_back({first(), sub, node});
  }
  // Ordinal 1 is the second IFD of the chain. Sub-IFDs come with ordinal 0, so the same tags there
  // cannot replace the thumbnail's location.
  if (!mpf_ && kind == IfdKind::kChain && ordinal == 1) {
    if (tag == kThumbnailOffset) thumb_offset_ = first();
    if (tag == kThumbnailLength) thumb_length_ = first();
  }
}

// Follows the chain first, then the queued sub-IFDs, and reports the thumbnail last, when both its
// offset and its length may have been seen.
void TiffDecoder::Run(std::uint32_t tiff_node, std::uint32_t first) {
  std::optional<std::uint32_t> next = first;
  std::uint32_t from = tiff_node;
  for (std::uint32_t ordinal = 0; next; ++ordinal) {
    const IfdKind kind = !mpf_          ? IfdKind::kChain
                         : ordinal == 0 ? IfdKind::kMpfIndex
                         : ordinal == 1 ? IfdKind::kMpfAttributes
                                        : IfdKind::kChain;
    // The count before the call is the index of the node that Ifd opens first. It is used as
    // `from` only if Ifd returns a next offset, which means that the node was opened.
    const std::uint32_t here = b_.Count();
    next = Ifd(*next, kind, ordinal, from);
    from = here;
  }
  // Ifd can append to pending_ while this runs (an Exif IFD may point at an Interop IFD), so the
  // loop goes by index and copies the item. The next-IFD offset of a sub-IFD is not followed.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending p = pending_[i];
    Ifd(p.offset, p.kind, p.from, p.from);
  }
  if (thumb_offset_ && thumb_length_ && *thumb_length_ != 0) {
    notes_.thumbnail = ThumbnailSource::kExif;
    notes_.thumbnail_offset = tiff_.at + *thumb_offset_;
    notes_.thumbnail_length = *thumb_length_;
  }
}

}  // namespace

void DecodeTiff(DocumentBuilder& b, Located tiff, bool mpf, ImageNotes& notes) {
  const ByteView t = tiff.bytes;
  // Data that starts with neither mark gets no node at all.
  const int order = t.Matches(0, "II") ? kLittleEndian : t.Matches(0, "MM") ? kBigEndian : 0;
  if (order == 0) return;
  const std::uint32_t node = b.Open(NodeKind::kTiff, tiff.at, t.size);
  const auto magic = t.U16(2, order);
  const auto first = t.U32(4, order);
  Node& n = b.At(node);
  n.Set(order == kBigEndian ? F::kBigEndian : std::uint8_t{0});
  // The magic number is recorded, not checked; it does not decide whether the IFDs are read.
  n.a = magic.value_or(0);
  n.b = first.value_or(0);
  // The first IFD's offset ends at byte 8, so a shorter header gives a kTiff node with kCut and no
  // IFDs.
  if (first) {
    TiffDecoder d(b, tiff, order, mpf, notes);
    d.Run(node, *first);
  } else {
    b.At(node).Set(F::kCut);
  }
  b.Close(node);
}

namespace {

class CiffDecoder {
 public:
  CiffDecoder(DocumentBuilder& b, int order, std::uint64_t budget)
      : b_(b), order_(order), budget_(budget) {}

  void Heap(Located heap, int depth);

 private:
  static constexpr int kMaxDepth = 16;
  DocumentBuilder& b_;
  int order_;
  std::uint64_t budget_;
  std::uint8_t order_flag() const { return order_ == kBigEndian ? F::kBigEndian : std::uint8_t{0}; }
};

// Works from the back: the heap's last four bytes give the offset of its record table, counted
// from the heap's start. Records that hold heaps are decoded by recursion, each nested heap under
// its record's node.
void CiffDecoder::Heap(Located heap, int depth) {
  const ByteView h = heap.bytes;
  const std::uint32_t node =
      b_.Open(NodeKind::kCiffHeap, heap.at, h.size, static_cast<std::uint16_t>(depth));
  b_.At(node).Set(order_flag());
  const auto table = h.size >= 4 ? h.U32(h.size - 4, order_) : std::nullopt;
  const auto count = table ? h.U16(*table, order_) : std::nullopt;
  if (!count || budget_ == 0) {
    b_.At(node).Set(F::kOutside);
    b_.Close(node);
    return;
  }
  --budget_;
  b_.At(node).a = *count;
  const std::uint64_t room = (h.size - *table - 2) / 10;
  const std::uint64_t fit = std::min<std::uint64_t>({*count, room, budget_});
  if (fit < *count) b_.At(node).Set(F::kCut);
  for (std::uint64_t i = 0; i < fit; ++i) {
    const std::uint64_t e = *table + 2 + 10 * i;
    ByteCursor cur(h, order_, e);
    const auto type = static_cast<std::uint16_t>(cur.U16());
    const std::uint32_t length = cur.U32();
    const std::uint32_t offset = cur.U32();
    std::uint8_t flags = order_flag();
    std::uint32_t a = length;
    std::uint32_t where = 0;
    // With these top bits the data is in the record: the 8 bytes after the type, where length and
    // offset would otherwise stand. So the size is 8 whatever `length` read.
    if ((type & 0xC000) == 0x4000) {
      flags = static_cast<std::uint8_t>(flags | F::kInline);
      a = 8;
      where = heap.Offset(e + 2);
    } else if (h.Has(offset, length)) {
      where = heap.Offset(offset);
    } else {
      flags = static_cast<std::uint8_t>(flags | F::kOutside);
      where = offset;
    }
    // Bits 11 to 13 give the data type: 0x2807 gives 5 and 0x300A gives 6, both nested heaps.
    const unsigned data_type = (type >> 11) & 7;
    // A nested heap must be smaller than the one around it, so a record cannot lead back to its
    // own whole heap; the depth limit bounds the stack.
    const bool sub = (data_type == 5 || data_type == 6) && !(flags & (F::kInline | F::kOutside)) &&
                     length < h.size && depth < kMaxDepth;
    const std::uint32_t r = sub ? b_.Open(NodeKind::kCiffRecord, heap.at + e, 10, type)
                                : b_.Leaf(NodeKind::kCiffRecord, heap.at + e, 10, type);
    Node& n = b_.At(r);
    n.a = a;
    n.b = where;
    n.flags = flags;
    --budget_;
    if (sub) {
      Heap(heap.Sub(offset, length), depth + 1);
      b_.Close(r);
    }
    // Nested heaps spend the same budget, so `fit`, worked out before them, may be too high by
    // now. Without this stop the next decrement would wrap.
    if (budget_ == 0) break;
  }
  b_.Close(node);
}

}  // namespace

void DecodeCiff(DocumentBuilder& b, Located file) {
  const ByteView f = file.bytes;
  const int order = f.Matches(0, "II") ? kLittleEndian : kBigEndian;
  const std::uint32_t node = b.Open(NodeKind::kCiff, file.at, f.size);
  // A header length that cannot be read becomes 0, which the test below turns into kOutside.
  const std::uint32_t header = f.U32(2, order).value_or(0);
  Node& n = b.At(node);
  n.Set(order == kBigEndian ? F::kBigEndian : std::uint8_t{0});
  n.a = header;
  // These two fields are read big-endian whatever the file's order, so their bytes keep their
  // sequence: 48 45 41 50 gives 0x48454150.
  n.b = f.U32(6, kBigEndian).value_or(0);
  n.c = f.U32(10, kBigEndian).value_or(0);
  if (header >= 2 && f.Has(header, 0)) {
    // The top heap runs from the header's end to the segment's end.
    CiffDecoder d(b, order, f.size / 2 + 16);
    d.Heap(file.From(header), 0);
  } else {
    b.At(node).Set(F::kOutside);
  }
  b.Close(node);
}

void DecodeApp12(DocumentBuilder& b, Located text) {
  const ByteView t = text.bytes;
  std::uint32_t section = kNoNode;
  std::uint64_t last_end = 0;
  const auto close = [&] {
    if (section == kNoNode) return;
    // A section is opened with the length of its header line alone; here it is stretched to the
    // end of its last line, without the control bytes after it.
    b.At(section).length = static_cast<std::uint32_t>(text.at + last_end - b.At(section).offset);
    b.Close(section);
    section = kNoNode;
  };
  std::uint64_t p = 0;
  while (p < t.size) {
    // Control bytes such as CR, LF and NUL separate lines, and runs of them make no empty records.
    if (t.data[p] < 0x20) {
      ++p;
      continue;
    }
    std::uint64_t q = p;
    while (q < t.size && t.data[q] >= 0x20) ++q;
    const ByteView line = t.Sub(p, q - p);
    int header = 0;
    if (line.Matches(0, "[picture info]")) header = 1;
    if (line.Matches(0, "[camera info]")) header = 2;
    if (line.Matches(0, "[diag info]")) header = 3;
    if (header != 0) {
      // This must come before last_end moves on, or the old section would take in the new header
      // line.
      close();
      section =
          b.Open(NodeKind::kApp12Section, text.at + p, q - p, static_cast<std::uint16_t>(header));
    } else {
      const unsigned char* eq =
          static_cast<const unsigned char*>(std::memchr(line.data, '=', line.size));
      // The position just after the '=', so 0 can mean that there is none: "Type=E" gives 5, "=E"
      // gives 1.
      const std::uint32_t key = eq == nullptr ? 0 : static_cast<std::uint32_t>(eq - line.data + 1);
      b.Leaf(NodeKind::kApp12Record, text.at + p, q - p, 0, key);
    }
    last_end = q;
    p = q;
    // The closing line is itself kept as a record and counted in its section; whatever follows it
    // is not decoded.
    if (line.Matches(0, "[user]") || line.Matches(0, "[end]")) break;
  }
  close();
}

}  // namespace kalvoren::document
