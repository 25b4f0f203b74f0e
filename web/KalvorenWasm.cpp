// The public interface for the page's worker. One file's bytes stay in the
// module with their document, decoded once: another level setting re-makes
// the report without reading the file again, as the desktop program does,
// and every other view is read from the document.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "decode/Gps.h"
#include "decode/Ifd.h"
#include "kalvoren/Kalvoren.h"
#include "map/Exif.h"

namespace {

using emscripten::val;

// The largest file the page takes: the module's memory is 2 GiB at most, and
// the analysis needs room beside the file.
constexpr double kMaxWebFileSize = 1920.0 * 1024 * 1024;

val View(std::string_view bytes) {
  return val(emscripten::typed_memory_view(bytes.size(),
                                           reinterpret_cast<const unsigned char*>(bytes.data())));
}

val QualityOf(const kalvoren::QualityFigures& q) {
  val o = val::object();
  o.set("method", q.method == kalvoren::QualityMethod::kExact ? "exact" : "nearest-scaling");
  o.set("quality", q.quality);
  if (q.quality_high != q.quality) o.set("quality_high", q.quality_high);
  o.set("distance", q.distance);
  o.set("equal_elements", q.equal_elements);
  return o;
}

// The first GPS IFD's values, as the map's JSON gives them.
val GpsOf(const kalvoren::Document& doc) {
  for (std::uint32_t i = 0; i < doc.Nodes().size; ++i) {
    const kalvoren::Node& ifd = doc.At(i);
    if (ifd.kind != kalvoren::NodeKind::kIfd ||
        ifd.code != static_cast<std::uint16_t>(kalvoren::IfdKind::kGps))
      continue;
    std::vector<kalvoren::decode::IfdEntry> entries;
    for (const std::uint32_t j : doc.Children(i)) {
      const kalvoren::Node& n = doc.At(j);
      if (n.kind != kalvoren::NodeKind::kIfdEntry) continue;
      kalvoren::decode::IfdEntry& e = entries.emplace_back();
      e.tag = n.code;
      e.type = static_cast<std::uint16_t>(n.c);
      e.count = n.a;
      e.entry_offset = n.offset;
      e.value_offset = n.b;
      const kalvoren::ByteSpan v = kalvoren::EntryBytes(doc, n);
      e.value = {v.data, v.size};
      e.value_outside = v.empty() && n.a != 0 && kalvoren::decode::FieldTypeSize(e.type) != 0;
    }
    const kalvoren::decode::GpsInfo info =
        kalvoren::decode::DecodeGps(entries, kalvoren::Document::ByteOrderOf(ifd));
    val g = val::object();
    if (info.latitude) g.set("latitude", *info.latitude);
    if (info.longitude) g.set("longitude", *info.longitude);
    if (info.altitude) g.set("altitude", *info.altitude);
    if (!info.utc.empty()) g.set("utc", info.utc);
    val fields = val::array();
    for (const auto& f : info.fields) {
      val o = val::object();
      o.set("tag", f.tag);
      if (!f.name.empty()) o.set("name", std::string(f.name));
      o.set("value", f.value);
      fields.call<void>("push", o);
    }
    val problems = val::array();
    for (const auto& p : info.problems) {
      val o = val::object();
      o.set("tag", p.tag);
      o.set("reason", p.reason);
      problems.call<void>("push", o);
    }
    g.set("fields", fields);
    g.set("problems", problems);
    return g;
  }
  return val::null();
}

// A long text in blocks of whole lines, each a few MiB: one string would
// double its capacity as it grows, and the module's memory, which never
// shrinks, would keep three times the text (the old and the new buffer).
class TextBlocks {
 public:
  static constexpr std::size_t kBlock = 4 << 20;

  void Clear() { blocks_ = {}; }

  // A piece of the text; a block ends after a line end, so that no line
  // (nor any UTF-8 sequence) is split between two.
  void Append(std::string_view piece) {
    if (blocks_.empty()) blocks_.emplace_back();
    std::string* back = &blocks_.back();
    if (back->size() + piece.size() > kBlock && !back->empty()) {
      const std::size_t cut = piece.rfind('\n');
      if (cut != std::string_view::npos) {
        back->append(piece.substr(0, cut + 1));
        piece.remove_prefix(cut + 1);
        back = &blocks_.emplace_back();
        back->reserve(std::max(kBlock, piece.size()));
      }
    }
    back->append(piece);
  }

