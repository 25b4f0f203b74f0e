// The public interface for the page's worker. One file's bytes stay in the
// module with their document, decoded once: another level setting re-makes
// the report without reading the file again, as the desktop program does,
// and every other view is read from the document.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    const std::optional<kalvoren::Gps> gps = kalvoren::GpsOfIfd(doc, i);
    if (!gps) continue;
    val g = val::object();
    if (gps->latitude) g.set("latitude", *gps->latitude);
    if (gps->longitude) g.set("longitude", *gps->longitude);
    if (gps->altitude) g.set("altitude", *gps->altitude);
    if (!gps->utc.empty()) g.set("utc", gps->utc);
    val fields = val::array();
    for (const auto& f : gps->fields) {
      val o = val::object();
      o.set("tag", f.tag);
      if (!f.name.empty()) o.set("name", f.name);
      o.set("value", f.value);
      fields.call<void>("push", o);
    }
    val problems = val::array();
    for (const auto& p : gps->problems) {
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

// The worker's keys for the document's kinds, by value: a switch over each
// enumeration, so that a kind added there cannot go without a key here.
const char* KeyOf(kalvoren::NodeKind k) {
  using K = kalvoren::NodeKind;
  switch (k) {
    case K::kFile:
      return "file";
    case K::kImage:
      return "image";
    case K::kTrailer:
      return "trailer";
    case K::kUnaccounted:
      return "unaccounted";
    case K::kMarker:
      return "marker";
    case K::kFill:
      return "fill";
    case K::kSegment:
      return "segment";
    case K::kEntropyData:
      return "entropy_coded_data";
    case K::kFrameComponent:
      return "frame_component";
    case K::kScanComponent:
      return "scan_component";
    case K::kQuantTable:
      return "quantization_table";
    case K::kHuffmanTable:
      return "huffman_table";
    case K::kConditioning:
      return "conditioning";
    case K::kTiff:
      return "tiff";
    case K::kIfd:
      return "ifd";
    case K::kIfdEntry:
      return "ifd_entry";
    case K::kMpfEntry:
      return "mpf_entry";
    case K::kCiff:
      return "ciff";
    case K::kCiffHeap:
      return "ciff_heap";
    case K::kCiffRecord:
      return "ciff_record";
    case K::kApp12Section:
      return "app12_section";
    case K::kApp12Record:
      return "app12_record";
  }
  return nullptr;
}

// The names an APPn segment's label gives its kind ("" for none).
const char* LabelOf(kalvoren::AppKind k) {
  using A = kalvoren::AppKind;
  switch (k) {
    case A::kNone:
      return "";
    case A::kJfif:
      return "JFIF";
    case A::kJfxx:
      return "JFXX";
    case A::kCiff:
      return "CIFF";
    case A::kExif:
      return "Exif";
    case A::kXmp:
      return "XMP";
    case A::kExtendedXmp:
      return "ExtendedXMP";
    case A::kIccProfile:
      return "ICC_PROFILE";
    case A::kMpf:
      return "MPF";
    case A::kPhotoshop:
      return "Photoshop";
    case A::kAdobe:
      return "Adobe";
    case A::kDucky:
      return "Ducky";
    case A::kPictureInfo:
      return "PictureInfo";
  }
  return nullptr;
}

const char* LabelOf(kalvoren::IfdKind k) {
  using I = kalvoren::IfdKind;
  switch (k) {
    case I::kChain:
      return "IFD";
    case I::kExif:
      return "Exif IFD";
    case I::kGps:
      return "GPS IFD";
    case I::kInterop:
      return "Interop IFD";
    case I::kMpfIndex:
      return "MP index IFD";
    case I::kMpfAttributes:
      return "MP attribute IFD";
  }
  return nullptr;
}

// Each value's name, from 0 up to the first value without one.
template <class E>
val NamesOf(const char* (*name)(E)) {
  val out = val::array();
  for (int i = 0; i < 256; ++i) {
    const char* n = name(static_cast<E>(i));
    if (n == nullptr) break;
    out.call<void>("push", std::string(n));
  }
  return out;
}

// A text made from the document (the report at one level setting, the
// listing), a page of lines at a time. One rendering finds where the pages
// end and, for the report, counts the ERROR lines and notes the lines the
// page links to nodes; while the text stays within a budget its pages are
// kept. Past the budget (a hostile file's report can be many times the
// file) none is kept but the first, and each request renders the text again
// from the document, so that the module's memory follows the file, not the
// text.
class Pages {
 public:
  // Renders the text, handing it to its argument in pieces.
  using Text = std::function<void(const std::function<void(std::string_view)>&)>;
  // Text handed on cut at page ends: text of page k.
  using PageOut = std::function<void(std::size_t k, std::string_view text)>;

  void Make(Text text, std::size_t lines_per_page, std::size_t budget, bool report) {
    *this = {};
    text_ = std::move(text);
    lines_per_page_ = std::max<std::size_t>(lines_per_page, 1);
    std::size_t kept = 0;
    std::size_t line = 0;
    bool line_start = true;
    Walk([&](std::size_t k, std::string_view text) {
      pages_seen_ = k + 1;
      if (report) Scan(text, line, line_start);
      if (!held_) {
        if (k == 0) first_.append(text);
        return;
      }
      kept += text.size();
      if (kept > budget) {
        // The first page stays: it is shown first.
        held_ = false;
        if (!pages_.empty()) first_ = std::move(pages_.front());
        first_.shrink_to_fit();
        pages_ = {};
        if (k == 0) first_.append(text);
        return;
      }
      if (k == pages_.size()) {
        if (!pages_.empty()) pages_.back().shrink_to_fit();
        pages_.emplace_back();
      }
      pages_.back().append(text);
    });
    if (held_ && !pages_.empty()) pages_.back().shrink_to_fit();
  }

  std::size_t Count() const { return std::max<std::size_t>(pages_seen_, 1); }
  bool Held() const { return held_; }
  std::size_t Errors() const { return errors_; }
  const std::string& FirstError() const { return first_error_; }
  // The lines that may name a node ("JPEG >>> NAME:", "Exif >>> tag = N"),
  // with their line numbers; none where there are too many to link.
  const std::vector<std::pair<std::size_t, std::string>>& Anchors() const { return anchors_; }

  // The text of page k, valid until the next call.
  std::string_view Page(std::size_t k) {
    if (held_) return k < pages_.size() ? std::string_view(pages_[k]) : std::string_view();
    if (k == 0) return first_;
    if (k != scratch_page_) {
      scratch_.clear();
      Walk([&](std::size_t j, std::string_view text) {
        if (j == k) scratch_.append(text);
      });
      scratch_page_ = k;
    }
    return scratch_;
  }

  // Each page in order, handed to out whole: one rendering where the pages
  // are not kept.
  void Each(const std::function<void(std::string_view)>& out) {
    if (held_) {
      for (const std::string& p : pages_) out(p);
      if (pages_.empty()) out({});
      return;
    }
    scratch_.clear();
    scratch_page_ = 0;
    std::size_t at = 0;
    Walk([&](std::size_t k, std::string_view text) {
      if (k != at) {
        out(scratch_);
        scratch_.clear();
        at = k;
      }
      scratch_.append(text);
    });
    out(scratch_);
    scratch_ = {};
  }

 private:
  static constexpr std::string_view kError = "ERROR >>> ";
  static constexpr std::size_t kMaxAnchors = 400000;

  void Walk(const PageOut& out) const {
    if (!text_) return;
    std::size_t page = 0;
    std::size_t lines = 0;
    text_([&](std::string_view piece) {
      while (!piece.empty()) {
        std::size_t at = 0;
        bool full = false;
        while (at < piece.size()) {
          const void* nl = std::memchr(piece.data() + at, '\n', piece.size() - at);
          if (nl == nullptr) {
            at = piece.size();
            break;
          }
          at = static_cast<std::size_t>(static_cast<const char*>(nl) - piece.data()) + 1;
          if (++lines == lines_per_page_) {
            full = true;
            break;
          }
        }
        out(page, piece.substr(0, at));
        piece.remove_prefix(at);
        if (full) {
          ++page;
          lines = 0;
        }
      }
    });
  }

  // The lines of a piece of text: ERROR lines counted, anchor lines noted.
  // A line may run on from the piece before (line_start false).
  void Scan(std::string_view text, std::size_t& line, bool& line_start) {
    while (!text.empty()) {
      const std::size_t nl = text.find('\n');
      const std::string_view s = text.substr(0, nl);
      if (line_start) {
        if (s.size() > kError.size() && s.substr(0, kError.size()) == kError) {
          if (errors_++ == 0) first_error_ = s.substr(kError.size());
        } else if (!too_many_ && (s.starts_with("JPEG >>> ") || s.starts_with("Exif >>> tag = "))) {
          too_many_ = anchors_.size() == kMaxAnchors;
          if (too_many_)
            anchors_ = {};
          else
            anchors_.emplace_back(line, s.substr(0, 80));
        }
      }
      if (nl == std::string_view::npos) {
        line_start = false;
        return;
      }
      ++line;
      line_start = true;
      text.remove_prefix(nl + 1);
    }
  }

  Text text_;
  std::size_t lines_per_page_ = 1;
  std::size_t pages_seen_ = 0;
  bool held_ = true;
  std::vector<std::string> pages_;  // while held_
  std::string first_;               // the first page, where pages_ are not kept
  std::string scratch_;             // the page asked for last, where pages_ are not kept
  std::size_t scratch_page_ = 0;    // its number (0: none)
  std::size_t errors_ = 0;
  std::string first_error_;
  std::vector<std::pair<std::size_t, std::string>> anchors_;
  bool too_many_ = false;
};

class WebAnalysis {
 public:
  // Room for a file of `size` bytes, as a Uint8Array over the module's memory
  // for the caller to fill (the file goes there straight from its reader, with
  // no copy of its own); null when the memory cannot hold it. Then Commit.
  val Reserve(double size) {
    // The file before goes first: a large file needs its room.
    report_ = {};
    structure_ = {};
    doc_ = {};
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
    data_ = std::shared_ptr<const unsigned char[]>(std::move(pending_));
    size_ = pending_size_;
    pending_size_ = 0;
    name_ = name;
    doc_ = kalvoren::Decode(data_, size_);
    ++decodes_;
  }

  // How many files this module has decoded: a level change decodes none.
  double Decodes() const { return decodes_; }

  // The report at a level setting, rendered from the document in its UTF-8
  // form, in pages of `lines` lines: the CP932 bytes are made when they are
  // saved.
  void Analyze(int jpeg, int exif, int maker, int lines) {
    levels_ = {jpeg, exif, maker};
    report_.Make(
        [this](const std::function<void(std::string_view)>& out) {
          held_jpeg_ =
              kalvoren::RenderReport(doc_, name_, levels_, kalvoren::ReportForm::kUtf8,
                                     [&out](std::string_view piece, std::uint64_t) { out(piece); })
                  .held_jpeg;
        },
        PerPage(lines), Budget(), true);
  }

  // The report's pages: how many, whether they are kept, one page's UTF-8
  // bytes (a view, valid until the next call), each page in turn to a
  // function, the CP932 bytes in pieces to a function.
  int ReportPageCount() const { return static_cast<int>(report_.Count()); }
  bool ReportHeld() const { return report_.Held(); }
  val ReportPage(int k) {
    return k < 0 ? View({}) : View(report_.Page(static_cast<std::size_t>(k)));
  }
  void EachReportPage(val out) {
    report_.Each([&out](std::string_view page) { out(View(page)); });
  }
  void ReportCp932(val out) const {
    (void)kalvoren::RenderReport(
        doc_, name_, levels_, kalvoren::ReportForm::kCp932,
        [&out](std::string_view piece, std::uint64_t) { out(View(piece)); }, std::size_t{1} << 20);
  }
  // The report's ERROR lines, the same at every level setting: how many,
  // and the first one's text.
  val ReportProblems() const {
    val o = val::object();
    o.set("errors", static_cast<double>(report_.Errors()));
    if (report_.Errors() != 0) {
      val first = val::object();
      first.set("message", report_.FirstError());
      o.set("firstError", first);
    } else {
      o.set("firstError", val::null());
    }
    return o;
  }
  // The lines that may name a node, as [line, text] pairs.
  val ReportAnchorLines() const {
    val out = val::array();
    for (const auto& [line, text] : report_.Anchors()) {
      val pair = val::array();
      pair.call<void>("push", static_cast<double>(line));
      pair.call<void>("push", text);
      out.call<void>("push", pair);
    }
    return out;
  }

  // The listing of the document for people, made once a file, in pages of
  // `lines` lines: how many, one page's bytes, each page in turn.
  void MakeStructure(int lines) {
    structure_.Make(
        [this](const std::function<void(std::string_view)>& out) {
          kalvoren::ListDocument(doc_, name_, out);
        },
        PerPage(lines), Budget(), false);
  }
  int StructurePageCount() const { return static_cast<int>(structure_.Count()); }
  val StructurePage(int k) {
    return k < 0 ? View({}) : View(structure_.Page(static_cast<std::size_t>(k)));
  }
  void EachStructurePage(val out) {
    structure_.Each([&out](std::string_view page) { out(View(page)); });
  }

  // The document's nodes, 8 words each (offset, length, next, parent,
  // kind | flags << 8 | code << 16, a, b, c), as a view of the tape itself.
  val Nodes() const {
    static_assert(sizeof(kalvoren::Node) == 32);
    const kalvoren::Span<kalvoren::Node> nodes = doc_.Nodes();
    return val(emscripten::typed_memory_view(nodes.size * 8,
                                             reinterpret_cast<const std::uint32_t*>(nodes.data)));
  }

  // The keys of the document's kinds and the names of APPn and IFD kinds,
  // each an array by value.
  static val Names() {
    val names = val::object();
    names.set("kinds", NamesOf<kalvoren::NodeKind>(KeyOf));
    names.set("apps", NamesOf<kalvoren::AppKind>(LabelOf));
    names.set("ifds", NamesOf<kalvoren::IfdKind>(LabelOf));
    return names;
  }

  // The name of an IFD entry's tag ("" where none is known).
  static std::string TagName(int ifd_kind, int tag) {
    return std::string(kalvoren::TagName(static_cast<kalvoren::IfdKind>(ifd_kind),
                                         static_cast<std::uint16_t>(tag)));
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
        if (image.quality->chrominance)
          q.set("chrominance", QualityOf(*image.quality->chrominance));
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
  // worker copies them at once. The listing comes as an array of block views.
  val Thumbnail() const {
    const kalvoren::ByteSpan t = kalvoren::ThumbnailBytes(doc_);
    return val(emscripten::typed_memory_view(t.size, t.data));
  }
  val File() const { return val(emscripten::typed_memory_view(data_ ? size_ : 0, data_.get())); }

  // The file map's JSON line, as kalvoren-report --json writes it, handed to
  // out in pieces of about 1 MiB (views, valid during the call) as it is
  // made from the document: a file of many markers has a map far larger
  // than its document.
  void MapJson(val out) const {
    std::string buffer;
    kalvoren::WriteMapJson(doc_, name_, [&](std::string_view piece) {
      buffer.append(piece);
      if (buffer.size() >= std::size_t{1} << 20) {
        out(View(buffer));
        buffer.clear();
      }
    });
    if (!buffer.empty()) out(View(buffer));
  }

 private:
  static std::size_t PerPage(int lines) { return static_cast<std::size_t>(std::max(lines, 1)); }
  // The bytes of a text's pages kept: twice the file, at least 32 MiB and at
  // most 256 MiB (the module's memory is 2 GiB, and never shrinks). 2 *
  // size_ fits a 32-bit size_t: the page takes files under 2 GiB.
  std::size_t Budget() const {
    return std::clamp<std::size_t>(2 * size_, std::size_t{32} << 20, std::size_t{256} << 20);
  }

  std::unique_ptr<unsigned char[]> pending_;
  std::size_t pending_size_ = 0;
  std::shared_ptr<const unsigned char[]> data_;
  std::size_t size_ = 0;
  std::string name_;
  kalvoren::Document doc_;
  kalvoren::Levels levels_;
  bool held_jpeg_ = false;
  double decodes_ = 0;
  Pages report_;     // of doc_
  Pages structure_;  // of doc_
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
      .class_function("names", &WebAnalysis::Names)
      .function("heldJpeg", &WebAnalysis::HeldJpeg)
      .function("decodes", &WebAnalysis::Decodes)
      .function("reportPageCount", &WebAnalysis::ReportPageCount)
      .function("reportHeld", &WebAnalysis::ReportHeld)
      .function("reportPage", &WebAnalysis::ReportPage)
      .function("eachReportPage", &WebAnalysis::EachReportPage)
      .function("reportCp932", &WebAnalysis::ReportCp932)
      .function("reportProblems", &WebAnalysis::ReportProblems)
      .function("reportAnchorLines", &WebAnalysis::ReportAnchorLines)
      .function("structurePageCount", &WebAnalysis::StructurePageCount)
      .function("structurePage", &WebAnalysis::StructurePage)
      .function("eachStructurePage", &WebAnalysis::EachStructurePage)
      .function("makeStructure", &WebAnalysis::MakeStructure)
      .function("nodes", &WebAnalysis::Nodes)
      .function("facts", &WebAnalysis::Facts)
      .function("layout", &WebAnalysis::Layout)
      .function("thumbnail", &WebAnalysis::Thumbnail)
      .function("file", &WebAnalysis::File)
      .function("mapJson", &WebAnalysis::MapJson);
}
