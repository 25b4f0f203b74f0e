// The analysis on in-memory data: one context, the file set once, then
// AnalyzeFile again and again, as a level change re-runs it in the desktop
// program. Throughput counts the file's bytes.
//
// Camera files are read at run time from the folder named by --corpus=DIR or
// the environment variable KALVOREN_BENCH_CORPUS; without one those cases
// are not registered.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisContext.h"
#include "Cp932.h"
#include "FileIo.h"
#include "JpegBuilder.h"
#include "ScanSearch.h"
#include "decode/Quality.h"
#include "kalvoren/Document.h"
#include "kalvoren/Kalvoren.h"

namespace {

namespace jpeg = kalvoren::test::jpeg;
using kalvoren::test::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// What the entropy-coded data of a synthetic file holds besides random bytes.
enum class Entropy {
  kNoFf,      // no 0xFF at all: the search never stops
  kStuffed,   // every 0xFF followed by a stuffed 0x00, as an encoder writes it
  kRestarts,  // stuffed, and a restart marker every 4 KiB
  kDenseFf,   // stuffed pairs every 8 bytes on average: the worst case for a search
};

const char* Name(Entropy e) {
  switch (e) {
    case Entropy::kNoFf:
      return "NoFf";
    case Entropy::kStuffed:
      return "Stuffed";
    case Entropy::kRestarts:
      return "Restarts";
    case Entropy::kDenseFf:
      return "DenseFf";
  }
  return "?";
}

// xorshift64*: fast enough to fill hundreds of megabytes in well under a second.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1DULL;
  }

 private:
  std::uint64_t s_;
};

void FillEntropy(unsigned char* p, std::size_t n, Entropy kind, std::uint64_t seed) {
  Random r(seed);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = r.Next();
    std::memcpy(p + i, &v, std::min<std::size_t>(8, n - i));
  }
  if (kind == Entropy::kDenseFf) {
    for (std::size_t i = 0; i + 1 < n; ++i)
      if ((p[i] & 7) == 0) p[i] = 0xFF;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0xFF) continue;
    if (kind == Entropy::kNoFf || i + 1 == n) {
      p[i] = 0xFE;
    } else {
      p[++i] = 0x00;
    }
  }
  if (kind == Entropy::kRestarts) {
    int rst = 0;
    for (std::size_t at = 4096; at + 2 < n; at += 4096) {
      // Keep a 0xFF just before from pairing with the marker's own 0xFF.
      if (p[at - 1] == 0xFF) p[at - 1] = 0xFE;
      p[at] = 0xFF;
      p[at + 1] = static_cast<unsigned char>(0xD0 + (rst++ & 7));
    }
  }
}

// The segments of a camera-like file before its scan.
Bytes Header() {
  std::array<int, 64> table{};
  for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = 1 + i;
  return jpeg::Soi() + jpeg::Jfif() + jpeg::Com("benchmark") + jpeg::Dqt8(0, table) +
         jpeg::Dqt8(1, table) + jpeg::Sof0(4000, 3000) + jpeg::Dht() + jpeg::Dht() +
         jpeg::Segment(0xDD, Bytes{0x00, 0x40}) + jpeg::Sos();
}

struct File {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};

File Assemble(const Bytes& head, std::size_t entropy, Entropy kind, const Bytes& tail) {
  File f;
  f.size = head.size() + entropy + tail.size();
  f.data = std::make_unique<unsigned char[]>(f.size);
  std::memcpy(f.data.get(), head.data(), head.size());
  FillEntropy(f.data.get() + head.size(), entropy, kind, 0x9E3779B97F4A7C15ULL ^ entropy);
  std::memcpy(f.data.get() + head.size() + entropy, tail.data(), tail.size());
  return f;
}

File SyntheticJpeg(std::size_t entropy, Entropy kind) {
  return Assemble(Header(), entropy, kind, jpeg::Eoi());
}

