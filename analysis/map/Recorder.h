// Records the file map while it is made from a document (FromDocument.h):
// the readers of analysis/map call it on each structure the document
// locates, whatever the levels; it turns pointers into the file into file
// offsets. The report's walk writes nothing into it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Bytes.h"
#include "kalvoren/FileMap.h"

namespace kalvoren::map {

// The ERROR lines of the report, each with its stable key.
enum class ErrorId {
  kUnsupportedFormat,
  kNoImage,
  kNoFrame,
  kNoJpegData,
  kUnknownMarker,
  kNoScan,
  kUnexpectedMarker,
  kBadQuantizationPrecision,
};

// The report's line for an error (CP932, with "ERROR >>> " and CR LF).
std::string_view ErrorLine(ErrorId id);
// The error's stable key and its text (UTF-8, without "ERROR >>> ").
const char* ErrorKey(ErrorId id);
const char* ErrorText(ErrorId id);

// An ERROR line of the report, as the walk met it: 16 bytes, so that a
// file of a million faults keeps them all without a map's cost.
struct ErrorAt {
  std::uint64_t offset = 0;
  ErrorId id = ErrorId::kUnsupportedFormat;
};

// The text of `n` bytes at `p`, decoded as FileMap.h describes; `offset` is
// theirs in the file.
Text DecodeText(std::uint64_t offset, const unsigned char* p, std::size_t n);

// Report lines (CP932) as one UTF-8 text, a line each, without `prefix`
// where a line starts with it: the report's reading of a field.
std::string ReportLinesText(std::string_view cp932_lines, std::string_view prefix);

// The value bytes a segment's nodes have shown, so that nodes sharing bytes
// show them once: without it, entries that all point at one long value make
// a map (and JSON) of their number times its length. A range is shown when
// at least half of its bytes are new, so the bytes shown stay within twice
// the bytes of the segment.
class ShownValues {
 public:
  struct Verdict {
    bool show = true;
    // Not shown: the node whose shown range holds all of it, where one does.
    std::optional<std::uint64_t> shown_at;
  };
  void Clear() {
    ordered_.clear();
    apart_ = true;
    shown_.clear();
    covered_.clear();
  }
  // For the `length` bytes at file offset `start`, of the node at `owner`;
  // a range it shows is taken as shown.
  Verdict Consider(std::uint64_t start, std::uint64_t length, std::uint64_t owner);

 private:
  struct Shown {
    std::uint64_t end = 0;
    std::uint64_t owner = 0;
  };
  void Add(std::uint64_t start, std::uint64_t end, std::uint64_t owner);

  // Cameras' values lie apart from each other: while every range does, a
  // short sorted list is enough; the first that meets another, or one too
  // many, moves them into the maps.
  struct Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t owner = 0;
  };
  static constexpr std::size_t kMaxApart = 256;
  std::vector<Range> ordered_;
  bool apart_ = true;
  // By start; the longest of those sharing one.
  std::map<std::uint64_t, Shown> shown_;
  // Start to end, disjoint and merged.
  std::map<std::uint64_t, std::uint64_t> covered_;
};

class Recorder {
 public:
  // Starts a new map of `file`.
  void Start(ByteView file, std::string path);
  FileMap Take() { return std::move(map_); }
  const FileMap& Map() const { return map_; }

  // File offset of a pointer into the walked data (0 for one outside it).
  std::uint64_t OffsetOf(const unsigned char* p) const {
    return file_.Contains(p, 0) ? file_.OffsetOf(p) : 0;
  }

  // A new image whose SOI's 0xFF is at `soi`; its SOI segment is recorded.
  void BeginImage(const unsigned char* soi);
  // A marker met by the walk inside the current image; `ff` points at its
  // 0xFF. Returns the segment, or null when the map is full (or no image
  // is open).
  Segment* BeginSegment(const unsigned char* ff, int code);
  // The segment begun last, or null.
  Segment* Current();
  // The content of the segment begun last, made of kind T; null when none.
  template <class T>
  T* Content() {
    Segment* s = Current();
    if (s == nullptr) return nullptr;
    if (!std::holds_alternative<T>(s->content)) s->content = T{};
    return &std::get<T>(s->content);
  }

  // Counts one node towards the limit; false once the map is full.
  bool Room();
  // Whether nothing more can be recorded: work done for the map alone can
  // be left undone.
  bool Full() const { return nodes_ >= limit_; }
  // The most nodes a map holds (kMaxMapNodes unless set).
  void SetNodeLimit(std::uint64_t nodes) { limit_ = nodes; }

  // Of the segment being read; its reader clears it at the segment's start.
  ShownValues& Shown() { return shown_; }

  // The image begun last (null when none).
  Image* CurrentImage() { return map_.images.empty() ? nullptr : &map_.images.back(); }
  FileMap& MutableMap() { return map_; }

 private:
  ByteView file_;
  FileMap map_;
  std::uint64_t nodes_ = 0;
  std::uint64_t limit_ = kMaxMapNodes;
  bool dropped_ = false;  // the last segment met was not kept
  ShownValues shown_;
};

}  // namespace kalvoren::map
