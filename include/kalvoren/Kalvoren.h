// Kalvoren's public interface: analyse the bytes of a JPEG file, and get its
// report, its file map and the map as JSON.
//
//   std::vector<unsigned char> bytes = ...;          // the whole file
//   kalvoren::Analysis a = kalvoren::Analyse(bytes.data(), bytes.size(), "photo.jpg");
//   std::string text = a.ReportUtf8();                // as kalvoren-report prints it
//   for (const kalvoren::Image& image : a.Map().images) ...
//   std::string line = kalvoren::ToJson(a.Map());     // one JSON object, no line end
//
// Everything here is safe on hostile input: no offset taken from the file is
// used before it is checked against the data. Nothing is shared between
// calls, so different threads may analyse different files at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvoren/Document.h"
#include "kalvoren/Export.h"
#include "kalvoren/FileMap.h"
#include "kalvoren/Levels.h"
#include "kalvoren/Version.h"

namespace kalvoren {

// The two forms of the report: its CP932 bytes (ReportCp932) and the
// command line's UTF-8 (ReportUtf8).
enum class ReportForm { kCp932, kUtf8 };

class KALVOREN_API Analysis;

// The walk of Analyse (below) with the report handed to `out` while it is made, in
// `form`, in pieces of whole lines of about `piece` bytes (the last may end
// inside a line), so that a report far larger than its file (a hostile
// file can make one) is never held whole. The pieces put together are
// exactly the report of Analyse in that form. The Analysis returned holds
// no report and the thumbnail's location, not the file map (its Map() is
// marked truncated).
// (Declared before the class, which befriends it.)
KALVOREN_API Analysis AnalyseStreamed(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                                      std::string_view path, Levels levels, ReportForm form,
                                      const std::function<void(std::string_view)>& out,
                                      std::size_t piece = 64 * 1024);

class KALVOREN_API Analysis {
 public:
  // The report's bytes: CP932 with CR LF line ends, exactly what the
  // desktop program shows and saves. Texts from the file are in it as
  // their bytes.
  const std::string& ReportCp932() const { return report_; }

  // The report as the command line prints it: UTF-8 with LF. Only the
  // report's own line ends end lines; control characters copied from the
  // file (a CR or LF among them) are written as \xNN so that they cannot
  // drive a terminal, bytes that are not CP932 as U+FFFD, and the first
  // line names the file by its path as given (through ShowText).
  std::string ReportUtf8() const;

  // The map of the file's document (BuildMap), but for its thumbnail: the
  // one the report's extraction takes at the levels of the run.
  const FileMap& Map() const { return map_; }
  // Moves the map out (the Analysis keeps an empty one).
  FileMap TakeMap() { return std::move(map_); }

  // True when the walk found JPEG data (an SOI marker) at all.
  bool HeldJpeg() const { return held_jpeg_; }

  // The bytes of the thumbnail that the map records, or empty when there is
  // none or its range leaves the file.
  std::string_view Thumbnail() const;

