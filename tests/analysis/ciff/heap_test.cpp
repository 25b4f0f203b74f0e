// The HEAP branch of the APP0 reader and the heap walker: header, offset
// tables, nesting, bookkeeping records, sub-heaps, the generic rule, and
// heaps that break the rules. Every case runs in both byte orders.
#include <functional>
#include <string>

#include "Analyze.h"
#include "CiffBuilder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using ciff::F32;
using ciff::Heap;

// Builds small JPEG files around a CIFF heap, runs the whole analysis on them and compares the
// report line by line. A case holds a function rather than finished bytes, because the same heap
// is made once in each byte order and both must give the same text. Most heaps come from the
// builder through Of; those with a damaged header put their bytes together by hand. The tests at
// the end count lines to bound the walker's work, or look at the byte order left in the context.
struct Case {
  const char* name;
  // The APP0 segment (or any bytes placed before the frame), in either order.
  std::function<Bytes(bool little)> segment;
  // The middle one of the three report levels: 0 writes nothing, 1 the summary, 2 adds the header
  // line and a "Type =" line before each entry.
  int exif;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class CiffHeapTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(CiffHeapTest, Report) {
  const auto& [c, little] = GetParam();
  // The heap goes through a complete image, so the segment reader in front of the walker is tested
  // as well.
  const Bytes file = jpeg::Image(c.segment(little));
  EXPECT_TRUE(SameReport(ReportBody(file, Levels{0, c.exif, 0}), c.expected));
}

// The header line for a length of 26: two bytes of order mark, four of length, eight of type and
// sub type, and twelve of filling before the heap.
const char kHeader[] = "CIFF >>> Heap File Header , length =26 , Type = HEAP , Sub Type = JPGM";

std::string Table(int count) {
  return "CIFF >>> オフセットテーブル : " + std::to_string(count) + " エントリー";
}
// Only tables below the top one carry their depth, counted from 1.
std::string Nest(int count, int depth) {
  return Table(count) + "(nest=" + std::to_string(depth) + ")";
}

// A segment holding the heap that `build` fills.
std::function<Bytes(bool)> Of(std::function<void(Heap&)> build) {
  // Holds its own copy of build and starts from a fresh heap at each call, so the two runs of a
  // case share nothing.
  return [build](bool little) {
    Heap h(little);
    build(h);
    return ciff::HeapSegment(h);
  };
}

Bytes App0(const Bytes& payload) {
  return jpeg::Segment(0xE0, payload);
}

// The header decides whether and where a heap is looked for. A bad order mark or a cut header
// writes nothing at all, while a complete header with an unusable length still gets its line,
// without a table after it.
INSTANTIATE_TEST_SUITE_P(
    Header, CiffHeapTest,
    ::testing::Combine(
        ::testing::Values(
            Case{"EmptyHeapAtDetail", Of([](Heap&) {}), 2, Lines({kHeader, Table(0)})},
            Case{"SummaryHasNoHeaderLine", Of([](Heap&) {}), 1, Lines({Table(0)})},
            Case{"HiddenWritesNothing", Of([](Heap& h) { h.InEntry(0x5814, F32(1)); }), 0, ""},
            Case{"SubTypeEndsAtNul",
                 [](bool l) { return ciff::HeapSegment(Heap(l), std::string_view("JP\0M", 4)); },
                 2,
                 Lines({"CIFF >>> Heap File Header , length =26 , Type = HEAP , Sub Type = JP",
                        Table(0)})},
            Case{"UnknownByteOrderMark",
                 [](bool l) {
                   // All but the mark is well formed, so the empty report is due to the mark
                   // alone.
                   return App0(Bytes{}.str("IM").u32(26, l).str("HEAPJPGM").fill(12, 0).add(
                       Heap(l).Build()));
                 },
                 2, ""},
            // The header fields reach offset 15; these segments end before.
            Case{"HeaderCutShort",
                 [](bool l) { return App0(Bytes{}.str(l ? "II" : "MM").u32(26, l).str("HEAPJP")); },
                 2, ""},
            Case{"HeaderFieldsOnly", [](bool l) { return App0(ciff::HeaderStart(l, 26)); }, 2,
                 Lines({kHeader})},
            Case{"HeaderLengthNegative",
                 [](bool l) {
                   // Printed as signed, hence -1 in the expected line; the heap that follows the
                   // filling is not found.
                   return App0(ciff::HeaderStart(l, 0xFFFFFFFF).fill(12, 0).add(Heap(l).Build()));
                 },
                 2,
                 Lines({"CIFF >>> Heap File Header , length =-1 , Type = HEAP , Sub Type = JPGM"})},
            Case{"HeaderLengthPastSegment",
                 [](bool l) {
                   // Lies beyond the segment's end, so the intact heap after the filling is not
                   // searched for.
                   return App0(ciff::HeaderStart(l, 1000).fill(12, 0).add(Heap(l).Build()));
                 },
                 2,
                 Lines({"CIFF >>> Heap File Header , length =1000 , Type = HEAP , Sub Type = JPGM"})},
            // H counts from the byte order mark: 14 puts the heap right after the sub type.
            Case{"HeapRightAfterSubType",
                 [](bool l) {
                   // No filling here. The value lies in the entry itself, and such entries show no
                   // length or offset in their type line.
                   return App0(ciff::HeaderStart(l, 14).add(Heap(l).InEntry(0x5814, F32(2)).Build()));
                 },
                 2,
                 Lines({"CIFF >>> Heap File Header , length =14 , Type = HEAP , Sub Type = JPGM",
                        Table(1), "CIFF >>> Type = 5814", "CIFF >>> MeasuredInfo.EV : ev=2"})},
            Case{"HeapOfThreeBytes",
                 [](bool l) { return App0(ciff::HeaderStart(l, 26).fill(12, 0).fill(3, 0)); }, 2,
                 Lines({kHeader})}),
        ::testing::Bool()),
    [](const auto& row) {
      // Gives names such as EmptyHeapAtDetail_II, where the suffix is the order mark of the run.
      return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) ? "_II" : "_MM");
    });

