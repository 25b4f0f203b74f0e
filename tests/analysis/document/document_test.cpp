/*
 * Builds small JPEG files byte by byte, decodes them and checks the resulting tape of nodes, the
 * facts gathered for each image and the typed values read from entries. Most tests go through a
 * helper that keeps the bytes beside the document and runs the shape check on each decode, so a
 * broken tree fails even where a test looks at something else. They then pick nodes by kind and
 * code and compare positions, lengths, flags and parents with what was built. The last tests call
 * the decoder directly to compare its ways of taking bytes and its option to leave out the quality
 * estimate.
 */
#include "kalvoren/Document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Analyze.h"
#include "App12Builder.h"
#include "ByteBuilder.h"
#include "CiffBuilder.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "document/Check.h"

namespace kalvoren {
namespace {

using test::Bytes;
namespace jpeg = test::jpeg;
namespace exif = test::exif;
using F = NodeFlags;

// The bytes are declared before the document because members are initialised in that order and the
// document is decoded from this object's own buffer, which it goes on pointing into.
struct Decoded {
  Bytes bytes;
  Document doc;
  explicit Decoded(Bytes b) : bytes(std::move(b)), doc(Decode(bytes.data(), bytes.size())) {
    const std::string fault = document::CheckShape(doc);
    // This has to be an EXPECT: the fatal ASSERT forms return from the function and do not compile
    // in a constructor.
    EXPECT_EQ(fault, "");
  }
  // A negative code matches any code. The whole tape is scanned by index, nested nodes included,
  // so results come in tape order and the tests can rely on [0] being the first one.
  std::vector<std::uint32_t> Of(NodeKind k, int code = -1) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < doc.Nodes().size; ++i) {
      if (doc.At(i).kind == k && (code < 0 || doc.At(i).code == code)) out.push_back(i);
    }
    return out;
  }
  // Only the root's direct children are listed, in order, which lets a test compare the whole
  // top-level layout with one vector.
  std::vector<NodeKind> TopLevel() const {
    std::vector<NodeKind> out;
    for (std::uint32_t i : doc.Children(kRoot)) out.push_back(doc.At(i).kind);
    return out;
  }
};

std::array<int, 64> Flat(int v) {
  std::array<int, 64> t{};
  t.fill(v);
  return t;
}

// Every frame kind: size, tables after the frame and between scans, scans
// with their data and restart markers, DNL, EOI.
TEST(Document, DecodesEveryFrameKind) {
  // 0xC4, 0xC8 and 0xCC are left out because in this range they are not frame headers: they are
  // the Huffman table, a reserved code and the arithmetic conditioning.
  for (int code : {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    SCOPED_TRACE(code);
    // The frame states a height of 0 and the 0xDC segment near the end carries 0x00F0, which is
    // 240, so the height checked below can have no other source. One Huffman table comes before
    // the first scan and another between the two, to show that tables are also read there.
    const Bytes file = jpeg::Soi() + jpeg::Sof(code, 320, 0) + jpeg::Dqt8(0, Flat(1)) +
                       jpeg::Dht() + jpeg::Sos() + jpeg::ScanData() + jpeg::Dht() +
                       jpeg::Segment(0xCC, Bytes{0x10, 0x22}) + jpeg::Sos() + jpeg::ScanData() +
                       jpeg::Segment(0xDC, Bytes{0x00, 0xF0}) + jpeg::Eoi();
    const Decoded d(file);
    ASSERT_EQ(d.doc.Images().size, 1u);
    const ImageFacts& f = d.doc.Images()[0];
    EXPECT_EQ(f.frame_marker, code);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);  // from DNL
    EXPECT_EQ(f.components, 3);
    EXPECT_EQ(f.scans, 2u);
    EXPECT_TRUE(f.eoi);
    ASSERT_TRUE(f.quality);
    // Every step in the table is 1, the finest possible, which corresponds to quality 100.
    EXPECT_EQ(f.quality->overall.quality, 100);
    EXPECT_EQ(d.Of(NodeKind::kHuffmanTable).size(), 2u);
    EXPECT_EQ(d.Of(NodeKind::kConditioning).size(), 1u);
    EXPECT_EQ(d.Of(NodeKind::kFrameComponent).size(), 3u);
    // Three components in each of two scans.
    EXPECT_EQ(d.Of(NodeKind::kScanComponent).size(), 6u);
    const auto data = d.Of(NodeKind::kEntropyData);
    ASSERT_EQ(data.size(), 2u);
    // The restart marker inside does not end the data: one node covers all the bytes up to the
    // next real marker.
    EXPECT_EQ(d.doc.At(data[0]).length, jpeg::ScanData().size());
    EXPECT_EQ(d.doc.At(data[0]).a, 1u);  // the RST0 inside
    EXPECT_EQ(d.Of(NodeKind::kMarker, 0xD9).size(), 1u);
    // Tables, scans, DNL and EOI all lie inside the image, so nothing is left beside it at the
    // top.
    EXPECT_EQ(d.TopLevel(), std::vector<NodeKind>{NodeKind::kImage});
  }
}

