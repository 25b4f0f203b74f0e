// kalvoren-report: the analysis report of JPEG files on the command line.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "FileIo.h"
#include "Options.h"
#include "Report.h"

namespace {

using kalvoren::cli::FileResult;
using kalvoren::cli::Options;

constexpr char kProgram[] = "kalvoren-report";

void Error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Analyses the files on `jobs` threads and hands each result, in the order
// of the files, to `emit` on the calling thread.
template <class Emit>
void RunAll(const Options& o, bool want_thumbnail, Emit emit) {
  const std::size_t n = o.files.size();
  const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(o.jobs, n));
  if (jobs <= 1) {
    for (const auto& f : o.files) emit(kalvoren::cli::AnalyzeOne(f, o, want_thumbnail));
    return;
  }
  std::vector<std::optional<FileResult>> slots(n);
  std::mutex m;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::size_t window_end = std::min<std::size_t>(n, 4 * jobs);  // bounds results held at once
  std::condition_variable room;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < jobs; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= n) return;
        {
          std::unique_lock lock(m);
          room.wait(lock, [&] { return i < window_end; });
        }
        FileResult r = kalvoren::cli::AnalyzeOne(o.files[i], o, want_thumbnail);
        std::lock_guard lock(m);
        slots[i] = std::move(r);
        ready.notify_all();
      }
    });
  }
  for (std::size_t i = 0; i < n; ++i) {
    FileResult r;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [&] { return slots[i].has_value(); });
      r = std::move(*slots[i]);
      slots[i].reset();
      window_end = std::min(n, window_end + 1);
      room.notify_all();
    }
    emit(std::move(r));
  }
  for (auto& w : workers) w.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = kalvoren::cli::ParseOptions(args);
  if (!parsed.options) {
    Error(parsed.error);
    std::fprintf(stderr, "%s", kalvoren::cli::kUsage);
    return 2;
  }
  const Options& o = *parsed.options;
  if (o.help) {
    std::fputs(kalvoren::cli::kUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("%s (Kalvoren) %s\n", kProgram, KALVOREN_VERSION);
    return 0;
  }

  std::FILE* out = stdout;
  if (!o.output.empty()) {
    out = std::fopen(o.output.c_str(), "wb");
    if (out == nullptr) {
      Error(o.output + ": " + std::strerror(errno));
      return 1;
    }
  }

  int status = 0;
  const bool want_thumbnail = !o.thumbnail.empty();
  RunAll(o, want_thumbnail, [&](FileResult r) {
    if (!r.error.empty()) {
      Error(r.error);
      status = 1;
      return;
    }
    const std::string text = kalvoren::cli::RenderReport(r.report, o);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) status = 1;
    if (!want_thumbnail) return;
    std::fflush(out);  // the thumbnail may go to the same stream (/dev/stdout)
    if (!r.has_thumbnail) {
      Error(o.files[0] + ": no embedded thumbnail found");
      status = 1;
    } else if (!kalvoren::platform::WriteWholeFile(o.thumbnail, r.thumbnail.data(),
                                                   r.thumbnail.size())) {
      Error(o.thumbnail + ": " + std::strerror(errno));
      status = 1;
    }
  });

  if (std::fflush(out) != 0 || std::ferror(out)) {
    Error((o.output.empty() ? std::string("standard output") : o.output) + ": write error");
    status = 1;
  }
  if (out != stdout) std::fclose(out);
  return status;
}
