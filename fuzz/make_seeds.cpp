// Writes the fuzzers' seed corpus: one small file per structure the analysis
// knows, built with the test fixture builders, so that no third-party file is
// needed. Usage: make_seeds OUTPUT_FOLDER
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "App12Builder.h"
#include "ByteBuilder.h"
#include "CiffBuilder.h"
#include "ExifBuilder.h"
#include "IccBuilder.h"
#include "JpegBuilder.h"
#include "decode/Quality.h"

namespace {

using kalvoren::test::Bytes;
namespace jpeg = kalvoren::test::jpeg;

using Seed = std::pair<std::string, Bytes>;

// Gives 64 consecutive values from `start`, so the entries differ and a table read in the wrong
// order shows. The mask keeps each in one byte, as an 8-bit table needs: Ramp(99) runs from 99 to
// 162, and a start above 192 would wrap round to 0.
std::array<int, 64> Ramp(int start) {
  std::array<int, 64> t{};
  for (int i = 0; i < 64; ++i) t[static_cast<std::size_t>(i)] = (start + i) & 0xFF;
  return t;
}

// The first byte packs two fields: the high nibble 1 says 16-bit entries, the low nibble is the
// table's id, so `id` must stay within 0 to 3. The values run from 256 to 697, so not one fits a
// byte and reading them as 8-bit gives wrong numbers.
Bytes Dqt16(int id) {
  Bytes p;
  p.u8(0x10 | id);
  for (int i = 0; i < 64; ++i) p.be16(static_cast<std::uint32_t>(256 + 7 * i));
  return jpeg::Segment(0xDB, p);
}

// The first string of a seed becomes its file name in main, so names must differ across all the
// seed functions: a later seed of the same name would overwrite the earlier file without an error.
std::vector<Seed> JpegSeeds() {
  using namespace jpeg;
  std::vector<Seed> s;
  s.emplace_back("baseline", Image());
  s.emplace_back("sof1", Soi() + Sof(0xC1, 32, 16) + Sos() + ScanData() + Eoi());
  s.emplace_back("one-component",
                 Soi() + Sof(0xC0, 8, 8, {{1, 0x11, 0}}) + Sos() + ScanData() + Eoi());
  s.emplace_back("precision-12", Soi() + Sof(0xC1, 8, 8, {{1, 0x21, 0}, {2, 0x11, 1}}, 12) + Eoi());
  // The gaps in the list are deliberate in the standard: 0xC4, 0xC8 and 0xCC lie in the same range
  // but are not frame headers (0xC4 is the Huffman table segment). 0xC0 and 0xC1 have seeds of
  // their own above.
  for (int code : {0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    char name[16];
    std::snprintf(name, sizeof name, "frame-%02x", code);
    s.emplace_back(name, Soi() + Sof(code, 16, 16) + Sos() + ScanData() + Eoi());
  }
  s.emplace_back("dqt-8bit", Image(Dqt8(0, Ramp(1)) + Dqt8(1, Ramp(99))));
  s.emplace_back("dqt-16bit", Image(Dqt16(0) + Dqt16(1)));
  {
    Bytes both;  // two tables, one of each precision, in one segment
    // 0x00 opens an 8-bit table with id 0, and 0x11 below a 16-bit one with id 1. The payload is 1
    // + 64 + 1 + 128 = 194 bytes, so a reader must take the step to the second table from the
    // first one's precision.
    both.u8(0x00);
    for (int v : Ramp(3)) both.u8(v);
    both.u8(0x11);
    for (int i = 0; i < 64; ++i) both.be16(static_cast<std::uint32_t>(1000 + i));
    s.emplace_back("dqt-mixed", Image(Segment(0xDB, both)));
  }
  // The high nibble of 0x20 is precision 2, while JPEG defines 0 and 1, so the size of the table
  // that follows cannot be known. The 64 bytes behind it would fill an 8-bit table.
  s.emplace_back("dqt-bad-precision", Image(Segment(0xDB, Bytes{0x20}.fill(64, 1))));
  // The restart interval is 8 and the line count 16, both big-endian 16-bit values and the whole
  // payload of their segments.
  s.emplace_back("dht-dri-dnl",
                 Image(Dht() + Segment(0xDD, Bytes{0, 8}) + Segment(0xDC, Bytes{0, 16})));
  {
    Bytes apps;
    for (int code = 0xE2; code <= 0xEF; ++code) apps.add(Segment(code, Bytes{}.str("APPn data")));
    s.emplace_back("app2-to-app15", Image(apps));
  }
  s.emplace_back("jfif-inch", Image(Jfif(1, 2, 1, 300, 300)));
  s.emplace_back("jfif-cm", Image(Jfif(1, 1, 2, 118, 118)));
  s.emplace_back("jfif-aspect", Image(Jfif(1, 0, 0, 1, 1)));
  s.emplace_back("jfxx", Image(Jfif() + Jfxx(Image({}, 8, 8))));
  s.emplace_back("jfxx-palette", Image(Jfif() + Jfxx(Bytes{4, 4}.fill(48, 7), 0x11)));
  s.emplace_back("com", Image(Com("a comment")));
  s.emplace_back("com-lines", Image(Com("first\nsecond\r\nthird\tfourth\0after nul")));
  s.emplace_back("com-cp932", Image(Com("\x93\xfa\x96\x7b\x8c\xea")));
  s.emplace_back("two-images", Image(Com("one")) + Image(Com("two"), 16, 8));
  // Three 0xFF fill bytes precede the marker of the Huffman segment, and a stuffed FF 00 stands
  // between segments, where no scan data is. Inside the scan FF 00 means a plain 0xFF byte and FF
  // D7 is a restart marker, so neither ends the scan.
  s.emplace_back("fill-and-stuffed", Soi() + Bytes{0xFF, 0xFF, 0xFF} + Dht() + Bytes{0xFF, 0x00} +
                                         Sof0(8, 8) + Sos() +
                                         Bytes{0x01, 0xFF, 0x00, 0xFF, 0xD7, 0x02} + Eoi());
  // Tables and a second scan follow the first scan's data, as in files of several scans. A reader
  // must find the end of the data by its next marker and then go back to reading segments.
  s.emplace_back("scan-then-segments",
                 Soi() + Sof0(8, 8) + Sos() + ScanData() + Dht() + Sos() + ScanData() + Eoi());
  // The last garbage byte is 0xFF and stands right before the image's own FF D8, so the start
  // marker is seen as FF FF D8. A search that steps two bytes at a time from the wrong 0xFF would
  // miss it.
  s.emplace_back("garbage-before-soi", Bytes{0x00, 0xFF, 0x12, 0xFF} + Image());
  s.emplace_back("empty-image", Soi() + Eoi());
  s.emplace_back("no-scan", Soi() + Sof0(8, 8) + Eoi());
  s.emplace_back("unrecognised-marker", Soi() + Marker(0xF0) + Image());
  // The length field claims 65535 bytes, but the data ends after three bytes of payload, so the
  // length has to be checked against what is left before it is used.
  s.emplace_back("segment-too-long", Soi() + SegmentWithLength(0xE3, 0xFFFF, Bytes{1, 2, 3}));
  s.emplace_back("app2-too-long", Soi() + SegmentWithLength(0xE2, 0xFFFF, Bytes{1, 2, 3}));
  // The data stops within the frame header's two-byte length field, after its first byte.
  s.emplace_back("truncated", Soi() + Dht() + Bytes{0xFF, 0xC0, 0x00});
  return s;
}

// Structures that cost the most work per byte, each filling one segment:
// they keep the fuzzer's timeouts and slow-unit reports on the paths where
// work could grow faster than the input.
constexpr std::size_t kSegmentRoom = 0xFFFF - 2;

// The view needs its explicit length of 6, or the two NULs of the signature would be lost. Offsets
// in `tiff` count from after these six bytes, and it may be at most kSegmentRoom - 6 bytes long to
// fit the segment.
Bytes ExifSegment(const Bytes& tiff) {
  return jpeg::Segment(0xE1, Bytes{}.str(std::string_view("Exif\0\0", 6)).add(tiff));
}

// A TIFF header and a chain of empty IFDs, each leading to the next.
Bytes IfdChain(bool little, std::size_t ifds) {
  Bytes t;
  t.str(little ? "II" : "MM").u16(42, little).u32(8, little);
  for (std::size_t i = 0; i < ifds; ++i) {
    const bool last = i + 1 == ifds;
    // An empty IFD takes 6 bytes, a 2-byte count and a 4-byte link, so IFD i starts at 8 + 6 * i.
    // The first one links to 14, the second to 20, and the last writes 0, which ends the chain.
    t.u16(0, little).u32(last ? 0 : static_cast<std::uint32_t>(8 + 6 * (i + 1)), little);
  }
  return t;
}

// IFD0 holding one entry, `tag`, whose value leads back to IFD0.
Bytes IfdLoop(bool little, int tag, std::uint32_t next) {
  Bytes t;
  t.str(little ? "II" : "MM").u16(42, little).u32(8, little);
  // The entry is a LONG (type 4) with count 1 and the value 8, the offset of IFD0 itself. Whether
  // that value is followed depends on `tag`; `next` is the second way back, where 8 loops and 0
  // ends the chain.
  t.u16(1, little).u16(static_cast<std::uint32_t>(tag), little).u16(4, little).u32(1, little);
  t.u32(8, little).u32(next, little);
  return t;
}

// IFD0 with as many text entries as fit, all showing the same 255 bytes.
Bytes SharedTexts(bool little) {
  // The room left after the Exif signature (6), the TIFF header (8), the entry count and link (2 +
  // 4) and the text (255) is shared out at 12 bytes an entry: 65258 / 12 gives 5438 entries.
  const std::size_t entries = (kSegmentRoom - 6 - 8 - 6 - 255) / 12;
  Bytes t;
  t.str(little ? "II" : "MM")
      .u16(42, little)
      .u32(8, little)
      .u16(static_cast<std::uint32_t>(entries), little);
  // The text starts right behind the header, the count, the entries and the link: 8 + 2 + 12 *
  // 5438 + 4 = 65270. Showing it in full for each entry would turn one segment of 64 KB into about
  // 1.4 MB of text.
  const auto text = static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
  for (std::size_t i = 0; i < entries; ++i)
    t.u16(i % 2 ? 0x010F : 0x0110, little).u16(2, little).u32(255, little).u32(text, little);
  t.u32(0, little).fill(255, 'k');
  return t;
}

// A HEAP segment: the CIFF heap file header, then the top heap.
Bytes HeapSegment(bool little, const Bytes& heap) {
  Bytes p;
  // The number 26 is the length of this header and so the place where the heap starts: 2 for the
  // byte order, 4 for the length, 8 for the signature and 12 zeros. Changing one part means
  // changing the number too.
  p.str(little ? "II" : "MM").u32(26, little).str("HEAPCCDR").fill(12, 0).add(heap);
  return jpeg::Segment(0xE0, p);
}

// Heaps nested `depth` deep, each holding `width` entries that all name the
// one sub-heap below it: a walk that follows each entry visits width^depth
// heaps.
Bytes SharedSubHeaps(bool little, int depth, int width, int type) {
  Bytes heap;
  heap.u16(0, little).u32(0, little);  // innermost: an empty offset table at 0
  for (int d = 0; d < depth; ++d) {
    // The size before the new table is added serves twice: it is the length of the sub-heap, which
    // lies at offset 0, and the offset of the new table behind it. With width 2 the first round
    // has `inner` 6 and grows the heap from 6 to 32 bytes.
    const auto inner = static_cast<std::uint32_t>(heap.size());
    heap.u16(static_cast<std::uint32_t>(width), little);
    for (int w = 0; w < width; ++w)
      heap.u16(static_cast<std::uint32_t>(type), little).u32(inner, little).u32(0, little);
    // A heap ends with the offset of its table, so these four bytes must come last. The finished
    // heap is then the sub-heap of the next round, without a byte of it being copied.
    heap.u32(inner, little);
  }
  return heap;
}

// The prefix counts towards the segment's limit, so callers that fill a segment take its length
// off the room they give to the text.
Bytes App12(std::string_view prefix, const Bytes& text) {
  return jpeg::Segment(0xEC, Bytes{}.str(prefix).add(text));
}

// Adds whole units as long as they fit, so the result may fall short of `room` but does not pass
// it: 16-byte units in 65525 bytes give 4095 copies. The unit must not be empty, since the loop
// ends through growth alone.
Bytes Repeated(std::string_view unit, std::size_t room) {
  Bytes b;
  while (b.size() + unit.size() <= room) b.str(unit);
  return b;
}

std::vector<Seed> StressSeeds() {
  using namespace jpeg;
  std::vector<Seed> s;
  // The unit is a comment segment with length 2, the length field itself and no text. At 4 bytes
  // each, 60000 bytes hold 15000 segments.
  s.emplace_back("stress-many-segments",
                 Image(Repeated(std::string_view("\xFF\xFE\x00\x02", 4), 60000)));
  s.emplace_back("stress-long-comment", Image(Com(std::string(kSegmentRoom, 'c'))));
  const Bytes lines = Repeated("x\n", kSegmentRoom);
  s.emplace_back("stress-comment-lines",
                 Image(Com(std::string(lines.vec().begin(), lines.vec().end()))));
  s.emplace_back("stress-fill-bytes", Soi() + Bytes{}.fill(60000, 0xFF) + Image());
  // The unit is a whole image of a start and an end marker, so this gives 15000 images in a row.
  // No Image() goes round them, as that would make them the content of one.
  s.emplace_back("stress-many-images", Repeated(std::string_view("\xFF\xD8\xFF\xD9", 4), 60000));
  {
    Bytes tables;
    // An 8-bit table takes 65 bytes, so 1008 of them fit. The id is the table's running number
    // modulo 4, so the four table slots are each defined 252 times over.
    while (tables.size() + 65 <= kSegmentRoom)
      tables.u8(static_cast<int>(tables.size() / 65 % 4)).fill(64, 9);
    s.emplace_back("stress-dqt-tables", Image(Segment(0xDB, tables)));
  }
  for (bool little : {true, false}) {
    const std::string order = little ? "-ii" : "-mm";
    // The room less the Exif signature and the TIFF header, divided by 6 bytes an IFD, gives 10919
    // IFDs in one segment.
    s.emplace_back("stress-ifd-chain" + order,
                   Image(ExifSegment(IfdChain(little, (kSegmentRoom - 6 - 8) / 6))));
    // Tag 0x0100 is the image width, so its value 8 is plain data here and the loop is made by the
    // link to the next IFD.
    s.emplace_back("stress-ifd-self-loop" + order, Image(ExifSegment(IfdLoop(little, 0x0100, 8))));
    // Tag 0x8769 points to the Exif IFD, so here the entry's value leads back to IFD0, while the
    // chain itself ends with 0.
    s.emplace_back("stress-exif-ifd-loop" + order, Image(ExifSegment(IfdLoop(little, 0x8769, 0))));
    s.emplace_back("stress-shared-texts" + order, Image(ExifSegment(SharedTexts(little))));
    // Each level adds 6 + 2 * 10 bytes, so 24 levels make a heap of 630 bytes. A walk that follows
    // both entries at each level would reach the innermost heap 2^24 times, about 16.8 million.
    s.emplace_back("stress-shared-sub-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 24, 2, 0x2807))));
    // Three levels of 200 entries take 6024 bytes and lead to the innermost heap 200^3 = 8 million
    // times. The nesting is shallow, so a limit on depth alone does not bound this walk.
    s.emplace_back("stress-wide-shared-sub-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 3, 200, 0x3002))));
    // With one entry a level nothing multiplies, and the depth is the load: 4000 levels of 16
    // bytes make 64006 bytes, which still fit the segment together with the 26-byte header. A
    // recursive walk would go 4000 calls deep.
    s.emplace_back("stress-deep-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 4000, 1, 0x2807))));
    s.emplace_back("stress-deep-unknown-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 4000, 1, 0x2800))));
  }
  {
    // Extended XMP parts each of a GUID of its own, and a packet that names
    // an extension again and again.
    Bytes parts;
    // A part is 79 bytes: marker and length (4), signature (35), GUID (32), full length and offset
    // (4 + 4). That gives 759 parts. Adding to the header means changing 79 here and in the slice
    // taken below.
    for (int i = 0; parts.size() + 79 <= 60000; ++i) {
      char guid[33];
      std::snprintf(guid, sizeof guid, "%032X", i);
      parts.add(Segment(0xE1, Bytes{}
                                  .str(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35))
                                  .str(guid)
                                  .be32(100)
                                  .be32(static_cast<std::uint32_t>(i))));
    }
    s.emplace_back("stress-extended-xmp-guids", Image(parts));
    // The key with its opening quote is 16 bytes, so 4094 copies fill the segment exactly. Where a
    // GUID should follow the quote, the next copy of the key stands instead.
    const Bytes named = Bytes{}
                            .str(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))
                            .add(Repeated("HasExtendedXMP='", kSegmentRoom - 29));
    s.emplace_back("stress-extended-xmp-named",
                   Image(Segment(0xE1, named) + kalvoren::test::icc::Part(parts, 0, 79 * 8)));
    // 255 chunks of 200 bytes: a profile whose description spans them all.
    Bytes profile;
    // The header puts "acsp" at byte 36 and ends at 128, where the tag count 1 follows. With that
    // count and one 12-byte tag entry, the description starts at 128 + 4 + 12 = 144.
    profile.be32(255 * 200).fill(32, 0).str("acsp").fill(88, 0).be32(1);
    profile.str("desc").be32(144).be32(255 * 200 - 144);
    // The description's own header takes 12 bytes, so its text starts at 156 and its count covers
    // the rest of the profile, 50844 bytes. The fill below must end at exactly 51000 for that
    // count to hold.
    profile.str("desc").be32(0).be32(255 * 200 - 156);
    profile.fill(255 * 200 - profile.size(), 'd');
    Bytes chunks;
    // Chunk numbers start at 1 and are one byte, so 255 is the largest possible count. Chunk n
    // carries the bytes from (n - 1) * 200 up to n * 200.
    for (int n = 1; n <= 255; ++n)
      chunks.add(Segment(
          0xE2, Bytes{}
                    .str(std::string_view("ICC_PROFILE\0", 12))
                    .u8(n)
                    .u8(255)
                    .add(kalvoren::test::icc::Part(profile, static_cast<std::size_t>(n - 1) * 200,
                                                   static_cast<std::size_t>(n) * 200))));
    s.emplace_back("stress-icc-chunks", Image(chunks));
  }
  // The header line is 16 bytes, so the segment opens the same section 4095 times, with no record
  // in between.
  s.emplace_back("stress-app12-headers",
                 Image(App12("OLYMPUS ", Repeated("[picture info]\r\n", kSegmentRoom - 8))));
  s.emplace_back(
      "stress-app12-long-record",
      Image(App12("OLYMPUS ",
                  Bytes{}.str("\r\n[picture info]\r\nImageSize=").fill(kSegmentRoom - 50, 'w'))));
  // One record made of keys that each move the scan only a few bytes on:
  // every one of them starts a record of its own that is echoed.
  s.emplace_back("stress-app12-keys-in-one-record",
                 Image(App12("OLYMPUS ", Bytes{}
                                             .str("\r\n[picture info]\r\n")
                                             .add(Repeated("ColorModel=Flash=1xxProtect=0xx",
                                                           kSegmentRoom - 30)))));
  // "ColorModel=" has no value or line end, so the next copy's "Flash=1" follows it directly. The
  // shutter value 99999999999 is beyond what 32 bits hold.
  s.emplace_back(
      "stress-app12-keys",
      Image(App12("SEIKO ", Bytes{}
                                .str("\r\n[picture info]\r\n")
                                .add(Repeated("Flash=1\r\nShutter=99999999999\r\nColorModel=",
                                              kSegmentRoom - 40)))));
  return s;
}

// Exif segments: every recognised tag, the thumbnail IFD, chains of IFDs
// and further IFDs, in both byte orders.
std::vector<Seed> ExifSeeds() {
  using namespace kalvoren::test::exif;
  std::vector<Seed> s;
  {
    // Rationals that are no number: zero denominators in every tag whose
    // line divides, and results no double holds.
    Tiff t;
    t.chain = {Ifd({Rational(282, 72, 0), Rational(283, 0, 0), ExifPointer(0)})};
    // The exponents are chosen to overflow: a shutter speed value v means a time of 2^-v seconds,
    // so -2000 gives 2^2000, while a double ends near 2^1024. The first entry, 0/1, is a valid
    // number whose reciprocal is not.
    t.further = {Ifd({Rational(33434, 0, 1), Rational(33437, 28, 0), SRational(37377, -2000, 1),
                      Rational(37378, 0x7FFFFFFF, 1), SRational(37379, -1, 0),
                      SRational(37380, 1, 0), Rational(37381, 3, 0), Rational(37382, 0xFFFFFFFF, 0),
                      Rational(37386, 0, 0), Rational(41483, 1, 0), Rational(41486, 1, 0),
                      Rational(41487, 0, 0), Rational(41493, 5, 0)})};
    s.emplace_back("exif-no-numbers", jpeg::Image(ExifApp1(t)));
  }
  const Bytes thumbnail = jpeg::Image({}, 8, 8);
  // The last entries use tags 1 to 5 to bring in further value types. Two SHORTs fill the entry's
  // four value bytes exactly, while the six undefined bytes do not fit there and need an offset.
  const std::vector<Entry> ifd0 = {
      Ascii(270, "a description"),
      Ascii(271, "Maker"),
      Ascii(272, "Model 1"),
      Short(274, 1),
      Rational(282, 72, 1),
      Rational(283, 300, 1),
      Short(296, 2),
      Shorts(301, std::vector<std::uint32_t>(3 * 256 / 64, 5)),
      Ascii(305, "Software 2.0"),
      Ascii(306, "2001:02:03 04:05:06"),
      Ascii(315, "Artist"),
      Numbers(318, kRational, 4, {313, 1000, 329, 1000}, 2),
      Numbers(319, kRational, 4, {64, 100, 33, 100, 30, 100, 60, 100, 15, 100, 6, 100}, 2),
      Numbers(529, kRational, 4, {299, 1000, 587, 1000, 114, 1000}, 2),
      Short(531, 2),
      Numbers(532, kRational, 4, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1}, 2),
      Ascii(33432, "Copyright"),
      ExifPointer(0),
      SubIfd(34853, 1),
      Byte(1, 7),
      Shorts(2, {1, 2}),
      SLong(3, -5),
      Field(4, 11, 1, 0),
      Undefined(5, Bytes{1, 2, 3, 4, 5, 6})};
  // The entries do not strictly ascend: 41488, the unit of the focal plane resolution, stands
  // before the resolutions 41486 and 41487. The view in 37510 is 23 bytes long: the 8-byte
  // character code, 14 letters and a final NUL.
  const std::vector<Entry> exif_ifd = {
      Rational(33434, 1, 250),
      Rational(33437, 28, 10),
      Short(34850, 2),
      Ascii(34852, "sensitivity"),
      Shorts(34855, {100}),
      Undefined(34856, Bytes{0, 0, 0, 0, 0, 0, 0, 0}),
      Undefined(36864, Bytes{}.str("0210")),
      Ascii(36867, "2001:02:03 04:05:06"),
      Ascii(36868, "2001:02:03 04:05:07"),
      Undefined(37121, Bytes{1, 2, 3, 0}),
      Rational(37122, 2, 1),
      SRational(37377, 8, 1),
      Rational(37378, 3, 1),
      SRational(37379, -1, 2),
      SRational(37380, 0, 3),
      Rational(37381, 2, 1),
      Rational(37382, 15, 10),
      Short(37383, 5),
      Short(37384, 1),
      Short(37385, 1),
      Rational(37386, 58, 10),
      Undefined(37500, Bytes{}.str("maker note bytes")),
      Undefined(37510, Bytes{}.str(std::string_view("ASCII\0\0\0a user comment", 23))),
      Ascii(37520, "12"),
      Ascii(37521, "34"),
      Undefined(40960, Bytes{}.str("0100")),
      Short(40961, 1),
      Long(40962, 640),
      Short(40963, 480),
      Ascii(40964, "SOUND.WAV"),
      SubIfd(40965, 2),
      Rational(41483, 5, 1),
      Short(41484, 1),
      Short(41488, 2),
      Rational(41486, 1000, 1),
      Rational(41487, 1000, 1),
      Shorts(41492, {320, 240}),
      Rational(41493, 100, 1),
      Short(41495, 2),
      Undefined(41728, Bytes{3}),
      Undefined(41729, Bytes{1}),
      Undefined(41730, Bytes{0, 2, 0, 2, 0, 1, 1, 2})};
  for (bool little : {true, false}) {
    const std::string order = little ? "-ii" : "-mm";
    // The numbers given to ExifPointer and SubIfd are indexes into `further`, and the one given to
    // JpegThumbnailEntries is an index into `blobs`. Reordering either list means changing these
    // numbers.
    Tiff usual;
    usual.little = little;
    usual.chain = {Ifd(ifd0), Ifd(JpegThumbnailEntries(0))};
    usual.further = {Ifd(exif_ifd), Ifd({Long(0, 1)}),
                     Ifd({Ascii(1, "R98"), Undefined(2, Bytes{}.str("0100"))})};
    usual.blobs = {thumbnail};
    s.emplace_back("exif-usual" + order, jpeg::Image(ExifApp1(usual)));

    Tiff chain;  // four IFDs chained, an Exif IFD with IFDs chained after it
    chain.little = little;
    chain.chain = {Ifd({ExifPointer(0), Ascii(271, "chained")}), Ifd({Short(259, 1)}),
                   Ifd({Short(259, 6)}), Ifd({Long(513, 0)})};
    Ifd exif_chained({Rational(33437, 4, 1)});
    chain.further = {exif_chained, Ifd({Long(1, 1)})};
    // Set on the element in the list, which is a copy: changing exif_chained at this point would
    // have no effect on the file.
    chain.further[0].next = 0;
    s.emplace_back("exif-chained-ifds" + order, jpeg::Image(ExifApp1(chain)));

    Tiff no_ifd1;  // the Exif IFD is visited at index 1 and holds the thumbnail
    no_ifd1.little = little;
    no_ifd1.chain = {Ifd({ExifPointer(0)})};
    std::vector<Entry> with_thumb = JpegThumbnailEntries(0);
    with_thumb.push_back(Rational(33434, 2, 1));
    no_ifd1.further = {Ifd(with_thumb)};
    no_ifd1.blobs = {thumbnail};
    s.emplace_back("exif-no-ifd1" + order, jpeg::Image(ExifApp1(no_ifd1)));

    Tiff outside;  // a thumbnail location that leads past the data
    outside.little = little;
    // Offset and length add up to 0x17FFFFFE0. In 32 bits that wraps to 0x7FFFFFE0, which is below
    // the offset, so an end computed that way looks as if it came before the start.
    outside.chain = {Ifd({Long(1, 0)}),
                     Ifd({Short(259, 6), Long(513, 0x7FFFFFF0), Long(514, 0xFFFFFFF0)})};
    s.emplace_back("exif-thumbnail-outside" + order, jpeg::Image(ExifApp1(outside)));
  }
  // The byte order mark and the entry are well formed; the number after the mark is 43 in place of
  // 42, so the header check alone has to turn this segment away.
  Tiff bad_magic;
  bad_magic.chain = {Ifd({Ascii(271, "x")})};
  bad_magic.magic = 43;
  s.emplace_back("exif-bad-magic", jpeg::Image(ExifApp1(bad_magic)));
  Tiff first, second;
  first.chain = {Ifd({Ascii(271, "first")}), Ifd(JpegThumbnailEntries(0))};
  first.blobs = {thumbnail};
  second.little = false;
  second.chain = {Ifd({Ascii(272, "second")})};
  // The second Exif segment has the other byte order, a different tag and no thumbnail, and a JFXX
  // thumbnail stands between the two. This shows what an analysis carries over from one segment to
  // the next.
  s.emplace_back("exif-two-segments-and-jfxx",
                 jpeg::Image(ExifApp1(first) + jpeg::Jfxx(thumbnail) + ExifApp1(second)));
  s.emplace_back("exif-not-exif",
                 jpeg::Image(jpeg::Segment(0xE1, Bytes{}.str("http://ns.example/xmp\0<x/>"))));
  return s;
}

// CIFF heaps: every record type, the named and unknown sub-heaps nested, in
// both byte orders.
std::vector<Seed> CiffSeeds() {
  using namespace kalvoren::test::ciff;
  std::vector<Seed> s;
  for (bool little : {true, false}) {
    const std::string order = little ? "-ii" : "-mm";
    // The heaps are filled from the inside out: details goes into camera, measured into shooting,
    // and these two and unknown_sub into top, each complete before it is handed to Sub.
    Heap details(little);
    details.Text(0x080B, "Firmware Version 1.0\0")
        .Text(0x080C, "1.0")
        .Text(0x080D, "ROM 2")
        .InEntry(0x580B, 0x12345678);
    Heap camera(little);
    camera.Text(0x080A, "Canon PowerShot\0").Text(0x0810, "Owner Name\0").Sub(0x3004, details);
    Heap measured(little);
    measured.InEntry(0x5814, F32(-1.5f));
    Heap shooting(little);
    shooting.Numbers(0x1818, {F32(0.5f), F32(7.0f), F32(4.0f)})
        .InEntry16(0x5010, 0)
        .InEntry16(0x5011, 1)
        .InEntry(0x5813, F32(12.5f), F32(0.25f))
        .InEntry(0x5806, 10)
        .InEntry(0x5807, F32(1500.0f))
        .Sub(0x3003, measured);
    Heap unknown_sub(little);
    unknown_sub.Text(0x0899, "inner").Raw(0x1234, 0, 0);
    // The top two bits of a CIFF type tell where the value is: 0x4000 means inside the entry
    // itself. So 0x1016 and 0x5016 are one record stored in two ways, as are 0x101C and 0x501C.
    // 0x8000 and 0xC805 carry the two remaining bit patterns.
    Heap top(little);
    top.Sub(0x2807, camera)
        .Sub(0x3002, shooting)
        .Text(0x0805, "a description")
        .Numbers(0x1810, {640, 480, F32(1.0f), 90})
        .Numbers(0x180E, {946684800, 0, 0})
        .InEntry(0x5803, 0x00020001, F32(5.0f))
        .InEntry16(0x500A, 1)
        .InEntry(0x5804, 7)
        .InEntry(0x5817, 123456)
        .Text(0x0816, "IMG_0001.JPG")
        .Text(0x0817, "THM_0001.JPG")
        .Value(0x1016, Bytes{1, 2})
        .InEntry(0x5016, 0)
        .Value(0x101C, Bytes{3, 4})
        .InEntry(0x501C, 0)
        .Raw(0x0000, 0, 0)
        .Raw(0x4001, 0, 0)
        .Raw(0x0002, 0, 0)
        .Text(0x0899, "unknown text")
        .Sub(0x2899, unknown_sub)
        .Raw(0x1234, 4, 0)
        .Raw(0x8000, 0, 0)
        .Raw(0xC805, 0, 0);
    s.emplace_back("ciff-records" + order, jpeg::Image(HeapSegment(top, "CCDR")));
    Heap empty(little);
    s.emplace_back("ciff-empty-heap" + order, jpeg::Image(HeapSegment(empty)));
  }
  Heap broken;  // offsets, lengths and a table that lead outside their heap
  // The sum of 0xFFFFFFF8 and 10 wraps in 32 bits to 2, a position that lies inside the heap. A
  // bounds check has to compare without adding, or add in a wider type.
  broken.Raw(0x2807, 0xFFFFFFF0, 0).Raw(0x0805, 10, 0xFFFFFFF8).Raw(0x1810, 16, 2).Count(3);
  s.emplace_back("ciff-out-of-bounds", jpeg::Image(HeapSegment(broken)));
  Heap model_name;  // the make and the model, each ending in a NUL
  // The view's length of 25 is needed to get past the inner NUL: 6 bytes for the make with its NUL
  // and 19 for the model with its own.
  model_name.Text(0x080A, std::string_view("Canon\0Canon PowerShot A5\0", 25));
  s.emplace_back("ciff-model-name", jpeg::Image(HeapSegment(model_name)));
  Heap bad_table;
  // From the offset 0xFFFFFFFF, adding the two bytes of the entry count wraps to 1 in 32 bits.
  bad_table.Text(0x0805, "x").TableOffset(0xFFFFFFFF);
  s.emplace_back("ciff-bad-table-offset", jpeg::Image(HeapSegment(bad_table)));
  s.emplace_back("ciff-header-too-long",
                 jpeg::Image(jpeg::Segment(0xE0, HeaderStart(true, 0x7FFFFFFF).fill(12, 0))));
  return s;
}

// APP12 picture information of both makers, every key of every section.
std::vector<Seed> App12Seeds() {
  using kalvoren::test::app12::Text;
  std::vector<Seed> s;
  // A key belongs to the section opened last before it, so the order of the calls is the layout of
  // the text. The final record comes after the User section has been opened.
  Text olympus = Text::Olympus();
  olympus.PictureInfo()
      .Key("TimeDate=", "946684800")
      .Key("Shutter=", "8000")
      .Key("Flash=", "1")
      .Key("Resolution=", "2")
      .Key("Protect=", "0")
      .Key("ImageSize=", "1280,960")
      .Key("ContTake=", "0")
      .Key("ColorModel=", "1")
      .Key("Fnumber=", "2.8")
      .CameraInfo()
      .Key("Type=", "DCHC")
      .DiagInfo()
      .Key("MTR1=", "250")
      .User()
      .Record("after the end");
  s.emplace_back("app12-olympus", jpeg::Image(olympus.Segment()));
  // The code is both the value of the type key and a part of the seed's name, so the codes must
  // differ from one another and be fit for a file name. Otherwise the texts are the same.
  for (const char* code : {"DCHT", "SR83", "SR55", "SR35", "SR52", "SR25", "XXXX"}) {
    Text seiko = Text::Seiko();
    seiko.PictureInfo()
        .Key("Resolution=", "3")
        .Record("Flash=0", "\n")
        .Key("ContTake=", "1")
        .Key("Shutter=", "0")
        .CameraInfo()
        .Key("Type=", code)
        .DiagInfo()
        .Key("MTR1=", "100")
        .End();
    s.emplace_back(std::string("app12-seiko-") + code, jpeg::Image(seiko.Segment()));
  }
  Text cut = Text::Olympus();
  // The text stops right after the key, with no value and no line end, so a search for the end of
  // the record runs to the end of the segment.
  cut.PictureInfo().Raw("Shutter=");
  s.emplace_back("app12-cut", jpeg::Image(cut.Segment()));
  Text filled = Text::Olympus(kalvoren::test::app12::kLf);
  // Runs of 0x00 and 0xFF bytes stand between two records, so the key after them is found only if
  // the scan gets past bytes that are no text.
  filled.PictureInfo().Key("ImageSize=", "640x480").Fill(16, 0).Fill(4, 0xFF).Key("Protect=", "1");
  s.emplace_back("app12-fill-bytes", jpeg::Image(filled.Segment()));
  s.emplace_back("app12-other", jpeg::Image(jpeg::Segment(0xEC, Bytes{}.str("Ducky").u8(0).u8(1))));
  return s;
}

// What the file map decodes beyond the report: standard quantization
// tables, GPS and Interoperability IFDs, coded texts, and the application
// segments named by their signatures.
Bytes StandardDqt(int q) {
  namespace d = kalvoren::decode;
  Bytes p;
  for (int id = 0; id < 2; ++id) {
    const auto role = id == 0 ? d::TableRole::kLuminance : d::TableRole::kChrominance;
    const d::QuantValues v = d::ScaledTable(role, q, false);
    std::array<int, 64> zigzag{};
    // The scaled table is in row order, while the segment stores zigzag order, so each value is
    // moved to its zigzag place: the first entry of the second row, index 8, goes to position 2.
    // Without this step the table would match no standard one.
    for (std::size_t n = 0; n < 64; ++n)
      zigzag[static_cast<std::size_t>(d::kNaturalToZigzag[n])] = v[n];
    p.add(jpeg::Dqt8(id, zigzag));
  }
  return p;
}

Bytes IccProfile(bool v4) {
  Bytes desc;
  if (v4) {
    // The record says its text is 8 bytes long and starts at 28, counted from the start of this
    // tag: a 16-byte header and one 12-byte record. The text is four big-endian 16-bit characters.
    desc.str("mluc").be32(0).be32(1).be32(12).str("enUS").be32(8).be32(28);
    desc.be16('s').be16('R').be16('G').be16('B');
  } else {
    desc.str("desc").be32(0).be32(5).str(std::string_view("sRGB\0", 5)).fill(12, 0);
  }
  Bytes p;
  p.be32(0).str("kalv").be32(v4 ? 0x04300000 : 0x02100000).str("mntr").str("RGB ").str("XYZ ");
  p.fill(12, 0).str("acsp").fill(128 - 40, 0).be32(2);
  // The two tag entries end at 128 + 4 + 2 * 12 = 156, where the 20 bytes of the white point
  // start; the description follows at 176. A further tag would move both offsets.
  p.str("wtpt").be32(156).be32(20).str("desc").be32(176).be32(
      static_cast<std::uint32_t>(desc.size()));
  p.fill(20, 0).add(desc);
  // The profile starts with its own size, known only once everything is added, so the zero written
  // first is replaced here: 205 bytes for version 2 and 212 for version 4.
  p.put32(0, static_cast<std::uint32_t>(p.size()), false);
  return p;
}

// The number counts from 1 up to `count`. The caller does the splitting; nothing here checks that
// the numbers fit together, which lets the seeds below leave a chunk out.
Bytes IccSegment(const Bytes& data, int number, int count) {
  return jpeg::Segment(
      0xE2, Bytes{}.str(std::string_view("ICC_PROFILE\0", 12)).u8(number).u8(count).add(data));
}

std::vector<Seed> DecodeSeeds() {
  using namespace kalvoren::test::exif;
  using std::string_view;
  std::vector<Seed> s;
  s.emplace_back("dqt-standard-75", jpeg::Image(StandardDqt(75)));
  // Texts with DEL, a C1 control (a terminal's CSI) and U+2028 for the JSON.
  s.emplace_back("json-raw-del", jpeg::Soi() + jpeg::Com("A\x7F\xC2\x9B[2JB") + jpeg::Eoi());
  // The literal is split because a hex escape takes in as many hex digits as follow: unsplit, the
  // "b" would be read as part of \xA8.
  s.emplace_back("json-line-separator", jpeg::Image(jpeg::Com("a\xE2\x80\xA8"
                                                              "b\xE2\x80\xA9")));
  // Palette and RGB JFXX thumbnails after a JPEG one, one cut short.
  s.emplace_back("jfxx-not-jpeg",
                 jpeg::Image(jpeg::Jfxx(jpeg::Soi() + jpeg::Eoi()) +
                             jpeg::Jfxx(Bytes{2, 1}.add(Bytes{}.fill(6, 1)), 0x13) +
                             jpeg::Jfxx(Bytes{8, 8}.add(Bytes{}.fill(770, 2)), 0x11)));
  s.emplace_back("dqt-standard-3", jpeg::Image(StandardDqt(3)));
  for (bool little : {true, false}) {
    const std::string order = little ? "-ii" : "-mm";
    // Makes three rationals from six numbers, each a numerator and its denominator. For a latitude
    // {35, 1, 39, 1, 3157, 100} means 35 degrees, 39 minutes and 31.57 seconds.
    const auto triple = [](std::uint16_t tag, std::vector<std::uint32_t> v) {
      return Numbers(tag, kRational, 4, std::move(v), 2);
    };
    // Some texts keep one byte order whatever the file's is: the title under 0x9C9B is
    // little-endian 16-bit text, the UNICODE comment is big-endian, and the maker note brings a
    // big-endian TIFF header of its own. So both seeds have text that differs from the file's
    // order.
    Tiff gps;
    gps.little = little;
    gps.chain = {Ifd({Ascii(271, "NIKON CORPORATION"), ExifPointer(0), SubIfd(34853, 1),
                      Raw(0x9C9B, kByte, Bytes{}.str(string_view("T\0i\0t\0l\0e\0\0\0", 12)))})};
    gps.further = {
        Ifd({Undefined(37500, Bytes{}.str(string_view("Nikon\0\x02\x10\0\0MM\0\x2a", 14))),
             Undefined(37510, Bytes{}.str(string_view("UNICODE\0\0h\0i", 12))), SubIfd(40965, 2)}),
        Ifd({Numbers(0, kByte, 1, {2, 3, 0, 0}),
             Ascii(1, "N"),
             triple(2, {35, 1, 39, 1, 3157, 100}),
             Ascii(3, "W"),
             triple(4, {139, 1, 4455, 100, 0, 1}),
             Byte(5, 1),
             Rational(6, 405, 10),
             triple(7, {12, 1, 34, 1, 5650, 100}),
             Ascii(8, "05"),
             Ascii(9, "A"),
             Ascii(10, "3"),
             Rational(11, 12, 10),
             Ascii(12, "K"),
             Rational(13, 5, 2),
             Ascii(14, "T"),
             Rational(15, 90, 1),
             Ascii(16, "M"),
             Rational(17, 180, 1),
             Ascii(18, "WGS-84"),
             Ascii(19, "S"),
             triple(20, {1, 1, 2, 1, 3, 1}),
             Ascii(21, "E"),
             triple(22, {4, 1, 5, 1, 6, 1}),
             Ascii(23, "T"),
             Rational(24, 45, 1),
             Ascii(25, "N"),
             Rational(26, 7, 1),
             Undefined(27, Bytes{}.str(string_view("ASCII\0\0\0GPS", 11))),
             Undefined(28, Bytes{}.str(string_view("JIS\0\0\0\0\0\x1b$B\x46\x7c\x1b(B", 16))),
             Ascii(29, "2010:08:10"),
             Short(30, 1),
             Rational(31, 5, 1)}),
        Ifd({Ascii(1, "R98"), Undefined(2, Bytes{}.str("0100"))})};
    s.emplace_back("gps-full" + order, jpeg::Image(ExifApp1(gps)));

    Tiff signed_gps;  // SRATIONAL coordinates, as some phones write them; one negative
    signed_gps.little = little;
    signed_gps.chain = {Ifd({SubIfd(34853, 0)})};
    // 0xFFFFFFF6 read as signed is -10, so the longitude has negative minutes beside positive
    // degrees. Read as unsigned it would be over four billion.
    signed_gps.further = {
        Ifd({Ascii(1, "N"), Numbers(2, kSRational, 4, {35, 1, 39, 1, 3157, 100}, 2), Ascii(3, "W"),
             Numbers(4, kSRational, 4, {139, 1, 0xFFFFFFF6, 1, 0, 1}, 2),
             Numbers(6, kSRational, 4, {405, 10}, 2)})};
    s.emplace_back("gps-srational" + order, jpeg::Image(ExifApp1(signed_gps)));

    Tiff damaged;  // zero denominators, wrong types and counts, a text outside
    damaged.little = little;
    damaged.chain = {Ifd({SubIfd(34853, 0)})};
    // The time reads 25 hours, 61 minutes and 0/0 seconds, and the date has hyphens where Exif
    // uses colons. The last entry points to `further[0]`, the very IFD it stands in, so following
    // it blindly would not end.
    damaged.further = {
        Ifd({Ascii(1, "X"), triple(2, {35, 0, 0, 0, 0, 0}), Short(3, 69),
             Numbers(4, kRational, 4, {1, 1}, 2), Byte(5, 7), Field(6, kRational, 1, 0xFFFFFFF0),
             triple(7, {25, 1, 61, 1, 0, 0}), Ascii(29, "2010-08-10"),
             Field(18, kAscii, 0x7FFFFFFF, 8), SubIfd(34853, 0)})};
    s.emplace_back("gps-damaged" + order, jpeg::Image(ExifApp1(damaged)));
  }
  s.emplace_back("xmp", jpeg::Image(jpeg::Segment(
                            0xE1, Bytes{}
                                      .str(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))
                                      .str("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"))));
  // The header announces 100 bytes in all, but this one part brings 7 and no packet names its
  // GUID, so the extension stays incomplete.
  s.emplace_back("xmp-extended",
                 jpeg::Image(jpeg::Segment(
                     0xE1, Bytes{}
                               .str(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35))
                               .str("0123456789ABCDEF0123456789ABCDEF")
                               .be32(100)
                               .be32(0)
                               .str("<rest/>"))));
  {
    // Two parts of one extension, which the packet names.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    // The full length of 20 is the same in both parts and must equal the sum of their data, 10 +
    // 10; a part's offset says where its data belongs.
    const auto part = [&](std::uint32_t offset, std::string_view data) {
      return jpeg::Segment(0xE1,
                           Bytes{}
                               .str(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35))
                               .str(guid)
                               .be32(20)
                               .be32(offset)
                               .str(data));
    };
    const Bytes packet =
        jpeg::Segment(0xE1, Bytes{}
                                .str(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))
                                .str("<rdf:Description xmpNote:HasExtendedXMP='" + guid + "'/>"));
    // The part with offset 10 comes first in the file, so joining by order of appearance gives the
    // wrong text. By offset the result runs from "a" to "t".
    s.emplace_back("xmp-extended-parts",
                   jpeg::Image(packet + part(10, "klmnopqrst") + part(0, "abcdefghij")));
  }
  const Bytes v2 = IccProfile(false);
  s.emplace_back("icc-v2", jpeg::Image(IccSegment(v2, 1, 1)));
  s.emplace_back("icc-v4", jpeg::Image(IccSegment(IccProfile(true), 1, 1)));
  {
    Bytes first, second;  // the description in the second chunk
    // Byte 160 lies within the white point at 156 to 175, so the first chunk holds the header and
    // the tag table, and the description at 176 falls wholly into the second.
    for (std::size_t i = 0; i < v2.size(); ++i) (i < 160 ? first : second).u8(v2[i]);
    s.emplace_back("icc-two-chunks",
                   jpeg::Image(IccSegment(first, 1, 2) + IccSegment(second, 2, 2)));
    // The description across the last two of three chunks, the middle one missing.
    Bytes middle, last;
    // Byte 180 cuts the description after its 4-byte type signature: the middle chunk ends with
    // that, and its count and text are in the last one.
    for (std::size_t i = 160; i < v2.size(); ++i) (i < 180 ? middle : last).u8(v2[i]);
    s.emplace_back(
        "icc-three-chunks",
        jpeg::Image(IccSegment(first, 1, 3) + IccSegment(middle, 2, 3) + IccSegment(last, 3, 3)));
    // The numbers 1 and 3 of 3 show the gap. Joining the two chunks that are there would shift the
    // later bytes by 20 and make the tag offsets wrong.
    s.emplace_back("icc-chunk-missing",
                   jpeg::Image(IccSegment(first, 1, 3) + IccSegment(last, 3, 3)));
  }
  s.emplace_back(
      "mpf", jpeg::Image(jpeg::Segment(0xE2, Bytes{}.str(std::string_view("MPF\0MM\0\x2a", 8)))));
  // Names and data are padded to an even length. An empty name is a zero length and a pad byte,
  // "abc" with its length byte is 4 and needs none, and the 7 bytes of data are followed by a zero
  // that their size does not count.
  s.emplace_back("photoshop", jpeg::Image(jpeg::Segment(
                                  0xED, Bytes{}
                                            .str(std::string_view("Photoshop 3.0\0", 14))
                                            .str("8BIM")
                                            .be16(0x0404)
                                            .u8(0)
                                            .u8(0)
                                            .be32(7)
                                            .add(Bytes{0x1C, 0x02, 0x00, 0x00, 0x02, 'a', 'b'})
                                            .u8(0)
                                            .str("8BIM")
                                            .be16(0x0BB7)
                                            .u8(3)
                                            .str("abc")
                                            .be32(2)
                                            .str("xy")
                                            .str("8BIM")
                                            .be16(0x0425)
                                            .u8(0)
                                            .u8(0)
                                            .be32(16)
                                            .fill(16, 1))));
  s.emplace_back("adobe", jpeg::Image(jpeg::Segment(
                              0xEE, Bytes{}.str("Adobe").be16(100).be16(0).be16(0).u8(1))));
  // Ends after the version, so the flags and the colour transform that the full 12-byte payload
  // above has are absent.
  s.emplace_back("adobe-short", jpeg::Image(jpeg::Segment(0xEE, Bytes{}.str("Adobe").be16(100))));
  return s;
}

