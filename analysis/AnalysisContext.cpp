/*
 * Holds the bytes under analysis, owned or only viewed, and moves one cursor through them.
 * BeginWalk sets m_pCursor and m_nRemain, and EnterSegment then moves both together, segment by
 * segment. Report text gathers in m_strReport, and HandOn passes finished pieces to the sink when
 * one is set. The thumbnail is kept as a raw pointer into the loaded bytes, so it is checked
 * against them before use.
 */
#include "AnalysisContext.h"

using kalvoren::ByteView;

std::uint32_t CAnalysisContext::ReadWord(const unsigned char* p) const {
  return kalvoren::LoadU16(p, m_nByteOrder);
}

std::uint32_t CAnalysisContext::ReadDWord(const unsigned char* p) const {
  return kalvoren::LoadU32(p, m_nByteOrder);
}

void CAnalysisContext::SetFileData(std::unique_ptr<unsigned char[]> data, std::uint32_t size) {
  ReleaseFileData();
  m_pFileData = std::move(data);
  m_pBytes = m_pFileData.get();
  m_nFileSize = size;
}

// m_pFileData stays empty here, so the caller's bytes are never freed by this class.
void CAnalysisContext::SetFileView(const unsigned char* data, std::uint32_t size) {
  ReleaseFileData();
  m_pBytes = data;
  m_nFileSize = size;
}

void CAnalysisContext::Run(kalvoren::Levels levels, std::string_view path,
                           std::unique_ptr<unsigned char[]> data, std::uint32_t size) {
  SetLevels(levels);
  SetSource(path);
  SetFileData(std::move(data), size);
  AnalyzeFile();
}

void CAnalysisContext::SetSource(std::string_view path) {
  m_strPathName = kalvoren::ToCp932Lossy(path);
  m_strFileTitle = kalvoren::ToCp932Lossy(kalvoren::FileTitle(path));
}

void CAnalysisContext::ReleaseFileData() {
  m_pFileData.reset();
  m_pBytes = nullptr;
  m_nThumbLength = 0;
  m_pThumbData = nullptr;
}

std::optional<kalvoren::Thumbnail> CAnalysisContext::WalkThumbnail() const {
  const ByteView file = FileBytes();
  // Only the start must lie inside the data; a thumbnail that runs past the end is still returned,
  // with its last field false, where ThumbnailBytes gives an empty view.
  if (m_pThumbData == nullptr || m_nThumbLength == 0 || !file.Contains(m_pThumbData, 0))
    return std::nullopt;
  return kalvoren::Thumbnail{m_thumbKind, file.OffsetOf(m_pThumbData), m_nThumbLength,
                             file.Contains(m_pThumbData, m_nThumbLength)};
}

ByteView CAnalysisContext::ThumbnailBytes() const {
  if (m_nThumbLength == 0 || m_pThumbData == nullptr) return {};
  const ByteView file = FileBytes();
  if (!file.Contains(m_pThumbData, m_nThumbLength)) return {};
  return {m_pThumbData, m_nThumbLength};
}

void CAnalysisContext::AppendTextLine(std::string_view prefix, ByteView text) {
  Append(prefix);
  // Sub gives an empty view for a range that does not fit, hence the min: 300 bytes are cut to
  // 259, 10 stay 10.
  AppendBytes(text.Sub(0, std::min(text.size, kLineText)).UpToNul());
  Append("\r\n");
}

void CAnalysisContext::BeginWalk(std::size_t offset) {
  m_strReport.clear();
  m_lineEnds.clear();
  // Without the cut, an offset of 500 in 200 bytes would wrap the unsigned subtraction below; with
  // it, m_nRemain is 0.
  const std::size_t start = std::min<std::size_t>(offset, m_nFileSize);
  m_pCursor = m_pBytes + start;
  m_nRemain = static_cast<std::int64_t>(m_nFileSize - start);
  m_nThumbLength = 0;
  m_pThumbData = nullptr;
  m_thumbKind = kalvoren::ThumbnailKind::kExif;
  m_errors.clear();
  m_nImages = 0;
}

void CAnalysisContext::HandOn(std::size_t n) {
  // The sink gets a view into m_strReport, so the erase must come after the call.
  m_pSink->TakeLines(std::string_view(m_strReport).substr(0, n), m_lineEnds);
  m_strReport.erase(0, n);
  m_lineEnds.clear();
}

void CAnalysisContext::EndReport() {
  if (m_pSink && !m_strReport.empty()) HandOn(m_strReport.size());
  OnReportReady();
}

bool CAnalysisContext::EnterSegment(ByteView& segment) {
  // A length field cut by the end of the data counts as a segment longer
  // than the data left; m_nRemain stays below 2, which ends every loop.
  if (m_nRemain < 2) return false;
  const ByteView rest = Rest();
  const std::uint32_t length = rest.U16(0, kalvoren::kBigEndian).value_or(0);
  // The segment is cut from the data's own view, so that a reader of it can
  // never pass the end of the data, whatever its length field says.
  if (!rest.Has(0, length)) {
    segment = rest;
    // With 10 bytes left and a length of 14 this gives -4, and Rest() is empty from then on.
    m_nRemain -= length;
    return false;
  }
  segment = rest.Sub(0, length);
  Advance(length);
  return true;
}

void CAnalysisContext::SkipSegment() {
  ByteView segment;
  EnterSegment(segment);
}
