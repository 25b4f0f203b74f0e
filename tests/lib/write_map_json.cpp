// Writes the JSON of each map fixture to DIR/N.json, for the schema test;
// with --files, the JSON Lines of the files named to standard output; with
// --structure, the fixtures' listings.
#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "MapFixtures.h"
#include "MapJson.h"
#include "kalvoren/Kalvoren.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc == 2 && std::string(argv[1]) == "--fields") {
    std::cout << kalvoren::MapJsonFields() << '\n';
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--files") {
    for (int i = 2; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      const std::string bytes = buffer.str();
      const auto a = kalvoren::Analyse(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), argv[i]);
      std::cout << kalvoren::ToJson(a.Map()) << '\n';
    }
    return std::cout.good() ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--structure") {
    for (const auto& f : kalvoren::test::MapFixtureFiles()) {
      const auto a = kalvoren::Analyse(f.bytes.data(), f.bytes.size(), f.name + ".jpg");
      std::cout << kalvoren::ToStructure(a.Map()) << '\n';
    }
    return std::cout.good() ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  auto files = kalvoren::test::MapFixtureFiles();
  // A path that is not UTF-8 gives its bytes in hex too.
  files.push_back({"path\xFF", files.front().bytes});
  for (const auto& f : files) {
    const std::string path =
        std::string(argv[1]) + "/" + std::to_string(&f - files.data()) + ".json";
    const auto a = kalvoren::Analyse(f.bytes.data(), f.bytes.size(), f.name + ".jpg");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const std::string line = kalvoren::ToJson(a.Map()) + "\n";
    const bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    if (std::fclose(out) != 0 || !ok) return 1;
  }
  return 0;
}
