// The file map made from the document, and its JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "MapFixtures.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren::test {
namespace {

using Json = nlohmann::json;

// Runs the whole analysis on a fixture held in memory. The path is only a label that reaches the
// report and the JSON; no file of that name is needed.
Analysis AnalyseBytes(const Bytes& file, Levels levels = {}, std::string_view path = "t.jpg") {
  return Analyse(file.data(), file.size(), path, levels);
}

// Gives the segment's content as T. On a mismatch it records a failure and returns a shared empty
// T, so the test goes on without a null pointer. The result refers into the segment, so the map
// has to outlive it.
template <class T>
const T& ContentOf(const Segment& s) {
  EXPECT_TRUE(std::holds_alternative<T>(s.content)) << s.name;
  static const T empty{};
  const T* c = std::get_if<T>(&s.content);
  return c ? *c : empty;
}

// One expected segment. The length is empty for markers that carry no length field, here SOI and
// EOI, which is different from a length of 0.
struct SegmentRow {
  std::uint64_t offset;
  int marker;
  const char* name;
  std::optional<std::uint32_t> length;
};

TEST(FileMap, ListsEverySegmentOfABaselineImageWithItsOffsetAndLength) {
  const Bytes file = BaselineFile();
  const FileMap map = AnalyseBytes(file).TakeMap();
  ASSERT_EQ(map.images.size(), 1u);
  EXPECT_EQ(map.size, file.size());
  // A length counts its own two bytes but not the two of the marker, so each row gives the next
  // offset: APP0 at 2 with length 16 puts COM at 2 + 2 + 16 = 20, and COM with length 7 puts DQT
  // at 29.
  const std::vector<SegmentRow> expected = {
      {0, 0xD8, "SOI", std::nullopt}, {2, 0xE0, "APP0", 16},  {20, 0xFE, "COM", 7},
      {29, 0xDB, "DQT", 67},          {98, 0xC0, "SOF0", 17}, {117, 0xC4, "DHT", 21},
      {140, 0xDD, "DRI", 4},          {146, 0xDA, "SOS", 12}, {168, 0xD9, "EOI", std::nullopt},
  };
  const auto& segments = map.images[0].segments;
  // Must stop the test on a mismatch, since the loop indexes the segments by the expected rows.
  ASSERT_EQ(segments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(segments[i].offset, expected[i].offset);
    EXPECT_EQ(segments[i].marker, expected[i].marker);
    EXPECT_EQ(segments[i].name, expected[i].name);
    EXPECT_EQ(segments[i].length, expected[i].length);
    // The offset names the 0xFF of the marker, not the marker code after it nor the payload.
    EXPECT_EQ(file[segments[i].offset], 0xFF);
  }
  EXPECT_TRUE(map.errors.empty());
  EXPECT_FALSE(map.thumbnail);
}

TEST(FileMap, RecordsWhatTheReadersReadOfEachSegment) {
  // The fixture is a temporary that is gone after this statement, so the checks below rely on the
  // map holding its own values and not views into the file.
  const FileMap map = AnalyseBytes(BaselineFile()).TakeMap();
  const auto& s = map.images.at(0).segments;
  // The contents below are picked by fixed position, so a different count has to end the test
  // here.
  ASSERT_EQ(s.size(), 9u);

  const auto& jfif = ContentOf<Jfif>(s[1]);
  EXPECT_EQ(jfif.version_major, 1);
  EXPECT_EQ(jfif.version_minor, 2);
  EXPECT_EQ(jfif.units, 1);
  EXPECT_EQ(jfif.x_density, 72);

  const auto& comment = ContentOf<Comment>(s[2]).text;
  EXPECT_EQ(comment.value, "caf\xC3\xA9");
  EXPECT_EQ(comment.encoding, TextEncoding::kUtf8);
  // The comment starts at 20, and its text 4 bytes later, after the marker and the length field.
  // The length of 5 is counted in file bytes: three letters and the two bytes of the accented one.
  EXPECT_EQ(comment.offset, 24u);
  EXPECT_EQ(comment.length, 5u);

  const auto& dqt = ContentOf<QuantizationTables>(s[3]).tables;
  ASSERT_EQ(dqt.size(), 1u);
  // Names the byte holding the table's precision and number, just after the marker and length: 29
  // + 4 = 33.
  EXPECT_EQ(dqt[0].offset, 33u);
  // Natural order: the second row starts with zig-zag element 2 (value 3).
  EXPECT_EQ(dqt[0].values[0], 1);
  EXPECT_EQ(dqt[0].values[1], 2);
  EXPECT_EQ(dqt[0].values[8], 3);
  EXPECT_EQ(dqt[0].values[63], 64);

  const auto& frame = ContentOf<Frame>(s[4]);
  EXPECT_EQ(frame.precision, 8);
  EXPECT_EQ(frame.width, 64);
  EXPECT_EQ(frame.height, 48);
  ASSERT_EQ(frame.components.size(), 3u);
  EXPECT_EQ(frame.components[0].horizontal_sampling, 2);
  EXPECT_EQ(frame.components[0].vertical_sampling, 2);
  EXPECT_EQ(frame.components[2].quantization_table, 1);

  const auto& dht = ContentOf<HuffmanTables>(s[5]).tables;
  // The segment length of 21 leaves room for one table: 2 bytes of length, 1 for the table's class
  // and number, 16 counts and 2 symbols.
  ASSERT_EQ(dht.size(), 1u);
  EXPECT_EQ(dht[0].counts[1], 2);
  EXPECT_EQ(dht[0].symbols, (std::vector<int>{0, 1}));

  EXPECT_EQ(ContentOf<RestartInterval>(s[6]).interval, 4);

  const auto& scan = ContentOf<Scan>(s[7]);
  ASSERT_EQ(scan.components.size(), 3u);
  EXPECT_EQ(scan.components[1].dc_table, 1);
  EXPECT_EQ(scan.components[1].ac_table, 1);
  EXPECT_EQ(scan.spectral_end, 63);
  // The data starts after the SOS header, at 146 + 2 + 12 = 160, and runs to the EOI at 168, which
  // gives 8 bytes. The restart marker inside is part of the data and is counted separately.
  EXPECT_EQ(scan.data_offset, 160u);
  EXPECT_EQ(scan.data_length, 8u);
  EXPECT_EQ(scan.restart_markers, 1u);
  EXPECT_TRUE(scan.ended);
}

// Levels choose what the report shows and must not change the map. Comparing the JSON text
// compares everything it writes in one step, with the most detailed levels as the reference.
TEST(FileMap, IsTheSameAtEveryLevel) {
  for (const auto& f : MapFixtureFiles()) {
    SCOPED_TRACE(f.name);
    const std::string detail = ToJson(AnalyseBytes(f.bytes, {2, 2, 2}).Map());
    for (Levels l : {Levels{0, 0, 0}, Levels{1, 1, 1}, Levels{2, 0, 1}, Levels{0, 1, 0}})
      EXPECT_EQ(ToJson(AnalyseBytes(f.bytes, l).Map()), detail);
  }
}

TEST(FileMap, IsTheSameWithoutTheReport) {
  for (const auto& f : MapFixtureFiles()) {
    SCOPED_TRACE(f.name);
    for (Levels l : {Levels{0, 0, 0}, Levels{0, 1, 0}, Levels{1, 1, 1}, Levels{2, 2, 2}}) {
      // AnalyseMap takes the buffer over, so every pass needs a fresh copy. The buffer is one byte
      // longer than the file and zero-initialised, so a zero byte follows the copied data; the
      // size passed on leaves it out.
      auto bytes = std::make_unique<unsigned char[]>(f.bytes.size() + 1);
      std::memcpy(bytes.get(), f.bytes.data(), f.bytes.size());
      const Analysis alone = AnalyseMap(std::move(bytes), f.bytes.size(), "t.jpg", l);
      const Analysis both = AnalyseBytes(f.bytes, l);
      // The report must be empty here, so equal maps and thumbnails show that neither depends on
      // the report being written.
      EXPECT_TRUE(alone.ReportCp932().empty());
      EXPECT_EQ(ToJson(alone.Map()), ToJson(both.Map()));
      EXPECT_EQ(alone.Thumbnail(), both.Thumbnail());
    }
  }
}

TEST(FileMap, ScanDataRunsToTheEndOfAFileWithoutEoi) {
  using namespace jpeg;
  // FF D3 and FF D7 are restart markers, which belong to the scan and do not end it. The second
  // one closes the file, so the count must hold at the very last byte as well.
  const Bytes file = Soi() + Sof0(8, 8) + Sos() + Bytes{1, 0xFF, 0xD3, 2, 0xFF, 0xD7};
  const FileMap map = AnalyseBytes(file).TakeMap();
  const auto& s = map.images.at(0).segments;
  const auto& scan = ContentOf<Scan>(s.back());
  EXPECT_EQ(scan.data_offset, file.size() - 6);
  EXPECT_EQ(scan.data_length, 6u);
  EXPECT_EQ(scan.restart_markers, 2u);
  // The data reaches the end of the file without meeting a marker that ends the scan, and this
  // flag is what tells that from a finished scan.
  EXPECT_FALSE(scan.ended);
}

TEST(FileMap, ASecondImageStartsWhereTheScanMeetsSoi) {
  using namespace jpeg;
  // This image has no EOI on purpose: its scan can only end at the SOI of the image appended
  // below. The two data bytes must stay with the first image.
  const Bytes first = Soi() + Sof0(8, 8) + Sos() + Bytes{1, 2};
  const FileMap map = AnalyseBytes(first + Image()).TakeMap();
  ASSERT_EQ(map.images.size(), 2u);
  EXPECT_EQ(map.images[1].offset, first.size());
  EXPECT_EQ(map.images[0].segments.back().name, "SOS");
  EXPECT_EQ(ContentOf<Scan>(map.images[0].segments.back()).data_length, 2u);
}

// One broken file and the errors it must give, in the order the map records them.
struct ErrorRow {
  const char* name;
  Bytes file;
  std::vector<std::pair<std::string, std::uint64_t>> errors;  // key, offset
};

TEST(FileMap, RecordsEachErrorLineWithItsKeyAndOffset) {
  using namespace jpeg;
  // Offsets depend on where reading stood. The plain text is 10 bytes long and is reported at its
  // end. The image without a scan is reported at its EOI, after 2 bytes of SOI and 19 of SOF0,
  // while the unexpected marker is reported just behind its two bytes, at 23. The bad precision is
  // at the table's first byte, 2 + 4 = 6.
  const std::vector<ErrorRow> rows = {
      {"no_jpeg_data", Bytes{}.str("plain text"), {{"no_jpeg_data", 10}}},
      {"unknown_marker_then_no_frame",
       Soi() + Marker(0x01),
       {{"unknown_marker", 2}, {"no_frame", 2}}},
      {"no_image", Soi() + Eoi(), {{"no_image_data", 2}}},
      {"progressive", Soi() + Sof(0xC2, 8, 8), {{"unsupported_format", 2}}},
      {"no_scan", Soi() + Sof0(8, 8) + Eoi(), {{"no_scan", 21}}},
      {"unexpected_marker", Soi() + Sof0(8, 8) + Marker(0xC4), {{"unexpected_marker", 23}}},
      {"bad_dqt_precision",
       Image(Segment(0xDB, Bytes{0x20}.fill(64, 1))),
       {{"bad_quantization_precision", 6}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Analysis a = AnalyseBytes(row.file);
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const auto& e : a.Map().errors) {
      got.emplace_back(e.key, e.offset);
      // The Japanese text is the report's line.
      EXPECT_NE(a.ReportUtf8().find("ERROR >>> " + e.message + "\n"), std::string::npos);
    }
    // Comparing whole lists also fails on an extra error, a missing one or a changed order.
    EXPECT_EQ(got, row.errors);
  }
}

TEST(FileMap, JfxxThumbnailIsTheSegmentAfterItsExtensionCode) {
  using namespace jpeg;
  const Bytes thumb = Soi() + Eoi();
  const Bytes file = Image(Jfxx(thumb));
  const FileMap map = AnalyseBytes(file).TakeMap();
  ASSERT_TRUE(map.thumbnail);
  EXPECT_EQ(map.thumbnail->kind, ThumbnailKind::kJfxx);
  // The sum is SOI (2), marker and length (4), then the five signature bytes with their NUL and
  // the extension code (6).
  EXPECT_EQ(map.thumbnail->offset, 2u + 4 + 6);
  EXPECT_EQ(map.thumbnail->length, thumb.size());
  EXPECT_TRUE(map.thumbnail->inside_file);
  // The qualified name is needed because the fixture namespace in use here has a Jfxx of its own,
  // which builds the segment.
  const auto& jfxx = ContentOf<kalvoren::Jfxx>(map.images[0].segments[1]);
  EXPECT_EQ(jfxx.extension_code, 0x10);
  EXPECT_EQ(jfxx.thumbnail_offset, map.thumbnail->offset);
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  // The map holds the thumbnail's range and not its bytes, so the same file bytes have to be
  // passed in again.
  EXPECT_EQ(ThumbnailBytes(map, bytes), "\xFF\xD8\xFF\xD9");
}

// A camera that writes an RGB JFXX thumbnail after its Exif one: the pixels
// are no JPEG stream, so the Exif thumbnail stays the one to extract, and
// the JFXX ones are described in their segments.
TEST(FileMap, OnlyAJpegCodedJfxxIsTheThumbnail) {
  using namespace jpeg;
  // Width 2 and height 1, then three bytes for each pixel: 2 x 1 x 3 = 6.
  const Bytes rgb = Bytes{2, 1}.add(Bytes{}.fill(6, 0x7F));
  const Bytes palette = Bytes{4, 4}.add(Bytes{}.fill(768, 0)).add(Bytes{1, 2});  // 2 of 16 pixels
  const Bytes file =
      Image(ExifSegment() + Jfxx(rgb, 0x13) + Jfxx(palette, 0x11) + Jfxx(Bytes{}, 0x12));
  const Bytes exif_only = ExifFile();
  const FileMap map = AnalyseBytes(file).TakeMap();
  // Gives the reference offset. The Exif segment is the first one after SOI in the file above, so
  // the segments added behind it must not move its thumbnail.
  const FileMap before = AnalyseBytes(exif_only).TakeMap();
  ASSERT_TRUE(map.thumbnail && before.thumbnail);
  EXPECT_EQ(map.thumbnail->kind, ThumbnailKind::kExif);
  EXPECT_EQ(map.thumbnail->offset, before.thumbnail->offset);

  const auto& segments = map.images.at(0).segments;
  // These pointers lead into the map's segments and hold only while the map stays unchanged.
  std::vector<const kalvoren::Jfxx*> jfxx;
  for (const auto& s : segments)
    if (const auto* j = std::get_if<kalvoren::Jfxx>(&s.content)) jfxx.push_back(j);
  ASSERT_EQ(jfxx.size(), 3u);
  EXPECT_EQ(jfxx[0]->coding, "rgb");
  EXPECT_EQ(jfxx[0]->width, 2);
  EXPECT_EQ(jfxx[0]->height, 1);
  EXPECT_FALSE(jfxx[0]->palette_offset);
  EXPECT_EQ(jfxx[0]->pixels_offset, jfxx[0]->thumbnail_offset + 2);
  EXPECT_EQ(jfxx[0]->pixels_length, 6u);
  EXPECT_FALSE(jfxx[0]->pixels_cut);
  EXPECT_EQ(file[jfxx[0]->pixels_offset], 0x7F);
  EXPECT_EQ(jfxx[1]->coding, "palette");
  EXPECT_EQ(jfxx[1]->palette_offset, jfxx[1]->thumbnail_offset + 2);
  // The pixels follow two size bytes and a palette of 256 colours at 3 bytes each: 2 + 768 = 770.
  EXPECT_EQ(jfxx[1]->pixels_offset, jfxx[1]->thumbnail_offset + 770);
  // The length is what the dimensions call for, 4 x 4 at one byte a pixel, though only 2 bytes are
  // present. The cut flag tells a reader not to take all 16 from the file.
  EXPECT_EQ(jfxx[1]->pixels_length, 16u);
  EXPECT_TRUE(jfxx[1]->pixels_cut);
  EXPECT_EQ(jfxx[2]->coding, "");  // a code the standard does not define
  // With an unknown code the layout is unknown too, so the width is left empty instead of being
  // given as 0.
  EXPECT_FALSE(jfxx[2]->width);

  const Json json = Json::parse(ToJson(map));
  Json j;
  // Stops at the first match, the RGB segment, because the checks below expect its values.
  for (const Json& s : json["images"][0]["segments"])
    if (s.contains("jfxx")) {
      j = s["jfxx"];
      break;
    }
  EXPECT_EQ(j["extension_code"], 0x13);
  EXPECT_EQ(j["coding"], "rgb");
  EXPECT_EQ(j["width"], 2);
  EXPECT_EQ(j["pixels_length"], 6);
  EXPECT_EQ(json["thumbnail"]["kind"], "exif");
  EXPECT_NE(ToStructure(map).find("JFIF extension 0x13, thumbnail at"), std::string::npos);
  EXPECT_NE(ToStructure(map).find("not JPEG-coded (rgb), 2x1 pixels"), std::string::npos);
}

TEST(FileMap, RecordsTheExifIfdsAndEntriesWithTheirValuesAndInterpretations) {
  const Bytes file = ExifFile();
  // The levels are all 0, so the report hides the most it can; the entries and interpretations
  // below must still be in the map.
  const FileMap map = AnalyseBytes(file, {0, 0, 0}).TakeMap();
  const auto& exif = ContentOf<Exif>(map.images.at(0).segments.at(1));
  EXPECT_EQ(exif.byte_order, ByteOrder::kLittle);
  // The TIFF header follows SOI (2), marker and length (4) and the six-byte Exif signature.
  // Offsets inside the TIFF data count from here, while those in the map count from the start of
  // the file.
  EXPECT_EQ(exif.tiff_offset, 12u);
  EXPECT_EQ(file[exif.tiff_offset], 'I');
  ASSERT_EQ(exif.ifds.size(), 3u);
  EXPECT_EQ(exif.ifds[0].name, "IFD0");
  EXPECT_EQ(exif.ifds[1].name, "IFD1");
  // Visited for the map although the hidden Exif level makes the report
  // pass it by.
  EXPECT_EQ(exif.ifds[2].name, "Exif IFD");
  // The 8-byte TIFF header comes first: byte order, the number 42 and the offset of the first IFD.
  EXPECT_EQ(exif.ifds[0].offset, exif.tiff_offset + 8);

  const ExifEntry& make = exif.ifds[0].entries.at(0);
  EXPECT_EQ(make.name, "Make");
  EXPECT_EQ(make.type, 2);
  // The count includes the closing NUL, while the decoded text leaves it out: 8 letters and 1
  // byte.
  EXPECT_EQ(make.count, 9u);
  ASSERT_TRUE(std::holds_alternative<Text>(make.value));
  EXPECT_EQ(std::get<Text>(make.value).value, "Kalvoren");
  EXPECT_EQ(make.value_offset, std::get<Text>(make.value).offset);
  EXPECT_EQ(file[make.value_offset], 'K');
  EXPECT_EQ(make.interpretation, "画像入力機器のメーカー名 = Kalvoren");

  const ExifEntry& exposure = exif.ifds[2].entries.at(0);
  ASSERT_TRUE(std::holds_alternative<std::vector<Rational>>(exposure.value));
  EXPECT_EQ(std::get<std::vector<Rational>>(exposure.value)[0].denominator, 125);
  EXPECT_EQ(exposure.interpretation, "露出時間 = 1 / 125（秒）");
  // Bytes without a numeric or text type are kept as hex, two digits for each byte, so these 10
  // digits stand for 5 bytes.
  EXPECT_EQ(std::get<std::string>(exif.ifds[2].entries.at(1).value), "0102030405");
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(exif.ifds[2].entries.at(2).value),
            (std::vector<std::int64_t>{100, 200}));
  // IFD1 entries are not interpreted by the report.
  EXPECT_EQ(exif.ifds[1].entries.at(0).interpretation, "");

  ASSERT_TRUE(map.thumbnail);
  EXPECT_EQ(map.thumbnail->kind, ThumbnailKind::kExif);
  EXPECT_EQ(map.thumbnail->length, 4u);
  // The byte after the offset is the second half of FF D8, so the offset points at the thumbnail's
  // own SOI and not at the entry describing it.
  EXPECT_EQ(file[map.thumbnail->offset + 1], 0xD8);

  const Json j = Json::parse(ToJson(map));
  const Json& entry = j["images"][0]["segments"][1]["exif"]["ifds"][0]["entries"][1];
  EXPECT_EQ(entry["tag"], 282);
  EXPECT_EQ(entry["type"], 5);
  EXPECT_EQ(entry["count"], 1);
  // A single rational is written as a pair of numerator and denominator. Dividing them would lose
  // the stored form and would break on a zero denominator.
  EXPECT_EQ(entry["value"], Json::parse("[72, 1]"));
}

// An Exif IFD second in the walk is read as the thumbnail's IFD by the
// report at a shown Exif level, and the Analysis's thumbnail follows the
// report; the map, which has no levels, walks it as the Exif IFD it is.
TEST(FileMap, AnExifIfdSecondInTheWalkIsNoThumbnailIfdInTheMap) {
  using namespace exif;
  // The only IFD in the chain points to a further one as its Exif IFD, and that one carries the
  // tags of a JPEG thumbnail. This makes it second in the walk without being IFD1.
  Tiff t;
  t.chain = {Ifd({ExifPointer(0)})};
  t.further = {Ifd(JpegThumbnailEntries(0))};
  t.blobs = {jpeg::Soi() + jpeg::Eoi()};
  const Bytes file = jpeg::Image(ExifApp1(t));
  // The middle level is the Exif one. At 0 the report passes the IFD by, so the Analysis has no
  // thumbnail either.
  const Analysis hidden = AnalyseBytes(file, {1, 0, 1});
  EXPECT_EQ(hidden.ReportUtf8().find("サムネイル"), std::string::npos);
  EXPECT_FALSE(hidden.Map().thumbnail);
  const Analysis shown = AnalyseBytes(file, {1, 1, 1});
  EXPECT_NE(shown.ReportUtf8().find("Exif >>> ＪＰＥＧ圧縮サムネイルあり"), std::string::npos);
  EXPECT_TRUE(shown.Map().thumbnail);
  // Made from the document directly, without levels or a report, so nothing the report reads can
  // reach this map.
  const FileMap map = BuildMap(Decode(file.data(), file.size()), "t.jpg");
  EXPECT_FALSE(map.thumbnail);
  // The three maps may differ in their thumbnail but must agree on the IFDs. The loop goes over
  // pointers, which spares copying them.
  for (const FileMap* m : {&hidden.Map(), &shown.Map(), &map}) {
    const Exif& exif = ContentOf<Exif>(m->images.at(0).segments.at(1));
    ASSERT_EQ(exif.ifds.size(), 2u);
    EXPECT_EQ(exif.ifds[1].name, "Exif IFD");
  }
}

TEST(FileMap, LeavesAValueOutsideTheSegmentUndecoded) {
  using namespace exif;
  Tiff t;
  // Both values are declared far behind the end of this small segment, the second near the top of
  // the signed 32-bit range, where careless offset arithmetic would overflow.
  t.chain = {Ifd({Field(271, kAscii, 20, 0xFFF0), Field(282, kRational, 1, 0x7FFFFFFF)})};
  const FileMap map = AnalyseBytes(jpeg::Image(ExifApp1(t))).TakeMap();
  const auto& entries = ContentOf<Exif>(map.images.at(0).segments.at(1)).ifds.at(0).entries;
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_TRUE(std::holds_alternative<std::monostate>(e.value));
  // The declared place is recorded even though nothing was read from it: TIFF start plus the
  // entry's offset. A consumer has to look at the value, not the offset, to know whether it was
  // decoded.
  EXPECT_EQ(entries[1].value_offset, 12u + 0x7FFFFFFF);
}

// Bytes that several entries hold are shown once: the others say where.
TEST(FileMap, ShowsValueBytesSharedByEntriesOnce) {
  const Bytes file = jpeg::Image(SharedValueFile());
  const FileMap map = AnalyseBytes(file).TakeMap();
  const auto& exif = ContentOf<Exif>(map.images.at(0).segments.at(1));
  const auto& e = exif.ifds.at(0).entries;
  ASSERT_EQ(e.size(), 8u);
  // The five letters and 34 fillers make 39 characters; with the closing NUL the value takes the
  // 40 bytes that the rows below refer to.
  EXPECT_EQ(std::get<Text>(e[0].value).value, "NIKON" + std::string(34, 'x'));
  EXPECT_FALSE(e[0].value_shown_at);
  struct Row {
    std::size_t entry;
    std::optional<std::uint64_t> shown_at;
    bool cut;
    std::uint64_t length;
  };
  // A value lying wholly within one shown value names that value's entry. One that spans several
  // has no single entry to name, so it is marked as cut and the entry stays empty. The true length
  // is kept in both cases.
  const Row rows[] = {
      {1, e[0].offset, false, 40},  // the same text
      {2, e[0].offset, false, 40},
      {3, e[0].offset, false, 8},    // bytes inside it
      {6, std::nullopt, true, 150},  // two shown values in pieces
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(e[r.entry].value));
    EXPECT_FALSE(e[r.entry].decoded_text);
    EXPECT_EQ(e[r.entry].value_shown_at, r.shown_at);
    EXPECT_EQ(e[r.entry].value_cut, r.cut);
    EXPECT_EQ(e[r.entry].value_length, r.length);
  }
  // Entry 3 starts 4 bytes into the first value and is 8 long, so it lies inside the 40 bytes
  // already shown, though the two do not start together.
  EXPECT_EQ(e[3].value_offset, e[0].value_offset + 4);
  // Bytes next to shown ones, not among them, are shown.
  ASSERT_TRUE(std::holds_alternative<std::string>(e[5].value));
  EXPECT_EQ(std::get<std::string>(e[5].value).substr(0, 4), "cdcd");
  // Hex doubles the size, so 200 digits are 100 bytes of value.
  EXPECT_EQ(std::get<std::string>(e[5].value).size(), 200u);
  // The maker note's owner is told by the Make all the same.
  ASSERT_TRUE(exif.maker_note);
  EXPECT_EQ(exif.maker_note->maker, "Nikon");