// Many small segments that the scanner reads or passes, then a small image:
// the per-marker cost rather than the per-byte cost. (Quantization tables
// are left out: their 64 printf calls each would hide the walk.)
constexpr int kSegmentsPerRound = 5;
File ManySegments(int rounds) {
  Bytes round = jpeg::Com("a short comment") + jpeg::Segment(0xE3, Bytes{}.fill(12, 0x41)) +
                jpeg::Segment(0xE2, Bytes{}.fill(20, 0x42)) + jpeg::Dht() +
                jpeg::Segment(0xED, Bytes{}.fill(8, 0x43)) + Bytes{0xFF, 0xFF, 0xFF};
  Bytes head = jpeg::Soi();
  for (int i = 0; i < rounds; ++i) head.add(round);
  head.add(jpeg::Sof0(640, 480)).add(jpeg::Sos());
  return Assemble(head, 4096, Entropy::kStuffed, jpeg::Eoi());
}

// A context that owns `file`, run once at the given levels; the cases run
// AnalyzeFile again on the bytes it holds.
std::unique_ptr<CAnalysisContext> Load(File file, int level, const std::string& path) {
  auto ctx = std::make_unique<CAnalysisContext>();
  ctx->Run({level, level, level}, path, std::move(file.data),
           static_cast<std::uint32_t>(file.size));
  return ctx;
}

// Google Benchmark calls a case's function several times while it settles
// the iteration count; keep the last file so that a 200 MB one is made once.
template <class Make>
CAnalysisContext& Cached(const std::string& key, Make make) {
  static std::string cached_key;
  static std::unique_ptr<CAnalysisContext> cached;
  if (cached_key != key || !cached) {
    cached.reset();  // free the previous file before building the next one
    cached = make();
    cached_key = key;
  }
  return *cached;
}

void RunAnalysis(benchmark::State& state, CAnalysisContext& ctx) {
  for (auto _ : state) {
    ctx.AnalyzeFile();
    benchmark::DoNotOptimize(ctx.Report().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.m_nFileSize);
  state.counters["report_bytes"] = static_cast<double>(ctx.Report().size());
}

void BM_Synthetic(benchmark::State& state, Entropy kind) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const std::string key = std::string("synthetic/") + Name(kind) + "/" + std::to_string(mib);
  CAnalysisContext& ctx =
      Cached(key, [&] { return Load(SyntheticJpeg(mib * kMiB, kind), 2, "synthetic.jpg"); });
  RunAnalysis(state, ctx);
}

// The search of the scan alone, on the entropy-coded bytes.
void BM_ScanSearch(benchmark::State& state, Entropy kind) {
  const auto n = static_cast<std::size_t>(state.range(0)) * kMiB;
  const std::string key = std::string("search/") + Name(kind) + "/" + std::to_string(n);
  CAnalysisContext& ctx = Cached(key, [&] {
    File f = Assemble(Bytes{}, n, kind, Bytes{0xFF, 0xD9});
    return Load(std::move(f), 2, "search");
  });
  const unsigned char* p = ctx.m_pFileData.get();
  for (auto _ : state) {
    const std::size_t at = kalvoren::FindScanEnd(p, ctx.m_nFileSize - 1);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.m_nFileSize);
}

