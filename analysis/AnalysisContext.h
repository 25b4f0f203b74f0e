// The analysis context: the state that every analysis routine shares, and the
// routines themselves. The desktop frame derives from this class, so the
// analysis keeps its members while it builds and runs without any platform.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "Cp932.h"
#include "FormatLine.h"
#include "kalvoren/Levels.h"
#include "map/Recorder.h"

namespace kalvoren {
class KnownScans;
}

class CAnalysisContext {
 public:
  CAnalysisContext() = default;
  virtual ~CAnalysisContext() = default;
  CAnalysisContext(const CAnalysisContext&) = delete;
  CAnalysisContext& operator=(const CAnalysisContext&) = delete;

  // --- Driver and marker scanner -------------------------------------------
  void AnalyzeFile();
  int NextMarker();

  // --- Segment readers ------------------------------------------------------
  void SkipSegment();
  void ParseFrameHeader();
  void SkipScan();
  void ParseDQT();
  void ParseAPP0();
  void ParseCOM();
  void ParseAPP1();
  void ParseAPP12();

  // The walk state of one Exif segment that the tag interpreter may change.
  struct ExifWalk {
    kalvoren::ByteView tiff;            // TIFF base to the segment end
    std::int32_t pending_exif_ifd = 0;  // offset of the Exif IFD still to visit
  };
  void InterpretExifTag(std::uint16_t tag, std::uint16_t type, std::int32_t count,
                        std::uint32_t value, kalvoren::ByteView value_field, ExifWalk& walk);

  // HEAP branch of ParseAPP0: `segment` views the APP0 segment from its
  // length field to its end.
  void ParseCiffHeapFile(kalvoren::ByteView segment);
  // Walks one heap and the sub-heaps nested in it; `heap` views exactly the
  // heap's bytes, `depth` is 0 for the heap of a segment.
  void ParseCiffHeap(kalvoren::ByteView heap, int depth);

  // --- The map's readings, for the map made from a document -----------------
  // Each records into MapRecorder()'s current segment what the report's
  // reader reads there, whatever the levels, and writes no report line.
  // The interpreter's reading of one Exif entry at detail level (CP932
  // lines) into `lines`; `entry` views its 12 bytes in `tiff`, read in
  // m_nByteOrder.
  void InterpretEntryForMap(kalvoren::ByteView tiff, kalvoren::ByteView entry, std::string& lines);
  // `segment` views an APP0 "HEAP" segment from its length field.
  void RecordCiffForMap(kalvoren::ByteView segment);
  // `segment` views an APP12 segment with a maker prefix, from its length field.
  void RecordApp12ForMap(kalvoren::ByteView segment);

  // --- Byte-order readers ---------------------------------------------------
  // p must hold two (four) bytes; the readers of file bytes use the checked
  // reads of ByteView and ByteCursor, which come down to the same order.
  std::uint32_t ReadWord(const unsigned char* p) const;
  std::uint32_t ReadDWord(const unsigned char* p) const;

  // --- One run, as every face starts it --------------------------------------
  // The levels, the file's path (SetSource), its whole bytes (SetFileData),
  // then the walk. The command line, the desktop, the library, the tests,
  // the fuzz targets and the benchmarks all start here; a level change
  // then re-runs AnalyzeFile on the bytes already held.
  void Run(kalvoren::Levels levels, std::string_view path, std::unique_ptr<unsigned char[]> data,
           std::uint32_t size);
  void SetLevels(kalvoren::Levels levels) {
    m_nJpegLevel = levels.jpeg;
    m_nExifLevel = levels.exif;
    m_nMakerLevel = levels.maker;
  }
  kalvoren::Levels GetLevels() const { return {m_nJpegLevel, m_nExifLevel, m_nMakerLevel}; }
  // The file as the report names it: `path` as given (the first line shows
  // it) and its title, both in CP932; bytes that are not CP932 become '?'.
  void SetSource(std::string_view path);

