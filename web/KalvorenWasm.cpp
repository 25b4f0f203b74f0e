// The analysis for the page's worker. One file's bytes stay in the module, so
// that another level setting re-makes the report without copying them again,
// as the desktop program does.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <string>

#include "AnalysisContext.h"
#include "Cp932.h"

namespace {

using emscripten::val;

class WebAnalysis {
 public:
  // Room for a file of `size` bytes, as a Uint8Array over the module's memory
  // for the caller to fill (the file goes there straight from its reader, with
  // no copy of its own); null when the memory cannot hold it. Then Commit.
  val Reserve(double size) {
    pending_.reset();
    pending_size_ = 0;
    if (!(size >= 0 && size <= 0xFFFFFFFF)) return val::null();
    const auto n = static_cast<std::uint32_t>(size);
    pending_.reset(new (std::nothrow) unsigned char[n ? n : 1]);
    if (!pending_) return val::null();
    pending_size_ = n;
    return val(emscripten::typed_memory_view(n, pending_.get()));
  }

  // The reserved bytes become the file to analyse; name is the file's name
  // as the report's first line shows it.
  void Commit(const std::string& name) {
    ctx_.ReleaseFileData();
    ctx_.m_strPathName = kalvoren::ToCp932Lossy(name);
    ctx_.m_strFileTitle = ctx_.m_strPathName;
    ctx_.SetFileData(std::move(pending_), pending_size_);
    pending_size_ = 0;
  }

  void Analyze(int jpeg, int exif, int maker) {
    ctx_.m_nJpegLevel = jpeg;
    ctx_.m_nExifLevel = exif;
    ctx_.m_nMakerLevel = maker;
    ctx_.AnalyzeFile();
  }

  // Views into the module's memory: valid until the next call, so the
  // worker copies them at once.
  val ReportBytes() const {
    const std::string& report = ctx_.Report();
    return val(emscripten::typed_memory_view(
        report.size(), reinterpret_cast<const unsigned char*>(report.data())));
  }
  val Thumbnail() const {
    const kalvoren::ByteView t = ctx_.ThumbnailBytes();
    return val(emscripten::typed_memory_view(t.size, t.data));
  }

  // The report as kalvoren-report writes it in UTF-8.
  std::string ReportText() const { return kalvoren::Cp932ToUtf8(ctx_.Report()); }

 private:
  CAnalysisContext ctx_;
  std::unique_ptr<unsigned char[]> pending_;
  std::uint32_t pending_size_ = 0;
};

}  // namespace

EMSCRIPTEN_BINDINGS(kalvoren) {
  emscripten::class_<WebAnalysis>("Analysis")
      .constructor<>()
      .function("reserve", &WebAnalysis::Reserve)
      .function("commit", &WebAnalysis::Commit)
      .function("analyze", &WebAnalysis::Analyze)
      .function("reportBytes", &WebAnalysis::ReportBytes)
      .function("reportText", &WebAnalysis::ReportText)
      .function("thumbnail", &WebAnalysis::Thumbnail);
}