// Three levels whose sizes the detail case spells out. A heap is its data, then a two-byte count,
// ten bytes an entry and a four-byte table offset: the innermost is 23 + 16 = 39 bytes, the camera
// heap 6 + 39 + 16 + 36 = 97. The summary drops the file name, owner and firmware but keeps the
// model name and the distance.
void NestedCamera(Heap& top) {
  Heap cam_spec(top.little());
  // The explicit length keeps the closing NUL, which a view made from the literal alone would
  // drop.
  cam_spec.Text(0x080B, std::string_view("Firmware Version 01.00\0", 23));
  Heap camera(top.little());
  camera.Text(0x0810, std::string_view("Owner\0", 6))
      .Sub(0x3004, cam_spec)
      .Text(0x080A, std::string_view("Canon\0PowerShot\0", 16));
  top.Text(0x0816, std::string_view("IMG.JPG\0", 8))
      .Sub(0x2807, camera)
      .InEntry(0x5807, F32(361.0f));
}

// Each of the three record types comes twice, without and with the 0x4000 bit that puts the value
// in the entry. Both print the same record name, but only the first shows a length and an offset.
void Bookkeeping(Heap& h) {
  for (std::uint16_t t :
       std::initializer_list<std::uint16_t>{0x0000, 0x4000, 0x0001, 0x4001, 0x0002, 0x4002})
    h.Raw(t, 0, 0);
}

// Two heap types the walker has no name for. At detail they are still entered, even the empty one
// of 6 bytes; at summary they are neither named nor entered.
void UnknownHeaps(Heap& h) {
  h.Sub(0x2804, Heap(h.little()).Text(0x080A, std::string_view("A\0", 2)))
      .Sub(0x3005, Heap(h.little()));
}

