// The whole analysis of one input at the level settings that take different
// paths, with the invariants every report keeps.
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "kalvoren/Kalvoren.h"

namespace {

using kalvoren::fuzz::Fail;
using kalvoren::fuzz::Levels;

// The report's first line for the path that Run sets.
const std::string& FirstLine() {
  static const std::string line = std::string(KTEXT("解析ＪＰＥＧファイル名 = ")) + "fuzz.jpg\r\n";
  return line;
}

// Generous bound on the report of an input of `size` bytes: the widest
// lines come from short entries that point at long shared texts, so output
// stays within a fixed multiple of the input. More hints at work that grows
// faster than the input.
std::size_t ReportBound(std::size_t size) {
  return 64 * 1024 + 512 * size;
}

void Check(const CAnalysisContext& ctx, std::size_t size, Levels l) {
  const std::string& r = ctx.Report();
  if (r.compare(0, FirstLine().size(), FirstLine()) != 0) Fail("report without its first line", l);
  if (r.size() < 2 || r.compare(r.size() - 2, 2, "\r\n") != 0) Fail("report ends inside a line", l);
  if (r.size() > ReportBound(size)) Fail("report out of proportion to the input", l);
  kalvoren::fuzz::CheckThumbnail(ctx, l);
}

// The report as the command line shows it, in UTF-8: the file's bytes in
// it decode without harm, and no control character but the line end is
// left to reach a terminal. The first 16 KB give the decoder whatever
// bytes a file can put into a report; decoding more only slows the search.
void CheckShown(const std::string& report, Levels l) {
  const std::string shown = kalvoren::Cp932ToUtf8(std::string_view(report).substr(0, 16 * 1024));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto b = static_cast<unsigned char>(shown[i]);
    const bool c1 = b == 0xC2 && i + 1 < shown.size() &&
                    static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(shown[i + 1]) <= 0x9F;
    if ((b < 0x20 && b != '\n') || b == 0x7F || c1)
      Fail("control character in the shown report", l);
  }
}

// The map's JSON and its listing for people: bounded like the report. Gives
// the JSON.
std::string CheckMap(const kalvoren::FileMap& map, std::size_t size, Levels l) {
  std::string json = kalvoren::ToJson(map);
  if (json.size() > ReportBound(size)) Fail("JSON out of proportion to the input", l);
  if (json.find('\n') != std::string::npos) Fail("JSON on more than one line", l);
  // Nor may a text drive a terminal or split the line for a reader that
  // ends lines at U+2028 and U+2029: DEL, the C1 controls and those two
  // are escaped like the C0 controls.
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto b = static_cast<unsigned char>(json[i]);
    const auto next = [&](std::size_t k) {
      return i + k < json.size() ? static_cast<unsigned char>(json[i + k]) : 0;
    };
    if (b < 0x20 || b == 0x7F || (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) ||
        (b == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)))
      Fail("raw control character or line separator in the JSON", l);
  }
  if (kalvoren::ToStructure(map).size() > ReportBound(size))
    Fail("listing out of proportion to the input", l);
  // What the image's parts put together hold lies in the input.
  for (const kalvoren::Image& image : map.images) {
    if (const auto& icc = image.icc_profile) {
      if (icc->bytes > size) Fail("ICC chunks hold more than the input", l);
      if (icc->complete != icc->problem.empty()) Fail("ICC profile complete with a problem", l);
    }
    for (const kalvoren::ExtendedXmp& x : image.extended_xmp)
      if (x.covered > x.full_length || x.covered > size || x.parts < 1)
        Fail("extended XMP covers more than it holds", l);
  }
  return json;
}

// The mixed setting of this input, picked from its bytes so that a run is
// repeatable: over the corpus every one of the 27 settings is met.
Levels MixedLevels(const std::uint8_t* data, std::size_t size) {
  unsigned h = static_cast<unsigned>(size);
  for (std::size_t i = 0; i < size && i < 64; ++i) h = h * 31 + data[i];
  h %= 27;
  return {static_cast<int>(h % 3), static_cast<int>(h / 3 % 3), static_cast<int>(h / 9)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each family has its own level, and the Exif level also decides whether
  // the Exif IFD and the CIFF heaps are walked at all: the three uniform
  // settings reach every path of every family, the mixed one the crossings.
  const Levels settings[] = {{2, 2, 2}, {1, 1, 1}, {0, 0, 0}, MixedLevels(data, size)};
  CAnalysisContext ctx;
  std::string detail;
  for (const Levels& l : settings) {
    kalvoren::fuzz::Run(ctx, data, size, l);
    Check(ctx, size, l);
    if (l.jpeg == 2 && l.exif == 2 && l.maker == 2) detail = ctx.Report();
  }
  CheckShown(detail, settings[0]);
  // A second run on the same data gives the same report and the same map;
  // the map is compared through its JSON, which holds all of it, so the
  // listing is made once.
  const std::string first = ctx.Report();
  const std::string first_json = CheckMap(ctx.TakeMap(), size, settings[3]);
  ctx.AnalyzeFile();
  if (ctx.Report() != first) Fail("second run differs", settings[3]);
  if (kalvoren::ToJson(ctx.TakeMap()) != first_json) Fail("second run's map differs", settings[3]);
  return 0;
}
