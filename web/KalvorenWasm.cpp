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
  // name: the file's name as the report's first line shows it; bytes: a
  // Uint8Array with the whole file.
  bool Load(const std::string& name, const val& bytes) {
    const auto size = bytes["length"].as<double>();
    if (size > 0xFFFFFFFF) return false;
    const auto n = static_cast<std::uint32_t>(size);
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[n ? n : 1]);
    if (!data) return false;
    val(emscripten::typed_memory_view(n, data.get())).call<void>("set", bytes);
    ctx_.ReleaseFileData();
    ctx_.m_strPathName = kalvoren::ToCp932Lossy(name);
    ctx_.m_strFileTitle = ctx_.m_strPathName;
    ctx_.SetFileData(std::move(data), n);
    return true;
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
};

}  // namespace

EMSCRIPTEN_BINDINGS(kalvoren) {
  emscripten::class_<WebAnalysis>("Analysis")
      .constructor<>()
      .function("load", &WebAnalysis::Load)
      .function("analyze", &WebAnalysis::Analyze)
      .function("reportBytes", &WebAnalysis::ReportBytes)
      .function("reportText", &WebAnalysis::ReportText)
      .function("thumbnail", &WebAnalysis::Thumbnail);
}