// The same value in each heap, so that only the heap's own name differs; all three are siblings
// and hence at depth 1.
void NamedHeaps(Heap& h) {
  for (std::uint16_t t : std::initializer_list<std::uint16_t>{0x3002, 0x3003, 0x3004})
    h.Sub(t, Heap(h.little()).InEntry(0x5814, F32(9.375f)));
}

// One entry for each way the generic rule can go: a value in the entry, a text, a length and
// offset that print as negative numbers, and three types with the top bit set. 0xA807 is the
// camera heap's 0x2807 plus that bit, yet it must not be taken for a heap.
void TypeLines(Heap& h) {
  h.InEntry(0x5805, 7, 9)
      .Text(0x0815, std::string_view("x\0", 2))
      .Raw(0x1A2B, 0xFFFFFFFF, 0x80000000)
      .Raw(0x8805, 0, 0)
      .Raw(0xA807, 0, 0)
      .Raw(0xC807, 0, 0);
}

// Several heaps appear twice, at detail and at summary, so that a line missing from the summary is
// known to be left out and not unread.
INSTANTIATE_TEST_SUITE_P(
    Walk, CiffHeapTest,
    ::testing::Combine(
        ::testing::Values(
            // Storage bits 10 and 11 never match a data type.
            Case{
                "TypeLines", Of(TypeLines), 2,
                Lines({kHeader, Table(6), "CIFF >>> Type = 5805", "CIFF >>> Unknown object",
                       "CIFF >>> Type = 0815 Length = 2 Offset = 0",
                       "CIFF >>> Unknown ASCII object = x",
                       "CIFF >>> Type = 1A2B Length = -1 Offset = -2147483648",
                       "CIFF >>> Unknown object", "CIFF >>> Type = 8805", "CIFF >>> Unknown object",
                       "CIFF >>> Type = A807", "CIFF >>> Unknown object", "CIFF >>> Type = C807",
                       "CIFF >>> Unknown object"})},
            Case{"GenericRuleAtSummary", Of(TypeLines), 1, Lines({Table(6)})},
            Case{"Bookkeeping", Of(Bookkeeping), 2,
                 Lines({kHeader, Table(6), "CIFF >>> Type = 0000 Length = 0 Offset = 0",
                        "CIFF >>> null record", "CIFF >>> Type = 4000", "CIFF >>> null record",
                        "CIFF >>> Type = 0001 Length = 0 Offset = 0", "CIFF >>> free record",
                        "CIFF >>> Type = 4001", "CIFF >>> free record",
                        "CIFF >>> Type = 0002 Length = 0 Offset = 0", "CIFF >>> exUsed record",
                        "CIFF >>> Type = 4002", "CIFF >>> exUsed record"})},
            Case{"BookkeepingAtSummary", Of(Bookkeeping), 1, Lines({Table(6)})},
            // Offsets inside a sub-heap count from the sub-heap's first byte.
            Case{
                "NestedAtDetail", Of(NestedCamera), 2,
                Lines(
                    {kHeader, Table(3), "CIFF >>> Type = 0816 Length = 8 Offset = 0",
                     "CIFF >>> ImageFileName = IMG.JPG",
                     "CIFF >>> Type = 2807 Length = 97 Offset = 8", "CIFF >>> Camera heap",
                     Nest(3, 1), "CIFF >>> Type = 0810 Length = 6 Offset = 0",
                     "CIFF >>> Camera.OwnerName = Owner",
                     "CIFF >>> Type = 3004 Length = 39 Offset = 6",
                     "CIFF >>> Camera.CameraSpecification heap", Nest(1, 2),
                     "CIFF >>> Type = 080B Length = 23 Offset = 0",
                     "CIFF >>> Camera.CameraSpecification.FirmwareVersion = Firmware Version 01.00",
                     "CIFF >>> Type = 080A Length = 16 Offset = 45",
                     "CIFF >>> Camera.ModelName = Canon", "CIFF >>> Type = 5807",
                     "CIFF >>> ShootingRecord.TargetDistanceSetting = 361 (mm)"})},
            Case{"NestedAtSummary", Of(NestedCamera), 1,
                 Lines({Table(3), "CIFF >>> Camera heap", Nest(3, 1),
                        "CIFF >>> Camera.CameraSpecification heap", Nest(1, 2),
                        "CIFF >>> Camera.ModelName = Canon",
                        "CIFF >>> ShootingRecord.TargetDistanceSetting = 361 (mm)"})},
            Case{"NamedHeapsAtSummary", Of(NamedHeaps), 1,
                 Lines({Table(3), "CIFF >>> ShootingRecord heap", Nest(1, 1),
                        "CIFF >>> MeasuredInfo.EV : ev=9.375", "CIFF >>> MeasuredInfo heap",
                        Nest(1, 1), "CIFF >>> MeasuredInfo.EV : ev=9.375",
                        "CIFF >>> Camera.CameraSpecification heap", Nest(1, 1),
                        "CIFF >>> MeasuredInfo.EV : ev=9.375"})},
            Case{"UnknownHeapsAtDetail", Of(UnknownHeaps), 2,
                 Lines({kHeader, Table(2), "CIFF >>> Type = 2804 Length = 18 Offset = 0",
                        "CIFF >>> Unknown HeapType object", Nest(1, 1),
                        "CIFF >>> Type = 080A Length = 2 Offset = 0",
                        "CIFF >>> Camera.ModelName = A",
                        "CIFF >>> Type = 3005 Length = 6 Offset = 18",
                        "CIFF >>> Unknown HeapType object", Nest(0, 1)})},
            Case{"UnknownHeapsNotWalkedAtSummary", Of(UnknownHeaps), 1, Lines({Table(2)})},
            Case{"AsciiValueRule", Of([](Heap& h) {
                   // A text ends at its first NUL or at the entry's length, so "no-nul" is printed
                   // whole, and both a length of 0 and a leading NUL give an empty value. Tab and
                   // escape pass unchanged, and 300 letters are cut to 259. The literal is split
                   // after \x1b because the c would otherwise be read as another hex digit.
                   h.Text(0x080A, std::string_view("first\0second", 12))
                       .Text(0x080A, "no-nul")
                       .Raw(0x080A, 0, 0)
                       .Text(0x080A, std::string_view("\0abc", 4))
                       .Text(0x080A,
                             "a\tb\x1b"
                             "c")
                       .Text(0x080A, std::string(300, 'a'));
                 }),
                 1,
                 Lines({Table(6), "CIFF >>> Camera.ModelName = first",
                        "CIFF >>> Camera.ModelName = no-nul",
                        "CIFF >>> Camera.ModelName = ", "CIFF >>> Camera.ModelName = ",
                        "CIFF >>> Camera.ModelName = a\tb\x1b"
                        "c",
                        "CIFF >>> Camera.ModelName = " + std::string(259, 'a')})}),
        ::testing::Bool()),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) ? "_II" : "_MM");
    });