  double Capacity() const { double c = 0; for (auto& b : blocks_) c += b.capacity(); return c; }
  // Views of the blocks, valid until the module's memory grows.
  val Views() const {
    val out = val::array();
    for (const std::string& b : blocks_) out.call<void>("push", View(b));
    return out;
  }

 private:
  std::vector<std::string> blocks_;
};

class WebAnalysis {
 public:
  // Room for a file of `size` bytes, as a Uint8Array over the module's memory
  // for the caller to fill (the file goes there straight from its reader, with
  // no copy of its own); null when the memory cannot hold it. Then Commit.
  val Reserve(double size) {
    // The file before goes first: a large file needs its room.
    doc_ = {};
    utf8_.Clear();
    cp932_.Clear();
    structure_.Clear();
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

  // The reserved bytes become the file, decoded once: the tree, the
  // listing, the layout, the facts and the thumbnail are views of that one
  // document, which holds 32 bytes a node and shares the file's bytes. name
  // is the file's name as the report's first line gives it.
  void Commit(const std::string& name) {
    structure_.Clear();
    data_ = std::shared_ptr<const unsigned char[]>(std::move(pending_));
    size_ = pending_size_;
    pending_size_ = 0;
    name_ = name;
    doc_ = kalvoren::Decode(data_, size_);
  }

  // The report at a level setting, streamed into its UTF-8 form alone: the
  // CP932 bytes are made when they are saved. A hostile file's report can be
  // many times the file, and the module's memory is 2 GiB.
  void Analyze(int jpeg, int exif, int maker) {
    levels_ = {jpeg, exif, maker};
    utf8_.Clear();
    cp932_.Clear();
    const kalvoren::Analysis a =
        kalvoren::AnalyseStreamed(data_, size_, name_, levels_, kalvoren::ReportForm::kUtf8,
                                  [this](std::string_view piece) { utf8_.Append(piece); });
    held_jpeg_ = a.HeldJpeg();
  }

  // The listing of the document for people, made once a file.
  void MakeStructure() {
    structure_.Clear();
    kalvoren::ListDocument(doc_, name_, [this](std::string_view piece) { structure_.Append(piece); });
  }

  // The document's nodes, 8 words each (offset, length, next, parent,
  // kind | flags << 8 | code << 16, a, b, c), as a view of the tape itself.
  val Nodes() const {
    static_assert(sizeof(kalvoren::Node) == 32);
    const kalvoren::Span<kalvoren::Node> nodes = doc_.Nodes();
    return val(emscripten::typed_memory_view(
        nodes.size * 8, reinterpret_cast<const std::uint32_t*>(nodes.data)));
  }

  // The name of an IFD entry's tag ("" where none is known).
  static std::string TagName(int ifd_kind, int tag) {
    using kalvoren::IfdKind;
    const auto kind = static_cast<IfdKind>(ifd_kind);
    if (kind == IfdKind::kGps) return std::string(kalvoren::decode::GpsTagName(static_cast<std::uint16_t>(tag)));
    if (kind == IfdKind::kInterop)
      return std::string(kalvoren::decode::InteropTagName(static_cast<std::uint16_t>(tag)));
    if (kind == IfdKind::kMpfIndex || kind == IfdKind::kMpfAttributes) return {};
    return std::string(kalvoren::map::ExifTagName(tag));
  }

  // What the page's panels show: each image's quality estimate (for a
  // file of few images) and the first GPS IFD's values.
  val Facts() const {
    val facts = val::object();
    const auto images = doc_.Images();
    val quality = val::array();
    if (images.size <= 64) {
      for (const kalvoren::ImageFacts& image : images) {
        if (!image.quality) {
          quality.call<void>("push", val::null());
          continue;
        }
        val q = val::object();
        q.set("overall", QualityOf(image.quality->overall));
        if (image.quality->luminance) q.set("luminance", QualityOf(*image.quality->luminance));
        if (image.quality->chrominance) q.set("chrominance", QualityOf(*image.quality->chrominance));
        quality.call<void>("push", q);
      }
    }
    facts.set("images", static_cast<double>(images.size));
    facts.set("quality", quality);
    facts.set("gps", GpsOf(doc_));
    return facts;
  }

  // The parts of the file that the decode finds, in file order: each
  // top-level node, and inside each image the nodes that tile it, as
  // (offset, length, kind, marker, node) quintuples.
  val Layout() {
    layout_.clear();
    const auto add = [this](const kalvoren::Node& n, std::uint32_t i) {
      layout_.insert(layout_.end(),
                     {n.offset, n.length, static_cast<std::uint32_t>(n.kind), n.code, i});
    };
    for (const std::uint32_t i : doc_.Children(kalvoren::kRoot)) {
      const kalvoren::Node& top = doc_.At(i);
      if (top.kind != kalvoren::NodeKind::kImage) {
        add(top, i);
        continue;
      }
      for (const std::uint32_t j : doc_.Children(i)) add(doc_.At(j), j);
    }
    return val(emscripten::typed_memory_view(layout_.size(), layout_.data()));
  }

  bool HeldJpeg() const { return held_jpeg_; }

  // The line kalvoren-report --json writes for a file it cannot read.
  static std::string LoadErrorJson(const std::string& name, const std::string& key,
                                   const std::string& reason) {
    return kalvoren::LoadErrorJson(name, key, reason);
  }

  static double MaxFileSize() {
    return std::min(kMaxWebFileSize, static_cast<double>(kalvoren::kMaxFileSize));
  }

  // Views into the module's memory: valid until the next call, so the
  // worker copies them at once. The texts come as arrays of block views.
  val ReportBytes() {
    cp932_.Clear();
    kalvoren::AnalyseStreamed(data_, size_, name_, levels_, kalvoren::ReportForm::kCp932,
                              [this](std::string_view piece) { cp932_.Append(piece); });
    return cp932_.Views();
  }
  val Thumbnail() const {
    const kalvoren::ByteSpan t = kalvoren::ThumbnailBytes(doc_);
    return val(emscripten::typed_memory_view(t.size, t.data));
  }
  val File() const { return val(emscripten::typed_memory_view(data_ ? size_ : 0, data_.get())); }
  double Cap() const { return utf8_.Capacity(); }
  val ReportUtf8() const { return utf8_.Views(); }
  val StructureUtf8() const { return structure_.Views(); }

  // The file map's JSON line, as kalvoren-report --json writes it. The map
  // is recorded by a walk of its own and costs far more than the document
  // on a file of many markers, so it is made only when asked for, by a
  // worker that ends afterwards and so gives its memory back.
  std::string MapJson() const {
    const kalvoren::Levels fewest{0, 1, 0};
    return kalvoren::ToJson(kalvoren::AnalyseMap(data_, size_, name_, fewest).Map());
  }

 private:
  std::unique_ptr<unsigned char[]> pending_;
  std::size_t pending_size_ = 0;
  std::shared_ptr<const unsigned char[]> data_;
  std::size_t size_ = 0;
  std::string name_;
  kalvoren::Document doc_;
  bool held_jpeg_ = false;
  kalvoren::Levels levels_;
  TextBlocks utf8_;
  TextBlocks cp932_;
  TextBlocks structure_;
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
      .class_function("tagName", &WebAnalysis::TagName)
      .function("heldJpeg", &WebAnalysis::HeldJpeg)
      .function("reportBytes", &WebAnalysis::ReportBytes)
      .function("reportUtf8", &WebAnalysis::ReportUtf8)
      .function("structureUtf8", &WebAnalysis::StructureUtf8)
      .function("makeStructure", &WebAnalysis::MakeStructure)
      .function("nodes", &WebAnalysis::Nodes)
      .function("facts", &WebAnalysis::Facts)
      .function("layout", &WebAnalysis::Layout)
      .function("thumbnail", &WebAnalysis::Thumbnail)
      .function("file", &WebAnalysis::File)
      .function("cap", &WebAnalysis::Cap)
      .function("mapJson", &WebAnalysis::MapJson);
}
