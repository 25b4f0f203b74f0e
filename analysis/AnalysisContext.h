// The analysis context: the state that every analysis routine shares, and the
// routines themselves. The desktop frame derives from this class, so the
// analysis keeps its members while it builds and runs without any platform.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "Cp932.h"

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
                        std::uint32_t value, const unsigned char* value_field, ExifWalk& walk);

  // HEAP branch of ParseAPP0: `segment` views the APP0 segment from its
  // length field to its end.
  void ParseCiffHeapFile(kalvoren::ByteView segment);
  // Walks one heap and the sub-heaps nested in it; `heap` views exactly the
  // heap's bytes, `depth` is 0 for the heap of a segment.
  void ParseCiffHeap(kalvoren::ByteView heap, int depth);

  // --- Byte-order readers ---------------------------------------------------
  std::uint32_t ReadWord(const unsigned char* p) const;
  std::uint32_t ReadDWord(const unsigned char* p) const;

  // --- Loaded data ----------------------------------------------------------
  // Takes ownership of a whole file's bytes (Open, the reporter, tests).
  void SetFileData(std::unique_ptr<unsigned char[]> data, std::uint32_t size);
  // Releases the buffer and clears the thumbnail location with it.
  void ReleaseFileData();
  kalvoren::ByteView FileBytes() const { return {m_pFileData.get(), m_nFileSize}; }
  // The recorded thumbnail, or an empty view when none is recorded or its
  // range is not wholly inside the loaded data.
  kalvoren::ByteView ThumbnailBytes() const;

  // --- The analysis context, in its documented order -------------------------
  std::int32_t m_nJpegLevel = 1;
  std::int32_t m_nExifLevel = 1;
  std::int32_t m_nMakerLevel = 1;
  std::uint32_t m_nFileSize = 0;
  std::unique_ptr<unsigned char[]> m_pFileData;
  std::uint32_t m_nThumbLength = 0;
  const unsigned char* m_pThumbData = nullptr;
  std::string m_strPathName;
  std::string m_strFileTitle;
  std::int32_t m_nByteOrder = 0;
  std::string m_strReport;
  // Bytes from m_pCursor to the end of the data; negative once a segment was
  // found longer than the data left. 64-bit so that files of 2 GiB and more
  // (up to the 0xFFFFFFFE-byte load limit) are walked like any other.
  std::int64_t m_nRemain = 0;
  const unsigned char* m_pCursor = nullptr;
  char m_szLine[260] = {};

  // --- Report helpers (public: the readers of each family use them from
  // helper functions of their own files) ----------------------------------
  void Append(const std::string& cp932) { m_strReport += cp932; }
  void AppendBytes(const unsigned char* p, std::size_t n) {
    m_strReport.append(reinterpret_cast<const char*>(p), n);
  }
  // printf into m_szLine, never past it, then append what was formatted.
  template <class... Args>
  void AppendFormat(const std::string& format, Args... args) {
    AppendFormat(format.c_str(), args...);
  }
  template <class... Args>
  void AppendFormat(const char* format, Args... args) {
    int n = std::snprintf(m_szLine, sizeof m_szLine, format, args...);
    if (n > 0)
      m_strReport.append(m_szLine, std::min(static_cast<std::size_t>(n), sizeof m_szLine - 1));
  }
  // Appends prefix, then the n bytes at p up to the first NUL among them (cut
  // to what the line buffer holds), then CR LF.
  void AppendTextLine(const std::string& prefix, const unsigned char* p, std::size_t n);

  // Segment entry step. On success `segment` views the segment from its
  // length field (L bytes) and the cursor stands after it. Fails, writing
  // nothing and leaving the cursor on the length field, when the segment is
  // longer than the data left or fewer than two bytes are left.
  bool EnterSegment(kalvoren::ByteView& segment);

  bool JpegSummary() const { return m_nJpegLevel > 0; }
  bool JpegDetail() const { return m_nJpegLevel > 1; }
  bool ExifSummary() const { return m_nExifLevel > 0; }
  bool ExifDetail() const { return m_nExifLevel > 1; }
  bool MakerSummary() const { return m_nMakerLevel > 0; }
  bool MakerDetail() const { return m_nMakerLevel > 1; }

  // Moves the cursor of the marker-level walk on by n bytes.
  void Advance(std::size_t n) {
    m_pCursor += n;
    m_nRemain -= static_cast<std::int64_t>(n);
  }

 protected:
  // End of a run: the report is complete in m_strReport. The desktop frame
  // hands it to its view here.
  virtual void OnReportReady() {}
};