  // --- Loaded data ----------------------------------------------------------
  // Takes ownership of a whole file's bytes (Open, the reporter, tests).
  void SetFileData(std::unique_ptr<unsigned char[]> data, std::uint32_t size);
  // Walks bytes it does not own (a mapped file): they must outlive the walk
  // and every view of them handed out (FileBytes, ThumbnailBytes).
  void SetFileView(const unsigned char* data, std::uint32_t size);
  // Releases the buffer and clears the thumbnail location with it.
  void ReleaseFileData();
  kalvoren::ByteView FileBytes() const { return {m_pBytes, m_nFileSize}; }
  // The recorded thumbnail, or an empty view when none is recorded or its
  // range is not wholly inside the loaded data.
  kalvoren::ByteView ThumbnailBytes() const;

  // --- The report -----------------------------------------------------------
  // The report of the last run (or of the walk begun by hand), CP932 with
  // CR LF line ends.
  const std::string& Report() const { return m_strReport; }
  std::string TakeReport() { return std::move(m_strReport); }
  // Where the report itself ended its lines: the offset of each CR LF that
  // an own text wrote, in order. A CR or LF among copied bytes ends no line,
  // so a display that turns line ends into its own shows those as controls.
  const std::vector<std::size_t>& LineEnds() const { return m_lineEnds; }
  std::vector<std::size_t> TakeLineEnds() { return std::move(m_lineEnds); }

  // Takes the report while it is made, so that a report far larger than its
  // file never has to be held whole: complete lines in order, in pieces of
  // at least the chunk size set with it (the last piece of a run may be
  // shorter, or end inside a line), each with the offsets in the piece of
  // its own line ends (as LineEnds counts them).
  class ReportSink {
   public:
    virtual void TakeLines(std::string_view bytes, const std::vector<std::size_t>& line_ends) = 0;

   protected:
    virtual ~ReportSink() = default;
  };
  // With a sink set, Report() and LineEnds() hold only the lines not yet
  // handed on; the end of each run hands on the rest before OnReportReady.
  void SetReportSink(ReportSink* sink, std::size_t chunk = kReportChunk) {
    m_pSink = sink;
    m_nChunk = chunk;
  }
  static constexpr std::size_t kReportChunk = 64 * 1024;
  // Entropy-coded data a decode of the same bytes delimited: the searches
  // for the end of a scan and for the next image pass over it (see
  // KnownScans.h). Null: every byte is searched.
  void SetKnownScans(const kalvoren::KnownScans* scans) { m_pKnownScans = scans; }
  // Whether the report is kept at all. A face that wants the map alone
  // sets false: lines are then neither formatted nor kept (the walk, the
  // map and the lines the map takes from the report are the same).
  void SetReportKept(bool kept) { m_bReportKept = kept; }

  // --- A walk begun by hand, for tests of one reader ------------------------
  // What AnalyzeFile does before its search, without the first line: the
  // cursor at `offset` of the loaded data (cut to its end), an empty report
  // and no thumbnail. A reader called next starts there.
  void BeginWalk(std::size_t offset = 0);
  // Offset of the cursor in the loaded data, and the bytes from it to the end
  // (negative once a segment was found longer than the data left).
  std::size_t CursorOffset() const { return static_cast<std::size_t>(m_pCursor - m_pBytes); }
  std::int64_t Remaining() const { return m_nRemain; }

