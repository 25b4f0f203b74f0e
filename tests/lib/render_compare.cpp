// The report rendered from the document against Analyse's, byte for byte, at
// all 27 level settings and in both forms, for every file in the folders
// given (absent folders are passed over), and for padded copies of each: bytes
// put before it, and after it bytes that hold a further image's start. Also
// the pieces of the streamed form put together, JPEG data found or not, and
// the thumbnail; and the report of a document decoded without the quality
// estimate. Usage: render_compare FOLDER...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FolderFiles.h"
#include "kalvoren/Kalvoren.h"

namespace {

int faults = 0;

void Fail(const std::string& name, kalvoren::Levels l, const char* what) {
  if (++faults <= 20)
    std::printf("FAIL %s at levels %d%d%d: %s\n", name.c_str(), l.jpeg, l.exif, l.maker, what);
}

void Compare(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = "dir/" + name;
  const kalvoren::Document doc = kalvoren::Decode(bytes.data(), bytes.size());
  // As the report's callers decode: without the quality estimate.
  kalvoren::DocumentParts parts;
  parts.quality = false;
  const kalvoren::Document lean = kalvoren::Decode(bytes.data(), bytes.size(), parts);
  for (int j = 0; j < 3; ++j)
    for (int e = 0; e < 3; ++e)
      for (int m = 0; m < 3; ++m) {
        const kalvoren::Levels l{j, e, m};
        const kalvoren::Analysis a = kalvoren::Analyse(bytes.data(), bytes.size(), path, l);
        if (kalvoren::RenderReport(doc, path, l) != a.ReportCp932()) Fail(name, l, "CP932 report");
        if (kalvoren::RenderReport(lean, path, l) != a.ReportCp932())
          Fail(name, l, "CP932 report without the quality estimate");
        if (kalvoren::RenderReport(doc, path, l, kalvoren::ReportForm::kUtf8) != a.ReportUtf8())
          Fail(name, l, "UTF-8 report");
        std::string pieces;
        std::uint64_t walked = 0;
        bool forward = true;
        const kalvoren::ReportFacts facts = kalvoren::RenderReport(
            doc, path, l, kalvoren::ReportForm::kUtf8,
            [&](std::string_view p, std::uint64_t at) {
              pieces.append(p);
              forward = forward && at >= walked && at <= bytes.size();
              walked = at;
            },
            512);
        if (pieces != a.ReportUtf8()) Fail(name, l, "streamed pieces");
        if (!forward) Fail(name, l, "progress went back or past the file");
        if (facts.held_jpeg != a.HeldJpeg()) Fail(name, l, "JPEG data found");
        const std::string_view thumb(reinterpret_cast<const char*>(facts.thumbnail.data),
                                     facts.thumbnail.size);
        if (thumb != a.Thumbnail() ||
            (!thumb.empty() && static_cast<std::uint64_t>(facts.thumbnail.data - bytes.data()) !=
                                   a.Map().thumbnail->offset))
          Fail(name, l, "thumbnail");
      }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> files = kalvoren::test::FilesIn(argc, argv, 1, "README.md");
  for (const fs::path& f : files) {
    const std::vector<unsigned char> data = kalvoren::test::ReadAll(f);
    const std::string name = f.filename().string();
    Compare(name, data);
    // Padded: 0xFF and zero bytes before; after, the file's first 4 KiB
    // (an SOI, segments, perhaps a scan cut short) and zeros.
    std::vector<unsigned char> padded{0xFF, 0x00, 0xFF, 0xFF, 0x12};
    padded.insert(padded.end(), data.begin(), data.end());
    const auto head = static_cast<std::ptrdiff_t>(std::min<std::size_t>(4096, data.size()));
    padded.insert(padded.end(), data.begin(), data.begin() + head);
    padded.insert(padded.end(), 300, 0x00);
    Compare(name + " (padded)", padded);
  }
  std::printf("%zu files (and as many padded copies) compared at 27 level settings: %d faults\n",
              files.size(), faults);
  return faults == 0 ? 0 : 1;
}