  const Json j = Json::parse(ToJson(map));
  const Json& shared = j["images"][0]["segments"][1]["exif"]["ifds"][0]["entries"][1];
  EXPECT_TRUE(shared["value"].is_null());
  // The number is the offset of the entry that shows the value, not of the value itself, so a
  // reader can look that entry up directly.
  EXPECT_EQ(shared["value_shown_at"], e[0].offset);
  EXPECT_EQ(shared["value_length"], 40);
  // The length is written only where the value is not, so an entry that shows its bytes does
  // without the key.
  EXPECT_FALSE(
      j["images"][0]["segments"][1]["exif"]["ifds"][0]["entries"][0].contains("value_length"));
  const std::string listing = ToStructure(map);
  EXPECT_NE(listing.find("(40 bytes at " + std::to_string(e[1].value_offset) +
                         ", shown by the entry at " + std::to_string(e[0].offset) + ")"),
            std::string::npos);
  EXPECT_NE(listing.find("(150 bytes at " + std::to_string(e[6].value_offset) +
                         ", shown by the entries above)"),
            std::string::npos);
}

// A segment of entries that all point at one long value: the JSON and the
// listing grow with the file, not with entries times the value's length.
TEST(FileMap, JsonOfEntriesSharingALongValueGrowsWithTheFile) {
  for (const auto& [entries, length] :
       {std::pair{100, std::size_t{16000}}, std::pair{2000, std::size_t{16000}}}) {
    SCOPED_TRACE(entries);
    const Bytes file = jpeg::Image(SharedValueFile(entries, length));
    const FileMap map = AnalyseBytes(file).TakeMap();
    // Repeating the value would give at least 2000 x 16000 = 32 million bytes in the larger case.
    // The file is near 40,000 bytes, with 12 for each entry and the value once, so the limit is
    // around 640,000.
    EXPECT_LT(ToJson(map).size(), 16 * file.size());
    EXPECT_LT(ToStructure(map).size(), 16 * file.size());
  }
}

