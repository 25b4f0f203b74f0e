// Files that between them hold every kind of map node: the map tests check
// them, and the schema test validates their JSON.
#pragma once

#include <string>
#include <vector>

#include "App12Builder.h"
#include "CiffBuilder.h"
#include "ExifBuilder.h"
#include "IccBuilder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {

// DHT with one DC table: two codes of length 2, symbols 0 and 1.
inline Bytes SmallDht() {
  Bytes p;
  p.u8(0x00).u8(0).u8(2).fill(14, 0).u8(0).u8(1);
  return jpeg::Segment(0xC4, p);
}

inline Bytes Dri(int interval) {
  return jpeg::Segment(0xDD, Bytes{}.be16(static_cast<std::uint32_t>(interval)));
}

// A table whose element i (zig-zag order) is i + 1.
inline Bytes CountingDqt(int id) {
  std::array<int, 64> z{};
  for (int i = 0; i < 64; ++i) z[static_cast<std::size_t>(i)] = i + 1;
  return jpeg::Dqt8(id, z);
}

// Every JPEG segment kind the map records, in one image.
inline Bytes BaselineFile() {
  using namespace jpeg;
  return Soi() + Jfif() + Com("caf\xC3\xA9") + CountingDqt(0) + Sof0(64, 48) + SmallDht() + Dri(4) +
         Sos() + ScanData() + Eoi();
}

inline Bytes ExifSegment() {
  using namespace exif;
  Tiff t;
  t.chain = {Ifd({Ascii(271, "Kalvoren"), Rational(282, 72, 1), ExifPointer(0)}),
             Ifd(JpegThumbnailEntries(0))};
  t.further = {Ifd({Rational(33434, 1, 125), Undefined(37500, Bytes{1, 2, 3, 4, 5}),
                    Shorts(34855, {100, 200})})};
  t.blobs = {jpeg::Soi() + jpeg::Eoi()};
  return ExifApp1(t);
}
inline Bytes ExifFile() {
  return jpeg::Image(ExifSegment());
}

// The IFDs pointer tags name (GPS: 35 deg 30' S, 139 deg 45' E, 12.5 m
// below sea level; its time stamp's denominator 0), texts in encodings of
// their own, a maker note with its owner.
inline Bytes ExifGpsFile() {
  using namespace exif;
  Tiff t;
  t.chain = {
      Ifd({Ascii(271, "NIKON"), Raw(0x9C9B, kByte, Bytes{}.str(std::string_view("T\0i\0", 4))),
           ExifPointer(0), SubIfd(34853, 1)})};
  t.further = {Ifd({Raw(37510, kUndefined, Bytes{}.str(std::string_view("UNICODE\0H\0i\0", 12))),
                    Undefined(37500, Bytes{}.str(std::string_view("Nikon\0\x02\x10", 8))),
                    SubIfd(40965, 2)}),
               Ifd({Ascii(1, "S"), Numbers(2, kRational, 4, {35, 1, 30, 1, 0, 1}, 2), Ascii(3, "E"),
                    Numbers(4, kRational, 4, {139, 1, 45, 1, 0, 1}, 2), Byte(5, 1),
                    Rational(6, 25, 2), Numbers(7, kRational, 4, {1, 1, 2, 0, 3, 1}, 2)}),
               Ifd({Ascii(1, "R98")})};
  return jpeg::Image(ExifApp1(t));
}

// Entries sharing value bytes: `shared` ASCII entries on one text of
// `length` bytes (the first of them the Make), an UNDEFINED entry on bytes
// inside it, and two blobs that a third entry's value mostly covers; a
// Nikon maker note, told by the shared Make.
inline Bytes SharedValueFile(int shared = 3, std::size_t length = 40) {
  using namespace exif;
  Tiff t;
  std::string text = "NIKON";
  text.resize(length - 1, 'x');
  t.blobs = {Bytes{}.str(text).u8(0), Bytes{}.fill(100, 0xAB), Bytes{}.fill(100, 0xCD)};
  const auto on = [](std::uint16_t tag, std::uint16_t type, std::size_t count, std::uint32_t blob) {
    return BlobOffset(tag, blob).WithType(type).WithCount(static_cast<std::int32_t>(count));
  };
  std::vector<Entry> entries;
  for (int i = 0; i < shared; ++i) entries.push_back(on(i == 0 ? 271 : 270, kAscii, length, 0));
  entries.push_back(on(0xC000, kUndefined, 8, 0));
  entries.push_back(on(0xC001, kUndefined, 100, 1));
  entries.push_back(on(0xC002, kUndefined, 100, 2));
  entries.push_back(Field(0xC003, kUndefined, 150, 0));
  entries.push_back(ExifPointer(0));
  t.chain = {Ifd(entries)};
  t.further = {Ifd({Undefined(37500, Bytes{}.str(std::string_view("Nikon\0\x02\x10", 8)))})};
  // The blobs' places are known once laid out: the UNDEFINED entry points
  // 4 bytes into the text, the third one 50 bytes into the first blob of
  // 100, over both.
  const Layout at = Build(t);
  auto& placed = t.chain[0].entries;
  placed[static_cast<std::size_t>(shared)] = Field(0xC000, kUndefined, 8, at.blobs[0] + 4);
  placed[placed.size() - 2] = Field(0xC003, kUndefined, 150, at.blobs[1] + 50);
  return ExifApp1(t);
}

