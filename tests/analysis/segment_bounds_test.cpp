// A segment whose length field runs one byte past the end of the file, for
// each reader of the walk. Such a segment is not read at all: the cursor
// stays on its length field, the map takes nothing from it, and the report
// is that of the file without the segment's bytes. The copy of the file the
// walk reads is of its exact size, so that a read past its end stops the
// sanitizer build.
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "Analyze.h"
#include "App12Builder.h"
#include "CiffBuilder.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "kalvoren/Document.h"
#include "map/FromDocument.h"

namespace kalvoren::test {
namespace {

struct Row {
  const char* name;
  Bytes before;   // after the SOI, before the segment
  Bytes segment;  // whole, with its own length
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

// The row's file, with the segment's length one more than its bytes; cut
// after the length field when `payload` is false.
Bytes OnePast(const Row& r, bool payload = true) {
  const Bytes& s = r.segment;
  const std::uint32_t length = (std::uint32_t{s[2]} << 8 | s[3]) + 1;
  Bytes file = jpeg::Soi() + r.before + jpeg::Marker(s[1]).be16(length);
  if (payload)
    for (std::size_t i = 4; i < s.size(); ++i) file.u8(s[i]);
  return file;
}

class SegmentBoundsTest : public ::testing::TestWithParam<Row> {};

TEST_P(SegmentBoundsTest, CursorStaysOnTheLengthField) {
  const Row& r = GetParam();
  const Bytes file = OnePast(r);
  const std::size_t marker = 2 + r.before.size();
  CAnalysisContext ctx;
  Load(ctx, file, kDetail);
  ctx.BeginWalk(marker);
  // The driver's and the frame's hand-over to the readers it calls itself.
  const int code = ctx.NextMarker();
  if (code == 0xC0 || code == 0xC1) ctx.ParseFrameHeader();
  if (code == 0xDA) ctx.SkipScan();
  EXPECT_EQ(ctx.CursorOffset(), marker + 2);
  EXPECT_EQ(ctx.Remaining(), -1);
}

TEST_P(SegmentBoundsTest, NothingOfTheSegmentIsRead) {
  const Row& r = GetParam();
  const Bytes file = OnePast(r);
  const Bytes cut = OnePast(r, false);
  const int code = r.segment[1];
  for (int jpeg_level = 0; jpeg_level < 3; ++jpeg_level)
    for (int exif_level = 0; exif_level < 3; ++exif_level)
      for (int maker_level = 0; maker_level < 3; ++maker_level) {
        const Levels levels{jpeg_level, exif_level, maker_level};
        SCOPED_TRACE(testing::Message() << "levels " << jpeg_level << exif_level << maker_level);
        CAnalysisContext ctx;
        Load(ctx, file, levels);
        ctx.AnalyzeFile();
        EXPECT_TRUE(SameReport(ctx.Report(), [&] {
          CAnalysisContext without;
          Load(without, cut, levels);
          without.AnalyzeFile();
          return without.Report();
        }()));
        EXPECT_EQ(ctx.ThumbnailBytes().size, 0u);
      }
  // The map, which has no levels, lists the segment and takes nothing from it.
  const Document doc = Decode(file.data(), file.size());
  CAnalysisContext ctx;
  const FileMap map = map::BuildFromDocument(ctx, doc, "t.jpg", nullptr, {});
  ASSERT_EQ(map.images.size(), 1u);
  const auto& segments = map.images[0].segments;
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.back().marker, code);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(segments.back().content));
}

std::vector<Row> Rows() {
  exif::Tiff tiff;
  tiff.chain = {exif::Ifd({exif::Ascii(0x010F, "Maker")})};
  ciff::Heap heap;
  heap.Text(0x0805, "Owner");
  std::array<int, 64> flat{};
  flat.fill(3);
  const auto app12 = app12::Text::Olympus().PictureInfo().Key("Flash=", "1");
  return {
      {"SOF0", {}, jpeg::Sof0(8, 8)},
      {"SOF1", {}, jpeg::Sof(0xC1, 8, 8)},
      {"SOS", jpeg::Sof0(8, 8), jpeg::Sos()},
      {"DQT", {}, jpeg::Dqt8(0, flat)},
      {"DHT", {}, jpeg::Dht()},
      {"DRI", {}, jpeg::Segment(0xDD, Bytes{0, 4})},
      {"DNL", {}, jpeg::Segment(0xDC, Bytes{0, 8})},
      {"APP0_JFIF", {}, jpeg::Jfif()},
      {"APP0_JFXX", {}, jpeg::Jfxx(jpeg::Soi() + jpeg::Eoi())},
      {"APP0_CIFF", {}, ciff::HeapSegment(heap)},
      {"APP1_Exif", {}, exif::ExifApp1(tiff)},
      {"APP2", {}, jpeg::Segment(0xE2, Bytes{}.str("ICC_PROFILE").u8(0).u8(1).u8(1))},
      {"APP12", {}, app12.Segment()},
      {"APP13", {}, jpeg::Segment(0xED, Bytes{}.str("Photoshop 3.0").u8(0))},
      {"COM", {}, jpeg::Com("comment")},
  };
}

INSTANTIATE_TEST_SUITE_P(EachReader, SegmentBoundsTest, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kalvoren::test
