#include "Recorder.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Cp932.h"
#include "Decoded.h"
#include "decode/Text.h"

namespace kalvoren::map {
namespace {

struct ErrorRow {
  const char* key;
  const char* text;  // UTF-8, the line without "ERROR >>> " and CR LF
  ProgramText line;
};

// The text once in the source, and its line made from it by the compiler.
#define KALVOREN_ERROR_ROW(key, text) \
  { key, text, KTEXT("ERROR >>> " text "\r\n") }

// Keys are a contract of the JSON output: add, never rename.
constexpr std::array<ErrorRow, 8> kErrors = {{
    KALVOREN_ERROR_ROW("unsupported_format", "未サポートのＪＰＥＧフォーマットです"),
    KALVOREN_ERROR_ROW("no_image_data", "画像のないデータです"),
    KALVOREN_ERROR_ROW("no_frame", "フレームが見つかりません"),
    KALVOREN_ERROR_ROW("no_jpeg_data", "ＪＰＥＧデータが見つかりません"),
    KALVOREN_ERROR_ROW("unknown_marker", "解釈できないマーカーが現れました"),
    KALVOREN_ERROR_ROW("no_scan", "スキャンがありません"),
    KALVOREN_ERROR_ROW("unexpected_marker", "予期しないマーカーが現れました"),
    KALVOREN_ERROR_ROW("bad_quantization_precision", "量子化テーブルの精度が異常です"),
}};
#undef KALVOREN_ERROR_ROW

const ErrorRow& Row(ErrorId id) {
  return kErrors[static_cast<std::size_t>(id)];
}

// Names of the marker codes; empty for the reserved ones.
constexpr std::array<const char*, 256> MakeNames() {
  std::array<const char*, 256> n{};
  for (auto& s : n) s = "";
  constexpr const char* kSof[] = {"SOF0", "SOF1",  "SOF2",  "SOF3", "DHT",   "SOF5",
                                  "SOF6", "SOF7",  "JPG",   "SOF9", "SOF10", "SOF11",
                                  "DAC",  "SOF13", "SOF14", "SOF15"};
  for (int i = 0; i < 16; ++i) n[static_cast<std::size_t>(0xC0 + i)] = kSof[i];
  constexpr const char* kRst[] = {"RST0", "RST1", "RST2", "RST3", "RST4", "RST5", "RST6", "RST7"};
  for (int i = 0; i < 8; ++i) n[static_cast<std::size_t>(0xD0 + i)] = kRst[i];
  constexpr const char* kD8[] = {"SOI", "EOI", "SOS", "DQT", "DNL", "DRI", "DHP", "EXP"};
  for (int i = 0; i < 8; ++i) n[static_cast<std::size_t>(0xD8 + i)] = kD8[i];
  constexpr const char* kApp[] = {"APP0",  "APP1",  "APP2",  "APP3", "APP4",  "APP5",
                                  "APP6",  "APP7",  "APP8",  "APP9", "APP10", "APP11",
                                  "APP12", "APP13", "APP14", "APP15"};
  for (int i = 0; i < 16; ++i) n[static_cast<std::size_t>(0xE0 + i)] = kApp[i];
  n[0x01] = "TEM";
  n[0xFE] = "COM";
  return n;
}
constexpr std::array<const char*, 256> kNames = MakeNames();

// Markers followed by a length field: frames and tables, SOS, DNL to EXP,
// APPn and COM. RSTn, SOI, EOI and TEM stand alone; the reserved codes are
// not known to have one.
bool HasLength(int code) {
  return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xEF) || code == 0xFE;
}

}  // namespace

std::string_view ErrorLine(ErrorId id) {
  return Row(id).line;
}

const char* ErrorKey(ErrorId id) {
  return Row(id).key;
}

const char* ErrorText(ErrorId id) {
  return Row(id).text;
}