  // --- Report lines ---------------------------------------------------------
  // Every byte of the report passes through these, from the readers and from
  // the functions of their family files. Append and AppendFormat write the
  // program's own texts, so every CR LF in them ends a report line;
  // AppendBytes and the text of AppendTextLine are bytes copied from the
  // file, which end no line whatever they hold.
  void Append(std::string_view cp932) { WriteOwn(cp932); }
  void AppendBytes(kalvoren::ByteView bytes) { WriteCopied(bytes); }
  // printf into m_szLine, never past it, then append what was formatted.
  template <class... Args>
  void AppendFormat(const std::string& format, Args... args) {
    AppendFormat(format.c_str(), args...);
  }
  template <class... Args>
  void AppendFormat(const char* format, Args... args) {
    if (Unwritten()) return;
    const int n = kalvoren::FormatLine(m_szLine, sizeof m_szLine, format, args...);
    if (n > 0) WriteOwn({m_szLine, std::min(static_cast<std::size_t>(n), kLineText)});
  }
  // Appends prefix, then `text` up to its first NUL, cut to what the line
  // buffer holds, then CR LF.
  void AppendTextLine(std::string_view prefix, kalvoren::ByteView text);
  // The most text that one formatted line holds (the line buffer less its NUL).
  static constexpr std::size_t kLineText = 259;
  // An ERROR line, kept with its place `at` (a byte of the data or its end)
  // when SetErrorsKept asks for it.
  void AppendError(kalvoren::map::ErrorId id, const unsigned char* at) {
    Append(kalvoren::map::ErrorLine(id));
    if (!m_bErrorsKept) return;
    const kalvoren::ByteView file = FileBytes();
    m_errors.push_back({file.Contains(at, 0) ? file.OffsetOf(at) : 0, id});
  }
  // The walk's ERROR lines kept from BeginWalk on (the same at every level):
  // 16 bytes each, so that a file of a million faults costs no more.
  void SetErrorsKept(bool kept) { m_bErrorsKept = kept; }
  std::vector<kalvoren::map::ErrorAt> TakeErrors() { return std::move(m_errors); }
  // Whether the last walk met an SOI marker at all.
  bool MetJpeg() const { return m_nImages > 0; }
  // The thumbnail the walk located, as extraction takes it; none when it
  // located none or its start lies outside the data.
  std::optional<kalvoren::Thumbnail> WalkThumbnail() const;

  // --- The file map ---------------------------------------------------------
  // The map is made from the document (map/FromDocument), not by the
  // report's walk: the recorder is written only by the map's readings above
  // and the readers they run.
  kalvoren::map::Recorder& MapRecorder() { return m_map; }

  // The level that a line needs in its family, for the tables of lines.
  enum class LineLevel : unsigned char { kSummary, kDetail };
  bool ExifShows(LineLevel level) const {
    return level == LineLevel::kSummary ? ExifSummary() : ExifDetail();
  }

  bool JpegSummary() const { return m_nJpegLevel > 0; }
  bool JpegDetail() const { return m_nJpegLevel > 1; }
  bool ExifSummary() const { return m_nExifLevel > 0; }
  bool ExifDetail() const { return m_nExifLevel > 1; }
  bool MakerSummary() const { return m_nMakerLevel > 0; }
  bool MakerDetail() const { return m_nMakerLevel > 1; }

  // --- The analysis context, in its documented order -------------------------
  std::int32_t m_nJpegLevel = 1;
  std::int32_t m_nExifLevel = 1;
  std::int32_t m_nMakerLevel = 1;
  std::uint32_t m_nFileSize = 0;
  std::unique_ptr<unsigned char[]> m_pFileData;
  const unsigned char* m_pBytes = nullptr;  // m_pFileData's, or a view's
  std::uint32_t m_nThumbLength = 0;
  const unsigned char* m_pThumbData = nullptr;
  kalvoren::ThumbnailKind m_thumbKind = kalvoren::ThumbnailKind::kExif;  // of m_pThumbData
  std::string m_strPathName;
  std::string m_strFileTitle;
  std::int32_t m_nByteOrder = 0;

 private:
  // Emptied by BeginWalk, then written only by WriteOwn and WriteCopied; read
  // through Report() and LineEnds().
  std::string m_strReport;
  std::vector<std::size_t> m_lineEnds;

 protected:
  // The walk state: the marker-level cursor and the bytes from it to the end
  // of the data, negative once a segment was found longer than the data
  // left. 64-bit so that files of 2 GiB and more (up to the 0xFFFFFFFE-byte
  // load limit) are walked like any other. Moved only by the driver, the
  // marker scanner and the segment readers.
  std::int64_t m_nRemain = 0;
  const unsigned char* m_pCursor = nullptr;

