// APP0 (JFIF, JFXX, and the hand-over of CIFF heaps) and COM segments.
#include <cstring>

#include "AnalysisContext.h"

namespace {

bool HasBytes(kalvoren::ByteView seg, std::size_t off, const char* text, std::size_t n) {
  return seg.Has(off, n) && std::memcmp(seg.At(off), text, n) == 0;
}

}  // namespace

void CAnalysisContext::ParseAPP0() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;

  if (HasBytes(seg, 2, "JFIF\0", 5)) {
    if (!JpegDetail()) return;
    // A header cut short reports the fields that it holds.
    if (seg.Has(7, 2)) AppendFormat("JPEG >>> JFIF Version %d.%d\r\n", seg.data[7], seg.data[8]);
    if (seg.Has(9, 5)) {
      const auto x = static_cast<int>(kalvoren::Be16(seg.At(10)));
      const auto y = static_cast<int>(kalvoren::Be16(seg.At(12)));
      if (seg.data[9] == 1) AppendFormat(KTEXT("JPEG >>> 解像度 = %d x %d (per inch)\r\n"), x, y);
      if (seg.data[9] == 2) AppendFormat(KTEXT("JPEG >>> 解像度 = %d x %d (per cm)\r\n"), x, y);
    }
    return;
  }
  // A JFXX segment too short for its extension code is passed over: it can
  // hold no thumbnail, and must not clear one recorded before it.
  if (HasBytes(seg, 2, "JFXX\0", 5) && seg.size >= 8) {
    if (MakerSummary()) Append(KTEXT("Maker >>> ＪＰＥＧ圧縮サムネイルあり\r\n"));
    m_pThumbData = seg.At(8);
    m_nThumbLength = static_cast<std::uint32_t>(seg.size - 8);
    return;
  }
  if (HasBytes(seg, 8, "HEAP", 4)) ParseCiffHeapFile(seg);
}

void CAnalysisContext::ParseCOM() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;
  if (!JpegSummary()) return;

  // Comment lines have no length limit, so they are gathered here and not in
  // the line buffer.
  std::string text;
  const auto flush = [&] {
    if (text.empty()) return;
    Append(KTEXT("JPEG >>> コメント = "));
    m_strReport += text;
    m_strReport += "\r\n";
    text.clear();
  };
  for (std::size_t i = 2; i < seg.size; ++i) {
    const unsigned char b = seg.data[i];
    if (b == 0x00) break;
    if (b == 0x0A) {
      flush();
    } else if (b >= 0x20 && b != 0xFF) {
      text.push_back(static_cast<char>(b));
    }
  }
  flush();
}
