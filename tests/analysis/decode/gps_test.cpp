// The walk of pointer-reached IFDs and the GPS values read from them; every
// input is a TIFF structure built by the Exif fixture.
#include "decode/Gps.h"

#include <gtest/gtest.h>

#include <string>

#include "ExifBuilder.h"
#include "decode/Ifd.h"

namespace kalvoren::test {
namespace {

using namespace exif;
using decode::GpsInfo;
using decode::IfdWalker;

// TIFF structures laid out by Build are walked with IfdWalker, and the entries found go to
// DecodeGps. The first tests hold the walker to its rules: each offset once, nothing outside the
// data, and a limit on total work. The later ones check the decoded values, the sign taken from
// the reference entries, and the problem reported for damaged input, mostly through Decode. Layout
// gives the offset of each table in `chain`, and its bytes must outlive the walker, which gets
// only a view of them. The byte order given to the walker and decoder has to be the one the
// structure was built with.
ByteView View(const Bytes& b) {
  return {b.data(), b.size()};
}
int Order(bool little) {
  return little ? kLittleEndian : kBigEndian;
}

TEST(IfdWalk, EntriesAndTheirValues) {
  for (bool little : {true, false}) {
    Tiff t;
    t.little = little;
    // One entry for each way a value can lie: in the entry itself, behind an offset, behind an
    // offset past the end, of unknown type, and with no values at all.
    t.chain = {
        Ifd({Short(1, 7), Rational(2, 3, 4), Ascii(3, "long text"),
             Field(4, kRational, 1, 0xFFFFFF00), Field(5, 99, 1, 0), Field(6, kLong, 0, 0)})};
    t.chain[0].next = 0x1234;
    const Layout l = Build(t);
    IfdWalker w(View(l.bytes), Order(little));
    const auto ifd = w.Read(l.chain[0]);
    ASSERT_TRUE(ifd);
    EXPECT_EQ(ifd->declared_entries, 6u);
    EXPECT_FALSE(ifd->cut);
    EXPECT_EQ(ifd->next, 0x1234u);
    ASSERT_EQ(ifd->entries.size(), 6u);
    const auto& e = ifd->entries;
    // Inline: the value is the entry's own field.
    EXPECT_EQ(e[0].value_offset, e[0].entry_offset + 8);
    EXPECT_EQ(decode::Integer(e[0], 0, Order(little)), 7);
    const auto r = decode::RationalAt(e[1], 0, Order(little));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->numerator, 3);
    EXPECT_EQ(r->denominator, 4);
    // Nine characters and the closing NUL make 10 bytes, too many for the entry's 4-byte field, so
    // they are found through its offset. The NUL stays part of the value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e[2].value.data), e[2].value.size),
              std::string("long text\0", 10));
    EXPECT_TRUE(e[3].value_outside);  // a rational that points past the data
    EXPECT_EQ(e[3].value.size, 0u);
    EXPECT_FALSE(e[4].value_outside);  // an unknown type has no size to check
    EXPECT_FALSE(e[5].value_outside);  // nor has a count of 0
    EXPECT_EQ(decode::FieldTypeName(e[1].type), "RATIONAL");
    // The same number has another name in each directory, so the lookup must fit the directory the
    // entry came from.
    EXPECT_EQ(decode::InteropTagName(1), "InteroperabilityIndex");
    EXPECT_EQ(decode::GpsTagName(1), "GPSLatitudeRef");
    // No integer comes from a rational, nor from index 1 of an entry whose count is 1.
    EXPECT_FALSE(decode::Integer(e[1], 0, Order(little)));
    EXPECT_FALSE(decode::Integer(e[0], 1, Order(little)));
  }
}

TEST(IfdWalk, EachOffsetOnceAndOnlyInside) {
  Tiff t;
  t.chain = {Ifd({Short(1, 1)}), Ifd({Short(2, 2)})};
  const Layout l = Build(t);
  IfdWalker w(View(l.bytes), kLittleEndian);
  // Marking alone is enough to have the offset refused, though this walker has not read it.
  w.MarkRead(l.chain[0]);
  EXPECT_FALSE(w.Read(l.chain[0]));  // read by the main walk
  EXPECT_TRUE(w.Read(l.chain[1]));
  EXPECT_FALSE(w.Read(l.chain[1]));          // a second pointer to it
  // One byte is left here, and the entry count takes two.
  EXPECT_FALSE(w.Read(l.bytes.size() - 1));  // its count cut by the end
  EXPECT_FALSE(w.Read(0xFFFFFFFFu));
}

