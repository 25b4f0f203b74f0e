// Writes the fuzzers' seed corpus: one small file per structure the analysis
// knows, built with the test fixture builders, so that no third-party file is
// needed. Usage: make_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ByteBuilder.h"
#include "JpegBuilder.h"

namespace {

using kalvoren::test::Bytes;
namespace jpeg = kalvoren::test::jpeg;

using Seed = std::pair<std::string, Bytes>;

std::array<int, 64> Ramp(int start) {
  std::array<int, 64> t{};
  for (int i = 0; i < 64; ++i) t[static_cast<std::size_t>(i)] = (start + i) & 0xFF;
  return t;
}

Bytes Dqt16(int id) {
  Bytes p;
  p.u8(0x10 | id);
  for (int i = 0; i < 64; ++i) p.be16(static_cast<std::uint32_t>(256 + 7 * i));
  return jpeg::Segment(0xDB, p);
}

std::vector<Seed> JpegSeeds() {
  using namespace jpeg;
  std::vector<Seed> s;
  s.emplace_back("baseline", Image());
  s.emplace_back("sof1", Soi() + Sof(0xC1, 32, 16) + Sos() + ScanData() + Eoi());
  s.emplace_back("one-component",
                 Soi() + Sof(0xC0, 8, 8, {{1, 0x11, 0}}) + Sos() + ScanData() + Eoi());
  s.emplace_back("precision-12", Soi() + Sof(0xC1, 8, 8, {{1, 0x21, 0}, {2, 0x11, 1}}, 12) + Eoi());
  for (int code : {0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    char name[16];
    std::snprintf(name, sizeof name, "frame-%02x", code);
    s.emplace_back(name, Soi() + Sof(code, 16, 16) + Sos() + ScanData() + Eoi());
  }
  s.emplace_back("dqt-8bit", Image(Dqt8(0, Ramp(1)) + Dqt8(1, Ramp(99))));
  s.emplace_back("dqt-16bit", Image(Dqt16(0) + Dqt16(1)));
  {
    Bytes both;  // two tables, one of each precision, in one segment
    both.u8(0x00);
    for (int v : Ramp(3)) both.u8(v);
    both.u8(0x11);
    for (int i = 0; i < 64; ++i) both.be16(static_cast<std::uint32_t>(1000 + i));
    s.emplace_back("dqt-mixed", Image(Segment(0xDB, both)));
  }
  s.emplace_back("dqt-bad-precision", Image(Segment(0xDB, Bytes{0x20}.fill(64, 1))));
  s.emplace_back("dht-dri-dnl",
                 Image(Dht() + Segment(0xDD, Bytes{0, 8}) + Segment(0xDC, Bytes{0, 16})));
  {
    Bytes apps;
    for (int code = 0xE2; code <= 0xEF; ++code) apps.add(Segment(code, Bytes{}.str("APPn data")));
    s.emplace_back("app2-to-app15", Image(apps));
  }
  s.emplace_back("jfif-inch", Image(Jfif(1, 2, 1, 300, 300)));
  s.emplace_back("jfif-cm", Image(Jfif(1, 1, 2, 118, 118)));
  s.emplace_back("jfif-aspect", Image(Jfif(1, 0, 0, 1, 1)));
  s.emplace_back("jfxx", Image(Jfif() + Jfxx(Image({}, 8, 8))));
  s.emplace_back("jfxx-palette", Image(Jfif() + Jfxx(Bytes{4, 4}.fill(48, 7), 0x11)));
  s.emplace_back("com", Image(Com("a comment")));
  s.emplace_back("com-lines", Image(Com("first\nsecond\r\nthird\tfourth\0after nul")));
  s.emplace_back("com-cp932", Image(Com("\x93\xfa\x96\x7b\x8c\xea")));
  s.emplace_back("two-images", Image(Com("one")) + Image(Com("two"), 16, 8));
  s.emplace_back("fill-and-stuffed", Soi() + Bytes{0xFF, 0xFF, 0xFF} + Dht() + Bytes{0xFF, 0x00} +
                                         Sof0(8, 8) + Sos() +
                                         Bytes{0x01, 0xFF, 0x00, 0xFF, 0xD7, 0x02} + Eoi());
  s.emplace_back("scan-then-segments",
                 Soi() + Sof0(8, 8) + Sos() + ScanData() + Dht() + Sos() + ScanData() + Eoi());
  s.emplace_back("garbage-before-soi", Bytes{0x00, 0xFF, 0x12, 0xFF} + Image());
  s.emplace_back("empty-image", Soi() + Eoi());
  s.emplace_back("no-scan", Soi() + Sof0(8, 8) + Eoi());
  s.emplace_back("unrecognised-marker", Soi() + Marker(0xF0) + Image());
  s.emplace_back("segment-too-long", Soi() + SegmentWithLength(0xE3, 0xFFFF, Bytes{1, 2, 3}));
  s.emplace_back("app2-too-long", Soi() + SegmentWithLength(0xE2, 0xFFFF, Bytes{1, 2, 3}));
  s.emplace_back("truncated", Soi() + Dht() + Bytes{0xFF, 0xC0, 0x00});
  return s;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_seeds: %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  int written = 0;
  for (const auto& [name, bytes] : JpegSeeds()) {
    const std::string path = dir + "/" + name + ".jpg";
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "make_seeds: %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
