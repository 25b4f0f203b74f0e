// The CIFF heap file header of an APP0 "HEAP" segment and the walk of its
// heap, its offset tables and its nested sub-heaps.
#include <optional>

#include "AnalysisContext.h"
#include "CiffEntry.h"
#include "map/Ciff.h"

using kalvoren::ByteCursor;
using kalvoren::ByteView;
using kalvoren::ciff::Entry;

namespace {

constexpr std::uint64_t kEntrySize = 10;

// Real files nest three levels at most; the limit keeps the call chain short
// whatever a file claims.
constexpr int kMaxDepth = 16;

// The bookkeeping records (a detail line each) and the named sub-heaps (a
// summary line, then the walk of the sub-heap).
struct KnownEntry {
  std::uint16_t type;
  bool sub_heap;
  const char* line;
};

constexpr KnownEntry kKnownEntries[] = {
    {0x0000, false, "CIFF >>> null record\r\n"},
    {0x4000, false, "CIFF >>> null record\r\n"},
    {0x0001, false, "CIFF >>> free record\r\n"},
    {0x4001, false, "CIFF >>> free record\r\n"},
    {0x0002, false, "CIFF >>> exUsed record\r\n"},
    {0x4002, false, "CIFF >>> exUsed record\r\n"},
    {0x2807, true, "CIFF >>> Camera heap\r\n"},
    {0x3002, true, "CIFF >>> ShootingRecord heap\r\n"},
    {0x3003, true, "CIFF >>> MeasuredInfo heap\r\n"},
    {0x3004, true, "CIFF >>> Camera.CameraSpecification heap\r\n"},
};

class HeapWalk {
 public:
  // A well-formed heap holds each of its entries once, in tables that do not
  // overlap, so no honest walk visits more entries than fit in the top heap.
  // Capping the visits there keeps a heap whose entries name the same
  // sub-heap again and again, level after level, from costing more than its
  // size.
  // With `node`, the walk also records the heap into it: the walk for the
  // map, whose lines go to `lines` (see RecordCiffHeapWalk).
  HeapWalk(CAnalysisContext& ctx, std::size_t top_size, kalvoren::CiffHeap* node = nullptr,
           const std::string* lines = nullptr)
      : ctx_(ctx), entries_left_(top_size / kEntrySize), node_(node), lines_(lines) {}

  void Walk(ByteView heap, int depth);

 private:
  void HandleEntry(ByteView heap, const Entry& e, int depth);
  void WalkSubHeap(ByteView parent, const Entry& e, int depth);

  CAnalysisContext& ctx_;
  std::uint64_t entries_left_;
  kalvoren::CiffHeap* node_;                // the heap being recorded, or null
  kalvoren::CiffRecord* record_ = nullptr;  // the record being recorded
  const std::string* lines_;
};

void HeapWalk::Walk(ByteView heap, int depth) {
  // A heap without room for its own table offset, or whose table does not
  // lie inside it, is passed over in silence.
  if (heap.size < 4) return;
  const int order = ctx_.m_nByteOrder;
  const std::uint32_t table = heap.U32(heap.size - 4, order).value_or(0);
  const auto count = heap.U16(table, order);
  if (!count || !heap.Has(std::uint64_t{table} + 2, kEntrySize * *count)) return;

  if (depth == 0)
    ctx_.AppendFormat(KTEXT("CIFF >>> オフセットテーブル : %d エントリー\r\n"),
                      static_cast<int>(*count));
  else
    ctx_.AppendFormat(KTEXT("CIFF >>> オフセットテーブル : %d エントリー(nest=%d)\r\n"),
                      static_cast<int>(*count), depth);

  if (node_ != nullptr) kalvoren::map::SetCiffHeap(ctx_.MapRecorder(), *node_, heap, depth);
  kalvoren::ByteCursor entries(heap, order, std::uint64_t{table} + 2);
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (entries_left_ == 0) return;
    --entries_left_;
    if (node_ != nullptr)
      record_ = kalvoren::map::RecordCiffRecord(
          ctx_.MapRecorder(), *node_, heap,
          heap.Sub(std::uint64_t{table} + 2 + kEntrySize * i, kEntrySize), order);
    const std::size_t lines_before = lines_ != nullptr ? lines_->size() : 0;
    Entry e;
    e.type = static_cast<std::uint16_t>(entries.U16());
    const ByteView length = entries.Bytes(4);
    e.offset = entries.U32();
    e.length = ByteCursor(length, order).U32();
    e.word = ByteCursor(length, order).U16();
    kalvoren::CiffRecord* record = record_;
    HandleEntry(heap, e, depth);
    if (record != nullptr && record->heaps.empty())
      kalvoren::map::SetCiffInterpretation(*record, std::string_view(*lines_).substr(lines_before));
  }
}

