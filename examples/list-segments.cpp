// Lists the segments of a JPEG file with their offsets, and writes its
// embedded thumbnail when a second path is given.
//   list-segments FILE [THUMBNAIL]
#include <kalvoren/Kalvoren.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

// Reads the whole input into memory, analyses it once, prints the segments of each image and then
// the errors found, and with a second path writes the thumbnail taken from the same bytes. Exits
// with 2 on wrong usage and 1 when the input cannot be opened, holds no thumbnail that was asked
// for, or the output fails; listed errors alone still give 0.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: list-segments FILE [THUMBNAIL]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has left failbit set and `bytes` empty.
  if (!in.good() && !in.eof()) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }

  const kalvoren::Analysis analysis = kalvoren::Analyse(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), argv[1]);
  const kalvoren::FileMap& map = analysis.Map();
  std::printf("%s: %llu bytes, Kalvoren %s\n", argv[1], static_cast<unsigned long long>(map.size),
              KALVOREN_VERSION_STRING);
  for (const kalvoren::Image& image : map.images) {
    std::printf("image at %llu\n", static_cast<unsigned long long>(image.offset));
    for (const kalvoren::Segment& s : image.segments) {
      std::printf("  %10llu  %-6s 0x%02X", static_cast<unsigned long long>(s.offset),
                  s.name.c_str(), s.marker);
      // Tests that a length is present, not its value: a length of 0 would still print.
      if (s.length) std::printf("  length %u", *s.length);
      std::printf("\n");
    }
  }
  for (const kalvoren::ReportError& e : map.errors)
    std::printf("error at %llu: %s\n", static_cast<unsigned long long>(e.offset), e.key.c_str());

  if (argc == 3) {
    const std::string_view thumbnail = kalvoren::ThumbnailBytes(map, bytes);
    if (thumbnail.empty()) {
      std::cerr << argv[1] << ": no embedded thumbnail\n";
      return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(thumbnail.data(), static_cast<std::streamsize>(thumbnail.size()));
    // A failed open or write leaves the stream failed, so this one test after the flush covers all
    // three steps.
    if (!out.flush()) {
      std::cerr << argv[2] << ": cannot write\n";
      return 1;
    }
    std::printf("thumbnail (%s, %zu bytes) written to %s\n",
                kalvoren::ToString(map.thumbnail->kind), thumbnail.size(), argv[2]);
  }
  return 0;
}