TEST(FileMap, RecordsCiffHeapsAndRecordsWithNestedHeaps) {
  const Bytes file = CiffFile();
  // The report's levels are all 0 here too; heaps, records and their interpretations must be
  // recorded regardless.
  const FileMap map = AnalyseBytes(file, {0, 0, 0}).TakeMap();
  const auto& ciff = ContentOf<Ciff>(map.images.at(0).segments.at(1));
  EXPECT_EQ(ciff.byte_order, ByteOrder::kLittle);
  ASSERT_TRUE(ciff.type);
  EXPECT_EQ(ciff.type->value, "HEAP");
  ASSERT_EQ(ciff.heaps.size(), 1u);
  const CiffHeap& top = ciff.heaps[0];
  EXPECT_EQ(top.depth, 0);
  ASSERT_EQ(top.records.size(), 5u);

  const CiffRecord& model = top.records[0];
  EXPECT_EQ(model.name, "Camera.ModelName");
  EXPECT_FALSE(model.in_record);
  EXPECT_TRUE(model.inside_heap);
  ASSERT_TRUE(model.text && model.make && model.model);
  EXPECT_EQ(model.text->value, "Canon");
  EXPECT_EQ(model.make->value, "Canon");
  EXPECT_EQ(model.model->value, "Canon PowerShot A5");
  // One record holds two strings, each closed by a NUL. The make takes 5 letters and its NUL, so
  // the model starts 6 bytes in; its length of 18 leaves its own NUL out.
  EXPECT_EQ(model.model->offset, model.offset + 6);
  EXPECT_EQ(model.model->length, 18u);
  EXPECT_EQ(file[model.offset], 'C');
  // The report's line shows the make alone, as it always has.
  EXPECT_EQ(model.interpretation, "Camera.ModelName = Canon");

  const CiffRecord& serial = top.records[1];
  // This value sits in the directory record itself and takes no heap space, so the nested heap
  // checked below follows the model name directly.
  EXPECT_TRUE(serial.in_record);
  EXPECT_EQ(serial.numbers.at(0), 7808);
  EXPECT_EQ(serial.interpretation, "SerialNumber = 7808");

  const CiffRecord& shooting = top.records[2];
  EXPECT_EQ(shooting.name, "ShootingRecord");
  ASSERT_EQ(shooting.heaps.size(), 1u);
  EXPECT_EQ(shooting.heaps[0].depth, 1);
  EXPECT_EQ(shooting.heaps[0].offset, top.offset + 25);  // after the 25 bytes of the model name
  ASSERT_EQ(shooting.heaps[0].records.size(), 1u);
  EXPECT_EQ(shooting.heaps[0].records[0].interpretation,
            "ShootingRecord.ReleaseMethod = Continuous");

  // Recorded as declared, with the flag that it is not where it says.
  const CiffRecord& outside = top.records[3];
  EXPECT_FALSE(outside.inside_heap);
  // The sum passes the 32-bit range, so the offset must be kept in 64 bits. A wrapped value would
  // point back into the file and look valid.
  EXPECT_EQ(outside.offset, top.offset + 0xFFFFFFF0);
  EXPECT_EQ(outside.length, 10u);
  EXPECT_FALSE(outside.text);
  // Bytes another record shows are named, not decoded again.
  const CiffRecord& again = top.records[4];
  // As with Exif entries, the reference is to the record that shows the bytes. The record's own
  // offset is still given and equals the model's.
  EXPECT_EQ(again.value_shown_at, model.entry_offset);
  EXPECT_EQ(again.offset, model.offset);
  EXPECT_FALSE(again.text);

  // The parsed document is a temporary, so the heap is copied out of it; a reference would dangle
  // after this line.
  const Json j = Json::parse(ToJson(map))["images"][0]["segments"][1]["ciff"]["heaps"][0];
  EXPECT_EQ(j["records"][0]["model"]["value"], "Canon PowerShot A5");
  EXPECT_EQ(j["records"][0]["make"]["value"], "Canon");
  EXPECT_EQ(j["records"][0]["inside_heap"], true);
  EXPECT_EQ(j["records"][3]["inside_heap"], false);
  EXPECT_EQ(j["records"][4]["value_shown_at"], model.entry_offset);
  const std::string listing = ToStructure(map);
  EXPECT_NE(listing.find("make \"Canon\", model \"Canon PowerShot A5\""), std::string::npos);
  EXPECT_NE(listing.find("10 B, outside its heap (not read)"), std::string::npos);
  EXPECT_NE(listing.find("25 B, shown by the record at " + std::to_string(model.entry_offset)),
            std::string::npos);
}

