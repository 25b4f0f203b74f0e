// The camera and shooting records of a CIFF heap, in both byte orders. The
// walker's own lines (header, offset tables, type lines) are left out of the
// comparison: the heap walker's tests cover them.
#include <functional>
#include <string>

#include "Analyze.h"
#include "CiffBuilder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using ciff::F32;
using ciff::Heap;

// One record test: a builder fills an empty heap, the heap is reported at one verbosity level, and
// the surviving lines must match. The same case runs in both byte orders, so nothing in it may
// depend on the order unless the builder asks the heap for it.
struct Case {
  // Becomes part of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Runs once per byte order, on a fresh heap each time. Several cases share one builder and
  // differ only in the level.
  std::function<void(Heap&)> build;
  // Goes into the middle field of Levels. The case names call 1 the summary and 2 the detail
  // level.
  int exif;
  // What must remain after RecordLines. An empty string means the heap may add nothing but the
  // walker's own lines.
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The report without the lines that the walker writes for every heap and
// entry.
std::string RecordLines(const std::string& report) {
  // The report is compared as CP932 bytes, so the Japanese prefix must be converted before it can
  // match. The last prefix is plain ASCII, which has the same bytes in both encodings.
  const std::string skipped[] = {ToCp932("CIFF >>> Heap File Header"),
                                 ToCp932("CIFF >>> オフセットテーブル"), "CIFF >>> Type = "};
  std::string out;
  for (std::size_t at = 0; at < report.size();) {
    // Searching from `at` splits the report into lines that keep their CR LF. For "A\r\nB" the
    // lines are [0,3) and [3,4): a last line without a terminator runs to the end of the report
    // and is still kept.
    std::size_t end = report.find("\r\n", at);
    end = end == std::string::npos ? report.size() : end + 2;
    const std::string line = report.substr(at, end - at);
    bool keep = true;
    // rfind with position 0 can match only at the start of the line, so a record line that merely
    // contains one of these texts further on is not dropped.
    for (const auto& s : skipped) keep = keep && line.rfind(s, 0) != 0;
    if (keep) out += line;
    at = end;
  }
  return out;
}

// The bool of the pair is the byte order: true builds a little-endian heap.
class CiffRecordTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(CiffRecordTest, Lines) {
  const auto& [c, little] = GetParam();
  Heap h(little);
  c.build(h);
  // The heap is embedded in a whole JPEG image, so the records are reached the way they are in a
  // real file, not by calling the record code directly.
  const Bytes file = jpeg::Image(ciff::HeapSegment(h));
  EXPECT_TRUE(SameReport(RecordLines(ReportBody(file, Levels{0, c.exif, 0})), c.expected));
}

void Texts(Heap& h) {
  using namespace std::string_view_literals;
  // The sv literals keep the embedded and trailing NULs, which a plain C string would cut at the
  // first one. Type 0x080A needs this: it holds two strings, and only the first, "Canon", is
  // expected as the model name.
  h.Text(0x0805, "A description\0"sv)
      .Text(0x080A, "Canon\0Canon PowerShot A5\0"sv)
      .Text(0x080B, "Firmware Version 01.00\0"sv)
      .Text(0x080C, "C1\0"sv)
      .Text(0x080D, "R2\0"sv)
      .Text(0x0810, "Chris\0"sv)
      .Text(0x0816, "AUT_7808.JPG\0"sv)
      .Text(0x0817, "THM_7808.JPG\0"sv);
}

// Types that lie between the handled ones, to catch a match that is too wide. The four text types
// must come out as unknown ASCII objects and 0x5805 as a plain unknown object.
void Neighbours(Heap& h) {
  for (std::uint16_t t : std::initializer_list<std::uint16_t>{0x080E, 0x080F, 0x0811, 0x0815})
    h.Text(t, "n");
  h.InEntry(0x5805, 1);
}

// Their values are not read, not even to check that they lie in the heap.
void Presence(Heap& h) {
  // Each record appears in both storage forms: 0x1016 with a Length and Offset, and 0x5016, the
  // same type with bit 0x4000 set, with its data inside the entry. Both forms must give the same
  // line.
  h.Raw(0x1016, 0xFFFFFFFF, 0xFFFFFFFF)
      .InEntry(0x5016, 1, 2)
      .Raw(0x101C, 0xFFFFFFFF, 0xFFFFFFFF)
      .InEntry(0x501C, 3, 4);
}

void Times(Heap& h) {
  // The first value is 11257 days and 82586 seconds after 1970, so 2000-10-27 22:56:26 with no
  // time zone shift. The one-number records show that the first number is enough for a line. The
  // last two values, negative as signed 32-bit numbers, must give no line, so five records yield
  // three.
  h.Numbers(0x180E, {972687386, 0, 0})
      .Numbers(0x180E, {0})
      .Numbers(0x180E, {0x7FFFFFFF})
      .Numbers(0x180E, {0x80000000})
      .Numbers(0x180E, {0xFFFFFFFF});
}

void Enumerations(Heap& h) {
  // Value 2 has no name in any of the three types and must produce no line. The raw entry after
  // the loop reads as 1 in either order: 0xABCD0001 starts with bytes 01 00 in little-endian,
  // 0x0001ABCD with 00 01 in big-endian. It accounts for the third ReleaseTiming line.
  for (std::uint16_t type : std::initializer_list<std::uint16_t>{0x500A, 0x5010, 0x5011})
    for (std::uint16_t v : std::initializer_list<std::uint16_t>{0, 1, 2}) h.InEntry16(type, v);
  // Bytes 2-3 alone: the rest of the entry's Length and Offset is not read.
  h.Raw(0x5011, h.little() ? 0xABCD0001 : 0x0001ABCD, 0x12345678);
}

void Formats(Heap& h) {
  // The high half of the first word selects the file format and the low half the compression; the
  // second word is the ratio as a float. The quality line follows the ratio's whole part: 2.9
  // gives Normal and 3.99 gives Fine. NaN, infinity and 1e30 do not fit an integer, and converting
  // them to one is undefined in C++, so these entries must print the ratio and no quality line.
  h.InEntry(0x5803, 0x00010000, F32(3.0f))
      .InEntry(0x5803, 0x00020001, F32(2.0f))
      .InEntry(0x5803, 0x00010002, F32(2.9f))
      .InEntry(0x5803, 0x00010003, F32(3.99f))
      .InEntry(0x5803, 0x00030000, F32(4.0f))
      .InEntry(0x5803, 0x00030004, F32(1.9f))
      .InEntry(0x5803, 0x00000005, 0x7FC00000)  // NaN
      .InEntry(0x5803, 0x00010000, F32(1e30f))
      .InEntry(0x5803, 0x00010000, F32(-3.5f))
      .InEntry(0x5803, 0x00010000, 0x7F800000);  // infinity
}

void EntryNumbers(Heap& h) {
  // 0xFFFFFFFF must print as -1, so the record ID is signed, and 0x12345678 prints in decimal as
  // 305419896. Only the 0x5807 and 0x5814 entries also appear at the summary level.
  h.InEntry(0x5804, 0xFFFFFFFF)
      .InEntry(0x5806, 10)
      .InEntry(0x5807, F32(361.0f))
      .InEntry(0x580B, 0x12345678)
      .InEntry(0x5814, F32(9.375f))
      .InEntry(0x5817, 7808);
}

void Flashes(Heap& h) {
  // The four entries must yield exactly one "Flash on", at both levels, while the EF lines appear
  // only at detail. NaN and -0.0 are here because neither compares greater than zero, though -0.0
  // still prints its sign.
  h.InEntry(0x5813, F32(0.0f), F32(1.5f))
      .InEntry(0x5813, F32(2.25f), 0)
      .InEntry(0x5813, 0x7FC00000, 0)  // NaN guide number
      .InEntry(0x5813, F32(-0.0f), F32(-1.0f));
}

// Combine runs every case with both values of Bool against the same expected text, so a field read
// in a fixed byte order fails one of the two runs.
INSTANTIATE_TEST_SUITE_P(
    Records, CiffRecordTest,
    ::testing::Combine(
        ::testing::Values(
            Case{"TextsAtDetail", Texts, 2,
                 Lines({"CIFF >>> Description = A description", "CIFF >>> Camera.ModelName = Canon",
                        "CIFF >>> Camera.CameraSpecification.FirmwareVersion = Firmware Version 01.00",
                        "CIFF >>> Camera.CameraSpecification.ComponentVersion = C1",
                        "CIFF >>> Camera.CameraSpecification.ROMOperationVersion = R2",
                        "CIFF >>> Camera.OwnerName = Chris", "CIFF >>> ImageFileName = AUT_7808.JPG",
                        "CIFF >>> ThumbnailFileName = THM_7808.JPG"})},
            // The detail-level texts do not fall back to the generic rule.
            Case{"TextsAtSummary", Texts, 1, Lines({"CIFF >>> Camera.ModelName = Canon"})},
            Case{"NeighboursAreUnknown", Neighbours, 2,
                 Lines({"CIFF >>> Unknown ASCII object = n", "CIFF >>> Unknown ASCII object = n",
                        "CIFF >>> Unknown ASCII object = n", "CIFF >>> Unknown ASCII object = n",
                        "CIFF >>> Unknown object"})},
            Case{"PresenceAtDetail", Presence, 2,
                 Lines({"CIFF >>> RealeaseSetting", "CIFF >>> RealeaseSetting",
                        "CIFF >>> BodySensitivity", "CIFF >>> BodySensitivity"})},
            Case{"PresenceAtSummary", Presence, 1, ""},
            Case{"CapturedTime", Times, 1,
                 Lines({"CIFF >>> CapturedTime : TimeCount=2000年10月27日 22時56分26秒",
                        "CIFF >>> CapturedTime : TimeCount=1970年1月1日 0時0分0秒",
                        "CIFF >>> CapturedTime : TimeCount=2038年1月19日 3時14分7秒"})},
            Case{"ImageSpec",
                 [](Heap& h) {
                   // Width, height and rotation are signed: 0x80000000 prints as -2147483648 and
                   // 0xFFFFFFFF as -1. The third word is a float, and 0.1f must print as 0.1,
                   // without the digits of its binary rounding error.
                   h.Numbers(0x1810, {1024, 768, F32(1.0f), 0})
                       .Numbers(0x1810, {0x80000000, 7, F32(0.1f), 0xFFFFFFFF});
                 },
                 1,
                 Lines({"CIFF >>> ImageSpec : imageWidth=1024,imageHeight=768,pixelAspectRatio=1,"
                        "rotationAngle=0",
                        "CIFF >>> ImageSpec : imageWidth=-2147483648,imageHeight=7,"
                        "pixelAspectRatio=0.1,rotationAngle=-1"})},
            Case{"Exposure",
                 [](Heap& h) { h.Numbers(0x1818, {F32(-0.5f), F32(4.875f), F32(4.5f)}); }, 1,
                 Lines({"CIFF >>> ShootingRecord.Exposure : exposureCompensation=-0.5 , tv=4.875 , "
                        "av=4.5"})},
            Case{"EnumerationsAtDetail", Enumerations, 2,
                 Lines({"CIFF >>> TargetImageType = Real-world target",
                        "CIFF >>> TargetImageType = Written document",
                        "CIFF >>> ShootingRecord.ReleaseMethod = Single shot",
                        "CIFF >>> ShootingRecord.ReleaseMethod = Continuous",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on shutter",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus"})},
            Case{"EnumerationsAtSummary", Enumerations, 1,
                 Lines({"CIFF >>> ShootingRecord.ReleaseMethod = Single shot",
                        "CIFF >>> ShootingRecord.ReleaseMethod = Continuous",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on shutter",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus",
                        "CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus"})},
            // An unknown file format leaves the line without its prefix.
            Case{"ImageFormat", Formats, 1,
                 Lines({"CIFF >>> ImageFormat : fileFormat=JPEG,lossy JPEG , targetCompressionRatio = 3",
                        "CIFF >>> 画質 = Fine",
                        "CIFF >>> ImageFormat : fileFormat=CanonCRW formaat,none , "
                        "targetCompressionRatio = 2",
                        "CIFF >>> 画質 = Normal",
                        "CIFF >>> ImageFormat : fileFormat=JPEG,non-quantization JPEG , "
                        "targetCompressionRatio = 2.9",
                        "CIFF >>> 画質 = Normal",
                        "CIFF >>> ImageFormat : fileFormat=JPEG,in the Canon PS600 , "
                        "targetCompressionRatio = 3.99",
                        "CIFF >>> 画質 = Fine",
                        ",lossy JPEG , targetCompressionRatio = 4",
                        " , targetCompressionRatio = 1.9",
                        " , targetCompressionRatio = nan",
                        "CIFF >>> ImageFormat : fileFormat=JPEG,lossy JPEG , "
                        "targetCompressionRatio = 1e+30",
                        "CIFF >>> ImageFormat : fileFormat=JPEG,lossy JPEG , "
                        "targetCompressionRatio = -3.5",
                        "CIFF >>> ImageFormat : fileFormat=JPEG,lossy JPEG , "
                        "targetCompressionRatio = inf"})},
            Case{"EntryNumbersAtDetail", EntryNumbers, 2,
                 Lines({"CIFF >>> RecordID = -1", "CIFF >>> ShootingRecord.SelfTimerTime = 10",
                        "CIFF >>> ShootingRecord.TargetDistanceSetting = 361 (mm)",
                        "CIFF >>> Camera.CameraSpecification.BodyID = 305419896",
                        "CIFF >>> MeasuredInfo.EV : ev=9.375", "CIFF >>> SerialNumber = 7808"})},
            Case{"EntryNumbersAtSummary", EntryNumbers, 1,
                 Lines({"CIFF >>> ShootingRecord.TargetDistanceSetting = 361 (mm)",
                        "CIFF >>> MeasuredInfo.EV : ev=9.375"})},
            Case{"FlashAtDetail", Flashes, 2,
                 Lines({"CIFF >>> ShootingRecord.EF : efGuideNumber=0 , efThreshold=1.5",
                        "CIFF >>> Flash on",
                        "CIFF >>> ShootingRecord.EF : efGuideNumber=2.25 , efThreshold=0",
                        "CIFF >>> ShootingRecord.EF : efGuideNumber=nan , efThreshold=0",
                        "CIFF >>> ShootingRecord.EF : efGuideNumber=-0 , efThreshold=-1"})},
            Case{"FlashAtSummary", Flashes, 1, Lines({"CIFF >>> Flash on"})}),
        ::testing::Bool()),
    [](const auto& row) {
      // The suffix keeps the two runs of a case apart, as GoogleTest requires unique names:
      // TextsAtDetail_II is the little-endian run and TextsAtDetail_MM the big-endian one.
      return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) ? "_II" : "_MM");
    });

}  // namespace
}  // namespace kalvoren::test
