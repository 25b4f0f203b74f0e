// The public interface for the page's worker. One file's bytes stay in the
// module, so that another level setting re-makes the report without reading
// the file again, as the desktop program does.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoren/Kalvoren.h"

namespace {

using emscripten::val;

// The largest file the page takes: the module's memory is 2 GiB at most, and
// the analysis needs room beside the file.
constexpr double kMaxWebFileSize = 1920.0 * 1024 * 1024;

val View(std::string_view bytes) {
  return val(emscripten::typed_memory_view(bytes.size(),
                                           reinterpret_cast<const unsigned char*>(bytes.data())));
}

class WebAnalysis {
 public:
  // Room for a file of `size` bytes, as a Uint8Array over the module's memory
  // for the caller to fill (the file goes there straight from its reader, with
  // no copy of its own); null when the memory cannot hold it. Then Commit.
  val Reserve(double size) {
    // The file before goes first: a large file needs its room.
    analysis_ = {};
    mapped_ = false;
    utf8_ = {};
    cp932_ = {};
    structure_ = {};
    layout_ = {};
    data_.reset();
    size_ = 0;
    pending_.reset();
    pending_size_ = 0;
    if (!(size >= 0 && size <= MaxFileSize())) return val::null();
    const auto n = static_cast<std::size_t>(size);
    pending_.reset(new (std::nothrow) unsigned char[n ? n : 1]);
    if (!pending_) return val::null();
    pending_size_ = n;
    return val(emscripten::typed_memory_view(n, pending_.get()));
  }

  // The reserved bytes become the file; name is the file's name as the
  // report's first line and the map give it.
  void Commit(const std::string& name) {
    structure_ = {};
    mapped_ = false;
    data_ = std::shared_ptr<const unsigned char[]>(std::move(pending_));
    size_ = pending_size_;
    pending_size_ = 0;
    name_ = name;
    analysis_ = {};
  }

  // The analysis shares the bytes: no copy of the file, and room in the heap
  // for a file of more than half of it. The map is walked once a file (it is the same at any levels), the report
  // at each level setting, streamed into its UTF-8 form alone: the CP932
  // bytes are made when they are saved. A hostile file's report can be many
  // times the file, and the module's memory is 2 GiB.
  void Analyze(int jpeg, int exif, int maker) {
    levels_ = {jpeg, exif, maker};
    utf8_ = {};
    cp932_ = {};
    if (!mapped_) {
      analysis_ = kalvoren::AnalyseMap(data_, size_, name_, levels_);
      mapped_ = true;
    }
    kalvoren::AnalyseStreamed(data_, size_, name_, levels_, kalvoren::ReportForm::kUtf8,
                              [this](std::string_view piece) { utf8_.append(piece); });
  }

  // The structure listing, made once a file (the map is the same at any
  // levels).
  void MakeStructure() { structure_ = kalvoren::ToStructure(analysis_.Map()); }

  // The parts of the file that the level-free decode finds, in file order:
  // each top-level node, and inside each image the nodes that tile it, as
  // (offset, length, kind, marker) quadruples.
  val Layout() {
    layout_.clear();
    const kalvoren::Document doc = kalvoren::Decode(data_, size_);
    const auto add = [this](const kalvoren::Node& n) {
      layout_.insert(layout_.end(), {n.offset, n.length, static_cast<std::uint32_t>(n.kind), n.code});
    };
    for (const std::uint32_t i : doc.Children(kalvoren::kRoot)) {
      const kalvoren::Node& top = doc.At(i);
      if (top.kind != kalvoren::NodeKind::kImage) {
        add(top);
        continue;
      }
      for (const std::uint32_t j : doc.Children(i)) add(doc.At(j));
    }
    return val(emscripten::typed_memory_view(layout_.size(), layout_.data()));
  }

  // Views into the module's memory: valid until the next call, so the
  // worker copies them at once.
  bool HeldJpeg() const { return analysis_.HeldJpeg(); }

  // The line kalvoren-report --json writes for a file it cannot read.
  static std::string LoadErrorJson(const std::string& name, const std::string& key,
                                   const std::string& reason) {
    return kalvoren::LoadErrorJson(name, key, reason);
  }

  static double MaxFileSize() {
    return std::min(kMaxWebFileSize, static_cast<double>(kalvoren::kMaxFileSize));
  }

  val ReportBytes() {
    cp932_ = {};
    kalvoren::AnalyseStreamed(data_, size_, name_, levels_, kalvoren::ReportForm::kCp932,
                              [this](std::string_view piece) { cp932_.append(piece); });
    return View(cp932_);
  }
  val Thumbnail() const { return View(kalvoren::ThumbnailBytes(analysis_.Map(), File())); }

  // The report as kalvoren-report prints it in UTF-8, the map's JSON and
  // its structure listing.
  // Views of the UTF-8 report and listing, read a page at a time.
  val ReportUtf8() const { return View(utf8_); }
  val StructureUtf8() const { return View(structure_); }
  std::string Json() const { return kalvoren::ToJson(analysis_.Map()); }

 private:
  std::string_view File() const {
    return {reinterpret_cast<const char*>(data_.get()), data_ ? size_ : 0};
  }

  std::unique_ptr<unsigned char[]> pending_;
  std::size_t pending_size_ = 0;
  std::shared_ptr<const unsigned char[]> data_;
  std::size_t size_ = 0;
  std::string name_;
  kalvoren::Analysis analysis_;
  bool mapped_ = false;
  kalvoren::Levels levels_;
  std::string utf8_;
  std::string cp932_;
  std::string structure_;
  std::vector<std::uint32_t> layout_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(kalvoren) {
  emscripten::class_<WebAnalysis>("Analysis")
      .constructor<>()
      .function("reserve", &WebAnalysis::Reserve)
      .function("commit", &WebAnalysis::Commit)
      .function("analyze", &WebAnalysis::Analyze)
      .class_function("maxFileSize", &WebAnalysis::MaxFileSize)
      .class_function("loadErrorJson", &WebAnalysis::LoadErrorJson)
      .function("heldJpeg", &WebAnalysis::HeldJpeg)
      .function("reportBytes", &WebAnalysis::ReportBytes)
      .function("reportUtf8", &WebAnalysis::ReportUtf8)
      .function("structureUtf8", &WebAnalysis::StructureUtf8)
      .function("makeStructure", &WebAnalysis::MakeStructure)
      .function("layout", &WebAnalysis::Layout)
      .function("thumbnail", &WebAnalysis::Thumbnail)
      .function("json", &WebAnalysis::Json);
}