TEST(IfdWalk, CountBeyondTheDataIsCut) {
  Tiff t;
  t.chain = {Ifd({Short(1, 1), Short(2, 2)})};
  t.chain[0].declared_count = 500;
  const Layout l = Build(t);
  const auto ifd = IfdWalker(View(l.bytes), kLittleEndian).Read(l.chain[0]);
  ASSERT_TRUE(ifd);
  EXPECT_TRUE(ifd->cut);
  // The next pointer would follow the 500th entry, which is past the data, so there is none to
  // report.
  EXPECT_FALSE(ifd->next);
  EXPECT_EQ(ifd->declared_entries, 500u);
  // What is left after the table's 2-byte count, in entries of 12 bytes: 28 bytes left would allow
  // 2.
  EXPECT_LE(ifd->entries.size(), (l.bytes.size() - l.chain[0] - 2) / 12);
}

// Tables that overlap (every even offset an IFD of 0xFFFF entries running to
// the end) cost no more than the budget of a quarter of the data.
TEST(IfdWalk, OverlappingTablesStayWithinTheBudget) {
  Bytes tiff;
  // These 8 bytes are the whole header, so the first table starts at offset 8.
  tiff.str("II").le16(42).le32(8);
  while (tiff.size() < 4000) tiff.le16(0xFFFF);
  IfdWalker w(View(tiff), kLittleEndian);
  std::size_t work = 0;
  // Each of the 1996 offsets is new, so the rule of reading an offset once does not help.
  // Unlimited, the tables would yield some 330,000 entries, the first alone 332.
  for (std::uint64_t at = 8; at < tiff.size(); at += 2)
    if (const auto ifd = w.Read(at)) work += 1 + ifd->entries.size();
  // A walker that refused every table would meet the upper bound as well.
  EXPECT_GT(work, 0u);
  // For 4000 bytes the bound is 1002: one for each table read and one for each entry, with 2 to
  // spare.
  EXPECT_LE(work, tiff.size() / 4 + 2);
}

// A table that cannot be read is recorded as a failure, and decoding goes on with an empty list,
// so the caller always gets a GpsInfo.
GpsInfo Decode(const std::vector<Entry>& entries, bool little = true) {
  Tiff t;
  t.little = little;
  t.chain = {Ifd(entries)};
  const Layout l = Build(t);
  const auto ifd = IfdWalker(View(l.bytes), Order(little)).Read(l.chain[0]);
  EXPECT_TRUE(ifd);
  return decode::DecodeGps(ifd ? ifd->entries : std::vector<decode::IfdEntry>{}, Order(little));
}

// "(absent)" keeps a field that is not there apart from one listed with an empty value.
std::string FieldValue(const GpsInfo& g, std::string_view name) {
  for (const auto& f : g.fields)
    if (f.name == name) return f.value;
  return "(absent)";
}

// The last argument is how many numbers make one value: six numbers, two to a rational, give a
// count of 3.
Entry Triple(std::uint16_t tag, std::vector<std::uint32_t> v) {
  return Numbers(tag, kRational, 4, std::move(v), 2);
}

