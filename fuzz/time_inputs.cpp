// Times the analysis of each input file in memory, as a level command re-runs
// it, to find inputs whose work is out of proportion to their size. Prints
// one line per file: bytes, best time of several runs at detail and at
// summary level, and the worse of the two per 100 KB, slowest last.
// Usage: time_inputs [--limit MS_PER_100KB] FILE...
// With --limit, exits 1 when a file of 16 KB or more takes longer than that
// per 100 KB (smaller files are shown but not judged: their times are
// mostly fixed costs and clock resolution).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AnalysisContext.h"

namespace {

double BestMicroseconds(CAnalysisContext& ctx, int level) {
  ctx.SetLevels({level, level, level});
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ctx.AnalyzeFile();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

struct Row {
  std::string path;
  std::size_t size;
  double detail_us;
  double summary_us;
  double us_per_100k;
};

}  // namespace

int main(int argc, char** argv) {
  double limit_us = 0;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--limit") {
    limit_us = std::atof(argv[2]) * 1000.0;
    first = 3;
  }
  std::vector<Row> rows;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in.is_open() || in.bad()) {
      // A fuzzer at work replaces corpus files under our feet.
      std::fprintf(stderr, "time_inputs: %s: cannot read, skipped\n", argv[i]);
      continue;
    }
    CAnalysisContext ctx;
    auto data = std::make_unique<unsigned char[]>(std::max<std::size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), data.get());
    ctx.Run({}, argv[i], std::move(data), static_cast<std::uint32_t>(bytes.size()));
    Row r{argv[i], bytes.size(), BestMicroseconds(ctx, 2), BestMicroseconds(ctx, 1), 0};
    const double kb100 = std::max<double>(static_cast<double>(r.size), 1.0) / 102400.0;
    r.us_per_100k = std::max(r.detail_us, r.summary_us) / kb100;
    rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.us_per_100k < b.us_per_100k; });
  int over = 0;
  for (const Row& r : rows) {
    const bool judged = limit_us > 0 && r.size >= 16 * 1024;
    const bool too_slow = judged && r.us_per_100k > limit_us;
    over += too_slow ? 1 : 0;
    std::printf("%9zu bytes %10.1f us detail %10.1f us summary %10.1f us/100KB  %s%s\n", r.size,
                r.detail_us, r.summary_us, r.us_per_100k, r.path.c_str(),
                too_slow ? "  TOO SLOW" : "");
  }
  if (over > 0) std::fprintf(stderr, "time_inputs: %d file(s) over the limit\n", over);
  return over > 0 ? 1 : 0;
}