// APPn kinds told by their signature, and one not known.
inline Bytes AppKindsFile() {
  using namespace jpeg;
  Bytes icc;
  icc.str(std::string_view("ICC_PROFILE\0", 12)).u8(1).u8(1);
  Bytes profile;
  profile.be32(132).fill(4, 0).be32(0x02100000).str("mntrRGB XYZ ").fill(12, 0).str("acsp");
  profile.fill(128 - profile.size(), 0).be32(0);
  Bytes photoshop;
  photoshop.str(std::string_view("Photoshop 3.0\0", 14)).str("8BIM").be16(0x0404).u8(0).u8(0);
  photoshop.be32(2).u8(0x1C).u8(0x02);
  Bytes adobe;
  adobe.str("Adobe").be16(100).be16(0).be16(0).u8(1);
  return Image(
      Segment(
          0xE1,
          Bytes{}.str(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)).str("<x:xmpmeta/>")) +
      Segment(0xE2, icc + profile) + Segment(0xED, photoshop) + Segment(0xEE, adobe) +
      Segment(0xE5, Bytes{}.str("QQ").u8(0).u8(0xFF)));
}

// An ICC profile in three APP2 chunks (its description across the last
// two) and an extended XMP in two parts that the XMP packet names; then a
// second image whose profile lacks chunk 2 and whose extension its tail.
inline Bytes AppChunksFile() {
  using namespace jpeg;
  const Bytes profile = icc::Profile(
      0x02100000, {{"wtpt", Bytes{}.fill(20, 0)}, {"desc", icc::Description("Kalvoren RGB")}});
  const auto chunk = [&](int number, std::size_t from, std::size_t to) {
    return Segment(0xE2, icc::ChunkPayload(icc::Part(profile, from, to), number, 3));
  };
  const auto extension = [](std::string_view guid, std::uint32_t full, std::uint32_t offset,
                            std::string_view data) {
    return Segment(0xE1, Bytes{}
                             .str(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35))
                             .str(guid)
                             .be32(full)
                             .be32(offset)
                             .str(data));
  };
  const std::string named = "0123456789ABCDEF0123456789ABCDEF";
  const Bytes xmp =
      Segment(0xE1, Bytes{}
                        .str(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))
                        .str("<rdf:Description xmpNote:HasExtendedXMP=\"" + named + "\"/>"));
  const Bytes first = Soi() + xmp + chunk(1, 0, 150) + chunk(2, 150, 190) +
                      chunk(3, 190, profile.size()) + extension(named, 20, 10, "klmnopqrst") +
                      extension(named, 20, 0, "abcdefghij") + Sof0(8, 8) + Sos() + Bytes{1, 2};
  return first + Image(chunk(1, 0, 150) + chunk(3, 190, profile.size()) +
                       extension("FEDCBA9876543210FEDCBA9876543210", 30, 0, "abcdefghij"));
}

// A heap with a text, a record in its entry and a named sub-heap.
inline Bytes CiffFile() {
  ciff::Heap shooting;
  shooting.InEntry16(0x5010, 2);
  ciff::Heap top;
  top.Text(0x080A, std::string_view("Canon\0Canon PowerShot A5\0", 25))
      .InEntry(0x5817, 7808)
      .Sub(0x3002, shooting)
      .Raw(0x0805, 10, 0xFFFFFFF0)  // a value outside the heap and the file
      .Raw(0x0805, 25, 0);          // the model name's bytes again
  return jpeg::Image(ciff::HeapSegment(top));
}

inline Bytes App12File() {
  return jpeg::Image(app12::Text::Olympus()
                         .PictureInfo()
                         .Key("Shutter=", "1000")
                         .CameraInfo()
                         .Key("Type=", "SR55")
                         .End()
                         .Segment());
}

struct NamedFile {
  std::string name;
  Bytes bytes;
};

inline std::vector<NamedFile> MapFixtureFiles() {
  using namespace jpeg;
  return {
      {"baseline", BaselineFile()},
      {"jfxx", Image(Jfxx(Soi() + Eoi()))},
      {"jfxx_palette_rgb",
       Image(Jfxx(Bytes{1, 1}.add(Bytes{}.fill(769, 0)), 0x11) + Jfxx(Bytes{2, 2, 0}, 0x13))},
      {"exif", ExifFile()},
      {"exif_gps", ExifGpsFile()},
      {"exif_shared_values", jpeg::Image(SharedValueFile())},
      {"app_kinds", AppKindsFile()},
      {"app_chunks", AppChunksFile()},
      {"ciff", CiffFile()},
      {"app12", App12File()},
      {"errors", Soi() + Marker(0x01) + Soi() + Eoi() + Soi() + Sof(0xC2, 8, 8)},
      {"no_jpeg", Bytes{}.str("not a JPEG")},
      {"text_cp932", Image(Com("\x93\xFA\x96\x7B"))},
      {"text_replacement", Image(Com("\xFF\xFE\x80"))},
  };
}

}  // namespace kalvoren::test
