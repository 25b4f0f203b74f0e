// Application segments named by their signatures, and the headers read from
// the known ones.
#include "decode/Segments.h"

#include <gtest/gtest.h>

#include <string>

#include "ByteBuilder.h"

namespace kalvoren::test {
namespace {

using namespace decode;
using namespace std::string_view_literals;

ByteView View(const Bytes& b) {
  return {b.data(), b.size()};
}

struct Named {
  const char* name;
  int marker;
  Bytes payload;
  std::string_view kind;
  std::string head_hex;
};

void PrintTo(const Named& n, std::ostream* os) {
  *os << n.name;
}

class Signatures : public ::testing::TestWithParam<Named> {};

TEST_P(Signatures, Kind) {
  const SegmentId id = IdentifySegment(GetParam().marker, View(GetParam().payload));
  EXPECT_EQ(id.kind, GetParam().kind);
  EXPECT_EQ(id.head_hex, GetParam().head_hex);
  EXPECT_EQ(id.description.empty(), id.kind.empty());
}

// A signature counts only on its own marker; unknown segments keep their
// first 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, Signatures,
    ::testing::Values(Named{"Jfif", 0xE0, Bytes{}.str("JFIF\0"sv).fill(9, 1), "JFIF", ""},
                      Named{"Ciff", 0xE0, Bytes{}.str("II").le32(26).str("HEAPCCDR"), "CIFF", ""},
                      Named{"Exif", 0xE1, Bytes{}.str("Exif\0\0II*\0"sv), "Exif", ""},
                      Named{"Mpf", 0xE2, Bytes{}.str("MPF\0MM"sv), "MPF", ""},
                      Named{"Ducky", 0xEC, Bytes{}.str("Ducky").u8(1), "Ducky", ""},
                      Named{"Olympus", 0xEC, Bytes{}.str("OLYMPUS OPTICAL"), "PictureInfo", ""},
                      Named{"ExifOnWrongMarker", 0xE2, Bytes{}.str("Exif\0\0"sv), "",
                            "45 78 69 66 00 00"},
                      Named{"Unknown", 0xE7, Bytes{}.str("0123456789abcdefXYZ"), "",
                            "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"},
                      Named{"Empty", 0xE3, Bytes{}, "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Segments, XmpPacketAndExtension) {
  const Bytes xmp =
      Bytes{}.str("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>\xE6\x97\xA5</x:xmpmeta>"sv);
  const SegmentId id = IdentifySegment(0xE1, View(xmp));
  EXPECT_EQ(id.kind, "XMP");
  ASSERT_TRUE(id.xmp);
  EXPECT_EQ(id.xmp->utf8, "<x:xmpmeta>日</x:xmpmeta>");
  EXPECT_EQ(id.signature_length, 29u);

  const Bytes ext = Bytes{}
                        .str("http://ns.adobe.com/xmp/extension/\0"sv)
                        .str("0123456789ABCDEF0123456789ABCDEF")
                        .be32(70000)
                        .be32(65000)
                        .str("<rest/>");
  const SegmentId e = IdentifySegment(0xE1, View(ext));
  ASSERT_TRUE(e.extended_xmp);
  EXPECT_EQ(e.extended_xmp->guid, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(e.extended_xmp->full_length, 70000u);
  EXPECT_EQ(e.extended_xmp->offset, 65000u);
  EXPECT_EQ(e.extended_xmp->data_offset, 35u + 32 + 8);
  // Cut inside its header: named, but nothing read.
  EXPECT_FALSE(IdentifySegment(0xE1, View(Bytes{}.str("http://ns.adobe.com/xmp/extension/\0AB"sv)))
                   .extended_xmp);
}

// A profile header with the given tags (signature, then the tag's data),
// the data laid out after the tag table.
Bytes Profile(std::uint32_t version, const std::vector<std::pair<std::string, Bytes>>& tags,
              std::uint32_t desc_offset_shift = 0) {
  Bytes p;
  p.be32(0).str("lcms").be32(version).str("mntr").str("RGB ").str("XYZ ").fill(12, 0).str("acsp");
  p.fill(128 - p.size(), 0).be32(static_cast<std::uint32_t>(tags.size()));
  std::uint32_t at = 132 + 12 * static_cast<std::uint32_t>(tags.size());
  for (const auto& [sig, data] : tags) {
    p.str(sig)
        .be32(at + (sig == "desc" ? desc_offset_shift : 0))
        .be32(static_cast<std::uint32_t>(data.size()));
    at += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& tag : tags) p.add(tag.second);
  p.put32(0, static_cast<std::uint32_t>(p.size()), false);
  return p;
}

Bytes IccChunkPayload(const Bytes& profile, int number = 1, int count = 1) {
  return Bytes{}.str("ICC_PROFILE\0"sv).u8(number).u8(count).add(profile);
}

TEST(Segments, IccProfileHeaderAndDescription) {
  const Bytes v2desc = Bytes{}.str("desc").be32(0).be32(5).str("sRGB\0"sv).fill(10, 0);
  const Bytes v2 = Profile(0x02100000, {{"wtpt", Bytes{}.fill(20, 0)}, {"desc", v2desc}});
  const SegmentId id = IdentifySegment(0xE2, View(IccChunkPayload(v2, 1, 2)));
  ASSERT_TRUE(id.icc && id.icc->profile);
  EXPECT_EQ(id.icc->number, 1);
  EXPECT_EQ(id.icc->count, 2);
  EXPECT_EQ(id.icc->data_offset, 14u);
  EXPECT_EQ(id.icc->profile->declared_size, v2.size());
  EXPECT_EQ(id.icc->profile->version, "2.1.0");
  EXPECT_EQ(id.icc->profile->device_class, "mntr");
  EXPECT_EQ(id.icc->profile->colour_space, "RGB ");
  EXPECT_EQ(id.icc->profile->tag_count, 2u);
  EXPECT_EQ(id.icc->profile->description, "sRGB");
  EXPECT_FALSE(id.icc->profile->cut);

  // Version 4: multiLocalizedUnicodeType, the English record chosen.
  const Bytes mluc = Bytes{}
                         .str("mluc")
                         .be32(0)
                         .be32(2)
                         .be32(12)
                         .str("deDE")
                         .be32(4)
                         .be32(40)
                         .str("enUS")
                         .be32(6)
                         .be32(44)
                         .be16('d')
                         .be16('e')
                         .be16('D')
                         .be16('i')
                         .be16('s');
  const auto v4 = ParseIccProfile(View(Profile(0x04200000, {{"desc", mluc}})));
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->version, "4.2.0");
  EXPECT_EQ(v4->description, "Dis");

  // The description beyond the bytes given (a later chunk): cut, no text.
  const auto later = ParseIccProfile(View(Profile(0x02100000, {{"desc", v2desc}}, 5000)));
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->cut);
  EXPECT_FALSE(later->description);
  // A tag table longer than the bytes: cut; a chunk other than the first has
  // no header to read; no 'acsp', no profile.
  Bytes long_table = Profile(0x02100000, {});
  long_table.put32(128, 0x10000000, false);
  EXPECT_TRUE(ParseIccProfile(View(long_table))->cut);
  EXPECT_FALSE(IdentifySegment(0xE2, View(IccChunkPayload(v2, 2, 2))).icc->profile);
  EXPECT_FALSE(ParseIccProfile(View(Bytes{}.fill(200, 0))));
}

// A profile in three chunks, its description in the last; the chunks in
// any order, but each number once and one count for all.
TEST(Segments, IccProfileFromChunks) {
  const Bytes desc = Bytes{}.str("desc").be32(0).be32(9).str("Display\0\0"sv);
  const Bytes profile = Profile(0x04200000, {{"wtpt", Bytes{}.fill(40, 0)}, {"desc", desc}});
  const std::size_t cut1 = 160, cut2 = 200;  // the tag table whole in the first
  const auto part = [&](std::size_t from, std::size_t to) {
    Bytes b;
    for (std::size_t i = from; i < to; ++i) b.u8(profile[i]);
    return b;
  };
  const Bytes c1 = IccChunkPayload(part(0, cut1), 1, 3);
  const Bytes c2 = IccChunkPayload(part(cut1, cut2), 2, 3);
  const Bytes c3 = IccChunkPayload(part(cut2, profile.size()), 3, 3);
  const Bytes other = Bytes{}.str("MPF\0"sv);
  const auto first = ParseIccProfile(View(c1).From(14));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->cut);
  EXPECT_FALSE(first->description);
  const auto whole = ParseIccChunks({View(c3), View(other), View(c1), View(c2)});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->description, "Display");
  EXPECT_EQ(whole->declared_size, profile.size());
  EXPECT_FALSE(ParseIccChunks({View(c1), View(c2)}));                      // one missing
  EXPECT_FALSE(ParseIccChunks({View(c1), View(c2), View(c2), View(c3)}));  // one twice
  EXPECT_FALSE(ParseIccChunks(
      {View(c1), View(c2), View(IccChunkPayload(part(cut2, profile.size()), 3, 4))}));
  EXPECT_FALSE(ParseIccChunks({View(other)}));
}