TEST(FileMap, RecordsApp12SectionsAndRecords) {
  const Bytes file = App12File();
  const FileMap map = AnalyseBytes(file, {0, 0, 0}).TakeMap();
  const auto& app12 = ContentOf<App12>(map.images.at(0).segments.at(1));
  EXPECT_EQ(app12.maker, "OLYMPUS");
  ASSERT_EQ(app12.sections.size(), 2u);
  EXPECT_EQ(app12.sections[0].name, "picture info");
  // A section's offset points at its opening bracket, while the name is stored without brackets.
  EXPECT_EQ(file[app12.sections[0].offset], '[');
  ASSERT_EQ(app12.sections[0].records.size(), 1u);
  const App12Record& shutter = app12.sections[0].records[0];
  EXPECT_EQ(shutter.key, "Shutter");
  EXPECT_EQ(shutter.value.value, "1000");
  EXPECT_EQ(file[shutter.offset], 'S');
  // A record has two positions: its own is where the key starts, and the value's is where the text
  // after the key starts.
  EXPECT_EQ(file[shutter.value.offset], '1');
  EXPECT_EQ(app12.sections[1].records.at(0).value.value, "SR55");
}

TEST(FileMap, DecodesTextsAsUtf8ElseCp932ElseWithReplacement) {
  struct Row {
    const char* bytes;
    const char* value;
    TextEncoding encoding;
  };
  // The same two characters come once as UTF-8 and once as CP932 and must give the same value,
  // with only the encoding telling them apart. FF and FE are valid in neither, so each becomes one
  // replacement character of three bytes.
  const Row rows[] = {
      {"plain", "plain", TextEncoding::kUtf8},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "日本", TextEncoding::kUtf8},
      {"\x93\xFA\x96\x7B", "日本", TextEncoding::kCp932},
      {"\x81\x7C", "－", TextEncoding::kCp932},
      {"a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b",
       TextEncoding::kReplacement},
      // CP932 but for one stray byte: its reading replaces one byte, UTF-8's five.
      {"\x82\xB1\x82\xEA\xFF", "これ\xEF\xBF\xBD", TextEncoding::kReplacement},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    const FileMap map = AnalyseBytes(jpeg::Image(jpeg::Com(r.bytes))).TakeMap();
    const Text& t = ContentOf<Comment>(map.images.at(0).segments.at(1)).text;
    EXPECT_EQ(t.value, r.value);
    EXPECT_EQ(t.encoding, r.encoding);
    // The length counts the bytes in the file, not those of the decoded text: the CP932 pair takes
    // 4 bytes there and 6 in the UTF-8 value.
    EXPECT_EQ(t.length, std::string_view(r.bytes).size());
  }
}