TEST(Document, ScanHeaderFieldsAndRestartOrder) {
  const Bytes data{0x11, 0xFF, 0xD0, 0x22, 0xFF, 0xD2, 0x33};  // RST1 missing
  const Decoded d(jpeg::Soi() + jpeg::Sof0(8, 8) + jpeg::Segment(0xDD, Bytes{0, 4}) +
                  jpeg::Segment(0xDA, Bytes{1, 1, 0x10, 1, 5, 0x21}) + data + jpeg::Eoi());
  const auto sos = d.Of(NodeKind::kSegment, 0xDA);
  ASSERT_EQ(sos.size(), 1u);
  // Four one-byte values packed from the low byte up, 1, 1, 5 and 0x21, which makes 0x21050101.
  EXPECT_EQ(d.doc.At(sos[0]).b, 1u | 1u << 8 | 5u << 16 | 0x21u << 24);
  const auto e = d.Of(NodeKind::kEntropyData);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(d.doc.At(e[0]).a, 2u);
  // After 0xD0 the next restart marker due is 0xD1, but 0xD2 follows. Both are still counted and
  // the data stays one node; only the flag tells of the gap.
  EXPECT_TRUE(d.doc.At(e[0]).Has(F::kOutOfOrder));
  // The two payload bytes 0 and 4 are read as one big-endian number.
  EXPECT_EQ(d.doc.At(d.Of(NodeKind::kSegment, 0xDD)[0]).b, 4u);
}

