/*
 * Reads IFD tables out of TIFF data and takes single numbers from their values. IfdWalker::Read
 * returns entries whose values are views into the data, and Integer and RationalAt decode elements
 * from those views later. Entries do not store the byte order, so callers must pass the one the
 * walker used. The visited offsets and the budget last across calls, so loops between IFDs are
 * caught only when one walker reads them all.
 */
#include "decode/Ifd.h"

#include <algorithm>

namespace kalvoren::decode {
namespace {

constexpr std::uint64_t kEntrySize = 12;

struct TypeInfo {
  std::string_view name;
  std::uint32_t size;
};
// The index is the TIFF type code; row 0 fills the place of a code that does not exist.
constexpr TypeInfo kTypes[] = {
    {"", 0},          {"BYTE", 1},  {"ASCII", 1},     {"SHORT", 2},  {"LONG", 4},
    {"RATIONAL", 8},  {"SBYTE", 1}, {"UNDEFINED", 1}, {"SSHORT", 2}, {"SLONG", 4},
    {"SRATIONAL", 8}, {"FLOAT", 4}, {"DOUBLE", 8},
};
constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

bool IsSigned(std::uint16_t type) {
  return type == 6 || type == 8 || type == 9 || type == 10;
}

}  // namespace

std::uint32_t FieldTypeSize(std::uint16_t type) {
  return type < kTypeCount ? kTypes[type].size : 0;
}
std::string_view FieldTypeName(std::uint16_t type) {
  return type < kTypeCount ? kTypes[type].name : std::string_view();
}

std::string_view InteropTagName(std::uint16_t tag) {
  switch (tag) {
    case 0x0001:
      return "InteroperabilityIndex";
    case 0x0002:
      return "InteroperabilityVersion";
    case 0x1000:
      return "RelatedImageFileFormat";
    case 0x1001:
      return "RelatedImageWidth";
    case 0x1002:
      return "RelatedImageLength";
  }
  return {};
}

// 400 bytes of data give a budget of 102, though only 33 entries of 12 bytes fit there side by
// side.
IfdWalker::IfdWalker(ByteView tiff, int order)
    : tiff_(tiff), order_(order), budget_(tiff.size / 4 + 2) {}

// Keeps the list sorted and without duplicates, as the binary search in Read needs. It costs no
// budget.
void IfdWalker::MarkRead(std::uint64_t offset) {
  const auto at = std::lower_bound(visited_.begin(), visited_.end(), offset);
  if (at == visited_.end() || *at != offset) visited_.insert(at, offset);
}

std::optional<IfdTable> IfdWalker::Read(std::uint64_t offset) {
  const auto count = tiff_.U16(offset, order_);
  if (!count || budget_ == 0) return std::nullopt;
  const auto seen = std::lower_bound(visited_.begin(), visited_.end(), offset);
  if (seen != visited_.end() && *seen == offset) return std::nullopt;
  // Recorded before the entries are read, so a table that turns out cut is not read again either.
  visited_.insert(seen, offset);
  --budget_;

  IfdTable t;
  t.offset = offset;
  t.declared_entries = *count;
  for (std::uint32_t i = 0; i < t.declared_entries && budget_ > 0; ++i, --budget_) {
    const std::uint64_t at = offset + 2 + kEntrySize * i;
    ByteCursor c(tiff_, order_, at);
    IfdEntry e;
    e.entry_offset = at;
    e.tag = static_cast<std::uint16_t>(c.U16());
    e.type = static_cast<std::uint16_t>(c.U16());
    e.count = c.U32();
    const std::uint64_t field = c.offset();
    const std::uint32_t pointer = c.U32();
    if (!c.ok()) break;
    // The product needs 64 bits: 0x20000000 RATIONALs take 2^32 bytes, which would wrap to 0 and
    // pass for a value held in the entry.
    const std::uint64_t bytes = std::uint64_t{FieldTypeSize(e.type)} * e.count;
    // Two SHORTs fill the 4-byte field itself; three need 6 bytes, so the field is an offset to
    // them.
    e.value_offset = bytes <= 4 ? field : pointer;
    if (FieldTypeSize(e.type) != 0) {
      e.value = tiff_.Sub(e.value_offset, bytes);
      e.value_outside = bytes > 0 && e.value.size == 0;
    }
    t.entries.push_back(e);
  }
  t.cut = t.entries.size() < t.declared_entries;
  // The next offset follows the last declared entry. A stored 0, the TIFF mark for no further IFD,
  // is passed on as 0.
  if (!t.cut) {
    if (const auto next = tiff_.U32(offset + 2 + kEntrySize * t.declared_entries, order_))
      t.next = *next;
  }
  return t;
}

std::optional<std::int64_t> Integer(const IfdEntry& e, std::uint32_t i, int order) {
  const std::uint32_t size = FieldTypeSize(e.type);
  // ASCII, UNDEFINED and FLOAT would pass the size test, so they are excluded by number.
  if (size == 0 || size > 4 || e.type == 2 || e.type == 7 || e.type == 11 || i >= e.count)
    return std::nullopt;
  const std::uint64_t at = std::uint64_t{size} * i;
  std::optional<std::uint32_t> raw;
  if (size == 1) {
    if (const auto b = e.value.U8(at)) raw = *b;
  } else {
    raw = size == 2 ? e.value.U16(at, order) : e.value.U32(at, order);
  }
  if (!raw) return std::nullopt;
  // The sign comes from the type: four 0xFF bytes are 4294967295 as LONG and -1 as SLONG.
  if (!IsSigned(e.type)) return *raw;
  if (size == 1) return static_cast<std::int8_t>(*raw);
  if (size == 2) return static_cast<std::int16_t>(*raw);
  return static_cast<std::int32_t>(*raw);
}

std::optional<Fraction> RationalAt(const IfdEntry& e, std::uint32_t i, int order) {
  if ((e.type != 5 && e.type != 10) || i >= e.count) return std::nullopt;
  // A denominator of 0 is returned as it is, so the caller must test it before dividing.
  const auto n = e.value.U32(8ull * i, order), d = e.value.U32(8ull * i + 4, order);
  if (!n || !d) return std::nullopt;
  if (e.type == 10) return Fraction{static_cast<std::int32_t>(*n), static_cast<std::int32_t>(*d)};
  return Fraction{*n, *d};
}

}  // namespace kalvoren::decode