TEST(Gps, ValuesInBothByteOrders) {
  for (bool little : {true, false}) {
    const GpsInfo g = Decode(
        {Numbers(0, kByte, 1, {2, 3, 0, 0}), Ascii(1, "S"), Triple(2, {35, 1, 39, 1, 3157, 100}),
         Ascii(3, "W"), Triple(4, {139, 1, 4455, 100, 0, 1}), Byte(5, 1), Rational(6, 405, 10),
         Triple(7, {12, 1, 34, 1, 5650, 100}), Ascii(12, "K"), Rational(13, 5, 2),
         Ascii(18, "WGS-84"), Undefined(27, Bytes{}.str(std::string_view("ASCII\0\0\0GPS", 11))),
         Ascii(29, "2010:08:10"), Short(30, 1), Short(99, 5)},
        little);
    // The streamed text is evaluated only when the check fails, and then problems[0] exists.
    EXPECT_TRUE(g.problems.empty()) << g.problems[0].reason;
    ASSERT_TRUE(g.latitude && g.longitude && g.altitude);
    // 35 degrees, 39 minutes and 3157/100 = 31.57 seconds make 35.65876944; the reference "S"
    // turns it negative.
    EXPECT_DOUBLE_EQ(*g.latitude, -(35 + 39 / 60.0 + 31.57 / 3600));
    EXPECT_DOUBLE_EQ(*g.longitude, -(139 + 44.55 / 60));
    // 405/10 is 40.5, and reference 1 puts it below sea level.
    EXPECT_DOUBLE_EQ(*g.altitude, -40.5);
    // Joined from two entries: the date in tag 29, its colons turned to hyphens, and 12, 34 and
    // 5650/100 = 56.5 from tag 7.
    EXPECT_EQ(g.utc, "2010-08-10T12:34:56.5Z");
    EXPECT_EQ(FieldValue(g, "GPSVersionID"), "2.3.0.0");
    EXPECT_EQ(FieldValue(g, "GPSLatitudeRef"), "S");
    // The field keeps the magnitude as stored; only g.latitude carries the sign.
    EXPECT_EQ(FieldValue(g, "GPSLatitude"), "35.65876944");
    EXPECT_EQ(FieldValue(g, "GPSTimeStamp"), "12:34:56.5");
    EXPECT_EQ(FieldValue(g, "GPSSpeedRef"), "K");
    EXPECT_EQ(FieldValue(g, "GPSSpeed"), "2.5");
    EXPECT_EQ(FieldValue(g, "GPSMapDatum"), "WGS-84");
    // The 8 bytes that name the character code are left out of the text.
    EXPECT_EQ(FieldValue(g, "GPSProcessingMethod"), "GPS");
    EXPECT_EQ(FieldValue(g, "GPSDateStamp"), "2010-08-10");
    EXPECT_EQ(FieldValue(g, "GPSDifferential"), "1");
    // One field for each of the 15 entries, the unknown tag included.
    ASSERT_EQ(g.fields.size(), 15u);
    EXPECT_EQ(g.fields.back().tag, 99);  // a tag the standard does not define
    EXPECT_EQ(g.fields.back().name, "");
  }
}

struct Damaged {
  const char* name;
  std::vector<Entry> entries;
  std::uint16_t tag;        // the tag the problem names
  std::string reason;       // a part of its reason; "" for none at all
  bool latitude, altitude;  // whether these still come out
  // Half a time stamp may remain: the date alone when the time is bad, the time alone when the
  // date is, "" when neither is there.
  std::string utc;
};

// GoogleTest finds this by its name and the argument's type, and prints the row's name instead of
// its raw bytes.
void PrintTo(const Damaged& d, std::ostream* os) {
  *os << d.name;
}

const Entry kNorth = Ascii(1, "N");
const Entry kLatitude = Triple(2, {10, 1, 30, 1, 0, 1});

class DamagedGps : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedGps, NoInventedValue) {
  const Damaged& d = GetParam();
  const GpsInfo g = Decode(d.entries);
  bool named = false;
  for (const auto& p : g.problems)
    named = named || (p.tag == d.tag && p.reason.find(d.reason) != std::string::npos);
  // An empty reason is found in any text, so `named` proves nothing for such a row; it must have
  // no problem at all.
  if (d.reason.empty()) {
    EXPECT_TRUE(g.problems.empty());
  } else {
    EXPECT_TRUE(named) << (g.problems.empty() ? "no problem" : g.problems[0].reason);
  }
  EXPECT_EQ(g.latitude.has_value(), d.latitude);
  EXPECT_EQ(g.altitude.has_value(), d.altitude);
  EXPECT_EQ(g.utc, d.utc);
}