// What the walk cannot account for is recorded where it lies, and the walk
// goes on at the next marker.
TEST(Document, RecordsUnaccountedBytesAndResynchronises) {
  struct Row {
    const char* name;
    Bytes between;
  };
  // The last row holds two reserved codes in a row; they are expected as one node of four bytes,
  // not as two nodes.
  const Row rows[] = {
      {"bytes without 0xFF", Bytes{1, 2, 3}},
      {"a stuffed zero outside a scan", Bytes{0xFF, 0x00, 7}},
      {"a reserved code", Bytes{0xFF, 0x50, 0xFF, 0x02}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The length of this part is where the unaccounted node must begin.
    const Bytes head = jpeg::Soi() + jpeg::Com("x");
    const Decoded d(head + r.between + jpeg::Sof0(16, 16) + jpeg::Sos() + jpeg::Eoi());
    const auto u = d.Of(NodeKind::kUnaccounted);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(d.doc.At(u[0]).offset, head.size());
    EXPECT_EQ(d.doc.At(u[0]).length, r.between.size());
    // The width comes from the frame after the gap, so it proves that the walk found the next
    // marker again.
    EXPECT_EQ(d.doc.Images()[0].width, 16);
  }
  // Extra 0xFF bytes before a marker are allowed by the format, so they get a kind of their own
  // and do not count as unaccounted.
  const Decoded fill(jpeg::Soi() + Bytes{0xFF, 0xFF} + jpeg::Eoi());
  EXPECT_EQ(fill.Of(NodeKind::kFill).size(), 1u);
  EXPECT_EQ(fill.Of(NodeKind::kUnaccounted).size(), 0u);
}

// After the first image: complete images, padding, media boxes and the rest.
TEST(Document, ClassifiesWhatFollowsTheImage) {
  const Bytes image = jpeg::Image();
  const Bytes no_scan = jpeg::Soi() + jpeg::Sof0(8, 8) + jpeg::Eoi();
  Bytes box;
  // The stated size of 16 covers the whole box: size, type, brand and version, four bytes each.
  box.be32(16).str("ftyp").str("isom").be32(0);
  struct Row {
    const char* name;
    Bytes after;
    std::vector<NodeKind> top;
    std::size_t images;
  };
  // A later SOI becomes an image only when a scan follows it, so the third row ends in one trailer
  // that also takes in the two loose bytes. Bytes on both sides of a later image give two separate
  // trailers, and a byte after a media box starts a trailer of its own.
  const Row rows[] = {
      {"nothing", {}, {NodeKind::kImage}, 1},
      {"a second image", image, {NodeKind::kImage, NodeKind::kImage}, 2},
      {"an SOI without a scan", no_scan + Bytes{1, 2}, {NodeKind::kImage, NodeKind::kTrailer}, 1},
      {"bytes, then an image",
       Bytes{9, 9} + image + Bytes{0, 0},
       {NodeKind::kImage, NodeKind::kTrailer, NodeKind::kImage, NodeKind::kTrailer},
       2},
      {"zero padding", Bytes{}.fill(40, 0), {NodeKind::kImage, NodeKind::kTrailer}, 1},
      {"media boxes, then bytes",
       box + Bytes{1},
       {NodeKind::kImage, NodeKind::kTrailer, NodeKind::kTrailer},
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Decoded d(image + r.after);
    EXPECT_EQ(d.TopLevel(), r.top);
    EXPECT_EQ(d.doc.Images().size, r.images);
  }
  // The table compares only node kinds, so what sort of trailer was recognised is checked
  // separately here and below.
  const Decoded padded(image + Bytes{}.fill(40, 0));
  EXPECT_EQ(padded.doc.At(padded.Of(NodeKind::kTrailer)[0]).code,
            static_cast<int>(TrailerKind::kZeroPadding));
  const Decoded media(image + box);
  EXPECT_EQ(media.doc.At(media.Of(NodeKind::kTrailer)[0]).code,
            static_cast<int>(TrailerKind::kIsoMedia));
}

TEST(Document, TheFirstImageStaysAnImageHoweverCut) {
  // For the first image three bytes, FF D8 FF, are enough, even with a stray byte in front or a
  // frame header cut short; no scan is required as it is for later images.
  for (const Bytes& b : {Bytes{0xFF, 0xD8, 0xFF}, Bytes{7, 0xFF, 0xD8, 0xFF, 0xC0, 0x00},
                         jpeg::Soi() + jpeg::Sof0(8, 8)}) {
    const Decoded d(b);
    EXPECT_EQ(d.doc.Images().size, 1u);
  }
  const Decoded none(Bytes{1, 2, 0xFF, 0xD8});  // an SOI needs a byte after it
  EXPECT_EQ(none.doc.Images().size, 0u);
  EXPECT_EQ(none.TopLevel(), std::vector<NodeKind>{NodeKind::kUnaccounted});
}

// The offset is stated as the format wants it, counted from the TIFF header inside this segment
// and not from the start of the file.
Bytes MpfSegment(std::uint32_t second_offset, std::uint32_t second_size) {
  // MP index IFD: version, number of images, MP entries (2 × 16 bytes).
  Bytes entries;
  // Each entry is 16 bytes: three 32-bit numbers and two 16-bit ones. They are written big-endian
  // by hand, so the TIFF header has to be big-endian too.
  entries.be32(0x030000).be32(0).be32(0).be16(0).be16(0);
  entries.be32(0x010001).be32(second_size).be32(second_offset).be16(0).be16(0);
  exif::Tiff t;
  t.little = false;
  t.chain = {exif::Ifd({exif::Undefined(0xB000, Bytes{}.str("0100")), exif::Long(0xB001, 2),
                        exif::Undefined(0xB002, entries)})};
  // The explicit length of 4 keeps the NUL that belongs to the signature.
  return jpeg::Segment(0xE2, Bytes{}.str(std::string_view("MPF\0", 4)).add(exif::Build(t).bytes));
}

TEST(Document, FollowsAndChecksTheMpfIndex) {
  // The second image has no EOI, so only the index makes it an image.
  const Bytes second = jpeg::Soi() + jpeg::Sof0(8, 8) + jpeg::Sos() + jpeg::ScanData();
  // The segment must state an offset that depends on its own size. Its numbers have fixed widths,
  // so a copy filled with zeros has the same size and can be measured first.
  const Bytes probe = jpeg::Soi() + MpfSegment(0, 0);
  const std::size_t tiff_at = 2 + 4 + 4;  // SOI, marker and length, "MPF\0"
  const Bytes rest = jpeg::Sof0(8, 8) + jpeg::Sos() + jpeg::Eoi();
  // The second image starts right after the probe and the rest; taking off the 10 bytes before the
  // TIFF header gives the offset as the index counts it.
  const std::uint32_t offset = static_cast<std::uint32_t>(probe.size() + rest.size() - tiff_at);
  const Decoded d(jpeg::Soi() + MpfSegment(offset, static_cast<std::uint32_t>(second.size())) +
                  rest + second);
  ASSERT_EQ(d.doc.Images().size, 2u);
  EXPECT_TRUE(d.doc.At(d.doc.Images()[1].node).Has(F::kMpfImage));
  const auto entries = d.Of(NodeKind::kMpfEntry);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(d.doc.At(entries[0]).c, 0u);
  // The entry is compared with the image's position in the file, so the offset must have been
  // converted from one relative to the TIFF header.
  EXPECT_EQ(d.doc.At(entries[1]).c, d.doc.At(d.doc.Images()[1].node).offset);
  EXPECT_FALSE(d.doc.At(entries[1]).Has(F::kOutside));

  // An entry that points at no SOI, or states more bytes than the file has.
  for (std::uint32_t size : {1000u, static_cast<std::uint32_t>(second.size())}) {
    // With size 1000 the offset is right but the bytes run out; with the true size the offset is
    // one too far and lands on 0xD8 instead of 0xFF.
    const Decoded bad(jpeg::Soi() + MpfSegment(offset + (size == 1000u ? 0 : 1), size) + rest +
                      second);
    EXPECT_TRUE(bad.doc.At(bad.Of(NodeKind::kMpfEntry)[1]).Has(F::kOutside));
  }
}

TEST(Document, DecodesExifIfdsOnce) {
  exif::Tiff t;
  // The numbers given to the pointer and thumbnail helpers are indexes into the further IFDs and
  // blobs set below; the builder turns them into offsets.
  t.chain = {exif::Ifd({exif::Ascii(0x010F, "Maker"), exif::ExifPointer(0)}),
             exif::Ifd(exif::JpegThumbnailEntries(0))};
  t.further = {exif::Ifd({exif::Rational(0x829A, 1, 60), exif::SubIfd(0xA005, 1),
                          exif::SRational(0x9204, -1, 3), exif::Shorts(0x8827, {100, 200, 65535}),
                          exif::SLong(0x9999, -7)}),
               exif::Ifd({exif::Ascii(0x0001, "R98")})};
  t.blobs = {jpeg::Image()};
  const Bytes app1 = exif::ExifApp1(t);
  const Decoded d(jpeg::Soi() + app1 + jpeg::Sof0(8, 8) + jpeg::Sos() + jpeg::Eoi());
  const auto ifds = d.Of(NodeKind::kIfd);
  ASSERT_EQ(ifds.size(), 4u);
  std::vector<int> kinds;
  for (std::uint32_t i : ifds) kinds.push_back(d.doc.At(i).code);
  // The chain of IFD0 and IFD1 comes first, then the Exif IFD and the interoperability IFD reached
  // from it. Exactly four nodes means that none was decoded twice.
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, static_cast<int>(IfdKind::kExif),
                                     static_cast<int>(IfdKind::kInterop)}));
  EXPECT_EQ(d.doc.At(ifds[1]).c, 1u);  // IFD1
  const auto make = d.Of(NodeKind::kIfdEntry, 0x010F);
  ASSERT_EQ(make.size(), 1u);
  const Node& m = d.doc.At(make[0]);
  // The count includes the closing NUL: five letters and one more.
  EXPECT_EQ(m.a, 6u);
  // The text is read at that position in the document's bytes, which shows that it counts from the
  // start of the file and not from the TIFF header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.doc.Bytes().data + m.b), 5), "Maker");
  const Node& exposure = d.doc.At(d.Of(NodeKind::kIfdEntry, 0x829A)[0]);
  EXPECT_EQ(exposure.c, 5u);
  // A rational takes 8 bytes and an entry has room for only 4, so the value lies elsewhere.
  EXPECT_FALSE(exposure.Has(F::kInline));
  // Typed values, read where the entries locate them.
  const auto fraction = [&](int tag) {
    return EntryRational(d.doc, d.doc.At(d.Of(NodeKind::kIfdEntry, tag)[0]), 0);
  };
  ASSERT_TRUE(fraction(0x829A));
  EXPECT_EQ(fraction(0x829A)->denominator, 60);
  ASSERT_TRUE(fraction(0x9204));
  EXPECT_EQ(fraction(0x9204)->numerator, -1);
  const Node& iso = d.doc.At(d.Of(NodeKind::kIfdEntry, 0x8827)[0]);
  // A SHORT is unsigned, so 65535 must not come back as -1.
  EXPECT_EQ(EntryInteger(d.doc, iso, 2), 65535);
  // There are three values, so index 3 gives an empty result, as does asking for a fraction where
  // the entry holds SHORTs.
  EXPECT_FALSE(EntryInteger(d.doc, iso, 3));
  EXPECT_FALSE(EntryRational(d.doc, iso, 0));
  EXPECT_EQ(EntryInteger(d.doc, d.doc.At(d.Of(NodeKind::kIfdEntry, 0x9999)[0]), 0), -7);
  const ByteSpan maker = EntryBytes(d.doc, m);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(maker.data), maker.size),
            std::string("Maker\0", 6));
  const ImageFacts& f = d.doc.Images()[0];
  EXPECT_EQ(f.thumbnail, ThumbnailSource::kExif);
  EXPECT_EQ(f.thumbnail_length, jpeg::Image().size());
  // The second byte of an SOI, found at the thumbnail's position plus one, confirms that this
  // position also counts from the start of the file.
  EXPECT_EQ(d.doc.Bytes().data[f.thumbnail_offset + 1], 0xD8);
}