TEST(FileMap, StopsGrowingAtItsNodeLimitWhileTheReportAndTheStreamedViewsGoOn) {
  using namespace jpeg;
  // Eight more than the limit, so the comments alone overrun the map before images and other
  // segments are counted.
  const std::size_t comments = kMaxMapNodes + 8;
  Bytes file = Soi();
  // The smallest comment there is: a marker and a length of 2 that covers only itself. This keeps
  // a file with so many segments at 4 bytes for each.
  for (std::size_t i = 0; i < comments; ++i) file.add(Bytes{0xFF, 0xFE, 0x00, 0x02});
  file.add(Eoi());
  const Analysis a = AnalyseBytes(file, {0, 0, 0});
  EXPECT_TRUE(a.Map().truncated);
  // Errors, images and segments draw on one common limit, so they are added up here. The check is
  // an upper bound, as the exact point of stopping is not promised.
  std::uint64_t nodes = a.Map().errors.size();
  for (const auto& image : a.Map().images) nodes += 1 + image.segments.size();
  EXPECT_LE(nodes, kMaxMapNodes);
  // The JSON written as it is made keeps every segment.
  const Document doc = Decode(file.data(), file.size());
  std::string json;
  WriteMapJson(doc, "t.jpg", [&](std::string_view piece) { json += piece; });
  const Json j = Json::parse(json);
  // The streamed JSON builds no map in memory, so the limit does not apply to it and it must not
  // call itself truncated.
  EXPECT_FALSE(j["truncated"].get<bool>());
  const Json& segments = j["images"][0]["segments"];
  // The two added to the comments are SOI and EOI.
  ASSERT_EQ(segments.size(), comments + 2);
  EXPECT_EQ(segments.back()["name"], "EOI");
  // So does the listing.
  std::string listing;
  WriteStructure(doc, "t.jpg", [&](std::string_view piece) { listing += piece; });
  std::size_t listed = 0;
  // Each search resumes one byte past the last match, which counts every COM line once and ends
  // when nothing more is found.
  for (auto at = listing.find("FFFE COM"); at != std::string::npos;
       at = listing.find("FFFE COM", at + 1))
    ++listed;
  EXPECT_EQ(listed, comments);
  EXPECT_EQ(listing.find("The map stops here"), std::string::npos);
}

