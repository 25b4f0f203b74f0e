// IFDs reached through pointer tags (the GPS IFD, the Interoperability IFD),
// read for the file map with the rules of the Exif walk: an IFD offset is
// read once, only entries that lie wholly inside the TIFF data are read, and
// the work has a budget of a quarter of the data's bytes, one for each IFD
// and each entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Bytes.h"

namespace kalvoren::decode {

// The size of one element of a TIFF field type (1 to 12), 0 for others.
std::uint32_t FieldTypeSize(std::uint16_t type);
std::string_view FieldTypeName(std::uint16_t type);  // "BYTE" ... "DOUBLE", "" for others

// The name of a tag of the Interoperability IFD, "" for others.
std::string_view InteropTagName(std::uint16_t tag);

// One IFD entry and its value's bytes.
struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t entry_offset = 0;  // of the 12-byte entry, from the TIFF base
  std::uint64_t value_offset = 0;  // of the value: the entry's field or where it points
  // The count × size bytes of the value; empty when the type is unknown,
  // the count is 0, or the bytes do not lie inside the TIFF data.
  ByteView value;
  bool value_outside = false;  // a known type whose bytes lie outside the data
};

struct IfdTable {
  std::uint64_t offset = 0;
  std::uint32_t declared_entries = 0;  // the count the IFD states
  std::vector<IfdEntry> entries;       // the ones read
  // Fewer read than declared: the table runs past the data's end, or the
  // walk's budget ran out.
  bool cut = false;
  std::optional<std::uint32_t> next;  // the next-IFD offset, where it lies inside
};

class IfdWalker {
 public:
  // `tiff` views the TIFF data from its header to the segment's end.
  IfdWalker(ByteView tiff, int order);

  // The IFD at `offset` from the TIFF base; nothing when it does not hold
  // its entry count inside the data, was read before, or the budget is spent.
  std::optional<IfdTable> Read(std::uint64_t offset);

  // Counts an IFD read elsewhere (IFD0, the Exif IFD) as read, so that a
  // pointer back to it ends there.
  void MarkRead(std::uint64_t offset);

  ByteView tiff() const { return tiff_; }
  int order() const { return order_; }

 private:
  ByteView tiff_;
  int order_;
  std::vector<std::uint64_t> visited_;
  std::uint64_t budget_;
};

// The numbers of an entry's value, read in the TIFF byte order: element i
// of an integer type (BYTE, SHORT, LONG and their signed kinds); nothing
// for other types or past the value.
std::optional<std::int64_t> Integer(const IfdEntry& e, std::uint32_t i, int order);
// Element i of a RATIONAL or SRATIONAL value as numerator and denominator.
struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};
std::optional<Fraction> RationalAt(const IfdEntry& e, std::uint32_t i, int order);

}  // namespace kalvoren::decode