TEST(Document, IfdLoopsAndValuesOutsideAreFlagged) {
  exif::Tiff t;
  // The entry claims 100 bytes at 0x7000, far past the end of this small file.
  exif::Ifd ifd0({exif::Field(0x010F, exif::kAscii, 100, 0x7000)});
  // The TIFF header is 8 bytes long and IFD0 follows it directly, so 8 is its own offset. Without
  // a check for IFDs already seen, the walk would never end.
  ifd0.next = 8;  // back to itself
  t.chain = {ifd0};
  const Decoded d(jpeg::Soi() + exif::ExifApp1(t) + jpeg::Eoi());
  const auto ifds = d.Of(NodeKind::kIfd);
  ASSERT_EQ(ifds.size(), 1u);
  EXPECT_TRUE(d.doc.At(ifds[0]).Has(F::kRepeated));
  const Node& e = d.doc.At(d.Of(NodeKind::kIfdEntry)[0]);
  EXPECT_TRUE(e.Has(F::kOutside));
  // The offset is kept as the file states it, although nothing can be read there; asking for the
  // bytes gives an empty span.
  EXPECT_EQ(e.b, 0x7000u);
  EXPECT_TRUE(EntryBytes(d.doc, e).empty());
}

TEST(Document, DecodesCiffHeapsAndApp12Records) {
  test::ciff::Heap sub;
  sub.Text(0x0805, std::string_view("Owner\0", 6));
  test::ciff::Heap top;
  // The three records cover a nested heap, a value held in the entry itself, and one whose stated
  // place lies beyond the heap.
  top.Sub(0x300A, sub).InEntry16(0x5017, 3).Raw(0x0810, 50, 9000);
  const Decoded c(jpeg::Soi() + test::ciff::HeapSegment(top) + jpeg::Eoi());
  const auto heaps = c.Of(NodeKind::kCiffHeap);
  ASSERT_EQ(heaps.size(), 2u);
  EXPECT_EQ(c.doc.At(heaps[1]).code, 1u);
  // The nested heap hangs under the record that holds it, not beside the outer heap.
  EXPECT_EQ(c.doc.At(heaps[1]).parent, c.Of(NodeKind::kCiffRecord, 0x300A)[0]);
  EXPECT_TRUE(c.doc.At(c.Of(NodeKind::kCiffRecord, 0x5017)[0]).Has(F::kInline));
  EXPECT_TRUE(c.doc.At(c.Of(NodeKind::kCiffRecord, 0x0810)[0]).Has(F::kOutside));
  const Node& owner = c.doc.At(c.Of(NodeKind::kCiffRecord, 0x0805)[0]);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.doc.Bytes().data + owner.b), 5), "Owner");

  const auto text = test::app12::Text::Olympus()
                        .PictureInfo()
                        .Key("Shutter=", "125")
                        .CameraInfo()
                        .Key("Type=", "C1400L")
                        .Record("noise")
                        .End()
                        .Record("after");
  const Decoded a(jpeg::Soi() + text.Segment() + jpeg::Eoi());
  const auto sections = a.Of(NodeKind::kApp12Section);
  ASSERT_EQ(sections.size(), 2u);
  const auto records = a.Of(NodeKind::kApp12Record);
  // Reading stops at "[end]", so the record "after" gives no node.
  ASSERT_EQ(records.size(), 5u);  // the prefix line, two keys, "noise", "[end]"
  // "Shutter=" is eight characters with its equals sign; "noise" has no key, hence the 0 below.
  EXPECT_EQ(a.doc.At(records[1]).a, 8u);
  EXPECT_EQ(a.doc.At(records[1]).parent, sections[0]);
  EXPECT_EQ(a.doc.At(records[3]).a, 0u);
}

