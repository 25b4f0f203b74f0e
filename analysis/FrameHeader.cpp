// Frame header of SOF0/SOF1 images and the pass over their scan.
#include "AnalysisContext.h"
#include "ScanSearch.h"

void CAnalysisContext::ParseFrameHeader() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;

  // A header too short for its fields reports the fields that it holds; the
  // sampling ratio then covers the components whose byte lies in it.
  if (JpegDetail() && seg.Has(2, 1))
    AppendFormat(KTEXT("JPEG >>> データ精度 = %2d\r\n"), seg.data[2]);
  if (JpegSummary() && seg.Has(3, 4)) {
    const auto lines = static_cast<int>(kalvoren::Be16(seg.At(3)));
    const auto samples = static_cast<int>(kalvoren::Be16(seg.At(5)));
    AppendFormat(KTEXT("JPEG >>> 画像サイズ = %d x %d\r\n"), samples, lines);
  }
  if (JpegDetail() && seg.Has(7, 1)) {
    const int components = seg.data[7];
    AppendFormat(KTEXT("JPEG >>> コンポーネント数 = %2d\r\n"), components);
    int hmax = 0;
    int vmax = 0;
    for (int i = 0; i < components && seg.Has(9 + 3 * static_cast<unsigned>(i), 1); ++i) {
      const unsigned char hv = seg.data[9 + 3 * i];
      hmax = std::max(hmax, hv >> 4);
      vmax = std::max(vmax, hv & 0x0F);
    }
    AppendFormat(KTEXT("JPEG >>> サンプリング比 = %d x %d\r\n"), hmax, vmax);
  }

  switch (NextMarker()) {
    case 0xDA:
      SkipScan();
      break;
    case 0xD9:
      Append(KTEXT("ERROR >>> スキャンがありません\r\n"));
      break;
    default:
      Append(KTEXT("ERROR >>> 予期しないマーカーが現れました\r\n"));
      break;
  }
}

void CAnalysisContext::SkipScan() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;
  if (m_nRemain < 2) return;

  // Only SOI and EOI end a scan; stuffed bytes, restarts and further
  // segments or scans are passed over.
  const auto candidates = static_cast<std::size_t>(m_nRemain - 1);
  const std::size_t at = kalvoren::FindScanEnd(m_pCursor, candidates);
  Advance(at);
  if (at == candidates) return;      // no EOI before the data ends: not reported
  if (m_pCursor[1] == 0xD8) return;  // the driver finds the new image here
  if (JpegDetail()) Append("JPEG >>> EOI:\r\n");
  Advance(2);
}
