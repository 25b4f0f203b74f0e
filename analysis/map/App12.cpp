#include "App12.h"

#include <cstring>

namespace kalvoren::map {

void RecordApp12(Recorder& r, ByteView seg) {
  auto* a = r.Content<App12>();
  if (a == nullptr) return;
  a->maker = seg.Matches(2, "OLYMPUS ") ? "OLYMPUS" : "SEIKO";
}

void RecordApp12Section(Recorder& r, ByteView seg, std::size_t off, std::string_view name) {
  auto* a = r.Content<App12>();
  if (a == nullptr || !r.Room()) return;
  a->sections.push_back({r.OffsetOf(seg.Sub(off, 1).data), std::string(name), {}});
}

void RecordApp12Record(Recorder& r, ByteView seg, std::size_t off) {
  auto* a = r.Content<App12>();
  if (a == nullptr || a->sections.empty() || !r.Room()) return;
  const ByteView rest = seg.From(off);
  std::size_t end = 0;
  while (end < rest.size && rest.data[end] >= 0x20 && rest.data[end] != 0xFF) ++end;
  const ByteView record = rest.Sub(0, end);
  const void* eq = end > 0 ? std::memchr(record.data, '=', end) : nullptr;
  const std::size_t key_end =
      eq == nullptr ? 0
                    : static_cast<std::size_t>(static_cast<const unsigned char*>(eq) - record.data);
  App12Record rec;
  rec.offset = r.OffsetOf(record.data);
  if (eq != nullptr) {
    rec.key = DecodeText(0, record.data, key_end).value;
    const ByteView value = record.From(key_end + 1);
    rec.value = DecodeText(r.OffsetOf(value.data), value.data, value.size);
  } else {
    rec.value = DecodeText(r.OffsetOf(record.data), record.data, record.size);
  }
  a->sections.back().records.push_back(std::move(rec));
}

}  // namespace kalvoren::map
