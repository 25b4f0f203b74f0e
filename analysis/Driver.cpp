// The analysis driver (search for images) and the marker scanner.
#include <array>

#include "AnalysisContext.h"
#include "KnownScans.h"
#include "ScanSearch.h"

namespace {

// What NextMarker does once a code's row is known: keep looking, hand the code to its caller, run
// the row's reader and go on, or step over the segment and go on.
enum class Action : unsigned char { NextPass, Return, Reader, Skip };

// The defaults matter: a table entry that nobody sets stays unrecognised with action Return, so
// NextMarker reports it and stops there. A row with action Reader must carry a reader, because the
// call is made without a null check.
struct MarkerRow {
  const char* line = nullptr;  // written at JPEG detail level; null for none
  Action action = Action::Return;
  bool unrecognised = true;  // the error line, at every level
  void (CAnalysisContext::*reader)() = nullptr;
};

// Clears unrecognised, so a code is known only if its row was made here.
constexpr MarkerRow Named(const char* line, Action action,
                          void (CAnalysisContext::*reader)() = nullptr) {
  return {line, action, false, reader};
}

// One row per marker code, 0x00 to 0xFF; rows not set are "not recognised".
constexpr std::array<MarkerRow, 256> MakeMarkerTable() {
  std::array<MarkerRow, 256> t{};
  using C = CAnalysisContext;
  t[0x00] = Named(nullptr, Action::NextPass);  // stuffed zero after 0xFF
  t[0xC0] = Named("JPEG >>> SOF0:\r\n", Action::Return);
  t[0xC1] = Named("JPEG >>> SOF1:\r\n", Action::Return);
  t[0xC2] = Named("JPEG >>> SOF2:\r\n", Action::Return);
  t[0xC3] = Named("JPEG >>> SOF3:\r\n", Action::Return);
  t[0xC4] = Named("JPEG >>> DHT:\r\n", Action::Skip);
  t[0xC5] = Named("JPEG >>> SOF5:\r\n", Action::Return);
  t[0xC6] = Named("JPEG >>> SOF6:\r\n", Action::Return);
  t[0xC7] = Named("JPEG >>> SOF7:\r\n", Action::Return);
  t[0xC9] = Named("JPEG >>> SOF9:\r\n", Action::Return);
  t[0xCA] = Named("JPEG >>> SOF10:\r\n", Action::Return);
  t[0xCB] = Named("JPEG >>> SOF11:\r\n", Action::Return);
  t[0xCD] = Named("JPEG >>> SOF13:\r\n", Action::Return);
  t[0xCE] = Named("JPEG >>> SOF14:\r\n", Action::Return);
  t[0xCF] = Named("JPEG >>> SOF15:\r\n", Action::Return);
  // Restart codes are known but write no line. Returned from NextMarker, they reach the default
  // case of its caller, which reports them.
  for (int c = 0xD0; c <= 0xD7; ++c)
    t[static_cast<std::size_t>(c)] = Named(nullptr, Action::Return);
  t[0xD8] = Named("JPEG >>> SOI:\r\n", Action::Return);
  t[0xD9] = Named("JPEG >>> EOI:\r\n", Action::Return);
  t[0xDA] = Named("JPEG >>> SOS:\r\n", Action::Return);
  t[0xDB] = Named("JPEG >>> DQT:\r\n", Action::Reader, &C::ParseDQT);
  t[0xDC] = Named("JPEG >>> DNL:\r\n", Action::Skip);
  t[0xDD] = Named("JPEG >>> DRI:\r\n", Action::Skip);
  t[0xE0] = Named("JPEG >>> APP0:\r\n", Action::Reader, &C::ParseAPP0);
  t[0xE1] = Named("JPEG >>> APP1:\r\n", Action::Reader, &C::ParseAPP1);
  t[0xE2] = Named("JPEG >>> APP2:\r\n", Action::Reader, &C::SkipSegment);
  t[0xE3] = Named("JPEG >>> APP3:\r\n", Action::Skip);
  t[0xE4] = Named("JPEG >>> APP4:\r\n", Action::Skip);
  t[0xE5] = Named("JPEG >>> APP5:\r\n", Action::Skip);
  t[0xE6] = Named("JPEG >>> APP6:\r\n", Action::Skip);
  t[0xE7] = Named("JPEG >>> APP7:\r\n", Action::Skip);
  t[0xE8] = Named("JPEG >>> APP8:\r\n", Action::Skip);
  t[0xE9] = Named("JPEG >>> APP9:\r\n", Action::Skip);
  t[0xEA] = Named("JPEG >>> APP10:\r\n", Action::Skip);
  t[0xEB] = Named("JPEG >>> APP11:\r\n", Action::Skip);
  t[0xEC] = Named("JPEG >>> APP12:\r\n", Action::Reader, &C::ParseAPP12);
  t[0xED] = Named("JPEG >>> APP13:\r\n", Action::Skip);
  t[0xEE] = Named("JPEG >>> APP14:\r\n", Action::Skip);
  t[0xEF] = Named("JPEG >>> APP15:\r\n", Action::Skip);
  t[0xFE] = Named("JPEG >>> COM:\r\n", Action::Reader, &C::ParseCOM);
  return t;
}

constexpr std::array<MarkerRow, 256> kMarkers = MakeMarkerTable();

using kalvoren::map::ErrorId;

}  // namespace

