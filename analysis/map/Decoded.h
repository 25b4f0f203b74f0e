// What the map adds to the walk's reading through the decoders of decode/:
// quality estimates, the segments' signatures, the IFDs the pointer tags
// name, texts in encodings of their own. Nothing here changes a report line.
#pragma once

#include "Bytes.h"
#include "Recorder.h"

namespace kalvoren::map {

// The signature and header of an APPn segment; `payload` views the bytes
// after its length field, within the segment and the file.
void IdentifyApp(Recorder& r, Segment& s, ByteView payload);

// The payload of APPn segment `s` (the bytes after its length field) as far
// as the segment and `file` hold it.
ByteView AppPayload(ByteView file, const Segment& s);

// Once all the image's segments are recorded: its ICC profile put together
// from its chunks, whether its extended XMP parts hold each extension whole.
void AssembleParts(Recorder& r, Image& image, ByteView file);

// After the Exif walk of the segment recorded last: the GPS and Interop IFDs
// its pointer tags name, the GPS values, the maker note's owner.
void RecordPointedIfds(Recorder& r, ByteView tiff, int order);

// UserComment and the XP tags: their text; `value` holds the whole value.
void DecodeEntryText(ExifEntry& e, ByteView value, int order);

}  // namespace kalvoren::map
