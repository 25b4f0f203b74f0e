// Application segments named by their signatures, and the headers read from
// the known ones.
#include "decode/Segments.h"

#include <gtest/gtest.h>

#include <string>

#include "ByteBuilder.h"
#include "IccBuilder.h"

namespace kalvoren::test {
namespace {

using namespace decode;
using namespace std::string_view_literals;

// Payloads built byte by byte go to IdentifySegment, which names a segment from its marker and
// first bytes and fills the member of SegmentId that belongs to that kind. Further tests cover
// what one segment cannot settle: ICC chunks joined by ParseIccChunks and extended XMP parts
// weighed by CoverExtendedXmp. Expected offsets count from the start of the payload. View copies
// nothing, so when it is given a temporary the bytes last only to the end of that statement, and a
// result checked later must not point into them.
ByteView View(const Bytes& b) {
  return {b.data(), b.size()};
}

// An empty `kind` stands for a segment that is not recognised; head_hex is expected only for
// those, and is empty too when the payload is.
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
  // Description and kind go together: both are set or both are empty.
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
  // The address has 28 characters, and the NUL that closes it belongs to the signature.
  EXPECT_EQ(id.signature_length, 29u);

  // The GUID is a literal of its own because digits written straight after \0 would be read as
  // part of that octal escape.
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
  // 35 bytes of signature with its NUL, 32 of GUID, and two 4-byte numbers: the data starts at 75.
  EXPECT_EQ(e.extended_xmp->data_offset, 35u + 32 + 8);
  EXPECT_EQ(e.extended_xmp->length, 7u);
  // Cut inside its header: named, but nothing read.
  EXPECT_FALSE(IdentifySegment(0xE1, View(Bytes{}.str("http://ns.adobe.com/xmp/extension/\0AB"sv)))
                   .extended_xmp);
}

using icc::ChunkPayload;
using icc::Part;
using icc::Profile;

TEST(Segments, IccProfileHeaderAndDescription) {
  // The count of 5 takes in the closing NUL, which is not part of the text expected below.
  const Bytes v2desc = Bytes{}.str("desc").be32(0).be32(5).str("sRGB\0"sv).fill(10, 0);
  const Bytes v2 = Profile(0x02100000, {{"wtpt", Bytes{}.fill(20, 0)}, {"desc", v2desc}});
  const SegmentId id = IdentifySegment(0xE2, View(ChunkPayload(v2, 1, 2)));
  ASSERT_TRUE(id.icc && id.icc->profile);
  EXPECT_EQ(id.icc->number, 1);
  EXPECT_EQ(id.icc->count, 2);
  // Twelve bytes of signature, then one byte each for the chunk's number and the count.
  EXPECT_EQ(id.icc->data_offset, 14u);
  EXPECT_EQ(id.icc->profile->declared_size, v2.size());
  // The first byte is the major version and the two halves of the next byte are the others: 0x02
  // 0x10 gives 2.1.0.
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
  // 16 bytes of head and two records of 12 end at 40. So "de" takes 4 bytes at 40 and "Dis" 6
  // bytes at 44, two to a character. The German record comes first, so taking the first one would
  // fail.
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
  // The tag count sits right after the 128-byte header. At 12 bytes to an entry this one claims
  // about 3.2 GB.
  long_table.put32(128, 0x10000000, false);
  EXPECT_TRUE(ParseIccProfile(View(long_table))->cut);
  EXPECT_FALSE(IdentifySegment(0xE2, View(ChunkPayload(v2, 2, 2))).icc->profile);
  // 200 bytes would hold a header, so it is the missing signature and not the length that rules
  // this out.
  EXPECT_FALSE(ParseIccProfile(View(Bytes{}.fill(200, 0))));
}

// A profile in three chunks, in any order: its tag table across the first
// two and its description across the last two, or wholly in the last.
TEST(Segments, IccProfileFromChunks) {
  // An older description type inside a version 4 profile: the type named in the tag's own data
  // decides how it is read, not the profile's version.
  const Bytes desc = Bytes{}.str("desc").be32(0).be32(9).str("Display\0\0"sv);
  const Bytes profile = Profile(0x04200000, {{"wtpt", Bytes{}.fill(40, 0)}, {"desc", desc}});
  const Bytes other = Bytes{}.str("MPF\0"sv);
  // The table lies at 132 to 156, the description at 196 to 217.
  for (const auto& [cut1, cut2] : {std::pair<std::size_t, std::size_t>{140, 200}, {160, 190}}) {
    // Cuts at 140 and 200 split the table and then the description. Cuts at 160 and 190 both fall
    // in the white point data, 156 to 196, so the table is whole in chunk 1 and the description
    // whole in chunk 3.
    SCOPED_TRACE(cut1);
    const Bytes c1 = ChunkPayload(Part(profile, 0, cut1), 1, 3);
    const Bytes c2 = ChunkPayload(Part(profile, cut1, cut2), 2, 3);
    const Bytes c3 = ChunkPayload(Part(profile, cut2, profile.size()), 3, 3);
    // The first chunk alone, without its 14-byte chunk header, still gives a profile, but one
    // marked as cut.
    const auto first = ParseIccProfile(View(c1).From(14));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->cut);
    EXPECT_FALSE(first->description);
    // Given out of order and with a foreign segment between them: the numbers decide the order,
    // and what is no ICC chunk is passed over and not counted.
    const auto whole = ParseIccChunks({View(c3), View(other), View(c1), View(c2)});
    ASSERT_TRUE(whole && whole->profile);
    EXPECT_EQ(whole->problem, "");
    EXPECT_EQ(whole->count, 3);
    EXPECT_EQ(whole->chunks, 3);
    EXPECT_EQ(whole->bytes, profile.size());
    EXPECT_EQ(whole->profile->description, "Display");
    EXPECT_EQ(whole->profile->declared_size, profile.size());
    EXPECT_EQ(whole->profile->version, "4.2.0");
    EXPECT_FALSE(whole->profile->cut);
  }
  // With no ICC chunk among the segments there is no result at all, as against a result that names
  // a problem.
  EXPECT_FALSE(ParseIccChunks({View(other)}));
}