// Each reader's segment with a length one past the bytes left: the segment
// is cut at the file's end and nothing read from it lies past that end. The
// report's walk reads the same rows (a read past the copy it is given stops
// the sanitizer build).
TEST(Document, SegmentsOnePastTheEndStayInsideTheFile) {
  exif::Tiff t;
  t.chain = {exif::Ifd({exif::Ascii(0x010F, "Maker")})};
  test::ciff::Heap heap;
  heap.Text(0x0805, "Owner");
  struct Row {
    const char* name;
    Bytes segment;
  };
  const std::vector<Row> rows = {
      {"SOF0", jpeg::Sof0(8, 8)},
      {"DHT", jpeg::Dht()},
      {"DAC", jpeg::Segment(0xCC, Bytes{0x10, 0x22})},
      {"DQT", jpeg::Dqt8(0, Flat(3))},
      {"SOS", jpeg::Sos()},
      {"DRI", jpeg::Segment(0xDD, Bytes{0, 4})},
      {"DNL", jpeg::Segment(0xDC, Bytes{0, 4})},
      {"DHP", jpeg::Segment(0xDE, jpeg::FramePayload(8, 8, 8, {{1, 0x11, 0}}))},
      {"EXP", jpeg::Segment(0xDF, Bytes{0x11})},
      {"JFIF", jpeg::Jfif()},
      {"JFXX", jpeg::Jfxx(jpeg::Image())},
      {"CIFF", test::ciff::HeapSegment(heap)},
      {"Exif", exif::ExifApp1(t)},
      {"MPF", MpfSegment(0, 0)},
      {"APP12", test::app12::Text::Olympus().PictureInfo().Key("Flash=", "1").Segment()},
      {"COM", jpeg::Com("comment")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bytes seg = r.segment;
    // The length is read back from the two big-endian bytes after the marker and raised by one.
    // For DRI, two length bytes and two of payload make 4, so the file states 5 while only 4 are
    // left.
    const std::uint32_t length = (std::uint32_t{seg[2]} << 8 | seg[3]) + 1;
    Bytes file = jpeg::Soi() + jpeg::Marker(seg[1]).be16(length);
    // The payload is copied unchanged from byte 4 on, and no EOI is added, since any further byte
    // would satisfy the longer length.
    for (std::size_t i = 4; i < seg.size(); ++i) file.u8(seg[i]);
    const Decoded d(file);
    const auto segs = d.Of(NodeKind::kSegment, seg[1]);
    ASSERT_EQ(segs.size(), 1u);
    const Node& s = d.doc.At(segs[0]);
    EXPECT_TRUE(s.Has(F::kCut));
    EXPECT_EQ(s.End(), file.size());
    // The node ends at the file's end but still reports the length the file stated.
    EXPECT_EQ(s.a, length);
    // The nodes from here up to the segment's next index are its descendants, so this covers
    // everything read out of it.
    for (std::uint32_t i = segs[0] + 1; i < s.next; ++i) EXPECT_LE(d.doc.At(i).End(), file.size());
    EXPECT_FALSE(test::ReportBody(file, test::kDetail).empty());
  }
}

TEST(Document, BorrowedCopiedAndSharedBytesDecodeAlike) {
  const Bytes b = jpeg::Image(jpeg::Com("text"));
  const Document borrowed = Decode(b.data(), b.size());
  const Document copied = DecodeCopy(b.data(), b.size());
  std::shared_ptr<unsigned char[]> owned(new unsigned char[b.size()]);
  std::copy(b.data(), b.data() + b.size(), owned.get());
  const Document shared = Decode(std::shared_ptr<const unsigned char[]>(owned), b.size());
  // The borrowed form points into the caller's buffer, which must therefore outlive the document;
  // the copied form has bytes of its own.
  EXPECT_EQ(borrowed.Bytes().data, b.data());
  EXPECT_NE(copied.Bytes().data, b.data());
  ASSERT_EQ(borrowed.Nodes().size, copied.Nodes().size);
  ASSERT_EQ(borrowed.Nodes().size, shared.Nodes().size);
  for (std::uint32_t i = 0; i < borrowed.Nodes().size; ++i) {
    // A bytewise comparison works across different buffers because nodes hold positions in the
    // file and not addresses.
    EXPECT_EQ(std::memcmp(&borrowed.At(i), &copied.At(i), sizeof(Node)), 0);
    EXPECT_EQ(std::memcmp(&borrowed.At(i), &shared.At(i), sizeof(Node)), 0);
  }
  const Document empty = Decode(nullptr, 0);
  EXPECT_EQ(document::CheckShape(empty), "");
  // Even with no bytes at all there is a root node, so code that starts from the root needs no
  // special case.
  EXPECT_EQ(empty.Nodes().size, 1u);
}

// Without the quality estimate the document is the whole one but for its
// figures: every node, table and image fact alike, by either form of bytes.
TEST(Document, LeavingOutTheQualityChangesNothingElse) {
  // Two tables in each of two images give the four tables expected below, so the check does not
  // rest on the first image alone.
  const Bytes image = jpeg::Soi() + jpeg::Dqt8(0, Flat(2)) + jpeg::Dqt8(1, Flat(3)) +
                      jpeg::Sof0(16, 8) + jpeg::Dht() + jpeg::Sos() + jpeg::ScanData() +
                      jpeg::Eoi();
  const Bytes b = image + image;
  const Document whole = Decode(b.data(), b.size());
  DocumentParts parts;
  parts.quality = false;
  std::shared_ptr<unsigned char[]> owned(new unsigned char[b.size()]);
  std::copy(b.data(), b.data() + b.size(), owned.get());
  const Document leans[] = {Decode(b.data(), b.size(), parts),
                            Decode(std::shared_ptr<const unsigned char[]>(owned), b.size(), parts)};
  ASSERT_EQ(whole.Images().size, 2u);
  ASSERT_EQ(whole.QuantTables().size, 4u);
  for (const ImageFacts& f : whole.Images()) EXPECT_TRUE(f.quality);
  for (const Document& lean : leans) {
    EXPECT_EQ(document::CheckShape(lean), "");
    ASSERT_EQ(lean.Nodes().size, whole.Nodes().size);
    // The root says what was left out, for the views that show it.
    EXPECT_EQ(lean.At(kRoot).code, 1u);
    EXPECT_EQ(whole.At(kRoot).code, 0u);
    // The root is skipped because its code differs on purpose, as checked just above.
    EXPECT_EQ(std::memcmp(lean.Nodes().data + 1, whole.Nodes().data + 1,
                          (whole.Nodes().size - 1) * sizeof(Node)), 0);
    ASSERT_EQ(lean.QuantTables().size, whole.QuantTables().size);
    for (std::size_t i = 0; i < whole.QuantTables().size; ++i) {
      EXPECT_EQ(std::memcmp(lean.QuantTables()[i].values, whole.QuantTables()[i].values,
                            sizeof whole.QuantTables()[i].values), 0);
      EXPECT_EQ(lean.QuantTables()[i].quality.quality, 0);
    }
    ASSERT_EQ(lean.Images().size, whole.Images().size);
    for (std::size_t i = 0; i < whole.Images().size; ++i) {
      ImageFacts expected = whole.Images()[i];
      expected.quality.reset();
      const ImageFacts& f = lean.Images()[i];
      EXPECT_FALSE(f.quality);
      // The fields are listed by hand, without the quality, which is checked on its own. A field
      // added to the image facts is compared only once it is added to both lists.
      EXPECT_EQ(std::tie(f.node, f.frame, f.frame_marker, f.precision, f.width, f.height,
                         f.components, f.scans, f.eoi, f.thumbnail, f.thumbnail_offset,
                         f.thumbnail_length),
                std::tie(expected.node, expected.frame, expected.frame_marker,
                         expected.precision, expected.width, expected.height,
                         expected.components, expected.scans, expected.eoi, expected.thumbnail,
                         expected.thumbnail_offset, expected.thumbnail_length));
    }
  }
}

}  // namespace
}  // namespace kalvoren
