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

// One file loaded, analysed and turned into its output text (in `report`).
FileResult Produce(const std::string& path, const Options& o, bool want_thumbnail) {
  FileResult r = kalvoren::cli::AnalyzeOne(path, o, want_thumbnail);
  if (r.error.empty()) r.report = kalvoren::cli::RenderReport(r.report, o);
  return r;
}

// Produces the files on `jobs` threads and hands each result, in the order
// of the files, to `emit` on the calling thread, which only writes. A worker
// runs at most `window` files ahead of the one being written, which bounds
// the results held at once; a thread is woken only when what it waits for
// is there.
template <class Emit>
void RunAll(const Options& o, bool want_thumbnail, Emit emit) {
  const std::size_t n = o.files.size();
  const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(o.jobs, n));
  if (jobs <= 1) {
    for (const auto& f : o.files) emit(Produce(f, o, want_thumbnail));
    return;
  }
  const std::size_t window = 4 * std::size_t{jobs};
  std::vector<std::optional<FileResult>> slots(n);
  std::mutex m;
  std::condition_variable slot_filled;  // the writer waits on it
  std::condition_variable room;         // workers ahead of the window wait on it
  std::size_t written = 0;              // files handed to emit; guarded by m
  std::size_t workers_waiting = 0;      // guarded by m
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < jobs; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= n) return;
        {
          std::unique_lock lock(m);
          if (i >= written + window) {
            ++workers_waiting;
            room.wait(lock, [&] { return i < written + window; });
            --workers_waiting;
          }
        }
        FileResult r = Produce(o.files[i], o, want_thumbnail);
        std::lock_guard lock(m);
        slots[i] = std::move(r);
        if (i == written) slot_filled.notify_one();
      }
    });
  }
  for (std::size_t i = 0; i < n; ++i) {
    FileResult r;
    {
      std::unique_lock lock(m);
      slot_filled.wait(lock, [&] { return slots[i].has_value(); });
      r = std::move(*slots[i]);
      slots[i].reset();
      written = i + 1;
      if (workers_waiting > 0) room.notify_all();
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
  // Reports run to tens of kilobytes: fewer, larger writes.
  static char out_buffer[1 << 16];
  std::setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);

  int status = 0;
  const bool want_thumbnail = !o.thumbnail.empty();
  RunAll(o, want_thumbnail, [&](FileResult r) {
    if (!r.error.empty()) {
      std::fflush(out);  // keep the error after the reports before it
      Error(r.error);
      status = 1;
      return;
    }
    const std::string& text = r.report;  // already rendered by RunAll
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) status = 1;
    if (!want_thumbnail) return;
    std::fflush(out);  // the thumbnail may go to the same stream (/dev/stdout)
    if (!r.has_thumbnail) {
      Error(o.files[0] + ": no embedded thumbnail found");
      status = 1;
    } else if (kalvoren::platform::WriteWholeFile(o.thumbnail, r.thumbnail.data(),
                                                  r.thumbnail.size()) !=
               kalvoren::platform::WriteStatus::kOk) {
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