// Heaps that break the rules: nothing outside a heap is read, and the
// nesting ends.
std::function<Bytes(bool)> Chain(int levels) {
  // Built from the inside out: an empty heap, wrapped once per level. Chain(16) is therefore 17
  // heaps, the innermost at depth 16.
  return [levels](bool little) {
    Heap h(little);
    for (int i = 0; i < levels; ++i) {
      Heap parent(little);
      parent.Sub(0x2807, h);
      h = parent;
    }
    return ciff::HeapSegment(h);
  };
}

// The top table, then one table for each depth down to walked_depth, each followed by the line
// naming its sub-heap. The last name has no table after it: with 16, the heap at depth 17 is named
// but not entered.
std::string ChainLines(int walked_depth) {
  std::string out = Lines({Table(1), "CIFF >>> Camera heap"});
  for (int d = 1; d <= walked_depth; ++d) out += Lines({Nest(1, d), "CIFF >>> Camera heap"});
  return out;
}

// A table that does not fit wholly in its heap gives no table line and no entries, not even those
// that would fit: a count of 2 over one entry drops that entry too. A bad sub-heap is different:
// its name is still printed, and only the walk into it is left out.
INSTANTIATE_TEST_SUITE_P(
    BadInput, CiffHeapTest,
    ::testing::Combine(
        ::testing::Values(
            Case{"TableOffsetPastHeap",
                 Of([](Heap& h) { h.InEntry(0x5814, F32(1)).TableOffset(1000); }), 2,
                 Lines({kHeader})},
            Case{"TableOffsetHuge",
                 Of([](Heap& h) { h.InEntry(0x5814, F32(1)).TableOffset(0xFFFFFFFF); }), 2,
                 Lines({kHeader})},
            Case{"EntriesPastHeap", Of([](Heap& h) { h.InEntry(0x5814, F32(1)).Count(2); }), 2,
                 Lines({kHeader})},
            Case{"CountHuge", Of([](Heap& h) { h.InEntry(0x5814, F32(1)).Count(0xFFFF); }), 1, ""},
            Case{"TextPastHeap", Of([](Heap& h) {
                   // The heap is 2 + 30 + 4 = 36 bytes. The first two ranges wrap in 32 bits, to 1
                   // and to 0, and the third ends at 37, one byte too far; none may print a model
                   // name.
                   h.Raw(0x080A, 2, 0xFFFFFFFF).Raw(0x080A, 0xFFFFFFF0, 16).Raw(0x080A, 5, 32);
                 }),
                 1, Lines({Table(3)})},
            Case{"SubHeapPastParent",
                 Of([](Heap& h) { h.Raw(0x2807, 6, 1000).Raw(0x2807, 0xFFFFFFFF, 4); }), 1,
                 Lines({Table(2), "CIFF >>> Camera heap", "CIFF >>> Camera heap"})},
            // The heap names itself as its sub-heap: 16 bytes at offset 0.
            Case{"SubHeapIsItsParent", Of([](Heap& h) { h.Raw(0x2807, 16, 0); }), 1,
                 Lines({Table(1), "CIFF >>> Camera heap"})},
            // One byte shorter: its table is the parent's, so its one entry is
            // the parent's again, past the cap of one entry that 16 bytes hold.
            Case{"SubHeapOneByteShorter", Of([](Heap& h) { h.Raw(0x2807, 15, 0); }), 1,
                 Lines({Table(1), "CIFF >>> Camera heap", Nest(1, 1)})},
            Case{"SubHeapOfThreeBytes", Of([](Heap& h) { h.Raw(0x2807, 3, 0); }), 1,
                 Lines({Table(1), "CIFF >>> Camera heap"})},
            // 46-byte heaps: each record's fixed bytes end one byte past the
            // heap, but the last four bytes (the table offset, 0) can be read.
            Case{"FixedValuesPastHeap", Of([](Heap& h) {
                   // 43 + 4, 31 + 16 and 35 + 12 all make 47. The last record reads four bytes at
                   // 42 to 45 although its length says 0, and the zero found there is the 1970
                   // time expected below.
                   h.Raw(0x180E, 4, 43).Raw(0x1810, 16, 31).Raw(0x1818, 12, 35).Raw(0x180E, 0, 42);
                 }),
                 1, Lines({Table(4), "CIFF >>> CapturedTime : TimeCount=1970年1月1日 0時0分0秒"})},
            Case{"DepthLimit", Chain(20), 1, ChainLines(16)},
            Case{"DeepestWalked", Chain(16), 1, ChainLines(15) + Lines({Nest(0, 16)})}),
        ::testing::Bool()),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) ? "_II" : "_MM");
    });