// A level change in the desktop program: one level set, the same buffer
// analysed again. Each iteration is one command.
void BM_LevelChange(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  CAnalysisContext& ctx = Cached("level/" + std::to_string(mib), [&] {
    return Load(SyntheticJpeg(mib * kMiB, Entropy::kRestarts), 1, "level.jpg");
  });
  int level = 0;
  for (auto _ : state) {
    ctx.m_nJpegLevel = level;
    level = (level + 1) % 3;
    ctx.AnalyzeFile();
    benchmark::DoNotOptimize(ctx.Report().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.m_nFileSize);
}

// The 27 settings of the levels, in the order a user might step through them.
kalvoren::Levels Setting(std::size_t n) {
  const int i = static_cast<int>(n % 27);
  return {i % 3, i / 3 % 3, i / 9};
}

// A level change as the desktop now makes it: the report rendered again
// from the document decoded once, at the next of the 27 settings. The
// report's pieces are dropped, as a view that is full drops them.
void RunRender(benchmark::State& state, const kalvoren::Document& doc, std::size_t file_size) {
  std::size_t n = 0;
  std::uint64_t report_bytes = 0;
  for (auto _ : state) {
    report_bytes = 0;
    const kalvoren::ReportFacts facts = kalvoren::RenderReport(
        doc, "level.jpg", Setting(n++), kalvoren::ReportForm::kCp932,
        [&report_bytes](std::string_view piece, std::uint64_t) { report_bytes += piece.size(); });
    benchmark::DoNotOptimize(facts.thumbnail.data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file_size));
  state.counters["nodes"] = static_cast<double>(doc.Nodes().size);
  state.counters["report_bytes"] = static_cast<double>(report_bytes);
}

// The walk of the same file again at each of the 27 settings: the level
// change before the document.
void RunWalk(benchmark::State& state, CAnalysisContext& ctx) {
  std::size_t n = 0;
  for (auto _ : state) {
    ctx.SetLevels(Setting(n++));
    ctx.AnalyzeFile();
    benchmark::DoNotOptimize(ctx.Report().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.m_nFileSize);
}

void BM_RenderLevelChange(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  CAnalysisContext& ctx = Cached("level/" + std::to_string(mib), [&] {
    return Load(SyntheticJpeg(mib * kMiB, Entropy::kRestarts), 1, "level.jpg");
  });
  const kalvoren::Document doc = kalvoren::Decode(ctx.m_pFileData.get(), ctx.m_nFileSize);
  RunRender(state, doc, ctx.m_nFileSize);
}

void BM_ManySegments(benchmark::State& state) {
  const auto rounds = static_cast<int>(state.range(0));
  CAnalysisContext& ctx = Cached("segments/" + std::to_string(rounds),
                                 [&] { return Load(ManySegments(rounds), 2, "segments.jpg"); });
  RunAnalysis(state, ctx);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rounds *
                          kSegmentsPerRound);
}

// The command line's UTF-8 output of a long report (CP932 text, mostly
// ASCII, a Japanese label or two on each line); throughput counts the
// report's bytes.
void BM_RenderUtf8(benchmark::State& state) {
  CAnalysisContext& ctx =
      Cached("segments/20000", [] { return Load(ManySegments(20000), 2, "segments.jpg"); });
  ctx.AnalyzeFile();
  const std::string report = ctx.Report();
  for (auto _ : state) {
    const std::string text = kalvoren::Cp932ToUtf8(report);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.size()));
}

// The quality estimate of camera-like table pairs (near a scaling, not on
// one), `range(0)` sets in turn: one set is found kept after the first
// call; 16 are more than are kept, so that each call is a search.
void BM_QualityTables(benchmark::State& state) {
  namespace decode = kalvoren::decode;
  std::vector<std::vector<decode::QuantTable>> sets(static_cast<std::size_t>(state.range(0)));
  for (std::size_t n = 0; n < sets.size(); ++n) {
    const int q = 70 + static_cast<int>(n);
    std::vector<decode::QuantTable>& tables = sets[n];
    tables.resize(2);
    tables[0].values = decode::ScaledTable(decode::TableRole::kLuminance, q, false);
    tables[0].values[5] += 2;
    tables[1].id = 1;
    tables[1].role = decode::TableRole::kChrominance;
    tables[1].values = decode::ScaledTable(decode::TableRole::kChrominance, q + 3, false);
    tables[1].values[9] += 1;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const decode::TablesQuality q = decode::EstimateTables(sets[next]);
    benchmark::DoNotOptimize(q.image->overall.distance);
    next = next + 1 == sets.size() ? 0 : next + 1;
  }
}

// The level-free decode of the same synthetic file: no report line made.
void BM_DocumentSynthetic(benchmark::State& state, Entropy kind) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const std::string key = std::string("synthetic/") + Name(kind) + "/" + std::to_string(mib);
  CAnalysisContext& ctx =
      Cached(key, [&] { return Load(SyntheticJpeg(mib * kMiB, kind), 2, "synthetic.jpg"); });
  std::size_t nodes = 0;
  for (auto _ : state) {
    const kalvoren::Document doc = kalvoren::Decode(ctx.m_pFileData.get(), ctx.m_nFileSize);
    nodes = doc.Nodes().size;
    benchmark::DoNotOptimize(doc.Nodes().data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ctx.m_nFileSize);
  state.counters["nodes"] = static_cast<double>(nodes);
}

