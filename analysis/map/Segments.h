// What the map records of the JPEG segments, read from the segment views the
// readers enter. Each `seg` views a segment from its length field on.
#pragma once

#include <array>
#include <cstdint>

#include "Bytes.h"
#include "Recorder.h"

namespace kalvoren::map {

// DHT and DRI, which the report passes over.
void RecordTables(Recorder& r, int code, ByteView seg);
void RecordFrame(Recorder& r, ByteView seg);
// One table of a DQT segment, `table` viewing it from its Pq/Tq byte;
// `zigzag` holds its elements in the order they are stored.
void RecordQuantizationTable(Recorder& r, ByteView table, const std::array<int, 64>& zigzag);
void RecordJfif(Recorder& r, ByteView seg);
void RecordJfxx(Recorder& r, ByteView seg);
void RecordComment(Recorder& r, ByteView seg);
void RecordScanHeader(Recorder& r, ByteView seg);
// The entropy-coded data of the scan recorded last.
void RecordScanData(Recorder& r, const unsigned char* data, std::uint64_t length,
                    std::uint64_t restarts, bool ended);

}  // namespace kalvoren::map
