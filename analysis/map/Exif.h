// What the map records of an Exif APP1 segment: the TIFF header, each IFD and
// each entry with its value decoded by type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "Recorder.h"

namespace kalvoren::map {

// `tiff` views the TIFF structure from its byte-order mark; `order` is
// kLittleEndian or kBigEndian.
void RecordExifHeader(Recorder& r, ByteView tiff, int order);
// An IFD at `offset` from the TIFF base. `index` counts the IFDs in the
// order the walk reads them; `exif_ifd` marks the one the Exif pointer names.
void RecordIfd(Recorder& r, ByteView tiff, std::uint32_t offset, int index, bool exif_ifd,
               int entry_count);
// One entry of the IFD recorded last; `entry` views its 12 bytes. Returns it,
// or null when the map is full.
ExifEntry* RecordExifEntry(Recorder& r, ByteView tiff, ByteView entry, int order);
// The report's lines for a tag (CP932, as the interpreter wrote them at
// detail level) as the entry's interpretation.
void SetInterpretation(ExifEntry& e, std::string_view cp932_lines);

// The English Exif/TIFF name of a tag, or an empty view.
std::string_view ExifTagName(int tag);

}  // namespace kalvoren::map
