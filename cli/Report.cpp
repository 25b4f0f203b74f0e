#include "Report.h"

#include <unistd.h>

#include <new>

#include "AnalysisContext.h"
#include "FileIo.h"

namespace kalvoren::cli {
namespace {

void AppendEscaped(std::string& out, unsigned b) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kHex[(b >> 4) & 15]);
  out.push_back(kHex[b & 15]);
}

// Length of the UTF-8 sequence at s[i] (1 to 4), or 0 when it is not one:
// overlong forms, surrogates and values past U+10FFFF are not.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string ShowText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      AppendEscaped(out, c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F) drive terminals too.
      AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail) {
  FileResult result;
  platform::LoadedFile file =
      path == "-" ? platform::LoadStream(STDIN_FILENO) : platform::LoadWholeFile(path);
  if (!file.ok()) {
    result.error = platform::Describe(file);
    return result;
  }

  CAnalysisContext ctx;
  ctx.m_nJpegLevel = options.jpeg_level;
  ctx.m_nExifLevel = options.exif_level;
  ctx.m_nMakerLevel = options.maker_level;
  // The report is CP932 through and through, the file's name included.
  ctx.m_strPathName = ToCp932Lossy(path);
  const auto slash = path.find_last_of('/');
  ctx.m_strFileTitle = ToCp932Lossy(slash == std::string::npos ? path : path.substr(slash + 1));
  ctx.SetFileData(std::move(file.data), file.size);
  ctx.AnalyzeFile();

  result.path_bytes = ctx.m_strPathName.size();
  result.report = ctx.TakeReport();
  result.line_ends = ctx.TakeLineEnds();
  // The walk ends its report with this line, and only when it found no
  // JPEG data at all; as an own line it cannot be forged by a file's text.
  const std::string& none = KTEXT("ERROR >>> ＪＰＥＧデータが見つかりません\r\n");
  const std::size_t n = result.line_ends.size();
  const std::size_t last_start = n >= 2 ? result.line_ends[n - 2] + 2 : 0;
  result.held_jpeg = !(n >= 2 && result.report.size() - last_start == none.size() &&
                       result.report.compare(last_start, none.size(), none) == 0);
  if (want_thumbnail) {
    const ByteView thumb = ctx.ThumbnailBytes();
    result.has_thumbnail = thumb.size > 0;
    result.thumbnail.assign(reinterpret_cast<const char*>(thumb.data), thumb.size);
  }
  return result;
}

std::string RenderReport(const FileResult& result, const std::string& path,
                         const Options& options) {
  const std::string_view report = result.report;
  if (options.cp932) return result.report;
  const std::vector<std::size_t>& ends = result.line_ends;
  std::string out;
  out.reserve(report.size() + report.size() / 2);
  std::size_t start = 0;  // of the bytes not yet decoded
  std::size_t next = 0;   // the first of `ends` not yet passed
  if (!ends.empty() && ends[0] >= result.path_bytes) {
    out += Cp932ToUtf8(report.substr(0, ends[0] - result.path_bytes));
    out += ShowText(path);
    out += '\n';
    start = ends[0] + 2;
    next = 1;
  }
  // Stretches up to a CR or LF copied from the file decode in one piece (the
  // decoder makes the report's CR LF an LF); such a byte is shown as \xNN.
  // CR and LF are never the second byte of a CP932 pair, so cutting there
  // decodes every other byte as a whole decoding would.
  for (std::size_t at = start; at < report.size(); ++at) {
    const char c = report[at];
    if (c != '\r' && c != '\n') continue;
    while (next < ends.size() && ends[next] < at) ++next;
    if (next < ends.size() && ends[next] == at) {
      ++at;  // the report's own CR LF
      continue;
    }
    out += Cp932ToUtf8(report.substr(start, at - start));
    AppendEscaped(out, static_cast<unsigned char>(c));
    start = at + 1;
  }
  out += Cp932ToUtf8(report.substr(start));
  return out;
}

}  // namespace kalvoren::cli