// Signed values are stored in two's complement: 0xFFFFFFF6 over 0xFFFFFFFF is -10/-1, an altitude
// of 10 that is read, while 0xFFFFFFE2 over 1 is -30 and is refused. In "Repeated" the second
// latitude has only zeros, so a decoder that took the last one would lose the position. The names
// become parts of test names and must stay unique, made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedGps,
    ::testing::Values(
        Damaged{"ZeroDenominator",
                {kNorth, Triple(2, {10, 1, 30, 0, 0, 1})},
                2,
                "zero denominator",
                false,
                false,
                ""},
        Damaged{"WrongCount",
                {kNorth, Numbers(2, kRational, 4, {10, 1, 30, 1}, 2)},
                2,
                "count 2, expected RATIONAL count 3",
                false,
                false,
                ""},
        Damaged{"WrongType",
                {kNorth, Numbers(2, kShort, 2, {10, 30, 0})},
                2,
                "type SHORT count 3, expected RATIONAL",
                false,
                false,
                ""},
        // Some writers store SRATIONAL: read where no value is negative, noted.
        Damaged{"SignedRationals",
                {kNorth, Numbers(2, kSRational, 4, {10, 1, 30, 1, 0, 1}, 2),
                 Numbers(6, kSRational, 4, {0xFFFFFFF6, 0xFFFFFFFF}, 2)},
                2,
                "type SRATIONAL count 3, expected RATIONAL count 3; read all the same",
                true,
                true,
                ""},
        Damaged{"NegativeSignedRational",
                {kNorth, Numbers(2, kSRational, 4, {10, 1, 0xFFFFFFE2, 1, 0, 1}, 2)},
                2,
                "a negative value, not read",
                false,
                false,
                ""},
        Damaged{"NegativeSignedAltitude",
                {Numbers(6, kSRational, 4, {10, 0xFFFFFFFF}, 2)},
                6,
                "a negative value, not read",
                false,
                false,
                ""},
        Damaged{"ValueOutside",
                {kNorth, Field(2, kRational, 3, 0xFFFFFF00)},
                2,
                "outside",
                false,
                false,
                ""},
        Damaged{"BadReference", {Ascii(1, "X"), kLatitude}, 1, "letters NS", false, false, ""},
        Damaged{"NoReference", {kLatitude}, 2, "no reference", false, false, ""},
        Damaged{"BeyondNinety",
                {kNorth, Triple(2, {95, 1, 0, 1, 0, 1})},
                2,
                "beyond 90",
                false,
                false,
                ""},
        Damaged{"Repeated",
                {kNorth, kLatitude, Triple(2, {0, 0, 0, 0, 0, 0})},
                2,
                "repeated",
                true,
                false,
                ""},
        Damaged{"AltitudeReference",
                {Byte(5, 2), Rational(6, 10, 1)},
                5,
                "neither 0",
                false,
                false,
                ""},
        Damaged{"HourOfDay",
                {Triple(7, {25, 1, 0, 1, 0, 1}), Ascii(29, "2010:08:10")},
                7,
                "not a time",
                false,
                false,
                "2010-08-10"},
        Damaged{"DateShape",
                {Triple(7, {12, 1, 0, 1, 0, 1}), Ascii(29, "2010-08-10")},
                29,
                "not a date",
                false,
                false,
                "12:00:00Z"},
        Damaged{"AltitudeWithoutReferenceIsAbove", {Rational(6, 10, 1)}, 6, "", false, true, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Entries made by another walk may come without their bytes.
TEST(Gps, EntriesWithoutTheirBytes) {
  // Types and counts are set but no bytes are attached, and `version` keeps its default tag.
  decode::IfdEntry version, ref;
  version.type = 1;
  version.count = 4;
  ref.tag = 5;
  ref.type = 1;
  ref.count = 1;
  const GpsInfo g = decode::DecodeGps({version, ref}, kLittleEndian);
  ASSERT_EQ(g.problems.size(), 2u);
  EXPECT_EQ(g.problems[0].reason, "value outside the data");
  EXPECT_EQ(g.problems[1].reason, "value outside the data");
  // The entry is still listed, with an empty value beside the problem reported for it.
  EXPECT_EQ(g.fields[0].value, "");
}

}  // namespace
}  // namespace kalvoren::test
