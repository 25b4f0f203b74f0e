// Frame header of SOF0/SOF1 images and the pass over their scan.
#include "AnalysisContext.h"
#include "KnownScans.h"
#include "ScanSearch.h"

void CAnalysisContext::ParseFrameHeader() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;

  // A header too short for its fields reports the fields that it holds; the
  // sampling ratio then covers the components whose byte lies in it.
  const auto precision = seg.U8(2);
  if (JpegDetail() && precision) AppendFormat(KTEXT("JPEG >>> データ精度 = %2d\r\n"), *precision);
  const auto lines = seg.U16(3, kalvoren::kBigEndian);
  const auto samples = seg.U16(5, kalvoren::kBigEndian);
  if (JpegSummary() && lines && samples)
    AppendFormat(KTEXT("JPEG >>> 画像サイズ = %d x %d\r\n"), static_cast<int>(*samples),
                 static_cast<int>(*lines));
  const auto components = seg.U8(7);
  if (JpegDetail() && components) {
    AppendFormat(KTEXT("JPEG >>> コンポーネント数 = %2d\r\n"), *components);
    int hmax = 0;
    int vmax = 0;
    for (std::uint64_t i = 0; i < *components; ++i) {
      const auto hv = seg.U8(9 + 3 * i);
      if (!hv) break;
      hmax = std::max(hmax, *hv >> 4);
      vmax = std::max(vmax, *hv & 0x0F);
    }
    AppendFormat(KTEXT("JPEG >>> サンプリング比 = %d x %d\r\n"), hmax, vmax);
  }

  const int code = NextMarker();
  switch (code) {
    case 0xDA:
      SkipScan();
      break;
    case 0xD9:
      AppendError(kalvoren::map::ErrorId::kNoScan, MarkerStart(code));
      break;
    default:
      AppendError(kalvoren::map::ErrorId::kUnexpectedMarker, MarkerStart(code));
      break;
  }
}

void CAnalysisContext::SkipScan() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;
  const kalvoren::ByteView data = Rest();
  if (data.size < 2) return;

  // Only SOI and EOI end a scan; stuffed bytes, restarts and further
  // segments or scans are passed over.
  const std::size_t candidates = data.size - 1;
  const std::size_t at = m_pKnownScans ? m_pKnownScans->FindScanEnd(data.data, candidates)
                                       : kalvoren::FindScanEnd(data.data, candidates);
  Advance(at);
  if (at == candidates) return;         // no EOI before the data ends: not reported
  if (data.U8(at + 1) == 0xD8) return;  // the driver finds the new image here
  if (JpegDetail()) Append("JPEG >>> EOI:\r\n");
  Advance(2);
}