Text DecodeText(std::uint64_t offset, const unsigned char* p, std::size_t n) {
  Text t;
  t.offset = offset;
  t.length = n;
  const std::string_view bytes(reinterpret_cast<const char*>(p), n);
  decode::Text read = decode::DecodeFileText(ByteView{p, n});
  if (read.source != decode::TextSource::kReplaced) {
    t.value = std::move(read.utf8);
    t.encoding =
        read.source == decode::TextSource::kUtf8 ? TextEncoding::kUtf8 : TextEncoding::kCp932;
    return t;
  }
  static constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";
  std::string cp932 = std::move(read.utf8);  // the CP932 reading, with U+FFFD
  // Neither holds throughout: the reading that replaces fewer bytes keeps
  // more of the text (a CP932 comment with one stray byte keeps its
  // Japanese); UTF-8 where both replace as many.
  t.encoding = TextEncoding::kReplacement;
  std::size_t utf8_replaced = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = Utf8SequenceLength(bytes, i);
    if (len == 0) {
      t.value += kReplacementChar;
      ++utf8_replaced;
      ++i;
    } else {
      t.value.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  // CP932 has no form of U+FFFD, so each one in its reading is a byte replaced.
  std::size_t cp932_replaced = 0;
  for (auto at = cp932.find(kReplacementChar); at != std::string::npos;
       at = cp932.find(kReplacementChar, at + kReplacementChar.size()))
    ++cp932_replaced;
  if (cp932_replaced < utf8_replaced) t.value = std::move(cp932);
  return t;
}

std::string ReportLinesText(std::string_view cp932_lines, std::string_view prefix) {
  // Cut into lines in the CP932 bytes (no CP932 pair holds a CR or an LF
  // byte), each converted straight into the result: most readings are one
  // line.
  std::string out;
  std::size_t at = 0;
  while (at < cp932_lines.size()) {
    std::size_t eol = cp932_lines.find('\n', at);
    const bool ended = eol != std::string_view::npos;
    if (!ended) eol = cp932_lines.size();
    std::string_view line = cp932_lines.substr(at, eol - at);
    if (ended && line.ends_with('\r')) line.remove_suffix(1);  // of a CR LF
    if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    std::string text = Cp932ToUtf8(line, DecodeOptions{true, false});
    if (out.empty()) {
      out = std::move(text);
    } else {
      out += '\n';
      out += text;
    }
    at = eol + 1;
  }
  return out;
}

void Recorder::Start(ByteView file, std::string path) {
  file_ = file;
  map_ = FileMap{};
  map_.path = std::move(path);
  map_.size = file.size;
  nodes_ = 0;
  shown_.Clear();
}

ShownValues::Verdict ShownValues::Consider(std::uint64_t start, std::uint64_t length,
                                           std::uint64_t owner) {
  const std::uint64_t end = start + length;
  if (apart_) {
    const auto at = std::upper_bound(ordered_.begin(), ordered_.end(), start,
                                     [](std::uint64_t v, const Range& r) { return v < r.start; });
    const bool meets_before = at != ordered_.begin() && std::prev(at)->end > start;
    const bool meets_after = at != ordered_.end() && at->start < end;
    if (!meets_before && !meets_after && ordered_.size() < kMaxApart) {
      ordered_.insert(at, {start, end, owner});
      return {};
    }
    apart_ = false;
    for (const Range& r : ordered_) Add(r.start, r.end, r.owner);
  }
  // A shown range that holds this one: looked for among the few that start
  // nearest before it, which is where a shared value or a part of one lies.
  auto it = shown_.upper_bound(start);
  for (int k = 0; k < 8 && it != shown_.begin(); ++k) {
    --it;
    if (it->second.end >= end) return {false, it->second.owner};
  }
  // Bytes already shown, in pieces: the range is shown only when at least
  // half of it is new.
  std::uint64_t seen = 0;
  auto c = covered_.upper_bound(start);
  if (c != covered_.begin()) --c;
  for (; c != covered_.end() && c->first < end; ++c) {
    const std::uint64_t from = std::max(c->first, start);
    const std::uint64_t to = std::min(c->second, end);
    if (to > from) seen += to - from;
  }
  if (2 * seen > length) return {false, std::nullopt};
  Add(start, end, owner);
  return {};
}

void ShownValues::Add(std::uint64_t start, std::uint64_t end, std::uint64_t owner) {
  Shown& s = shown_[start];
  if (s.end < end) s = {end, owner};
  // Merged into the covered ranges it meets or touches.
  std::uint64_t from = start;
  std::uint64_t to = end;
  auto c = covered_.upper_bound(start);
  if (c != covered_.begin() && std::prev(c)->second >= start) --c;
  while (c != covered_.end() && c->first <= end) {
    from = std::min(from, c->first);
    to = std::max(to, c->second);
    c = covered_.erase(c);
  }
  covered_.emplace(from, to);
}

bool Recorder::Room() {
  if (nodes_ >= limit_) {
    map_.truncated = true;
    return false;
  }
  ++nodes_;
  return true;
}

void Recorder::BeginImage(const unsigned char* soi) {
  if (!Room()) return;
  Image& image = map_.images.emplace_back();
  image.offset = OffsetOf(soi);
  // The first image is the file's own, with a dozen segments or more: room
  // for them made once, not moved at every growth. (Later ones are
  // thumbnails, or a hostile file's million SOI markers.)
  if (map_.images.size() == 1) image.segments.reserve(16);
  BeginSegment(soi, 0xD8);
}

Segment* Recorder::BeginSegment(const unsigned char* ff, int code) {
  if (map_.images.empty() || !Room()) {
    // A segment that is not kept must not take the content of the last one.
    if (!map_.images.empty()) dropped_ = true;
    return nullptr;
  }
  dropped_ = false;
  Segment& s = map_.images.back().segments.emplace_back();
  s.offset = OffsetOf(ff);
  s.marker = code;
  s.name = kNames[static_cast<std::size_t>(code & 0xFF)];
  if (HasLength(code) && file_.Contains(ff, 4)) s.length = LoadU16(ff + 2, kBigEndian);
  if (code >= 0xE0 && code <= 0xEF && s.length) IdentifyApp(*this, s, AppPayload(file_, s));
  return &s;
}

Segment* Recorder::Current() {
  if (dropped_ || map_.images.empty() || map_.images.back().segments.empty()) return nullptr;
  return &map_.images.back().segments.back();
}

}  // namespace kalvoren::map
