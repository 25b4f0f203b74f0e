#include "AnalysisContext.h"

#include <cstring>

using kalvoren::ByteView;

std::uint32_t CAnalysisContext::ReadWord(const unsigned char* p) const {
  if (m_nByteOrder == 1) return p[0] + 256u * p[1];
  if (m_nByteOrder == -1) return 256u * p[0] + p[1];
  return 0;
}

std::uint32_t CAnalysisContext::ReadDWord(const unsigned char* p) const {
  if (m_nByteOrder == 1)
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  if (m_nByteOrder == -1)
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  return 0;
}

void CAnalysisContext::SetFileData(std::unique_ptr<unsigned char[]> data, std::uint32_t size) {
  ReleaseFileData();
  m_pFileData = std::move(data);
  m_nFileSize = size;
}

void CAnalysisContext::ReleaseFileData() {
  m_pFileData.reset();
  m_nThumbLength = 0;
  m_pThumbData = nullptr;
}

ByteView CAnalysisContext::ThumbnailBytes() const {
  if (m_nThumbLength == 0 || m_pThumbData == nullptr) return {};
  const ByteView file = FileBytes();
  if (!file.Contains(m_pThumbData, m_nThumbLength)) return {};
  return {m_pThumbData, m_nThumbLength};
}

void CAnalysisContext::AppendTextLine(const std::string& prefix, const unsigned char* p,
                                      std::size_t n) {
  const std::size_t room = sizeof m_szLine - 1;
  const std::size_t copied = std::min(n, room);
  if (copied > 0) std::memcpy(m_szLine, p, copied);
  m_szLine[copied] = '\0';
  m_strReport += prefix;
  m_strReport.append(m_szLine, std::strlen(m_szLine));
  m_strReport += "\r\n";
}

bool CAnalysisContext::EnterSegment(ByteView& segment) {
  // A length field cut by the end of the data counts as a segment longer
  // than the data left; m_nRemain stays below 2, which ends every loop.
  if (m_nRemain < 2) return false;
  const std::uint32_t length = kalvoren::Be16(m_pCursor);
  m_nRemain -= length;
  if (m_nRemain < 0) return false;
  segment = {m_pCursor, length};
  m_pCursor += length;
  return true;
}

void CAnalysisContext::SkipSegment() {
  ByteView segment;
  EnterSegment(segment);
}
