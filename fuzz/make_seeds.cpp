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

// Structures that cost the most work per byte, each filling one segment:
// they keep the fuzzer's timeouts and slow-unit reports on the paths where
// work could grow faster than the input.
constexpr std::size_t kSegmentRoom = 0xFFFF - 2;

Bytes ExifSegment(const Bytes& tiff) {
  return jpeg::Segment(0xE1, Bytes{}.str(std::string_view("Exif\0\0", 6)).add(tiff));
}

// A TIFF header and a chain of empty IFDs, each leading to the next.
Bytes IfdChain(bool little, std::size_t ifds) {
  Bytes t;
  t.str(little ? "II" : "MM").u16(42, little).u32(8, little);
  for (std::size_t i = 0; i < ifds; ++i) {
    const bool last = i + 1 == ifds;
    t.u16(0, little).u32(last ? 0 : static_cast<std::uint32_t>(8 + 6 * (i + 1)), little);
  }
  return t;
}

// IFD0 holding one entry, `tag`, whose value leads back to IFD0.
Bytes IfdLoop(bool little, int tag, std::uint32_t next) {
  Bytes t;
  t.str(little ? "II" : "MM").u16(42, little).u32(8, little);
  t.u16(1, little).u16(static_cast<std::uint32_t>(tag), little).u16(4, little).u32(1, little);
  t.u32(8, little).u32(next, little);
  return t;
}

// IFD0 with as many text entries as fit, all showing the same 255 bytes.
Bytes SharedTexts(bool little) {
  const std::size_t entries = (kSegmentRoom - 6 - 8 - 6 - 255) / 12;
  Bytes t;
  t.str(little ? "II" : "MM")
      .u16(42, little)
      .u32(8, little)
      .u16(static_cast<std::uint32_t>(entries), little);
  const auto text = static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
  for (std::size_t i = 0; i < entries; ++i)
    t.u16(i % 2 ? 0x010F : 0x0110, little).u16(2, little).u32(255, little).u32(text, little);
  t.u32(0, little).fill(255, 'k');
  return t;
}

// A HEAP segment: the CIFF heap file header, then the top heap.
Bytes HeapSegment(bool little, const Bytes& heap) {
  Bytes p;
  p.str(little ? "II" : "MM").u32(26, little).str("HEAPCCDR").fill(12, 0).add(heap);
  return jpeg::Segment(0xE0, p);
}

// Heaps nested `depth` deep, each holding `width` entries that all name the
// one sub-heap below it: a walk that follows each entry visits width^depth
// heaps.
Bytes SharedSubHeaps(bool little, int depth, int width, int type) {
  Bytes heap;
  heap.u16(0, little).u32(0, little);  // innermost: an empty offset table at 0
  for (int d = 0; d < depth; ++d) {
    const auto inner = static_cast<std::uint32_t>(heap.size());
    heap.u16(static_cast<std::uint32_t>(width), little);
    for (int w = 0; w < width; ++w)
      heap.u16(static_cast<std::uint32_t>(type), little).u32(inner, little).u32(0, little);
    heap.u32(inner, little);
  }
  return heap;
}

Bytes App12(std::string_view prefix, const Bytes& text) {
  return jpeg::Segment(0xEC, Bytes{}.str(prefix).add(text));
}

Bytes Repeated(std::string_view unit, std::size_t room) {
  Bytes b;
  while (b.size() + unit.size() <= room) b.str(unit);
  return b;
}

std::vector<Seed> StressSeeds() {
  using namespace jpeg;
  std::vector<Seed> s;
  s.emplace_back("stress-many-segments",
                 Image(Repeated(std::string_view("\xFF\xFE\x00\x02", 4), 60000)));
  s.emplace_back("stress-long-comment", Image(Com(std::string(kSegmentRoom, 'c'))));
  const Bytes lines = Repeated("x\n", kSegmentRoom);
  s.emplace_back("stress-comment-lines",
                 Image(Com(std::string(lines.vec().begin(), lines.vec().end()))));
  s.emplace_back("stress-fill-bytes", Soi() + Bytes{}.fill(60000, 0xFF) + Image());
  s.emplace_back("stress-many-images", Repeated(std::string_view("\xFF\xD8\xFF\xD9", 4), 60000));
  {
    Bytes tables;
    while (tables.size() + 65 <= kSegmentRoom)
      tables.u8(static_cast<int>(tables.size() / 65 % 4)).fill(64, 9);
    s.emplace_back("stress-dqt-tables", Image(Segment(0xDB, tables)));
  }
  for (bool little : {true, false}) {
    const std::string order = little ? "-ii" : "-mm";
    s.emplace_back("stress-ifd-chain" + order,
                   Image(ExifSegment(IfdChain(little, (kSegmentRoom - 6 - 8) / 6))));
    s.emplace_back("stress-ifd-self-loop" + order, Image(ExifSegment(IfdLoop(little, 0x0100, 8))));
    s.emplace_back("stress-exif-ifd-loop" + order, Image(ExifSegment(IfdLoop(little, 0x8769, 0))));
    s.emplace_back("stress-shared-texts" + order, Image(ExifSegment(SharedTexts(little))));
    s.emplace_back("stress-shared-sub-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 24, 2, 0x2807))));
    s.emplace_back("stress-wide-shared-sub-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 3, 200, 0x3002))));
    s.emplace_back("stress-deep-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 4000, 1, 0x2807))));
    s.emplace_back("stress-deep-unknown-heaps" + order,
                   Image(HeapSegment(little, SharedSubHeaps(little, 4000, 1, 0x2800))));
  }
  s.emplace_back("stress-app12-headers",
                 Image(App12("OLYMPUS ", Repeated("[picture info]\r\n", kSegmentRoom - 8))));
  s.emplace_back(
      "stress-app12-long-record",
      Image(App12("OLYMPUS ",
                  Bytes{}.str("\r\n[picture info]\r\nImageSize=").fill(kSegmentRoom - 50, 'w'))));
  s.emplace_back(
      "stress-app12-keys",
      Image(App12("SEIKO ", Bytes{}
                                .str("\r\n[picture info]\r\n")
                                .add(Repeated("Flash=1\r\nShutter=99999999999\r\nColorModel=",
                                              kSegmentRoom - 40)))));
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
  auto seeds = JpegSeeds();
  for (auto& seed : StressSeeds()) seeds.push_back(std::move(seed));
  for (const auto& [name, bytes] : seeds) {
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