 private:
  char m_szLine[kLineText + 1] = {};
  kalvoren::map::Recorder m_map;
  bool m_bErrorsKept = false;
  std::vector<kalvoren::map::ErrorAt> m_errors;
  int m_nImages = 0;                   // SOI markers the walk met
  std::string* m_pDiverted = nullptr;  // see Divert
  std::string* m_pTee = nullptr;       // see Tee
  bool m_bReportKept = true;           // see SetReportKept
  ReportSink* m_pSink = nullptr;       // see SetReportSink
  std::size_t m_nChunk = kReportChunk;

 protected:
  const kalvoren::KnownScans* m_pKnownScans = nullptr;  // see SetKnownScans

 protected:
  // Segment entry step. On success `segment` views the segment from its
  // length field (L bytes), a sub-range of FileBytes(), and the cursor
  // stands after it. Fails, writing nothing and leaving the cursor on the
  // length field, when the segment is longer than the data left (`segment`
  // then views the bytes left) or fewer than two bytes are left.
  bool EnterSegment(kalvoren::ByteView& segment);
  // The map's walk of a CIFF file's top heap, its lines set aside.
  void RecordCiffHeapWalk(kalvoren::ByteView heap);

  // The bytes from the cursor to the end of the data: empty once a segment
  // was found longer than the data left.
  kalvoren::ByteView Rest() const {
    return m_nRemain < 0 ? kalvoren::ByteView{} : FileBytes().From(CursorOffset());
  }

  // Where the marker that NextMarker returned as `code` starts; the cursor
  // for -1 (no marker before the data ended).
  const unsigned char* MarkerStart(int code) const { return code >= 0 ? m_pCursor - 2 : m_pCursor; }

  // Runs f with every report write going to `out` instead of the report:
  // for lines the map takes but the report does not show.
  template <class F>
  void Divert(std::string& out, F f) {
    WithTarget(m_pDiverted, out, f);
  }

  // Runs f with every report write also copied to `out`: for lines the
  // report shows and the map takes as well.
  template <class F>
  void Tee(std::string& out, F f) {
    WithTarget(m_pTee, out, f);
  }

  // Moves the cursor of the marker-level walk on by n bytes.
  void Advance(std::size_t n) {
    m_pCursor += n;
    m_nRemain -= static_cast<std::int64_t>(n);
  }

  // End of a run: the report is complete. The desktop frame hands it to its
  // view here.
  virtual void OnReportReady() {}

 private:
  // Runs f with `target` pointing at `out`, then as it was.
  template <class F>
  static void WithTarget(std::string*& target, std::string& out, F& f) {
    std::string* outer = target;
    target = &out;
    f();
    target = outer;
  }
  // Whether what is written now goes nowhere.
  bool Unwritten() const { return !m_bReportKept && m_pDiverted == nullptr && m_pTee == nullptr; }
  // The two ways into the report, under every Append function.
  void WriteOwn(std::string_view cp932) {
    if (m_pTee) m_pTee->append(cp932);
    if (m_pDiverted) {
      m_pDiverted->append(cp932);
      return;
    }
    if (!m_bReportKept) return;
    for (auto at = cp932.find("\r\n"); at != cp932.npos; at = cp932.find("\r\n", at + 2))
      m_lineEnds.push_back(m_strReport.size() + at);
    m_strReport.append(cp932);
    // Only here do lines end, so only here is the report cut.
    if (m_pSink && m_strReport.size() >= m_nChunk && !m_lineEnds.empty())
      HandOn(m_lineEnds.back() + 2);
  }
  // Hands the first `n` bytes of the report to the sink, with every line
  // end recorded in them (n is the end of the buffer or of its last line).
  void HandOn(std::size_t n);
  // The end of AnalyzeFile: the rest to the sink, then OnReportReady.
  void EndReport();
  void WriteCopied(kalvoren::ByteView bytes) {
    if (bytes.size == 0) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data), bytes.size);
    if (m_pTee) m_pTee->append(text);
    if (m_pDiverted)
      m_pDiverted->append(text);
    else if (m_bReportKept)
      m_strReport.append(text);
  }
};