void CAnalysisContext::AnalyzeFile() {
  BeginWalk(0);
  Append(KTEXT("解析ＪＰＥＧファイル名 = "));
  AppendBytes(kalvoren::AsBytes(m_strPathName));
  Append("\r\n");
  int images = 0;

  // An FF D8 pair counts only with at least one byte after it.
  while (m_nRemain >= 3) {
    const kalvoren::ByteView rest = Rest();
    // With 3 bytes left there is 1 candidate, offset 0, so a pair found always leaves the third
    // byte behind it. Both searches answer with candidates itself when there is no pair.
    const std::size_t candidates = rest.size - 2;
    const std::size_t at = m_pKnownScans ? m_pKnownScans->FindSoi(rest.data, candidates)
                                         : kalvoren::FindFfPair(rest.data, candidates, 0xD8);
    Advance(at);
    if (at == candidates) break;

    Advance(2);
    if (JpegDetail()) Append("JPEG >>> SOI:\r\n");
    // Tables and application segments before the frame header are dealt with inside this call;
    // only a code that ends the search comes back, or -1 when the data or a segment gives out.
    const int code = NextMarker();
    ++images;
    m_nImages = images;
    switch (code) {
      case 0xC0:
        // If a scan follows, this leaves the position behind its EOI or on the next SOI, and the
        // loop resumes from there.
        ParseFrameHeader();
        break;
      case 0xC1:
        // The scanner has written this line already; stored reports show it
        // twice at detail level, so it stays twice.
        if (JpegDetail()) Append("JPEG >>> SOF1:\r\n");
        ParseFrameHeader();
        break;
      case 0xC2:
      case 0xC3:
      case 0xC5:
      case 0xC6:
      case 0xC7:
        // Only the marker's two bytes are consumed, so the next SOI search starts at this frame's
        // length field.
        AppendError(ErrorId::kUnsupportedFormat, MarkerStart(code));
        break;
      case 0xD9:
        AppendError(ErrorId::kNoImage, MarkerStart(code));
        break;
      default:
        // Also takes -1 and unrecognised codes; for the latter NextMarker has already written its
        // own error, so two appear.
        AppendError(ErrorId::kNoFrame, MarkerStart(code));
        break;
    }
  }
  if (images == 0) AppendError(ErrorId::kNoJpegData, FileBytes().end());
  EndReport();
}

// Each pass consumes at least the two marker bytes, so the loop ends even if a reader returns
// early.
int CAnalysisContext::NextMarker() {
  for (;;) {
    // With fewer than two bytes no code can be taken from the data.
    if (m_nRemain < 2) return -1;
    if (m_nRemain >= 3) {
      const kalvoren::ByteView rest = Rest();
      Advance(kalvoren::FindMarker(rest.data, rest.size - 2));
    }
    const int code = Rest().U8(1).value_or(0);
    // Must come before the reader or EnterSegment runs, since both expect to start at the
    // segment's length field.
    Advance(2);

    const MarkerRow& row = kMarkers[static_cast<std::size_t>(code)];
    if (row.unrecognised) {
      AppendError(ErrorId::kUnknownMarker, MarkerStart(code));
      return code;
    }
    if (row.line != nullptr && JpegDetail()) Append(row.line);
    switch (row.action) {
      case Action::NextPass:
        break;
      case Action::Return:
        return code;
      case Action::Reader:
        (this->*row.reader)();
        break;
      case Action::Skip: {
        kalvoren::ByteView segment;
        // A segment that cannot be entered ends the search as running out of data does.
        if (!EnterSegment(segment)) return -1;
        break;
      }
    }
  }
}
