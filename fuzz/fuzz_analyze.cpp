// The whole analysis of one input at the level settings that take different
// paths, with the invariants every report keeps.
#include <string>
#include <string_view>

#include "FuzzInput.h"

namespace {

using kalvoren::fuzz::Fail;
using kalvoren::fuzz::Levels;

// The report's first line for the path that Load sets.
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
  const std::string& r = ctx.m_strReport;
  if (r.compare(0, FirstLine().size(), FirstLine()) != 0) Fail("report without its first line", l);
  if (r.size() < 2 || r.compare(r.size() - 2, 2, "\r\n") != 0) Fail("report ends inside a line", l);
  if (r.size() > ReportBound(size)) Fail("report out of proportion to the input", l);
  kalvoren::fuzz::CheckThumbnail(ctx, l);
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
  for (const Levels& l : settings) {
    kalvoren::fuzz::Load(ctx, data, size, l);
    ctx.AnalyzeFile();
    Check(ctx, size, l);
  }
  // A second run on the same data gives the same report.
  const std::string first = ctx.m_strReport;
  ctx.AnalyzeFile();
  if (ctx.m_strReport != first) Fail("second run differs", settings[3]);
  return 0;
}
