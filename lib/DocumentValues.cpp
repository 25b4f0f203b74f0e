// Values of the document's IFDs read as the map reads them, so that a view
// built on the document alone shows what the map shows.
#include <optional>
#include <string_view>
#include <vector>

#include "decode/Gps.h"
#include "decode/Ifd.h"
#include "kalvoren/Kalvoren.h"
#include "map/Exif.h"

namespace kalvoren {

std::optional<Gps> GpsOfIfd(const Document& doc, std::uint32_t ifd) {
  if (ifd >= doc.Nodes().size) return std::nullopt;
  const Node& node = doc.At(ifd);
  if (node.kind != NodeKind::kIfd || node.code != static_cast<std::uint16_t>(IfdKind::kGps))
    return std::nullopt;
  // The entries as the map's IFD walk hands them to the decoder: the value's
  // bytes only where they lie inside the TIFF data.
  std::vector<decode::IfdEntry> entries;
  for (const std::uint32_t i : doc.Children(ifd)) {
    const Node& n = doc.At(i);
    if (n.kind != NodeKind::kIfdEntry) continue;
    decode::IfdEntry& e = entries.emplace_back();
    e.tag = n.code;
    e.type = static_cast<std::uint16_t>(n.c);
    e.count = n.a;
    e.entry_offset = n.offset;
    e.value_offset = n.b;
    const ByteSpan v = EntryBytes(doc, n);
    e.value = {v.data, v.size};
    e.value_outside = v.empty() && n.a != 0 && decode::FieldTypeSize(e.type) != 0;
  }
  const decode::GpsInfo info = decode::DecodeGps(entries, Document::ByteOrderOf(node));
  Gps g;
  g.latitude = info.latitude;
  g.longitude = info.longitude;
  g.altitude = info.altitude;
  g.utc = info.utc;
  g.fields.reserve(info.fields.size());
  for (const auto& f : info.fields) g.fields.push_back({f.tag, std::string(f.name), f.value});
  for (const auto& p : info.problems) g.problems.push_back({p.tag, p.reason});
  return g;
}

std::string_view TagName(IfdKind kind, std::uint16_t tag) noexcept {
  switch (kind) {
    case IfdKind::kGps:
      return decode::GpsTagName(tag);
    case IfdKind::kInterop: {
      // The map names an Interop entry as any other, its own tags after.
      const std::string_view name = map::ExifTagName(tag);
      return name.empty() ? decode::InteropTagName(tag) : name;
    }
    case IfdKind::kMpfIndex:
    case IfdKind::kMpfAttributes:
      return {};
    case IfdKind::kChain:
    case IfdKind::kExif:
      break;
  }
  return map::ExifTagName(tag);
}

}  // namespace kalvoren