TEST(Segments, PhotoshopResources) {
  const Bytes ps = Bytes{}
                       .str("Photoshop 3.0\0"sv)
                       .str("8BIM")
                       .be16(0x0404)
                       .u8(0)
                       .u8(0)  // empty name and its pad
                       .be32(5)
                       .str("iptc!")
                       .u8(0)  // data padded to even
                       .str("8BIM")
                       .be16(0x0BB7)
                       .u8(3)
                       .str("abc")  // 1 + 3 bytes: no pad
                       .be32(2)
                       .str("xy")
                       .str("8BIM")
                       .be16(0x0425)
                       .u8(0)
                       .u8(0)
                       .be32(16)
                       .str("short");
  const SegmentId id = IdentifySegment(0xED, View(ps));
  ASSERT_TRUE(id.photoshop);
  const auto& r = id.photoshop->resources;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].id, 0x0404);
  EXPECT_EQ(r[0].id_name, "IPTC-NAA");
  EXPECT_EQ(r[0].size, 5u);
  EXPECT_EQ(r[0].data_offset, 14u + 12);
  EXPECT_EQ(r[1].name, "abc");
  EXPECT_EQ(r[1].id_name, "");
  EXPECT_EQ(r[1].size, 2u);
  EXPECT_EQ(ps[static_cast<std::size_t>(r[1].data_offset)], 'x');
  EXPECT_EQ(r[2].id_name, "IPTC digest");
  EXPECT_TRUE(r[2].cut);
  EXPECT_TRUE(id.photoshop->cut);

  // Bytes that are no resource end the list.
  const SegmentId junk = IdentifySegment(0xED, View(Bytes{}
                                                        .str("Photoshop 3.0\0"sv)
                                                        .str("8BIM")
                                                        .be16(1)
                                                        .u8(0)
                                                        .u8(0)
                                                        .be32(0)
                                                        .str("JUNKJUNKJUNK")));
  ASSERT_TRUE(junk.photoshop);
  EXPECT_EQ(junk.photoshop->resources.size(), 1u);
  EXPECT_TRUE(junk.photoshop->cut);
}

