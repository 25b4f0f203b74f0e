// APP0 (JFIF, JFXX, and the hand-over of CIFF heaps) and COM segments.
#include <string_view>

#include "AnalysisContext.h"

using namespace std::string_view_literals;

void CAnalysisContext::ParseAPP0() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;

  if (seg.Matches(2, "JFIF\0"sv)) {
    if (!JpegDetail()) return;
    // A header cut short reports the fields that it holds.
    const auto major = seg.U8(7);
    const auto minor = seg.U8(8);
    if (major && minor) AppendFormat("JPEG >>> JFIF Version %d.%d\r\n", *major, *minor);
    const auto units = seg.U8(9);
    const auto x = seg.U16(10, kalvoren::kBigEndian);
    const auto y = seg.U16(12, kalvoren::kBigEndian);
    if (units && x && y) {
      const auto w = static_cast<int>(*x);
      const auto h = static_cast<int>(*y);
      if (*units == 1) AppendFormat(KTEXT("JPEG >>> 解像度 = %d x %d (per inch)\r\n"), w, h);
      if (*units == 2) AppendFormat(KTEXT("JPEG >>> 解像度 = %d x %d (per cm)\r\n"), w, h);
    }
    return;
  }
  // A JFXX segment too short for its extension code is passed over: it can
  // hold no thumbnail, and must not clear one recorded before it.
  if (seg.Matches(2, "JFXX\0"sv) && seg.size >= 8) {
    if (MakerSummary()) Append(KTEXT("Maker >>> ＪＰＥＧ圧縮サムネイルあり\r\n"));
    // The line stands for every extension code, as it always has; only a
    // JPEG-coded thumbnail is one to extract: palette (0x11) and RGB (0x13)
    // pixels written as a .jpg are no image, and must not replace a JPEG
    // thumbnail met before them.
    if (seg.data[7] != kalvoren::kJfxxJpeg) return;
    const kalvoren::ByteView thumb = seg.From(8);
    m_pThumbData = thumb.data;
    m_thumbKind = kalvoren::ThumbnailKind::kJfxx;
    m_nThumbLength = static_cast<std::uint32_t>(thumb.size);
    return;
  }
  if (seg.Matches(8, "HEAP")) ParseCiffHeapFile(seg);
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
    AppendBytes(kalvoren::AsBytes(text));
    Append("\r\n");
    text.clear();
  };
  for (const unsigned char b : seg.From(2)) {
    if (b == 0x00) break;
    if (b == 0x0A) {
      flush();
    } else if (b >= 0x20 && b != 0xFF) {
      text.push_back(static_cast<char>(b));
    }
  }
  flush();
}
