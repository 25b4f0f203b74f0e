// The decoders on real camera files, beside exiftool's reading of them: GPS
// positions, UserComment texts, ICC descriptions and the Adobe segment are
// compared; the quality estimates are listed beside exiftool's, which uses
// another method. The folder is KALVOREN_CORPUS from the environment, else
// the build's KALVOREN_CORPUS_DIR; without it, or without exiftool, the
// test is skipped and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "JpegSegments.h"
#include "TempDir.h"
#include "decode/Gps.h"
#include "decode/Ifd.h"
#include "decode/Quality.h"
#include "decode/Segments.h"
#include "decode/Text.h"

namespace kalvoren::test {
namespace {

using namespace kalvoren::decode;

// Each .jpg of the folder is read twice, once by the project's decoders into a Reading and once by
// an exiftool process, and the two are checked against each other value by value. Read sorts the
// segments before the scan into tables, GPS, comment, ICC description and Adobe fields. Exiftool
// returns its values in the order the tags were asked, so they are addressed by index. GPS fields
// take a second exiftool call, since the tags to ask for depend on what was decoded. The quality
// estimates are printed and decide nothing.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// exiftool's values of `tags` (with -n), one per tag, "-" where absent.
std::vector<std::string> Exiftool(const std::string& file, const std::vector<std::string>& tags) {
  // -f prints a "-" line for an absent tag too; without it the later values would move up and be
  // compared with the wrong tags. -s3 leaves the bare value on each line.
  std::string command = "exiftool -n -s3 -f -charset exif=utf8";
  for (const auto& t : tags) command += " -" + t;
  const std::string out = Output(command + " '" + file + "' 2>/dev/null");
  std::vector<std::string> values;
  std::size_t at = 0;
  // Only text closed by a newline counts as a value, so empty output gives no values at all.
  for (std::size_t eol; (eol = out.find('\n', at)) != std::string::npos; at = eol + 1)
    values.push_back(out.substr(at, eol - at));
  // Keeps theirs[i] in range for each tag even when exiftool printed nothing. "(missing)" is not
  // "-", so a failed run does not pass for an absent tag.
  values.resize(tags.size(), "(missing)");
  return values;
}

// An empty optional means nothing was read. When several segments carry the same thing, the last
// one read wins, while tables gather in file order.
struct Reading {
  std::vector<QuantTable> tables;
  std::optional<GpsInfo> gps;
  std::optional<std::string> user_comment;
  std::optional<std::string> icc_description;
  std::optional<Adobe> adobe;
};

// The pointer leads into t.entries, so the table must outlive it. The first entry with the tag is
// taken.
const IfdEntry* Find(const IfdTable& t, std::uint16_t tag) {
  for (const auto& e : t.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// `tiff` must start at the TIFF header, because the offsets inside count from there. One walker
// serves all the directories, so an offset is read at most once.
void ReadExif(ByteView tiff, Reading& r) {
  const int order = tiff.Matches(0, "II") ? kLittleEndian : kBigEndian;
  IfdWalker w(tiff, order);
  const auto ifd0 = w.Read(tiff.U32(4, order).value_or(0));
  if (!ifd0) return;
  // Gives nothing when the tag is absent, when its value is no integer, or when the walker refuses
  // the offset.
  const auto pointer = [&](std::uint16_t tag) -> std::optional<IfdTable> {
    const IfdEntry* e = Find(*ifd0, tag);
    if (e == nullptr) return std::nullopt;
    const auto at = Integer(*e, 0, order);
    return at ? w.Read(static_cast<std::uint64_t>(*at)) : std::nullopt;
  };
  if (const auto exif = pointer(0x8769)) {
    if (const IfdEntry* c = Find(*exif, 0x9286))
      r.user_comment = DecodeUserComment(c->value, order).text.utf8;
  }
  if (const auto gps = pointer(0x8825)) r.gps = DecodeGps(gps->entries, order);
}

Reading Read(const std::string& bytes) {
  Reading r;
  for (const FileSegment& s : SegmentsBeforeScan(bytes)) {
    if (s.marker == 0xDB) {
      // Repeated ids are kept in order: the estimate lets a later table of the same id replace the
      // earlier one.
      for (const auto& t : ParseDqtPayload(s.payload)) r.tables.push_back(t);
      continue;
    }
    if (s.marker < 0xE0 || s.marker > 0xEF) continue;
    const SegmentId id = IdentifySegment(s.marker, s.payload);
    // Six bytes, "Exif" and two NULs, come before the TIFF header.
    if (id.kind == "Exif") ReadExif(s.payload.From(6), r);
    // A chunk other than the first has no profile, and a profile whose description lies in a later
    // chunk has no description, hence the three checks.
    if (id.icc && id.icc->profile && id.icc->profile->description)
      r.icc_description = id.icc->profile->description;
    if (id.adobe) r.adobe = id.adobe;
  }
  return r;
}

// Each GPS field we read beside exiftool's value of the same tag (-n):
// numbers to a millionth, the version and date in exiftool's spelling.
void CompareGpsFields(const std::string& file, const GpsInfo& g) {
  // `tags` and `fields` grow together, so index i means the same field in both and in `theirs`.
  std::vector<std::string> tags;
  std::vector<const GpsField*> fields;
  for (const GpsField& f : g.fields) {
    if (f.name.empty() || f.value.empty()) continue;
    tags.push_back("GPS:" + std::string(f.name));
    fields.push_back(&f);
  }
  // Asked for no tag, exiftool would list all it finds.
  if (tags.empty()) return;
  const auto theirs = Exiftool(file, tags);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string ours = fields[i]->value;
    if (fields[i]->tag == 0) std::replace(ours.begin(), ours.end(), '.', ' ');
    if (fields[i]->tag == 29) std::replace(ours.begin(), ours.end(), '-', ':');
    char* end_ours = nullptr;
    char* end_theirs = nullptr;
    const double a = std::strtod(ours.c_str(), &end_ours);
    const double b = std::strtod(theirs[i].c_str(), &end_theirs);
    // Compared as numbers only if strtod used up both texts. A time such as 12:34:56.5 stops at
    // its first colon and is compared as text.
    if (fields[i]->tag != 0 && *end_ours == '\0' && *end_theirs == '\0' && !ours.empty()) {
      // The tolerance is relative above 1 and absolute below: near 139.7 it is about 0.00014, near
      // 0.5 it is 0.000001.
      EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::abs(b))) << fields[i]->name;
    } else {
      EXPECT_EQ(ours, theirs[i]) << fields[i]->name;
    }
  }
}

std::string Describe(const QualityEstimate& e) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %s (distance %.4f, %d equal)", e.quality,
                std::string(Name(e.method)).c_str(), e.distance, e.equal_elements);
  return buf;
}