 private:
  friend struct AnalysisMaker;
  friend Analysis AnalyseStreamed(std::shared_ptr<const unsigned char[]>, std::size_t,
                                  std::string_view, Levels, ReportForm,
                                  const std::function<void(std::string_view)>&, std::size_t);
  std::string report_;
  bool held_jpeg_ = false;
  std::vector<std::size_t> line_ends_;  // of the report's own lines (their CR)
  std::size_t path_bytes_ = 0;          // of the path in the first line
  FileMap map_;
  std::shared_ptr<const unsigned char[]> data_;
};

// Walks `size` bytes at `data` (the whole file) once, writing the report at
// `levels` and recording the map. `path` names the file in the report's
// first line and in the map; it is used as given (bytes that are not CP932
// are shown as '?' in the report's CP932 bytes). The Analysis keeps a copy
// of the bytes (for Thumbnail); the map refers to them by offset only. A
// file larger than kMaxFileSize is walked up to that size.
KALVOREN_API Analysis Analyse(const unsigned char* data, std::size_t size, std::string_view path,
                              Levels levels = {});

// The same for bytes handed over, which the Analysis keeps (no copy): a
// buffer (a std::unique_ptr<unsigned char[]> converts) or bytes with an
// owner of their own, such as a mapping of the file. They must not change
// while the walk reads them.
KALVOREN_API Analysis Analyse(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                              std::string_view path, Levels levels = {});

// The same walk for the map alone: no report is made (ReportCp932 is
// empty), which saves formatting its lines. The map is Analyse's at the
// same levels.
KALVOREN_API Analysis AnalyseMap(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                                 std::string_view path, Levels levels = {});

// --- The report rendered from a document -----------------------------------
// A document is decoded once (Decode, Document.h); its report is rendered
// at any levels from it, again and again, without decoding again. The
// report is exactly Analyse's at the same levels, in either form.

// Where RenderReport hands the report: a piece, and how many bytes of the
// file the walk has passed when it is handed on (for progress).
using ReportOut = std::function<void(std::string_view piece, std::uint64_t walked)>;

// What the report's walk located besides its lines.
struct ReportFacts {
  bool held_jpeg = false;  // it found JPEG data (an SOI marker) at all
  // The thumbnail the report locates at these levels (an Exif IFD1 JPEG is
  // one only when the Exif level is not hidden): inside doc.Bytes(), or
  // empty where there is none or it leaves the file. Analysis::Thumbnail's.
  ByteSpan thumbnail;
};

// The report of `doc` at `levels`, handed to `out` in `form` while it is
// made, in pieces of whole lines of about `piece` bytes (the last may end
// inside a line), so that a report far larger than its file is never held
// whole; put together, the pieces are Analyse's report. `path` names the
// file in the first line, as Analyse uses it. Nothing is recorded for a
// map, and nothing of the document changes, so threads may render one
// document at once. The document's bytes are read while it runs: a
// document that borrows them needs them until it returns.
// Errors: bad input never throws (only std::bad_alloc can leave it). What
// `out` throws ends the rendering and leaves RenderReport as it was thrown,
// which is how a caller stops a long report.
[[nodiscard]] KALVOREN_API ReportFacts RenderReport(const Document& doc, std::string_view path,
                                                    Levels levels, ReportForm form,
                                                    const ReportOut& out,
                                                    std::size_t piece = 64 * 1024);
// The same report whole (a hostile file can make one far larger than itself:
// prefer the form above where the size is not known to be small).
[[nodiscard]] KALVOREN_API std::string RenderReport(const Document& doc, std::string_view path,
                                                    Levels levels = {},
                                                    ReportForm form = ReportForm::kCp932);

// Text of the user's (a path) for a terminal: valid UTF-8 kept, control
// characters and bytes that are not UTF-8 shown as \xNN.
KALVOREN_API std::string ShowText(std::string_view text);

// The thumbnail's bytes inside `file` (the bytes that were analysed), or an
// empty view when the map records none or its range leaves the file.
KALVOREN_API std::string_view ThumbnailBytes(const FileMap& map, std::string_view file);

// The map as one JSON object on one line (no line end), in the shape that
// schema/kalvoren-map.schema.json describes. Keys keep their order.
KALVOREN_API std::string ToJson(const FileMap& map);

// The map of a decoded file, with no display level in it: every image the
// document holds, every segment and scan of each in file order, the
// trailers and unaccounted bytes, and the report's ERROR lines (those of
// its walk, the same at every level). `path` names the file. At most
// kMaxMapNodes nodes (else `truncated`). Bad input never throws; only
// std::bad_alloc can leave it.
[[nodiscard]] KALVOREN_API FileMap BuildMap(const Document& doc, std::string_view path);

// The JSON of ToJson(BuildMap(doc, path)), handed to `out` in pieces as it
// is made: each image and segment is written as it is read and not held,
// so no node limit applies (`truncated` is false). Bad input never throws.
KALVOREN_API void WriteMapJson(const Document& doc, std::string_view path,
                               const std::function<void(std::string_view)>& out);

// The JSON Lines object of an input that could not be analysed (one line,
// no line end): its path, and an error with a stable English `key`
// ("empty_file", "cannot_open"...) and the `reason` in words. Each input
// has its line, so that lines and inputs match by position.
KALVOREN_API std::string LoadErrorJson(std::string_view path, std::string_view key,
                                       std::string_view reason);

// The map as an indented English listing for people, UTF-8 with LF: one
// line per segment (offset, marker, length, what it is), what the map reads
// of it below, the quality estimate, the thumbnail's place. Texts from the
// file are shown as ShowText shows them.
KALVOREN_API std::string ToStructure(const FileMap& map);
// The listing of ToStructure(BuildMap(doc, path)), handed to `out` in pieces
// as it is made: each image and segment is listed as it is read and not
// held, so no node limit applies. Bad input never throws.
KALVOREN_API void WriteStructure(const Document& doc, std::string_view path,
                                 const std::function<void(std::string_view)>& out);

// --- Values of the document's IFDs, as the map reads them ---------------------

// The values of the GPS IFD at node `ifd` of `doc` (a kIfd node of kind
// IfdKind::kGps), equal to the map's Exif::gps for that IFD; nothing for
// any other node. Bad input never throws; only std::bad_alloc can leave it.
[[nodiscard]] KALVOREN_API std::optional<Gps> GpsOfIfd(const Document& doc, std::uint32_t ifd);

// The English name of `tag` in an IFD of `kind`, as the map names it
// (ExifEntry::name); an empty view for a tag without one there, and for
// every tag of an MPF IFD. The view stays valid for the program's life.
[[nodiscard]] KALVOREN_API std::string_view TagName(IfdKind kind, std::uint16_t tag) noexcept;

}  // namespace kalvoren