// Bytes after the image that hold FF D8 but no frame and scan are a
// trailer, not images; a complete image after it is one.
TEST(FileMap, TellsImagesAfterTheFirstFromTrailingBytes) {
  using namespace jpeg;
  const Bytes first = Image();
  // Holds SOI twice and an EOI, but no frame or scan. Looking for SOI alone would make images of
  // it.
  const Bytes junk = Soi() + Bytes{0x00, 0x01} + Soi() + Eoi();
  const FileMap junk_map = AnalyseBytes(first + junk).TakeMap();
  ASSERT_EQ(junk_map.images.size(), 1u);
  // The image ends with its own EOI, so the trailer starts exactly there and takes the whole rest
  // as one piece, not one for each SOI.
  EXPECT_EQ(junk_map.images[0].length, first.size());
  ASSERT_EQ(junk_map.trailers.size(), 1u);
  EXPECT_EQ(junk_map.trailers[0].offset, first.size());
  EXPECT_EQ(junk_map.trailers[0].length, junk.size());
  EXPECT_EQ(junk_map.trailers[0].kind, "bytes");

  const FileMap two = AnalyseBytes(first + Image()).TakeMap();
  ASSERT_EQ(two.images.size(), 2u);
  EXPECT_EQ(two.images[1].offset, first.size());
  EXPECT_TRUE(two.trailers.empty());
}

// A progressive image: each scan with its own data, and the tables
// between the scans, as they lie.
TEST(FileMap, ListsEveryScanOfAProgressiveImageWithTheTablesBetween) {
  using namespace jpeg;
  // The table after the first scan is where a reader expecting one scan per image would stop. The
  // data runs have different lengths, 3 and 2 bytes, so they cannot be mixed up.
  const Bytes file = Soi() + Sof(0xC2, 8, 8) + Sos() + Bytes{1, 2, 3} +
                     Dht() + Sos() + Bytes{4, 5} + Eoi();
  const FileMap map = AnalyseBytes(file).TakeMap();
  ASSERT_EQ(map.images.size(), 1u);
  std::vector<std::string> names;
  std::vector<std::uint64_t> data;
  for (const kalvoren::Segment& s : map.images[0].segments) {
    names.push_back(s.name);
    if (const auto* scan = std::get_if<Scan>(&s.content)) {
      data.push_back(scan->data_length);
      // Meeting any marker that is not part of the scan counts as an end: DHT ends the first scan
      // and EOI the second.
      EXPECT_TRUE(scan->ended);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SOI", "SOF2", "SOS", "DHT", "SOS", "EOI"}));
  EXPECT_EQ(data, (std::vector<std::uint64_t>{3, 2}));
  EXPECT_TRUE(std::holds_alternative<Frame>(map.images[0].segments[1].content));
}

TEST(FileMap, WalksTheIfdsThePointerTagsNameAndDecodesWhatTheyHold) {
  const FileMap map = AnalyseBytes(ExifGpsFile()).TakeMap();
  const Exif& exif = ContentOf<Exif>(map.images.at(0).segments.at(1));
  std::vector<std::string> names;
  for (const Ifd& ifd : exif.ifds) names.push_back(ifd.name);
  // IFDs appear in the order they are walked, and the positions used below depend on it.
  EXPECT_EQ(names, (std::vector<std::string>{"IFD0", "Exif IFD", "GPS IFD", "Interop IFD"}));
  EXPECT_EQ(exif.ifds[2].entries.at(1).name, "GPSLatitude");
  EXPECT_EQ(exif.ifds[3].entries.at(0).name, "InteroperabilityIndex");
  ASSERT_TRUE(exif.gps);
  // South and below sea level are stored in separate reference tags with unsigned numbers, and the
  // map turns them into signs. The values are exact in binary, so plain equality works.
  EXPECT_EQ(exif.gps->latitude, -35.5);
  EXPECT_EQ(exif.gps->longitude, 139.75);
  EXPECT_EQ(exif.gps->altitude, -12.5);
  // The time stamp's zero denominator gives no time, and says so.
  EXPECT_EQ(exif.gps->utc, "");
  // One bad field must not spoil the rest: position and altitude stay usable, and the problem
  // names the tag it came from.
  ASSERT_EQ(exif.gps->problems.size(), 1u);
  EXPECT_EQ(exif.gps->problems[0].tag, 7);
  ASSERT_TRUE(exif.maker_note);
  EXPECT_EQ(exif.maker_note->maker, "Nikon");
  EXPECT_EQ(exif.maker_note->length, 8u);
  const auto& xp = exif.ifds[0].entries.at(1).decoded_text;
  const auto& comment = exif.ifds[1].entries.at(0).decoded_text;
  ASSERT_TRUE(xp && comment);
  EXPECT_EQ(xp->value, "Ti");
  EXPECT_EQ(comment->code, "Unicode");
  EXPECT_EQ(comment->value, "Hi");
  // The encoding tells how the bytes were stored; the value itself is given as UTF-8.
  EXPECT_EQ(comment->encoding, TextEncoding::kUtf16);
}

TEST(FileMap, NamesApplicationSegmentsByTheirSignature) {
  const FileMap map = AnalyseBytes(AppKindsFile()).TakeMap();
  std::vector<std::string> kinds;
  // A segment with an unknown signature has an empty kind, and its first bytes in hex stand in for
  // it, as in the last expected item.
  for (const Segment& s : map.images.at(0).segments)
    if (s.app) kinds.push_back(s.app->kind.empty() ? s.app->head_hex : s.app->kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"XMP", "ICC_PROFILE", "Photoshop", "Adobe", "51 51 00 ff"}));
  const Segment& xmp = map.images[0].segments.at(1);
  ASSERT_TRUE(xmp.app->xmp);
  EXPECT_EQ(xmp.app->xmp->value, "<x:xmpmeta/>");
  // The packet follows marker and length (4) and the 29-byte signature with its NUL, so the offset
  // leads straight to the XML.
  EXPECT_EQ(xmp.app->xmp->offset, xmp.offset + 4 + 29);
}

