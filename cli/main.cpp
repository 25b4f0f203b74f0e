// kalvoren-report: the analysis report of JPEG files on the command line.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "FileIo.h"
#include "FileSystem.h"
#include "Inputs.h"
#include "Options.h"
#include "Pipeline.h"
#include "Report.h"

namespace {

using kalvoren::cli::FileId;
using kalvoren::cli::FileResult;
using kalvoren::cli::Options;
using kalvoren::cli::ShowText;
namespace platform = kalvoren::platform;

constexpr char kProgram[] = "kalvoren-report";

void Error(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, ShowText(path).c_str(), reason.c_str());
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               ShowText(message).c_str(), kProgram);
  return 2;
}

// Where the reports go: standard output as it is, or a file written the
// safe way, through one buffer either way.
class ReportOutput {
 public:
  // UTF-8 text for a console that shows it only through its own API.
  void UseConsole() { console_ = true; }
  bool OpenFile(const std::string& path) {
    path_ = path;
    return file_.Open(path) == platform::WriteStatus::kOk;
  }
  bool Write(std::string_view text) {
    if (!path_.empty()) return file_.Write(text.data(), text.size());
    if (console_) return platform::WriteConsoleText(text);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  }
  bool Finish() {
    if (!path_.empty()) return file_.Commit() == platform::WriteStatus::kOk;
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;  // empty: standard output
  bool console_ = false;
  platform::SafeFile file_;
};

// A path that names standard output itself (-, /dev/stdout, /proc/self/fd/1,
// a link to it, the file it is redirected to) is written to it as it is.
bool IsStdout(const std::string& path, const FileId& stdout_id) {
  if (path == "-") return true;
  const FileId id = kalvoren::cli::IdOf(path);
  return stdout_id.exists && id.exists && id == stdout_id;
}

// One file loaded and analysed, its output text handed to `out` as it is
// made.
FileResult Produce(const std::string& path, const Options& o, bool want_thumbnail,
                   const kalvoren::cli::TextSink& out) {
  try {
    return kalvoren::cli::AnalyzeOne(path, o, want_thumbnail, out);
  } catch (const std::bad_alloc&) {
    FileResult r;
    r.error = "out of memory";
    r.error_key = "out_of_memory";
    if (o.json) kalvoren::cli::WriteErrorLine(path, r, out);
    return r;
  }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // glibc gives each thread that allocates an arena of its own, reserving
  // 64 MiB of address space for each: with many jobs under an address-space
  // limit, files then fail for want of memory that is there. A few arenas
  // serve the short allocations of the workers as well.
  mallopt(M_ARENA_MAX, 8);
#endif
  platform::UseBinaryStandardStreams();
  const auto parsed = kalvoren::cli::ParseOptions(platform::Arguments(argc, argv));
  if (!parsed.options) return UsageError(parsed.error);
  Options o = *parsed.options;
  if (o.help) {
    std::fputs(kalvoren::cli::Usage().c_str(), stdout);
    return std::fclose(stdout) == 0 ? 0 : 1;
  }
  if (o.version) {
    std::printf("%s (Kalvoren) %s\n", kProgram, KALVOREN_VERSION);
    return std::fclose(stdout) == 0 ? 0 : 1;
  }

  int status = 0;
  std::vector<kalvoren::cli::WalkError> walk_errors;
  o.files = kalvoren::cli::ExpandInputs(o.files, o.recursive, walk_errors);
  for (const auto& e : walk_errors) Error(e.path, e.reason);
  if (!walk_errors.empty()) status = 1;
  if (std::count(o.files.begin(), o.files.end(), "-") > 1)
    return UsageError("standard input (-) can be read only once");
  if (!o.thumbnail.empty() && o.files.size() != 1)
    return UsageError("--thumbnail takes exactly one input file (--thumbnail-dir takes several)");

  // Every output is checked against every input and the other outputs
  // before anything is read or written: none may name the same file.
  const FileId stdout_id = kalvoren::cli::IdOfDescriptor(1);
  const bool reports_to_stdout = o.output.empty() || IsStdout(o.output, stdout_id);
  const bool thumbnail_to_stdout = !o.thumbnail.empty() && IsStdout(o.thumbnail, stdout_id);
  struct Planned {
    std::string path;
    FileId id;
    std::size_t input = SIZE_MAX;  // the input of a --thumbnail-dir output
  };
  std::vector<Planned> outputs;
  if (!reports_to_stdout) outputs.push_back({o.output, kalvoren::cli::IdOf(o.output)});
  if (!o.thumbnail.empty() && !thumbnail_to_stdout)
    outputs.push_back({o.thumbnail, kalvoren::cli::IdOf(o.thumbnail)});
  std::vector<std::string> thumbnail_paths;
  if (!o.thumbnail_dir.empty()) {
    for (std::size_t i = 0; i < o.files.size(); ++i) {
      thumbnail_paths.push_back(kalvoren::cli::ThumbnailPath(o.thumbnail_dir, o.files[i]));
      outputs.push_back({thumbnail_paths.back(), kalvoren::cli::IdOf(thumbnail_paths.back()), i});
    }
  }
  std::vector<FileId> inputs;
  for (const std::string& f : o.files) inputs.push_back(kalvoren::cli::IdOf(f));
  // One look-up per file, so that a walk of many files stays fast.
  const auto key = [](const FileId& id) {
    return std::make_tuple(id.exists, id.dev, id.ino, id.name);
  };
  using Key = decltype(key(FileId{}));
  std::map<Key, std::size_t> output_at;  // the first output of each file
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const auto [it, added] = output_at.emplace(key(outputs[k].id), k);
    if (added) continue;
    // One file given twice has its thumbnail written to one place.
    const Planned &x = outputs[it->second], &y = outputs[k];
    if (x.input != SIZE_MAX && y.input != SIZE_MAX && inputs[x.input].exists &&
        inputs[x.input] == inputs[y.input])
      continue;
    return UsageError("outputs '" + x.path + "' and '" + y.path + "' are the same file");
  }
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (!inputs[i].regular) continue;
    if ((reports_to_stdout || thumbnail_to_stdout) && stdout_id.regular && inputs[i] == stdout_id)
      return UsageError("standard output is the input file '" + o.files[i] + "'");
    const auto it = output_at.find(key(inputs[i]));
    if (it != output_at.end())
      return UsageError("output '" + outputs[it->second].path + "' is the input file '" +
                        o.files[i] + "'");
  }

  ReportOutput out;
  // CP932 bytes go out unchanged wherever standard output leads.
  if (reports_to_stdout && !o.cp932 && platform::StdoutIsConsole()) out.UseConsole();
  if (!reports_to_stdout && !out.OpenFile(o.output)) {
    Error(o.output, std::strerror(errno));
    return 1;
  }
  // Reports run to tens of kilobytes: fewer, larger writes.
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  const bool want_thumbnail = !o.thumbnail.empty() || !o.thumbnail_dir.empty();
  const platform::WriteOptions write_options{.replace_existing = o.force};
  bool write_failed = false;
  std::size_t index = 0;
  const auto write_thumbnail = [&](const std::string& input, const std::string& path,
                                   const FileResult& r) {
    if (!r.has_thumbnail) {
      if (!o.thumbnail.empty()) {
        Error(input, "no embedded thumbnail found");
        status = 1;
      } else if (o.verbose) {
        Error(input, "no embedded thumbnail; none written");
      }
      return;
    }
    if (!o.thumbnail.empty() && thumbnail_to_stdout) {
      std::fflush(stdout);  // after the report, in order
      if (std::fwrite(r.thumbnail.data(), 1, r.thumbnail.size(), stdout) != r.thumbnail.size())
        write_failed = true;
      return;
    }
    if (!o.thumbnail_dir.empty() && !kalvoren::cli::MakeFolders(path)) {
      Error(path, std::strerror(errno));
      status = 1;
      return;
    }
    const platform::WriteStatus s =
        platform::WriteWholeFile(path, r.thumbnail.data(), r.thumbnail.size(), write_options);
    if (s == platform::WriteStatus::kExists) {
      Error(path, "file exists (use --force to replace it)");
      status = 1;
    } else if (s != platform::WriteStatus::kOk) {
      Error(path, std::strerror(errno));
      status = 1;
    }
  };

  // By default threads start only where the batch is large enough to gain.
  std::uint64_t batch_bytes = 0;
  for (const FileId& id : inputs)
    if (id.regular) batch_bytes += id.size;
  const unsigned wanted = o.jobs != 0 ? o.jobs : kalvoren::cli::DefaultJobsFor(batch_bytes);
  // Reports stream from the threads that make them, in the order of the
  // files, so that none is ever held whole.
  std::atomic<bool> report_write_failed{false};
  kalvoren::cli::OrderedWriter writer(o.files.size(), kalvoren::cli::kKeptAhead,
                                      [&](std::string_view text) {
                                        // A failed write to the file shows when it is committed.
                                        if (!out.Write(text) && reports_to_stdout)
                                          report_write_failed = true;
                                      });
  const unsigned made = kalvoren::cli::RunInOrder<FileResult>(
      o.files.size(), {wanted, kalvoren::cli::kMemoryBudget},
      [&](std::size_t i) {
        // A pipe has no size to know ahead: it runs alone.
        if (!inputs[i].regular) return o.files[i] == "-" ? kalvoren::cli::kMemoryBudget : 0;
        return inputs[i].size;
      },
      [&](std::size_t i) {
        return Produce(o.files[i], o, want_thumbnail,
                       [&writer, i](std::string_view text) { writer.Write(i, text); });
      },
      [](const FileResult& r) { return static_cast<std::uint64_t>(r.thumbnail.size()); },
      [&](FileResult r) {
        const std::string& input = o.files[index];
        const std::size_t i = index++;
        writer.Finish(i);
        if (!r.error.empty()) {
          std::fflush(stdout);  // keep the error after the reports before it
          Error(input, r.error);
          status = 1;
        } else {
          if (!r.held_jpeg) status = 1;
          if (want_thumbnail) {
            if (reports_to_stdout) std::fflush(stdout);
            write_thumbnail(input, o.thumbnail.empty() ? thumbnail_paths[i] : o.thumbnail, r);
          }
        }
        writer.EndTurn(i);
      });
  if (report_write_failed) write_failed = true;
  const unsigned possible = static_cast<unsigned>(std::min<std::size_t>(wanted, o.files.size()));
  if (made < possible && possible > 1)
    std::fprintf(stderr, "%s: could start only %u of %u jobs; going on with %u\n", kProgram, made,
                 possible, made == 0 ? 1 : made);

  if (!out.path().empty() && !out.Finish()) {
    Error(out.path(), std::strerror(errno));
    status = 1;
  }
  // A late failure (a full disk, a network file system) shows at the flush
  // or the close of standard output.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (write_failed || !flushed || !closed) {
    const int e = !closed ? errno : flush_error;
    Error("standard output", std::strerror(e != 0 ? e : EIO));
    status = 1;
  }
  return status;
}
