#include "Ciff.h"

#include <algorithm>

namespace kalvoren::map {
namespace {

struct TypeName {
  std::uint16_t type;
  const char* name;
};

// The records and heaps the report knows, by the names its lines use.
constexpr TypeName kNames[] = {
    {0x0000, "NullRecord"},
    {0x0001, "FreeRecord"},
    {0x0002, "ExUsedRecord"},
    {0x0805, "Description"},
    {0x080A, "Camera.ModelName"},
    {0x080B, "Camera.CameraSpecification.FirmwareVersion"},
    {0x080C, "Camera.CameraSpecification.ComponentVersion"},
    {0x080D, "Camera.CameraSpecification.ROMOperationVersion"},
    {0x0810, "Camera.OwnerName"},
    {0x0816, "ImageFileName"},
    {0x0817, "ThumbnailFileName"},
    {0x1016, "ReleaseSetting"},
    {0x101C, "BodySensitivity"},
    {0x180E, "CapturedTime"},
    {0x1810, "ImageSpec"},
    {0x1818, "ShootingRecord.Exposure"},
    {0x2807, "Camera"},
    {0x3002, "ShootingRecord"},
    {0x3003, "MeasuredInfo"},
    {0x3004, "Camera.CameraSpecification"},
    {0x4000, "NullRecord"},
    {0x4001, "FreeRecord"},
    {0x4002, "ExUsedRecord"},
    {0x500A, "TargetImageType"},
    {0x5010, "ShootingRecord.ReleaseMethod"},
    {0x5011, "ShootingRecord.ReleaseTiming"},
    {0x5016, "ReleaseSetting"},
    {0x501C, "BodySensitivity"},
    {0x5803, "ImageFormat"},
    {0x5804, "RecordID"},
    {0x5806, "ShootingRecord.SelfTimerTime"},
    {0x5807, "ShootingRecord.TargetDistanceSetting"},
    {0x580B, "Camera.CameraSpecification.BodyID"},
    {0x5813, "ShootingRecord.EF"},
    {0x5814, "MeasuredInfo.EV"},
    {0x5817, "SerialNumber"},
};

constexpr int kModelName = 0x080A;

const char* NameOf(int type) {
  const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), type,
                                   [](const TypeName& t, int v) { return t.type < v; });
  return it != std::end(kNames) && it->type == type ? it->name : "";
}

std::optional<Text> FieldText(Recorder& r, ByteView field) {
  if (field.size == 0) return std::nullopt;
  const ByteView text = field.UpToNul();
  return DecodeText(r.OffsetOf(field.data), text.data, text.size);
}

}  // namespace

void RecordCiffHeader(Recorder& r, ByteView segment, int order) {
  auto* c = r.Content<Ciff>();
  if (c == nullptr) return;
  c->byte_order = order == kBigEndian ? ByteOrder::kBig : ByteOrder::kLittle;
  c->header_offset = r.OffsetOf(segment.Sub(2, 1).data);
  c->type = FieldText(r, segment.Sub(8, 4));
  c->sub_type = FieldText(r, segment.Sub(12, 4));
  r.Shown().Clear();
}

CiffHeap* RecordCiffTopHeap(Recorder& r) {
  auto* c = r.Content<Ciff>();
  if (c == nullptr || !r.Room()) return nullptr;
  return &c->heaps.emplace_back();
}

void SetCiffHeap(Recorder& r, CiffHeap& node, ByteView heap, int depth) {
  node.offset = r.OffsetOf(heap.data);
  node.length = heap.size;
  node.depth = depth;
}

CiffRecord* RecordCiffRecord(Recorder& r, CiffHeap& node, ByteView heap, ByteView entry,
                             int order) {
  if (!r.Room()) return nullptr;
  ByteCursor c(entry, order);
  CiffRecord& rec = node.records.emplace_back();
  rec.entry_offset = r.OffsetOf(entry.data);
  rec.type = static_cast<int>(c.U16());
  rec.name = NameOf(rec.type);
  const ByteView in_entry = entry.Sub(2, 8);
  const std::uint32_t length = c.U32();
  const std::uint32_t offset = c.U32();
  rec.in_record = (rec.type & 0xC000) != 0;
  ByteView value;
  if (rec.in_record) {
    value = in_entry;
    rec.offset = r.OffsetOf(in_entry.data);
    rec.length = in_entry.size;
  } else {
    rec.offset = node.offset + offset;
    rec.length = length;
    value = heap.Sub(offset, length);
    if (value.size != length || !heap.Has(offset, length)) {
      rec.inside_heap = false;  // not decoded
      return &rec;
    }
  }
  // The data-type bits: ASCII, 16-bit and 32-bit numbers are decoded,
  // unless another record shows their bytes.
  const int kind = rec.type & 0x3800;
  if (!rec.in_record && (kind == 0x0800 || kind == 0x1000 || kind == 0x1800)) {
    const ShownValues::Verdict v = r.Shown().Consider(rec.offset, rec.length, rec.entry_offset);
    if (!v.show) {
      rec.value_shown_at = v.shown_at;
      rec.value_cut = !v.shown_at;
      return &rec;
    }
  }
  switch (kind) {
    case 0x0800:
      rec.text = FieldText(r, value);
      if (rec.type == kModelName && rec.text) {
        rec.make = rec.text;
        const std::uint64_t after = rec.text->length + 1;  // past the make's NUL
        if (after < value.size) rec.model = FieldText(r, value.From(after));
      }
      break;
    case 0x1000:
    case 0x1800: {
      ByteCursor v(value, order);
      const std::uint64_t unit = (rec.type & 0x3800) == 0x1000 ? 2 : 4;
      for (std::uint64_t i = 0; i < value.size / unit; ++i)
        rec.numbers.push_back(unit == 2 ? v.U16() : v.U32());
      break;
    }
    default:
      break;
  }
  return &rec;
}

void SetCiffInterpretation(CiffRecord& record, std::string_view cp932_lines) {
  // The first line is the entry's own; the lines after it are the reading.
  const std::size_t eol = cp932_lines.find("\r\n");
  if (eol == std::string_view::npos) return;
  record.interpretation = ReportLinesText(cp932_lines.substr(eol + 2), "CIFF >>> ");
}

}  // namespace kalvoren::map