TEST(FileMap, PutsEachImagesIccChunksAndExtendedXmpPartsTogether) {
  const FileMap map = AnalyseBytes(AppChunksFile()).TakeMap();
  ASSERT_EQ(map.images.size(), 2u);
  const Image& whole = map.images[0];
  ASSERT_TRUE(whole.icc_profile);
  const IccProfileWhole& icc = *whole.icc_profile;
  // Complete means that every chunk the profile counts is there. Only then do the joined bytes
  // match the size in the header, here 211 for both.
  EXPECT_TRUE(icc.complete);
  EXPECT_EQ(icc.problem, "");
  EXPECT_EQ(icc.chunks, 3);
  EXPECT_EQ(icc.bytes, 211u);
  EXPECT_EQ(icc.profile_size, 211u);
  EXPECT_EQ(icc.version, "2.1.0");
  EXPECT_EQ(icc.colour_space, "RGB ");
  EXPECT_EQ(icc.description, "Kalvoren RGB");
  EXPECT_FALSE(icc.cut);
  // The first chunk alone holds the header but not the description.
  const IccProfileInfo& first = *whole.segments.at(2).app->icc;
  EXPECT_EQ(first.chunk_count, 3);
  EXPECT_EQ(first.profile_size, 211u);
  EXPECT_FALSE(first.description);
  EXPECT_TRUE(first.cut);

  const Segment& part = whole.segments.at(5);
  ASSERT_TRUE(part.app && part.app->extended_xmp);
  EXPECT_EQ(part.app->extended_xmp->guid, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(part.app->extended_xmp->offset, 10u);
  EXPECT_EQ(part.app->extended_xmp->full_length, 20u);
  // Before the data come marker and length (4), the signature with its NUL (35), and 40 bytes made
  // up of a 32-character GUID and two 4-byte numbers, the full length and this part's offset.
  EXPECT_EQ(part.app->extended_xmp->data_offset, part.offset + 4 + 35 + 40);
  EXPECT_EQ(part.app->extended_xmp->data_length, 10u);
  ASSERT_EQ(whole.extended_xmp.size(), 1u);
  EXPECT_EQ(whole.extended_xmp[0].parts, 2);
  // This part covers bytes 10 to 19, and the other has to supply 0 to 9 to reach the full 20.
  EXPECT_EQ(whole.extended_xmp[0].covered, 20u);
  EXPECT_TRUE(whole.extended_xmp[0].complete);
  EXPECT_TRUE(whole.extended_xmp[0].named_by_xmp);

  const Image& broken = map.images[1];
  ASSERT_TRUE(broken.icc_profile);
  EXPECT_FALSE(broken.icc_profile->complete);
  EXPECT_EQ(broken.icc_profile->problem, "chunk 2 missing");
  // The count is of chunks found, not of those declared, so it has to be read together with the
  // problem text.
  EXPECT_EQ(broken.icc_profile->chunks, 2);
  // With a chunk missing the profile is not put together, so size and description stay empty even
  // though its first chunk might hold a header.
  EXPECT_FALSE(broken.icc_profile->profile_size);
  EXPECT_FALSE(broken.icc_profile->description);
  ASSERT_EQ(broken.extended_xmp.size(), 1u);
  EXPECT_FALSE(broken.extended_xmp[0].complete);
  EXPECT_EQ(broken.extended_xmp[0].problem, "bytes 10 to 29 missing");
  // The link to the main XMP is judged apart from completeness, so each flag has to be tested on
  // its own.
  EXPECT_FALSE(broken.extended_xmp[0].named_by_xmp);
}

TEST(FileMap, EstimatesTheQualityOfEachTableAndOfTheImage) {
  const FileMap map = AnalyseBytes(BaselineFile()).TakeMap();
  const Image& image = map.images.at(0);
  ASSERT_TRUE(image.quality);
  EXPECT_EQ(image.quality->overall.method, "nearest-scaling");
  // The fixture's table simply counts from 1 to 64 and matches no scaled standard table, so the
  // nearest one must still be some distance away.
  EXPECT_GT(image.quality->overall.distance, 0.0);
  // The file defines a single table, so there is no chrominance estimate, even though its
  // components refer to table 1.
  EXPECT_FALSE(image.quality->chrominance);
  for (const Segment& s : image.segments) {
    if (const auto* q = std::get_if<QuantizationTables>(&s.content)) {
      for (const auto& t : q->tables) EXPECT_TRUE(t.quality);
    }
  }
}

TEST(Json, UsesTheContractNames) {
  const Json j = Json::parse(ToJson(AnalyseBytes(BaselineFile(), {}, "dir/a.jpg").Map()));
  EXPECT_EQ(j["path"], "dir/a.jpg");
  // The hex form is present only for a path that is not valid UTF-8, so its absence tells that the
  // path can be used as it stands.
  EXPECT_FALSE(j.contains("path_hex"));
  EXPECT_EQ(j["size"], BaselineFile().size());
  EXPECT_EQ(j["images"][0]["offset"], 0);
  const Json& soi = j["images"][0]["segments"][0];
  EXPECT_EQ(soi["marker"], 0xD8);
  // Missing data takes two forms in this JSON: a segment without a length has no such key, while a
  // file without a thumbnail has the key with null. Consumers depend on the difference.
  EXPECT_FALSE(soi.contains("length"));
  const Json& app0 = j["images"][0]["segments"][1];
  EXPECT_EQ(app0["offset"], 2);
  EXPECT_EQ(app0["marker"], 0xE0);
  EXPECT_EQ(app0["length"], 16);
  EXPECT_TRUE(j["thumbnail"].is_null());

  const Json jfxx = Json::parse(ToJson(AnalyseBytes(jpeg::Image(jpeg::Jfxx(jpeg::Soi()))).Map()));
  EXPECT_EQ(jfxx["thumbnail"]["kind"], "jfxx");
  EXPECT_EQ(jfxx["thumbnail"]["offset"], 12);
  EXPECT_EQ(jfxx["thumbnail"]["length"], 2);
}

// A path that is not UTF-8 goes through the serializer for its U+FFFD; what
// that leaves raw is escaped all the same.
TEST(Json, EscapesDelAndC1ControlsInAPathThatIsNotUtf8) {
  // The path mixes DEL, U+009B, a stray FF, U+2029 and a newline. The FF alone makes it invalid
  // UTF-8 and sends the whole path the other way, where the remaining characters still need their
  // escapes.
  const std::string line =
      ToJson(AnalyseBytes(jpeg::Image(), {}, "a\x7F\xC2\x9B\xFF\xE2\x80\xA9\n.jpg").Map());
  EXPECT_NE(line.find(R"("path":"a\u007f\u009b)"
                      "\xEF\xBF\xBD"
                      R"(\u2029\n.jpg")"),
            std::string::npos)
      << line;
}