void HeapWalk::HandleEntry(ByteView heap, const Entry& e, int depth) {
  if (ctx_.ExifDetail()) {
    if (e.type & 0xC000)
      ctx_.AppendFormat("CIFF >>> Type = %.4X\r\n", static_cast<unsigned>(e.type));
    else
      ctx_.AppendFormat("CIFF >>> Type = %.4X Length = %d Offset = %d\r\n",
                        static_cast<unsigned>(e.type), static_cast<std::int32_t>(e.length),
                        static_cast<std::int32_t>(e.offset));
  }

  for (const KnownEntry& k : kKnownEntries) {
    if (k.type != e.type) continue;
    if (!k.sub_heap) {
      if (ctx_.ExifDetail()) ctx_.Append(k.line);
      return;
    }
    if (ctx_.ExifSummary()) ctx_.Append(k.line);
    WalkSubHeap(heap, e, depth);
    return;
  }
  if (kalvoren::ciff::InterpretRecord(ctx_, e, heap)) return;

  // Unrecognised types, by their storage and data-type bits.
  if (!ctx_.ExifDetail()) return;
  switch (e.type & 0xF800) {
    case 0x0800:
      kalvoren::ciff::AppendText(ctx_, "CIFF >>> Unknown ASCII object = ", e, heap);
      break;
    case 0x2800:
    case 0x3000:
      ctx_.Append("CIFF >>> Unknown HeapType object\r\n");
      WalkSubHeap(heap, e, depth);
      break;
    default:
      ctx_.Append("CIFF >>> Unknown object\r\n");
      break;
  }
}

void HeapWalk::WalkSubHeap(ByteView parent, const Entry& e, int depth) {
  // A sub-heap must lie inside its parent and be shorter than it, so that
  // nesting ends; one that breaks this, or nests too deep, is not walked.
  if (depth >= kMaxDepth) return;
  if (e.length >= parent.size || !parent.Has(e.offset, e.length)) return;
  kalvoren::CiffHeap* outer = node_;
  if (record_ != nullptr && ctx_.MapRecorder().Room()) {
    node_ = &record_->heaps.emplace_back();
  } else {
    node_ = nullptr;
  }
  Walk(parent.Sub(e.offset, e.length), depth + 1);
  node_ = outer;
}

}  // namespace

namespace {

// The heap file header: the byte order set from it and the header length;
// false for a segment too short for the header (it reaches offset 15) or
// with no byte-order mark, which is passed over in silence, the byte order
// untouched.
bool ReadCiffHeader(CAnalysisContext& ctx, ByteView segment, std::int32_t& header_length) {
  if (!segment.Has(2, 14)) return false;
  if (segment.Matches(2, "II"))
    ctx.m_nByteOrder = kalvoren::kLittleEndian;
  else if (segment.Matches(2, "MM"))
    ctx.m_nByteOrder = kalvoren::kBigEndian;
  else
    return false;
  header_length = static_cast<std::int32_t>(segment.U32(4, ctx.m_nByteOrder).value_or(0));
  return true;
}

// The heap after the header; none where the header length puts it outside
// the segment.
std::optional<ByteView> CiffTopHeap(ByteView segment, std::int32_t header_length) {
  if (header_length < 0) return std::nullopt;
  const std::uint64_t heap_start = 2 + static_cast<std::uint64_t>(header_length);
  if (!segment.Has(heap_start, 0)) return std::nullopt;
  return segment.Sub(heap_start, segment.size - heap_start);
}

}  // namespace

void CAnalysisContext::RecordCiffHeapWalk(ByteView heap) {
  // At detail level with its lines set aside, so that it reaches every heap
  // and record whatever the levels; each record's lines become its
  // interpretation.
  if (kalvoren::CiffHeap* node = kalvoren::map::RecordCiffTopHeap(m_map)) {
    std::string lines;
    const std::int32_t level = m_nExifLevel;
    m_nExifLevel = 2;
    Divert(lines, [&] { HeapWalk(*this, heap.size, node, &lines).Walk(heap, 0); });
    m_nExifLevel = level;
  }
}

void CAnalysisContext::RecordCiffForMap(ByteView segment) {
  std::int32_t header_length = 0;
  if (!ReadCiffHeader(*this, segment, header_length)) return;
  kalvoren::map::RecordCiffHeader(m_map, segment, m_nByteOrder);
  if (const auto heap = CiffTopHeap(segment, header_length)) RecordCiffHeapWalk(*heap);
}

void CAnalysisContext::ParseCiffHeapFile(ByteView segment) {
  std::int32_t header_length = 0;
  if (!ReadCiffHeader(*this, segment, header_length)) return;

  if (ExifDetail()) {
    AppendFormat("CIFF >>> Heap File Header , length =%d", header_length);
    Append(" , Type = ");
    AppendBytes(segment.Sub(8, 4).UpToNul());
    Append(" , Sub Type = ");
    AppendBytes(segment.Sub(12, 4).UpToNul());
    Append("\r\n");
  }

  // A header length that puts the heap outside the segment leaves only the
  // header line.
  const auto heap = CiffTopHeap(segment, header_length);
  if (!heap || !ExifSummary()) return;
  ParseCiffHeap(*heap, 0);
}

void CAnalysisContext::ParseCiffHeap(ByteView heap, int depth) {
  HeapWalk walk(*this, heap.size);
  walk.Walk(heap, depth);
}
