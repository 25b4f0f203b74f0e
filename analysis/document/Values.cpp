// Typed values of IFD entries, read where the decode located them.
#include "Bytes.h"
#include "decode/Ifd.h"
#include "kalvoren/Document.h"

namespace kalvoren {
namespace {

// The TIFF node an entry belongs to (its IFD's parent), or null.
const Node* TiffOf(const Document& doc, const Node& entry) {
  // Two steps up are enough for sub-IFDs too: the decode opens them after the IFD that points at
  // them is closed, so they are also children of the TIFF node.
  if (entry.kind != NodeKind::kIfdEntry || entry.parent == kNoNode) return nullptr;
  const Node& ifd = doc.At(entry.parent);
  if (ifd.parent == kNoNode) return nullptr;
  const Node& tiff = doc.At(ifd.parent);
  return tiff.kind == NodeKind::kTiff ? &tiff : nullptr;
}

bool IsSigned(std::uint32_t type) {
  return type == 6 || type == 8 || type == 9 || type == 10;
}

}  // namespace

ByteSpan EntryBytes(const Document& doc, const Node& entry) noexcept {
  const Node* tiff = TiffOf(doc, entry);
  // An entry marked kOutside holds its stated TIFF offset in b, not a file offset, so b must not
  // be used to reach the document's bytes.
  if (tiff == nullptr || entry.Has(NodeFlags::kOutside)) return {};
  const std::uint64_t unit = decode::FieldTypeSize(static_cast<std::uint16_t>(entry.c));
  const std::uint64_t bytes = unit * entry.a;
  if (unit == 0 || bytes == 0) return {};
  // The value must lie inside its TIFF data whatever the tape says.
  if (entry.b < tiff->offset || !InRange(entry.b - tiff->offset, bytes, tiff->length)) return {};
  // The span points into the document's own bytes; nothing is copied.
  return {doc.Bytes().data + entry.b, static_cast<std::size_t>(bytes)};
}

std::optional<std::int64_t> EntryInteger(const Document& doc, const Node& entry,
                                         std::uint32_t i) noexcept {
  const std::uint32_t type = entry.c;
  const std::uint64_t unit = decode::FieldTypeSize(static_cast<std::uint16_t>(type));
  // ASCII, UNDEFINED and the two rational types are left out, so they give no integer.
  const bool integer = type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9;
  if (!integer || i >= entry.a) return std::nullopt;
  // An entry without usable bytes gives an empty view; the read below then fails and the result is
  // nullopt.
  const ByteSpan v = EntryBytes(doc, entry);
  const ByteView view{v.data, v.size};
  const int order = Document::ByteOrderOf(entry);
  const std::uint64_t at = unit * i;
  std::optional<std::uint32_t> raw;
  if (unit == 1) raw = view.U8(at);
  if (unit == 2) raw = view.U16(at, order);
  if (unit == 4) raw = view.U32(at, order);
  if (!raw) return std::nullopt;
  if (!IsSigned(type)) return std::int64_t{*raw};
  // The cast to the field's own width brings the sign back: an SSHORT of 0xFFFE gives -2, where
  // widening it directly would give 65534.
  if (unit == 1) return std::int64_t{static_cast<std::int8_t>(*raw)};
  if (unit == 2) return std::int64_t{static_cast<std::int16_t>(*raw)};
  return std::int64_t{static_cast<std::int32_t>(*raw)};
}

std::optional<Fraction> EntryRational(const Document& doc, const Node& entry,
                                      std::uint32_t i) noexcept {
  if ((entry.c != 5 && entry.c != 10) || i >= entry.a) return std::nullopt;
  const ByteSpan v = EntryBytes(doc, entry);
  const ByteView view{v.data, v.size};
  const int order = Document::ByteOrderOf(entry);
  // Each rational is 8 bytes, numerator first; the index is widened before the multiplication so
  // that it cannot wrap.
  const auto n = view.U32(8 * std::uint64_t{i}, order);
  const auto d = view.U32(8 * std::uint64_t{i} + 4, order);
  if (!n || !d) return std::nullopt;
  // Type 10 is signed: 0xFFFFFFFF is -1 here and 4294967295 for type 5. A zero denominator is
  // passed on, so callers must test for it before dividing.
  if (entry.c == 10) return Fraction{static_cast<std::int32_t>(*n), static_cast<std::int32_t>(*d)};
  return Fraction{std::int64_t{*n}, std::int64_t{*d}};
}

}  // namespace kalvoren