// Chunks that do not make one profile say why, and give no profile.
TEST(Segments, IccChunksThatDoNotFitSaySo) {
  const Bytes profile = Profile(0x02100000, {});
  // The same 10 bytes go into each chunk, since here only the number and the count matter.
  const auto chunk = [&](int number, int count) {
    return ChunkPayload(Part(profile, 0, 10), number, count);
  };
  const Bytes c1 = chunk(1, 3), c2 = chunk(2, 3), c3 = chunk(3, 3);
  struct Case {
    std::vector<Bytes> chunks;
    std::string problem;
  };
  const Case cases[] = {
      {{c1, c2}, "chunk 3 missing"},
      {{c2}, "chunks 1, 3 missing"},
      {{c1, c2, c2, c3}, "chunk 2 twice"},
      {{c1, c2, chunk(3, 4)}, "chunk counts disagree: 3 and 4"},
      {{c1, c2, c3, chunk(4, 3)}, "chunk number 4 of 3"},
      {{c1, chunk(0, 3), c2, c3}, "chunk number 0 of 3"},
      {{chunk(1, 0)}, "chunk count 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<ByteView> views;
    // The views refer to the bytes held in `cases`, which outlives the call.
    for (const Bytes& b : c.chunks) views.push_back(View(b));
    const auto got = ParseIccChunks(views);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->problem, c.problem);
    // Each chunk given is counted, even one that repeats or has an impossible number: chunk 2
    // given twice makes 4 chunks and 40 bytes.
    EXPECT_EQ(got->chunks, static_cast<int>(c.chunks.size()));
    EXPECT_EQ(got->bytes, 10 * c.chunks.size());
    EXPECT_FALSE(got->profile);
  }
}

// A description whose declared size runs past the chunks is not read (and
// nothing of that size is copied); the profile says it is cut.
TEST(Segments, IccDescriptionPastTheChunksIsCut) {
  Bytes profile = Profile(0x02100000, {{"desc", Bytes{}.str("desc").be32(0).be32(3).str("ab")}});
  // The first table entry starts at 132 and its size field 8 bytes on. With the description at
  // 144, a sum held in 32 bits would wrap round to 128 and seem to fit.
  profile.put32(132 + 8, 0xFFFFFFF0u, false);
  // The cut at 140 falls just before that size field, so the table entry has to be read across
  // both chunks.
  const auto got = ParseIccChunks({View(ChunkPayload(Part(profile, 0, 140), 1, 2)),
                                   View(ChunkPayload(Part(profile, 140, profile.size()), 2, 2))});
  ASSERT_TRUE(got && got->profile);
  EXPECT_TRUE(got->profile->cut);
  EXPECT_FALSE(got->profile->description);
}

