// What the map records of APP12 picture information: the maker prefix, the
// sections and the records the walk meets in them.
#pragma once

#include <cstddef>
#include <string_view>

#include "Bytes.h"
#include "Recorder.h"

namespace kalvoren::map {

// `seg` views the segment from its length field.
void RecordApp12(Recorder& r, ByteView seg);
// A section header ("picture info"...) at `off` of the segment.
void RecordApp12Section(Recorder& r, ByteView seg, std::size_t off, std::string_view name);
// The record the walk stands on at `off`: its bytes up to a separator (below
// 0x20), 0xFF or the end of `seg`, a key before the first '=' and its value
// after it.
void RecordApp12Record(Recorder& r, ByteView seg, std::size_t off);

}  // namespace kalvoren::map
