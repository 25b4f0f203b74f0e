// Decodes every file in the folders given and checks each document's shape
// (every byte in exactly one top-level node, every node inside its parent)
// and that a second decode gives the same tape. Prints what the top-level
// nodes hold. Usage: document_cover FOLDER...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/Check.h"
#include "FolderFiles.h"
#include "kalvoren/Document.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The option counts only as the first argument; the folders then start at index 2 instead of 1.
  const bool list = argc > 1 && std::strcmp(argv[1], "-l") == 0;  // list the top-level nodes
  const std::vector<fs::path> files = kalvoren::test::FilesIn(argc, argv, list ? 2 : 1);
  int faults = 0;
  std::uint64_t bytes = 0, in_images = 0, in_trailers = 0, unaccounted = 0, nodes = 0;
  for (const fs::path& f : files) {
    // Both documents are decoded straight from this buffer, so it has to stay alive and unchanged
    // while they are in use.
    const std::vector<unsigned char> data = kalvoren::test::ReadAll(f);
    const kalvoren::Document a = kalvoren::Decode(data.data(), data.size());
    const kalvoren::Document b = kalvoren::Decode(data.data(), data.size());
    std::string fault = kalvoren::document::CheckShape(a);
    // The sizes are compared first so that memcmp never runs past the shorter tape. The comparison
    // is bytewise, so padding or unset fields in a node would also show up as a difference.
    if (fault.empty() &&
        (a.Nodes().size != b.Nodes().size ||
         std::memcmp(a.Nodes().data, b.Nodes().data, a.Nodes().size * sizeof(kalvoren::Node)) != 0))
      fault = "a second decode differs";
    if (!fault.empty()) {
      std::printf("FAIL %s: %s\n", f.string().c_str(), fault.c_str());
      // A file adds at most one fault, which is what lets the last line compute the passes as
      // files minus faults.
      ++faults;
    }
    bytes += data.size();
    nodes += a.Nodes().size;
    if (list) std::printf("%s: %zu nodes\n", f.string().c_str(), a.Nodes().size);
    for (std::uint32_t i : a.Children(kalvoren::kRoot)) {
      const kalvoren::Node& n = a.At(i);
      if (list)
        std::printf("  %s code %u at %u, %u bytes\n", kalvoren::ToString(n.kind), n.code, n.offset,
                    n.length);
      // Only top-level nodes are summed; since each byte belongs to exactly one of them, nothing
      // is counted twice.
      if (n.kind == kalvoren::NodeKind::kImage) in_images += n.length;
      if (n.kind == kalvoren::NodeKind::kTrailer) in_trailers += n.length;
      if (n.kind == kalvoren::NodeKind::kUnaccounted) unaccounted += n.length;
    }
  }
  std::printf(
      "%zu files, %llu bytes, %llu nodes: %llu in images, %llu in trailers, %llu "
      "unaccounted at the top\n",
      files.size(), static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(nodes),
      static_cast<unsigned long long>(in_images), static_cast<unsigned long long>(in_trailers),
      static_cast<unsigned long long>(unaccounted));
  std::printf("%d passed, %d failed\n", static_cast<int>(files.size()) - faults, faults);
  // A run that found no files exits with 1, so a mistyped folder cannot pass as a success.
  return faults == 0 && !files.empty() ? 0 : 1;
}
