// The map of every file in the folders given: its images, trailers and
// unaccounted bytes hold each byte of the file once; each segment lies in
// its image and in file order; the streamed JSON and listing are the whole
// map's. Prints
// the bytes each kind of node holds. Usage: map_cover FOLDER...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "FolderFiles.h"
#include "kalvoren/Kalvoren.h"

namespace {

// Returns the first fault found as a sentence, or an empty string when the map passes, so a file
// adds at most one to the fault count in main.
std::string Check(const std::vector<unsigned char>& data, const kalvoren::FileMap& map,
                  const std::string& streamed, const std::string& listed) {
  using Range = std::tuple<std::uint64_t, std::uint64_t, const char*>;
  // Offset comes first in the tuple, so sorting orders the ranges by where they start in the file.
  std::vector<Range> top;
  for (const auto& image : map.images) {
    top.emplace_back(image.offset, image.length, "image");
    std::uint64_t at = image.offset;
    for (const auto& s : image.segments) {
      // Two segments may share an offset, as only a step backwards is refused. The start alone is
      // tested here; for a scan, the end of its data is tested too.
      if (s.offset < at || s.offset >= image.offset + image.length)
        return "segment at " + std::to_string(s.offset) + " out of its image or of order";
      at = s.offset;
      if (const auto* scan = std::get_if<kalvoren::Scan>(&s.content)) {
        if (scan->data_offset + scan->data_length > image.offset + image.length)
          return "scan data at " + std::to_string(scan->data_offset) + " past its image";
      }
    }
  }
  for (const auto& t : map.trailers) top.emplace_back(t.offset, t.length, "trailer");
  for (const auto& u : map.unaccounted) top.emplace_back(u.offset, u.length, "unaccounted");
  // Images, trailers and unaccounted ranges come from three lists and may interleave in the file,
  // so they are merged before the walk.
  std::sort(top.begin(), top.end());
  std::uint64_t next = 0;
  for (const auto& [offset, length, kind] : top) {
    // One comparison finds gaps and overlaps alike: after a range ending at 100, a start at 102
    // leaves a gap and one at 98 overlaps.
    if (offset != next)
      return std::string(kind) + " at " + std::to_string(offset) + ", not at " +
             std::to_string(next);
    next = offset + length;
  }
  // Catches bytes left over at the end. An empty file with no ranges passes, as both sides are 0.
  if (next != data.size()) return "the nodes end at " + std::to_string(next);
  // A truncated map lacks nodes that the streamed output still writes, so the two are compared
  // only when the map is whole. The streamed JSON must parse in either case.
  if (!map.truncated && streamed != kalvoren::ToJson(map)) return "the streamed JSON differs";
  if (!map.truncated && listed != kalvoren::ToStructure(map)) return "the streamed listing differs";
  if (!nlohmann::json::accept(streamed)) return "the streamed JSON does not parse";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> files = kalvoren::test::FilesIn(argc, argv);
  int faults = 0;
  std::uint64_t bytes = 0, in_images = 0, in_trailers = 0, unaccounted = 0, segments = 0;
  for (const fs::path& f : files) {
    const std::vector<unsigned char> data = kalvoren::test::ReadAll(f);
    const kalvoren::Document doc = kalvoren::Decode(data.data(), data.size());
    const kalvoren::FileMap map = kalvoren::BuildMap(doc, f.string());
    std::string streamed;
    // The writer hands over its output in pieces, which are joined here for the comparison in
    // Check.
    kalvoren::WriteMapJson(doc, f.string(), [&](std::string_view s) { streamed += s; });
    std::string listed;
    kalvoren::WriteStructure(doc, f.string(), [&](std::string_view s) { listed += s; });
    const std::string fault = Check(data, map, streamed, listed);
    if (!fault.empty()) {
      std::printf("FAIL %s: %s\n", f.string().c_str(), fault.c_str());
      ++faults;
    }
    bytes += data.size();
    for (const auto& image : map.images) {
      in_images += image.length;
      segments += image.segments.size();
      for (const auto& u : image.unaccounted) unaccounted += u.length;
    }
    for (const auto& t : map.trailers) in_trailers += t.length;
    for (const auto& u : map.unaccounted) unaccounted += u.length;
  }
  std::printf("%zu files, %llu bytes, %llu segments: %llu in images (%llu of them unaccounted), "
              "%llu in trailers\n",
              files.size(), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(segments),
              static_cast<unsigned long long>(in_images),
              static_cast<unsigned long long>(unaccounted),
              static_cast<unsigned long long>(in_trailers));
  std::printf("%d passed, %d failed\n", static_cast<int>(files.size()) - faults, faults);
  // An empty file list counts as failure, so that a mistyped or empty folder does not look like a
  // pass.
  return faults == 0 && !files.empty() ? 0 : 1;
}