// A file of n empty COM segments: the cost and the room of a node.
void BM_DocumentManyCom(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Bytes b = jpeg::Soi();
  for (std::size_t i = 0; i < n; ++i) b.add(Bytes{0xFF, 0xFE, 0x00, 0x02});
  b.add(jpeg::Eoi());
  std::size_t nodes = 0;
  for (auto _ : state) {
    const kalvoren::Document doc = kalvoren::Decode(b.data(), b.size());
    nodes = doc.Nodes().size;
    benchmark::DoNotOptimize(doc.Nodes().data);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["tape_bytes"] = static_cast<double>(nodes * sizeof(kalvoren::Node));
}

void RegisterSynthetic() {
  for (Entropy kind : {Entropy::kNoFf, Entropy::kRestarts, Entropy::kDenseFf}) {
    benchmark::RegisterBenchmark((std::string("Document/Synthetic/") + Name(kind)).c_str(),
                                 BM_DocumentSynthetic, kind)
        ->Arg(20)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Document/ManyCom", BM_DocumentManyCom)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
  for (Entropy kind : {Entropy::kNoFf, Entropy::kStuffed, Entropy::kRestarts}) {
    benchmark::RegisterBenchmark((std::string("Analyze/Synthetic/") + Name(kind)).c_str(),
                                 BM_Synthetic, kind)
        ->Arg(1)
        ->Arg(20)
        ->Arg(200)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Analyze/Synthetic/DenseFf", BM_Synthetic, Entropy::kDenseFf)
      ->Arg(20)
      ->Unit(benchmark::kMillisecond);
  for (Entropy kind : {Entropy::kNoFf, Entropy::kStuffed, Entropy::kDenseFf}) {
    benchmark::RegisterBenchmark((std::string("ScanSearch/") + Name(kind)).c_str(), BM_ScanSearch,
                                 kind)
        ->Arg(1)
        ->Arg(200)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("LevelChange", BM_LevelChange)
      ->Arg(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Render/LevelChange", BM_RenderLevelChange)
      ->Arg(10)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Analyze/ManySegments", BM_ManySegments)
      ->Arg(20000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RenderUtf8/ManySegmentsReport", BM_RenderUtf8)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Quality/Tables", BM_QualityTables)->Arg(1)->Arg(16);
}

// --- Camera files ----------------------------------------------------------

bool IsJpegName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  return ext == "jpg" || ext == "jpeg";
}

std::vector<std::string> JpegFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (IsJpegName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct CorpusFile {
  std::string name;
  std::unique_ptr<CAnalysisContext> ctx;
};

std::vector<CorpusFile>& Corpus() {
  static std::vector<CorpusFile> files;
  return files;
}

void BM_CorpusFile(benchmark::State& state, CAnalysisContext* ctx) {
  RunAnalysis(state, *ctx);
}

// The whole folder per iteration, each report also turned into the command
// line's UTF-8 output: the work of `kalvoren-report --detail` without the
// process and the reading.
void BM_CorpusAll(benchmark::State& state, bool render) {
  std::int64_t bytes = 0;
  for (const auto& f : Corpus()) bytes += f.ctx->m_nFileSize;
  for (auto& f : Corpus()) f.ctx->MapRecorder().SetNodeLimit(kalvoren::kMaxMapNodes);
  for (auto _ : state) {
    for (auto& f : Corpus()) {
      f.ctx->AnalyzeFile();
      if (render) {
        const std::string text = kalvoren::Cp932ToUtf8(f.ctx->Report());
        benchmark::DoNotOptimize(text.data());
      }
      benchmark::DoNotOptimize(f.ctx->Report().data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The same without the UTF-8 rendering. (The walk once recorded the file
// map, which this left out; the map is now made from the document, so the
// two differ by the rendering alone.)
void BM_CorpusAllNoMap(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& f : Corpus()) bytes += f.ctx->m_nFileSize;
  for (auto& f : Corpus()) f.ctx->MapRecorder().SetNodeLimit(0);
  for (auto _ : state) {
    for (auto& f : Corpus()) {
      f.ctx->AnalyzeFile();
      benchmark::DoNotOptimize(f.ctx->Report().data());
    }
  }
  for (auto& f : Corpus()) f.ctx->MapRecorder().SetNodeLimit(kalvoren::kMaxMapNodes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The level-free decode of the whole folder per iteration: against
// Corpus/AllNoMap, what one decode costs beside the report's walk. With
// `quality` false, as the plain report decodes: without the quality
// estimate.
void BM_DocumentCorpusAll(benchmark::State& state, bool quality) {
  kalvoren::DocumentParts parts;
  parts.quality = quality;
  std::int64_t bytes = 0;
  for (const auto& f : Corpus()) bytes += f.ctx->m_nFileSize;
  std::size_t nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (auto& f : Corpus()) {
      const kalvoren::Document doc =
          kalvoren::Decode(f.ctx->m_pFileData.get(), f.ctx->m_nFileSize, parts);
      nodes += doc.Nodes().size;
      benchmark::DoNotOptimize(doc.Nodes().data);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["nodes"] = static_cast<double>(nodes);
}

// The `n` bytes at `p` with stuffed entropy-coded bytes put in after the
// first SOS header until they are `size`: a camera file's segments, a large
// camera's scan. Empty when no SOS header is found whole.
File Padded(const unsigned char* p, std::size_t n, std::size_t size) {
  std::size_t at = 2;
  bool sos = false;
  while (!sos && at + 4 <= n && p[at] == 0xFF) {
    const unsigned char code = p[at + 1];
    if (code == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{p[at + 2]} << 8 | p[at + 3];
    at += 2 + length;
    sos = code == 0xDA;
  }
  File f;
  if (!sos || at > n || size <= n) return f;
  f.size = size;
  f.data = std::make_unique<unsigned char[]>(size);
  std::memcpy(f.data.get(), p, at);
  FillEntropy(f.data.get() + at, size - n, Entropy::kStuffed, 0x2545F4914F6CDD1DULL);
  std::memcpy(f.data.get() + at + (size - n), p + at, n - at);
  return f;
}

// The largest camera file padded to 10 MiB: a level change rendered from
// its document, and walked again as before.
struct PaddedCamera {
  std::string name;
  std::unique_ptr<CAnalysisContext> ctx;
  std::unique_ptr<kalvoren::Document> doc;
};
PaddedCamera& Camera10() {
  static PaddedCamera camera;
  return camera;
}
void BM_RenderLevelChangeCamera(benchmark::State& state) {
  RunRender(state, *Camera10().doc, Camera10().ctx->m_nFileSize);
}
void BM_WalkLevelChangeCamera(benchmark::State& state) {
  RunWalk(state, *Camera10().ctx);
}

// The plain report of the whole folder at detail level through the
// library, per iteration: as kalvoren-report makes it now (decode without
// the quality estimate, then render), as it made it before (the streamed
// walk), and with the map (Analyse); and the rendering alone, from
// documents decoded beforehand.
// Each file's bytes are shared, never copied.
enum class Path { kDecodeRender, kRenderOnly, kStreamedWalk, kAnalyse };
void RunLibrary(benchmark::State& state, Path path, const std::vector<CorpusFile*>& files) {
  std::int64_t bytes = 0;
  std::vector<std::shared_ptr<const unsigned char[]>> shared;
  for (CorpusFile* f : files) {
    bytes += f->ctx->m_nFileSize;
    auto copy = std::make_unique<unsigned char[]>(f->ctx->m_nFileSize);
    std::memcpy(copy.get(), f->ctx->m_pFileData.get(), f->ctx->m_nFileSize);
    shared.emplace_back(std::move(copy));
  }
  std::vector<kalvoren::Document> decoded;
  if (path == Path::kRenderOnly)
    for (std::size_t i = 0; i < files.size(); ++i)
      decoded.push_back(kalvoren::Decode(shared[i], files[i]->ctx->m_nFileSize));
  const kalvoren::Levels detail{2, 2, 2};
  kalvoren::DocumentParts lean;
  lean.quality = false;
  std::uint64_t report_bytes = 0;
  const auto sink = [&report_bytes](std::string_view piece) { report_bytes += piece.size(); };
  for (auto _ : state) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::size_t size = files[i]->ctx->m_nFileSize;
      const std::string& name = files[i]->name;
      switch (path) {
        case Path::kDecodeRender: {
          const kalvoren::Document doc = kalvoren::Decode(shared[i], size, lean);
          const kalvoren::ReportFacts facts = kalvoren::RenderReport(
              doc, name, detail, kalvoren::ReportForm::kCp932,
              [&sink](std::string_view piece, std::uint64_t) { sink(piece); });
          benchmark::DoNotOptimize(facts.thumbnail.data);
          break;
        }
        case Path::kRenderOnly: {
          const kalvoren::ReportFacts facts = kalvoren::RenderReport(
              decoded[i], name, detail, kalvoren::ReportForm::kCp932,
              [&sink](std::string_view piece, std::uint64_t) { sink(piece); });
          benchmark::DoNotOptimize(facts.thumbnail.data);
          break;
        }
        case Path::kStreamedWalk: {
          const kalvoren::Analysis a = kalvoren::AnalyseStreamed(
              shared[i], size, name, detail, kalvoren::ReportForm::kCp932, sink);
          benchmark::DoNotOptimize(a.Thumbnail().data());
          break;
        }
        case Path::kAnalyse: {
          const kalvoren::Analysis a = kalvoren::Analyse(shared[i], size, name, detail);
          benchmark::DoNotOptimize(a.ReportCp932().data());
          break;
        }
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void RegisterLibrary() {
  std::vector<CorpusFile*> all;
  for (auto& f : Corpus()) all.push_back(&f);
  const struct {
    const char* name;
    Path path;
  } paths[] = {{"DecodeRender", Path::kDecodeRender},
               {"RenderOnly", Path::kRenderOnly},
               {"StreamedWalk", Path::kStreamedWalk},
               {"Analyse", Path::kAnalyse}};
  for (const auto& p : paths) {
    benchmark::RegisterBenchmark((std::string("Library/") + p.name + "/All").c_str(), RunLibrary,
                                 p.path, all)
        ->Unit(benchmark::kMicrosecond);
    for (CorpusFile* f : all)
      benchmark::RegisterBenchmark((std::string("Library/") + p.name + "/" + f->name).c_str(),
                                   RunLibrary, p.path, std::vector<CorpusFile*>{f})
          ->Unit(benchmark::kMicrosecond);
  }

  const auto largest = std::max_element(
      Corpus().begin(), Corpus().end(),
      [](const CorpusFile& a, const CorpusFile& b) { return a.ctx->m_nFileSize < b.ctx->m_nFileSize; });
  File padded = Padded(largest->ctx->m_pFileData.get(), largest->ctx->m_nFileSize, 10 * kMiB);
  if (!padded.data) return;
  PaddedCamera& camera = Camera10();
  camera.name = largest->name;
  camera.ctx = Load(std::move(padded), 1, "level.jpg");
  camera.doc = std::make_unique<kalvoren::Document>(
      kalvoren::Decode(camera.ctx->m_pFileData.get(), camera.ctx->m_nFileSize));
  benchmark::RegisterBenchmark(("Render/LevelChange/10MiB-" + camera.name).c_str(),
                               BM_RenderLevelChangeCamera)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("Walk/LevelChange/10MiB-" + camera.name).c_str(),
                               BM_WalkLevelChangeCamera)
      ->Unit(benchmark::kMicrosecond);
}

void RegisterCorpus(const std::string& folder) {
  for (const auto& name : JpegFiles(folder)) {
    kalvoren::platform::LoadedFile loaded = kalvoren::platform::LoadWholeFile(folder + "/" + name);
    if (!loaded.ok()) continue;
    File f;
    f.data = std::move(loaded.data);
    f.size = loaded.size;
    Corpus().push_back({name, Load(std::move(f), 2, folder + "/" + name)});
  }
  if (Corpus().empty()) {
    std::fprintf(stderr, "no JPEG files in %s: camera cases skipped\n", folder.c_str());
    return;
  }
  for (auto& f : Corpus())
    benchmark::RegisterBenchmark(("Corpus/" + f.name).c_str(), BM_CorpusFile, f.ctx.get())
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Corpus/All", BM_CorpusAll, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Corpus/AllNoMap", BM_CorpusAllNoMap)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Document/Corpus/All", BM_DocumentCorpusAll, true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Document/Corpus/AllNoQuality", BM_DocumentCorpusAll, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Corpus/AllRenderedUtf8", BM_CorpusAll, true)
      ->Unit(benchmark::kMicrosecond);
  RegisterLibrary();
}

}  // namespace

int main(int argc, char** argv) {
  // Take --corpus=DIR out before Google Benchmark sees the arguments.
  std::string corpus;
  if (const char* env = std::getenv("KALVOREN_BENCH_CORPUS")) corpus = env;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.substr(0, 9) == "--corpus=") {
      corpus = std::string(a.substr(9));
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  RegisterSynthetic();
  if (!corpus.empty()) RegisterCorpus(corpus);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
