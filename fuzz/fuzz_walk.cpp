// The lean companion of fuzz_analyze: one report, map and document of the
// input through the public interface, at the levels its first byte picks,
// with only the checks that cost nothing beside the work itself (the
// sanitizers, bounded output, the outputs' proportion as a feature). Many times the executions a
// second of the invariant target, to go deeper into the formats in the same time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Proportion.h"
#include "kalvoren/Kalvoren.h"

namespace {

// As fuzz_analyze's bound.
constexpr std::size_t kBytesPerInputByte = 256;
constexpr std::size_t kBytesFixed = 64 * 1024;

void Bounded(kalvoren::fuzz::Output kind, const char* what, std::size_t bytes, std::size_t size) {
  kalvoren::fuzz::NoteProportion(kind, bytes, size);
  if (bytes <= kBytesPerInputByte * size + kBytesFixed) return;
  std::fprintf(stderr, "invariant broken: %s out of proportion to the input\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unsigned h = size > 0 ? data[0] % 27u : 0u;
  const kalvoren::Levels l{static_cast<int>(h % 3), static_cast<int>(h / 3 % 3),
                           static_cast<int>(h / 9)};
  // Exactly the input's size, so that the sanitizer sees any read past it.
  std::shared_ptr<unsigned char[]> bytes(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const kalvoren::Analysis a = kalvoren::Analyse(bytes, size, "fuzz.jpg", l);
  Bounded(kalvoren::fuzz::Output::kReport, "the report", a.ReportCp932().size(), size);
  Bounded(kalvoren::fuzz::Output::kMapJson, "the map's JSON", kalvoren::ToJson(a.Map()).size(),
          size);
  (void)a.Thumbnail();
  const kalvoren::Document doc = kalvoren::Decode(bytes.get(), size);
  std::size_t json = 0;
  kalvoren::WriteJson(doc, "fuzz.jpg", [&json](std::string_view p) { json += p.size(); });
  Bounded(kalvoren::fuzz::Output::kDocumentJson, "the document's JSON", json, size);
  (void)kalvoren::ThumbnailBytes(doc);
  return 0;
}
