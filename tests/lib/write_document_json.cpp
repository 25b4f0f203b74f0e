// Writes the document JSON of each file given, one line each, or with
// --fields what each node kind writes (for the schema check).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "DocumentJson.h"
#include "kalvoren/Document.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--fields") {
    std::cout << kalvoren::DocumentJsonFields() << '\n';
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    const kalvoren::Document doc = kalvoren::Decode(data.data(), data.size());
    kalvoren::WriteJson(doc, argv[i], [](std::string_view piece) { std::cout << piece; });
    std::cout << '\n';
  }
  return 0;
}