// Returns true only if the whole content was written and the file closed without an error.
bool WriteFile(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // The close stands first in the condition so that it also runs after a short write; with `ok`
  // first the file would stay open. Its result counts because buffered bytes may reach the disk
  // only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 on wrong usage, 1 when the folder or a file cannot be written and 0 on success. It
// stops at the first failed file and leaves the ones already written in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code made;
  // The overload with an error code reports a failure without throwing. A folder that exists
  // already is no error, so the tool can be run again on the same one.
  std::filesystem::create_directories(dir, made);
  if (made) {
    std::fprintf(stderr, "make_seeds: %s: %s\n", dir.c_str(), made.message().c_str());
    return 1;
  }
  int written = 0;
  auto seeds = JpegSeeds();
  // The elements of a braced list are const, so `more` has to be a copy for the moves below to
  // take the bytes out of it. A reference would not let them be moved.
  for (auto more : {ExifSeeds(), CiffSeeds(), App12Seeds(), DecodeSeeds(), StressSeeds()})
    for (auto& seed : more) seeds.push_back(std::move(seed));
  for (const auto& [name, bytes] : seeds) {
    // The .jpg ending is added to each seed, broken ones included. An existing file of the same
    // name is replaced.
    const std::string path = dir + "/" + name + ".jpg";
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "make_seeds: %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
