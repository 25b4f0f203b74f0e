// What the map records of a CIFF heap file in APP0: the header, each heap
// and each record of its offset table, nested heaps inside their records.
#pragma once

#include <cstdint>
#include <string_view>

#include "Bytes.h"
#include "Recorder.h"

namespace kalvoren::map {

// `segment` views the APP0 segment from its length field; `order` is
// kLittleEndian or kBigEndian.
void RecordCiffHeader(Recorder& r, ByteView segment, int order);
// The node of the heap the segment holds, or null when the map is full.
CiffHeap* RecordCiffTopHeap(Recorder& r);
// A heap's place; `heap` views exactly its bytes.
void SetCiffHeap(Recorder& r, CiffHeap& node, ByteView heap, int depth);
// One record of `heap`'s offset table; `entry` views its 10 bytes.
CiffRecord* RecordCiffRecord(Recorder& r, CiffHeap& node, ByteView heap, ByteView entry, int order);

// The report lines written for a record (CP932, at detail level), the
// entry's own "Type = ..." line first, as the record's interpretation.
void SetCiffInterpretation(CiffRecord& record, std::string_view cp932_lines);

}  // namespace kalvoren::map