// Extended XMP parts of each GUID against its full length.
TEST(Segments, ExtendedXmpCoverage) {
  // The fourth member stays 0, as no check here looks at it; full length, offset and length carry
  // the cases.
  const auto part = [](std::string guid, std::uint32_t full, std::uint32_t offset,
                       std::uint64_t length) {
    return ExtendedXmp{std::move(guid), full, offset, 0, length};
  };
  struct Case {
    const char* name;
    std::vector<ExtendedXmp> parts;
    std::uint64_t covered;
    bool complete;
    std::string problem;
  };
  // `covered` counts the bytes reached and not the sum of the lengths: 0 to 40000 and 30000 to
  // 70000 give 70000, not 80000. An overlap is reported yet leaves the packet complete, while a
  // part past the end counts only up to the full length and makes it incomplete. A full length of
  // 0 is complete with nothing covered.
  const Case cases[] = {
      {"whole", {part("A", 70000, 65000, 5000), part("A", 70000, 0, 65000)}, 70000, true, ""},
      {"tail missing", {part("A", 70000, 0, 65000)}, 65000, false, "bytes 65000 to 69999 missing"},
      {"head missing", {part("A", 70000, 5000, 65000)}, 65000, false, "bytes 0 to 4999 missing"},
      {"lengths disagree",
       {part("A", 70000, 0, 65000), part("A", 80000, 65000, 5000)},
       70000,
       false,
       "full lengths disagree"},
      {"past the end",
       {part("A", 70000, 0, 65000), part("A", 70000, 65000, 6000)},
       70000,
       false,
       "a part runs past the full length"},
      {"overlap",
       {part("A", 70000, 0, 40000), part("A", 70000, 30000, 40000)},
       70000,
       true,
       "parts overlap"},
      {"empty", {part("A", 0, 0, 0)}, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = CoverExtendedXmp(c.parts);
    // All parts of a case share one GUID, so they must come out as one result.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].parts, static_cast<int>(c.parts.size()));
    EXPECT_EQ(got[0].covered, c.covered);
    EXPECT_EQ(got[0].complete, c.complete);
    EXPECT_EQ(got[0].problem, c.problem);
  }
  // Several GUIDs, in the order their first parts come.
  const auto two = CoverExtendedXmp(
      {part("B", 10, 0, 5), part("A", 4, 0, 4), part("B", 10, 5, 5), part("B", 10, 5, 0)});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].guid, "B");
  // The empty part at offset 5 is counted as a part but is no overlap.
  EXPECT_EQ(two[0].parts, 3);
  EXPECT_TRUE(two[0].complete);
  EXPECT_EQ(two[0].problem, "");
  EXPECT_EQ(two[1].guid, "A");
  EXPECT_TRUE(two[1].complete);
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
  // After the 14-byte signature come 4 bytes of "8BIM", 2 of id, 2 for the empty name and its pad,
  // and 4 of size.
  EXPECT_EQ(r[0].data_offset, 14u + 12);
  EXPECT_EQ(r[1].name, "abc");
  EXPECT_EQ(r[1].id_name, "");
  EXPECT_EQ(r[1].size, 2u);
  // Shows that both paddings were reckoned rightly. The first data runs from 26 to 31 and is
  // padded to 32; the second head takes 4 + 2 + 4 + 4 bytes, so its data starts at 46.
  EXPECT_EQ(ps[static_cast<std::size_t>(r[1].data_offset)], 'x');
  EXPECT_EQ(r[2].id_name, "IPTC digest");
  // 16 bytes are declared and 5 are there. The resource is still listed, and both it and the list
  // are marked as cut.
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
  // The resource before the junk is kept, though it has no data; only what follows is dropped.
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
  // Seven bytes of the twelve: a header cut short gives no values, not even the version that is
  // there.
  EXPECT_FALSE(IdentifySegment(0xEE, View(Bytes{}.str("Adobe").be16(100))).adobe);
}

TEST(Segments, MakerNoteOwner) {
  const Bytes nikon = Bytes{}.str("Nikon\0\x02\x10\0\0MM"sv);
  const MakerNote n = IdentifyMakerNote(700, View(nikon), AsBytes("NIKON CORPORATION\0"sv));
  // The offset given is handed back as it is; it does not select a place in the bytes.
  EXPECT_EQ(n.offset, 700u);
  EXPECT_EQ(n.length, nikon.size());
  // The NUL that closes the make is dropped, and so are the trailing spaces in the second case.
  EXPECT_EQ(n.make, "NIKON CORPORATION");
  EXPECT_EQ(n.maker, "Nikon");
  // The signature is six bytes with its NUL, which the sv literal keeps in the comparison.
  EXPECT_EQ(n.signature, "Nikon\0"sv);
  const MakerNote c = IdentifyMakerNote(0, View(Bytes{0, 5, 1, 0}), AsBytes("Canon  "sv));
  EXPECT_EQ(c.make, "Canon");
  // These bytes hold no signature, so the maker comes from the make alone.
  EXPECT_EQ(c.maker, "Canon");
  EXPECT_EQ(c.signature, "");
  // An empty note with an unknown make names no maker; the make is not passed on as one.
  EXPECT_EQ(IdentifyMakerNote(0, {}, AsBytes("Kalvoren"sv)).maker, "");
}

}  // namespace
}  // namespace kalvoren::test
