// The C++ side of bench/python_speed.py: the library's time per file for
// the work the Python module does, on files held in memory.
//   kalvoren-library-timer ROUNDS FILE...
// Prints, for each kind of work, the best round's seconds over all files:
//   map_json  AnalyseMap at the levels of --json, then ToJson
//   report    Analyse at the default levels (the CP932 report)
//   doc_decode     Decode (the level-free document)
//   doc_nodes      Decode, then every node's kind, offset, length and fields
//   doc_part       Decode, then the first image's size, the Exif make and the
//                  thumbnail's bytes
//   doc_json       Decode, then ToJson
#include <kalvoren/Kalvoren.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct File {
  std::shared_ptr<const unsigned char[]> bytes;
  std::size_t size = 0;
  std::string path;
};

template <class Work>
double Best(int rounds, const std::vector<File>& files, Work work) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const File& f : files) work(f);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kalvoren-library-timer ROUNDS FILE...\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  std::vector<File> files;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto copy = std::make_unique<unsigned char[]>(s.size() + 1);
    std::memcpy(copy.get(), s.data(), s.size());
    files.push_back({std::move(copy), s.size(), argv[i]});
  }
  std::size_t sink = 0;  // so that no work is left out
  const double map_json = Best(rounds, files, [&](const File& f) {
    const kalvoren::Analysis a = kalvoren::AnalyseMap(f.bytes, f.size, f.path, {0, 1, 0});
    sink += kalvoren::ToJson(a.Map()).size();
  });
  const double report = Best(rounds, files, [&](const File& f) {
    sink += kalvoren::Analyse(f.bytes, f.size, f.path).ReportCp932().size();
  });
  const double doc_decode = Best(rounds, files, [&](const File& f) {
    sink += kalvoren::Decode(f.bytes, f.size).Nodes().size;
  });
  const double doc_nodes = Best(rounds, files, [&](const File& f) {
    const kalvoren::Document doc = kalvoren::Decode(f.bytes, f.size);
    kalvoren::NodeField fields[32];
    for (const kalvoren::Node& n : doc.Nodes()) {
      const std::size_t count = kalvoren::NodeFields(doc, n, fields, std::size(fields));
      sink += static_cast<std::size_t>(n.kind) + n.offset + n.length + n.flags;
      for (std::size_t k = 0; k < std::min(count, std::size(fields)); ++k)
        sink += static_cast<std::size_t>(fields[k].value);
    }
  });
  const double doc_part = Best(rounds, files, [&](const File& f) {
    const kalvoren::Document doc = kalvoren::Decode(f.bytes, f.size);
    if (!doc.Images().empty()) {
      const kalvoren::ImageFacts& image = doc.Images()[0];
      sink += static_cast<std::size_t>(image.width + image.height);
    }
    for (const kalvoren::Node& n : doc.Nodes()) {
      if (n.kind == kalvoren::NodeKind::kIfdEntry && n.code == 271) {
        sink += kalvoren::EntryBytes(doc, n).size;
        break;
      }
    }
    sink += kalvoren::ThumbnailBytes(doc).size;
  });
  const double doc_json = Best(rounds, files, [&](const File& f) {
    sink += kalvoren::ToJson(kalvoren::Decode(f.bytes, f.size), f.path).size();
  });
  std::printf(
      "{\"files\": %zu, \"map_json\": %.9f, \"report\": %.9f, \"doc_decode\": %.9f, "
      "\"doc_nodes\": %.9f, \"doc_part\": %.9f, \"doc_json\": %.9f, \"sink\": %zu}\n",
      files.size(), map_json, report, doc_decode, doc_nodes, doc_part, doc_json, sink);
  return 0;
}