std::size_t CountLines(const std::string& report, const std::string& utf8_line) {
  // The report is in code page 932, so the line is converted before the search. The line end in
  // the needle keeps "RecordID = 49" from matching "RecordID = 499".
  const std::string needle = ToCp932(utf8_line) + "\r\n";
  std::size_t n = 0;
  for (auto at = report.find(needle); at != std::string::npos; at = report.find(needle, at + 1))
    ++n;
  return n;
}

// Twelve levels whose eight entries all name the same sub-heap would take
// 8^12 visits; the walk visits no more entries than fit in the top heap.
TEST(CiffHeapWork, RepeatedSubHeapsCostNoMoreThanTheirSize) {
  for (bool little : {true, false}) {
    Heap h(little);
    h.InEntry(0x5814, F32(1));
    for (int level = 0; level < 12; ++level) {
      Heap parent(little);
      const Bytes sub = h.Build();
      // The sub-heap's bytes are stored once and all eight entries point at them, so the file
      // grows by a fixed amount per level while the paths through it multiply by eight.
      const std::uint32_t at = parent.Place(sub);
      for (int k = 0; k < 8; ++k) parent.Raw(0x2807, static_cast<std::uint32_t>(sub.size()), at);
      h = parent;
    }
    // Twelve levels stay under the depth limit of 16, so only the cap on entries can end this walk
    // early.
    const std::string report = ReportBody(jpeg::Image(ciff::HeapSegment(h)), Levels{0, 2, 0});
    const std::size_t visits =
        CountLines(report, "CIFF >>> Camera heap") + CountLines(report, "CIFF >>> Type = 5814");
    // An entry takes ten bytes, so this is the most entries the top heap could hold. Each visit
    // writes exactly one of the two counted lines, and equality shows that the walk uses the whole
    // allowance and then stops.
    EXPECT_EQ(visits, h.Size() / 10) << (little ? "II" : "MM");
  }
}