// "-" from exiftool demands that we have no value either. The ASSERT leaves this helper only; the
// test goes on.
void ExpectNear(const std::optional<double>& ours, const std::string& theirs, const char* what) {
  if (theirs == "-") {
    EXPECT_FALSE(ours) << what;
    return;
  }
  ASSERT_TRUE(ours) << what << ": exiftool gives " << theirs;
  EXPECT_NEAR(*ours, std::strtod(theirs.c_str(), nullptr), 1e-9) << what;
}

TEST(Corpus, BesideExiftool) {
  const char* folder = std::getenv("KALVOREN_CORPUS");
#ifdef KALVOREN_CORPUS_DIR
  // The environment wins. If it names something that is no folder, the test is skipped without
  // trying the build's folder.
  if (folder == nullptr) folder = KALVOREN_CORPUS_DIR;
#endif
  if (folder == nullptr || !std::filesystem::is_directory(folder))
    GTEST_SKIP() << "no folder of camera files (KALVOREN_CORPUS, KALVOREN_CORPUS_DIR): "
                    "camera files not compared";
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "exiftool not found: camera files not compared";
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(folder))
    if (f.path().extension() == ".jpg") files.push_back(f.path());
  // The directory gives its files in no fixed order; sorting keeps the printed listing alike from
  // run to run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int compared = 0;  // values compared, so that a reading that finds nothing fails
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Reading r = Read(ReadFile(path.string()));
    const auto theirs = Exiftool(
        path.string(), {"Composite:GPSLatitude", "Composite:GPSLongitude", "Composite:GPSAltitude",
                        "ExifIFD:UserComment", "ICC_Profile:ProfileDescription",
                        "Adobe:DCTEncodeVersion", "Adobe:ColorTransform", "JPEGQualityEstimate"});
    // Adds 0 to 4 for a file: one with a position and an Adobe segment adds 2.
    compared += r.gps.has_value() + r.user_comment.has_value() + r.icc_description.has_value() +
                r.adobe.has_value();
    if (r.gps) {
      CompareGpsFields(path.string(), *r.gps);
      ExpectNear(r.gps->latitude, theirs[0], "latitude");
      ExpectNear(r.gps->longitude, theirs[1], "longitude");
      ExpectNear(r.gps->altitude, theirs[2], "altitude");
    }
    if (r.user_comment) {
      EXPECT_EQ(*r.user_comment, theirs[3] == "-" ? "" : theirs[3]);
    }
    if (r.icc_description) {
      EXPECT_EQ(*r.icc_description, theirs[4]);
    }
    if (r.adobe) {
      EXPECT_EQ(std::to_string(r.adobe->version), theirs[5]);
      EXPECT_EQ(std::to_string(r.adobe->transform), theirs[6]);
    }
    const auto q = EstimateImage(r.tables);
    std::cout << path.filename().string() << ": quality "
              << (q ? Describe(q->overall) : std::string("(no tables)"));
    if (q && q->luminance && q->chrominance)
      std::cout << "; luminance " << Describe(*q->luminance) << ", chrominance "
                << Describe(*q->chrominance);
    std::cout << "; exiftool's estimate " << theirs[7] << "\n";
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace kalvoren::test