// The line of an input that could not be read: its path (with its bytes
// where it is not UTF-8) and the error, escaped like any text.
TEST(Json, LoadErrorLineHoldsThePathAndTheError) {
  // Compares the whole text, so the order of the keys and the absence of spaces are fixed as well.
  EXPECT_EQ(LoadErrorJson("a\"b.jpg", "empty_file", "empty file"),
            R"({"path":"a\"b.jpg","error":{"key":"empty_file","reason":"empty file"}})");
  const Json j = Json::parse(LoadErrorJson("x\xFF.jpg", "cannot_open", "Permission denied"));
  // Covers every byte of the path, not only the invalid one: 78 is the x and ff the stray byte.
  EXPECT_EQ(j["path_hex"], "78ff2e6a7067");
  EXPECT_EQ(j["error"]["reason"], "Permission denied");
}

TEST(Json, GivesAPathThatIsNotUtf8AlsoAsHex) {
  const Json j = Json::parse(ToJson(AnalyseBytes(jpeg::Image(), {}, "a\xFF.jpg").Map()));
  // The replacement character loses the original byte, so the readable path cannot be turned back
  // into the real one; the hex beside it can.
  EXPECT_EQ(j["path"], "a\xEF\xBF\xBD.jpg");
  EXPECT_EQ(j["path_hex"], "61ff2e6a7067");
}

TEST(Json, EscapesControlCharactersAndQuotesInTexts) {
  // ASCII alone, and UTF-8 with escapes at either end, in runs and between
  // multi-byte characters (written as they stand around the escapes).
  const struct {
    std::string comment;
    std::string json;
  } kCases[] = {
      {"a\"b\\c\x01\x1B", R"("a\"b\\c\u0001\u001b")"},
      {"\n\xE6\x97\xA5\xE6\x9C\xAC\r\n\xE8\xAA\x9E\"", R"("\n日本\r\n語\"")"},
      {"\xC3\xA9\t", R"("é\t")"},
      // DEL, the C1 controls and the Unicode line ends are escaped too; the
      // other characters of their lead bytes are not.
      {"\xE2\x82\xAC\x7F", R"("€\u007f")"},
      {"a\xC2\x9B[31m\xC2\x80\xC2\x9F\xC2\xA0", R"("a\u009b[31m\u0080\u009f)"
                                                "\xC2\xA0\""},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA6\xE2\x80\xAA", R"("\u2028\u2029…)"
                                                           "\xE2\x80\xAA\""},
  };
  std::vector<std::pair<std::string, std::string>> cases;
  for (const auto& c : kCases) cases.emplace_back(c.comment, c.json);
  // Strings are looked at 16 bytes at a time: what needs escaping, and what
  // is not ASCII, before, on and after the edge of such a block.
  for (int at : {0, 15, 16, 17, 31, 32}) {
    // The prefix sets the index of the tested character. At 15, a two-byte character has its first
    // byte in one block and its second in the next.
    const std::string a(static_cast<std::size_t>(at), 'a');
    // Twenty bytes are more than a block, so scanning has to carry on properly after the
    // character.
    const std::string b(20, 'b');
    cases.emplace_back(a + "\n" + b, '"' + a + "\\n" + b + '"');
    cases.emplace_back(a + "\xC3\xA9" + b + "\"", '"' + a + "\xC3\xA9" + b + "\\\"\"");
    cases.emplace_back(a + "\xC3\xA9" + b, '"' + a + "\xC3\xA9" + b + '"');
    cases.emplace_back(a + "\x7F" + b, '"' + a + "\\u007f" + b + '"');
    cases.emplace_back(a + "\xE2\x80\xA8" + b, '"' + a + "\\u2028" + b + '"');
    cases.emplace_back(a + "\xC2\xA0\xC2\x85" + b, '"' + a + "\xC2\xA0\\u0085" + b + '"');
  }
  for (const auto& [comment, json] : cases) {
    const std::string line = ToJson(AnalyseBytes(jpeg::Image(jpeg::Com(comment))).Map());
    // The output is one line for each file, so a raw newline from a text would split it.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The raw text is searched because a parser would accept DEL or U+2028 unescaped and hide the
    // difference. The parse below then shows that escaping lost nothing.
    EXPECT_NE(line.find(R"("value":)" + json), std::string::npos) << line;
    EXPECT_EQ(Json::parse(line)["images"][0]["segments"][1]["comment"]["value"], comment);
  }
}

// Crafted files that each once showed a fault of the map's JSON, built here
// byte for byte: a comment with DEL and U+009B written raw; CIFF records
// whose offset or length lead outside the file, recorded as if inside.
TEST(Json, HostileFilesOnceMishandled) {
  ciff::Heap broken;
  // The arguments are type, length and offset. The heap starts at 32, so the second record lies at
  // 32 + 4294967288 = 4294967320, beyond 32 bits. The first starts inside but is far too long, and
  // the third, at 34 with 16 bytes, fits.
  broken.Raw(0x2807, 0xFFFFFFF0, 0).Raw(0x0805, 10, 0xFFFFFFF8).Raw(0x1810, 16, 2);
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> wanted;  // pieces of the JSON
  } kRows[] = {
      {"json-raw-del",
       jpeg::Soi() + jpeg::Com("A\x7F\xC2\x9B[2JB") + jpeg::Eoi(),
       {R"("value":"A\u007f\u009b[2JB")"}},
      {"ciff-record-range-outside",
       jpeg::Image(ciff::HeapSegment(broken)),
       {R"("type":10247,"name":"Camera","storage":"heap","offset":32,"length":4294967280,"inside_heap":false)",
        R"("type":2053,"name":"Description","storage":"heap","offset":4294967320,"length":10,"inside_heap":false)",
        R"("type":6160,"name":"ImageSpec","storage":"heap","offset":34,"length":16,"inside_heap":true)"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string json = ToJson(AnalyseBytes(row.file).Map());
    // Looks for pieces of the text and not parsed values, so the order of the keys and the exact
    // escapes count.
    for (const auto& piece : row.wanted) EXPECT_NE(json.find(piece), std::string::npos) << json;
  }
}

TEST(Report, IsTheWalksReportInCp932AndAsTheCommandLineShowsIt) {
  const Analysis a = AnalyseBytes(jpeg::Image(jpeg::Com("x")), {1, 1, 1}, "p.jpg");
  // The first character takes two bytes in CP932, so the test compares bytes before any
  // conversion.
  EXPECT_EQ(a.ReportCp932().substr(0, 2), "\x89\xF0");  // 解
  EXPECT_NE(a.ReportCp932().find("\r\n"), std::string::npos);
  const std::string utf8 = a.ReportUtf8();
  EXPECT_EQ(utf8.substr(0, utf8.find('\n')), "解析ＪＰＥＧファイル名 = p.jpg");
  // The CP932 report ends its lines with CR LF and the UTF-8 one with LF alone, so the conversion
  // has to drop each CR as well as change the encoding.
  EXPECT_EQ(utf8.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kalvoren::test
