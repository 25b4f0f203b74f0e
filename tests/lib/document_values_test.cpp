// Values read from the document alone, beside the map's reading of the same
// file. Camera files come from KALVOREN_CORPUS in the environment, else the
// build's KALVOREN_CORPUS_DIR, where that folder exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MapFixtures.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren::test {
namespace {

// Walks images and their segments in stored order, which must match the node order of DocumentGps,
// because CheckGps pairs the two lists by position. An Exif segment without GPS adds nothing.
std::vector<Gps> MapGps(const FileMap& map) {
  std::vector<Gps> out;
  for (const auto& image : map.images)
    for (const auto& s : image.segments)
      if (const auto* exif = std::get_if<Exif>(&s.content); exif != nullptr && exif->gps)
        out.push_back(*exif->gps);
  return out;
}

// Asks about every node index and leaves it to GpsOfIfd to answer with an empty optional for a
// node that is no GPS IFD, so no node kinds are tested here.
std::vector<Gps> DocumentGps(const Document& doc) {
  std::vector<Gps> out;
  for (std::uint32_t i = 0; i < doc.Nodes().size; ++i)
    if (auto g = GpsOfIfd(doc, i)) out.push_back(std::move(*g));
  return out;
}

// The two size checks are ASSERTs because the loops index both vectors by one counter. A failed
// ASSERT leaves this function only, and CheckGps goes on with the next pair.
void ExpectEqual(const Gps& got, const Gps& want) {
  EXPECT_EQ(got.latitude, want.latitude);
  EXPECT_EQ(got.longitude, want.longitude);
  EXPECT_EQ(got.altitude, want.altitude);
  EXPECT_EQ(got.utc, want.utc);
  ASSERT_EQ(got.fields.size(), want.fields.size());
  for (std::size_t i = 0; i < got.fields.size(); ++i) {
    SCOPED_TRACE(want.fields[i].tag);
    EXPECT_EQ(got.fields[i].tag, want.fields[i].tag);
    EXPECT_EQ(got.fields[i].name, want.fields[i].name);
    EXPECT_EQ(got.fields[i].value, want.fields[i].value);
  }
  ASSERT_EQ(got.problems.size(), want.problems.size());
  for (std::size_t i = 0; i < got.problems.size(); ++i) {
    EXPECT_EQ(got.problems[i].tag, want.problems[i].tag);
    EXPECT_EQ(got.problems[i].reason, want.problems[i].reason);
  }
}

// The GPS IFDs of `file`, checked against the map; how many there were.
std::size_t CheckGps(const std::vector<unsigned char>& file) {
  const Document doc = Decode(file.data(), file.size());
  const std::vector<Gps> want = MapGps(BuildMap(doc, "t.jpg"));
  const std::vector<Gps> got = DocumentGps(doc);
  EXPECT_EQ(got.size(), want.size());
  // The size check above does not stop the function, so both bounds are needed: with 2 got and 1
  // wanted, index 0 alone is compared.
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) ExpectEqual(got[i], want[i]);
  return got.size();
}

TEST(DocumentValues, GpsOfAGpsIfdIsTheMapsGps) {
  const Bytes fixture = ExifGpsFile();
  // The exact count matters, since two empty lists would also agree with each other.
  EXPECT_EQ(CheckGps(fixture.vec()), 1u);

  const char* env = std::getenv("KALVOREN_CORPUS");
  // The variable wins whenever it is set, even to an empty string; that path is no directory and
  // leads to the skip below.
  const std::filesystem::path corpus = env != nullptr ? env : KALVOREN_CORPUS_DIR;
  // With an error code, a missing folder answers false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_directory(corpus, ec)) GTEST_SKIP() << "no folder " << corpus;
  std::size_t with_gps = 0;
  for (const auto& f : std::filesystem::directory_iterator(corpus)) {
    if (f.path().extension() != ".jpg") continue;
    SCOPED_TRACE(f.path().filename().string());
    std::ifstream in(f.path(), std::ios::binary);
    // The parentheses around the first iterator keep this line from being parsed as a function
    // declaration. The empty braces are the end iterator.
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    if (CheckGps(file) > 0) ++with_gps;
  }
  EXPECT_GT(with_gps, 0u) << "no camera file with GPS: the comparison showed nothing";
}

TEST(DocumentValues, GpsOfAnyOtherNodeIsNothing) {
  const Bytes fixture = ExifGpsFile();
  const Document doc = DecodeCopy(fixture.data(), fixture.size());
  for (std::uint32_t i = 0; i < doc.Nodes().size; ++i) {
    const Node& n = doc.At(i);
    // IFDs of different sorts share one node kind, so the code has to tell the GPS one.
    const bool gps_ifd =
        n.kind == NodeKind::kIfd && n.code == static_cast<std::uint16_t>(IfdKind::kGps);
    EXPECT_EQ(GpsOfIfd(doc, i).has_value(), gps_ifd) << "node " << i;
  }
  // One past the last index, the no-node value and the root of an empty document must each give
  // nothing.
  EXPECT_FALSE(GpsOfIfd(doc, static_cast<std::uint32_t>(doc.Nodes().size)));
  EXPECT_FALSE(GpsOfIfd(doc, kNoNode));
  EXPECT_FALSE(GpsOfIfd(Document{}, kRoot));
}

// A tag number means something only within its IFD kind: 271 has a name in the main chain and none
// among GPS tags. An unknown pair gives an empty name.
TEST(DocumentValues, TagNamesByIfdKind) {
  struct Row {
    IfdKind kind;
    std::uint16_t tag;
    const char* name;
  };
  const Row rows[] = {
      {IfdKind::kChain, 271, "Make"},
      {IfdKind::kExif, 37510, "UserComment"},
      {IfdKind::kGps, 2, "GPSLatitude"},
      {IfdKind::kGps, 271, ""},  // GPS tags are GPS's own
      {IfdKind::kInterop, 1, "InteroperabilityIndex"},
      {IfdKind::kInterop, 0x1001, "RelatedImageWidth"},
      {IfdKind::kChain, 1, ""},
      {IfdKind::kExif, 0xFFFF, ""},
      {IfdKind::kMpfIndex, 0xB000, ""},
      {IfdKind::kMpfAttributes, 271, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tag);
    EXPECT_EQ(TagName(r.kind, r.tag), r.name);
  }
}

}  // namespace
}  // namespace kalvoren::test