// The cap never cuts a heap that holds each entry once.
TEST(CiffHeapWork, FullTableIsWalked) {
  // 500 entries make 2 + 5000 + 4 = 5006 bytes and so a cap of exactly 500: a cap lower by one
  // would lose the last record.
  Heap h(true);
  for (int i = 0; i < 500; ++i) h.InEntry(0x5804, static_cast<std::uint32_t>(i));
  const std::string report = ReportBody(jpeg::Image(ciff::HeapSegment(h)), Levels{0, 2, 0});
  EXPECT_EQ(CountLines(report, "CIFF >>> RecordID = 0"), 1u);
  EXPECT_EQ(CountLines(report, "CIFF >>> RecordID = 499"), 1u);
  EXPECT_EQ(CountLines(report, "CIFF >>> Type = 5804"), 500u);
}

// A good heap sets 1 for II and -1 for MM. An unknown mark leaves the old value, and so does a
// good mark whose header is cut short, so the mark alone is not enough.
TEST(CiffHeapFile, SetsTheByteOrderOrLeavesIt) {
  struct Row {
    Bytes segment;
    std::int32_t expected;
  };
  const Row rows[] = {
      {ciff::HeapSegment(Heap(true)), 1},
      {ciff::HeapSegment(Heap(false)), -1},
      {App0(Bytes{}.str("MI").u32(26, true).str("HEAPJPGM").fill(16, 0)), 7},
      {App0(Bytes{}.str("MM").u32(26, false).str("HEAPJP")), 7},
  };
  for (const Row& r : rows) {
    CAnalysisContext ctx;
    // All levels are 0: the byte order is set even when the report stays silent.
    Load(ctx, jpeg::Image(r.segment), Levels{0, 0, 0});
    // 7 is neither of the two values the reader sets, so finding it afterwards means that nothing
    // was written. It is stored after Load, so that Load cannot replace it.
    ctx.m_nByteOrder = 7;
    ctx.AnalyzeFile();
    EXPECT_EQ(ctx.m_nByteOrder, r.expected);
  }
}

}  // namespace
}  // namespace kalvoren::test