TEST(Segments, AdobeTransform) {
  const SegmentId id =
      IdentifySegment(0xEE, View(Bytes{}.str("Adobe").be16(100).be16(0x8000).be16(0).u8(1)));
  ASSERT_TRUE(id.adobe);
  EXPECT_EQ(id.adobe->version, 100);
  EXPECT_EQ(id.adobe->flags0, 0x8000);
  EXPECT_EQ(id.adobe->transform, 1);
  EXPECT_EQ(AdobeTransformName(id.adobe->transform), "YCbCr");
  EXPECT_FALSE(IdentifySegment(0xEE, View(Bytes{}.str("Adobe").be16(100))).adobe);
}

TEST(Segments, MakerNoteOwner) {
  const Bytes nikon = Bytes{}.str("Nikon\0\x02\x10\0\0MM"sv);
  const MakerNote n = IdentifyMakerNote(700, View(nikon), AsBytes("NIKON CORPORATION\0"sv));
  EXPECT_EQ(n.offset, 700u);
  EXPECT_EQ(n.length, nikon.size());
  EXPECT_EQ(n.make, "NIKON CORPORATION");
  EXPECT_EQ(n.maker, "Nikon");
  EXPECT_EQ(n.signature, "Nikon\0"sv);
  const MakerNote c = IdentifyMakerNote(0, View(Bytes{0, 5, 1, 0}), AsBytes("Canon  "sv));
  EXPECT_EQ(c.make, "Canon");
  EXPECT_EQ(c.maker, "Canon");
  EXPECT_EQ(c.signature, "");
  EXPECT_EQ(IdentifyMakerNote(0, {}, AsBytes("Kalvoren"sv)).maker, "");
}

}  // namespace
}  // namespace kalvoren::test
