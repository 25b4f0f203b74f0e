// The command line's UTF-8 form of the report, made piece by piece.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisContext.h"
#include "Cp932.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {

// Turns report pieces (whole lines, with the offsets of their own line
// ends) into the command line's UTF-8. The text is the same however the
// report is cut, since a piece always starts a line.
class Utf8Renderer {
 public:
  Utf8Renderer(std::string_view path, std::size_t path_bytes)
      : path_(path), path_bytes_(path_bytes) {}

  void Render(std::string_view piece, const std::vector<std::size_t>& ends, std::string& out) {
    std::size_t start = 0;  // of the bytes not yet decoded
    std::size_t next = 0;   // the first of `ends` not yet passed
    if (first_line_ && !ends.empty()) {
      first_line_ = false;
      if (ends[0] >= path_bytes_) {
        out += Cp932ToUtf8(piece.substr(0, ends[0] - path_bytes_));
        out += ShowText(path_);
        out += '\n';
        start = ends[0] + 2;
        next = 1;
      }
    }
    // Stretches up to a CR or LF copied from the file decode in one piece
    // (the decoder makes the report's CR LF an LF); such a byte is shown as
    // \xNN. CR and LF are never the second byte of a CP932 pair, so cutting
    // there, or after a line end, decodes every other byte as a whole
    // decoding would.
    for (std::size_t at = start; at < piece.size(); ++at) {
      const char c = piece[at];
      if (c != '\r' && c != '\n') continue;
      while (next < ends.size() && ends[next] < at) ++next;
      if (next < ends.size() && ends[next] == at) {
        ++at;  // the report's own CR LF
        continue;
      }
      out += Cp932ToUtf8(piece.substr(start, at - start));
      AppendEscapedByte(out, static_cast<unsigned char>(c));
      start = at + 1;
    }
    out += Cp932ToUtf8(piece.substr(start));
  }

 private:
  std::string_view path_;
  std::size_t path_bytes_;
  bool first_line_ = true;
};

// Hands the pieces of a context's report on in `form`.
class PieceSink final : public CAnalysisContext::ReportSink {
 public:
  PieceSink(const CAnalysisContext& ctx, std::string_view path, ReportForm form,
            const std::function<void(std::string_view)>& out)
      : ctx_(ctx), path_(path), form_(form), out_(out) {}

  void TakeLines(std::string_view bytes, const std::vector<std::size_t>& ends) override {
    if (form_ == ReportForm::kCp932) {
      out_(bytes);
      return;
    }
    // The path's CP932 form is known once the run has begun.
    if (!utf8_) utf8_.emplace(path_, ctx_.m_strPathName.size());
    text_.clear();
    utf8_->Render(bytes, ends, text_);
    out_(text_);
  }

 private:
  const CAnalysisContext& ctx_;
  std::string_view path_;
  ReportForm form_;
  const std::function<void(std::string_view)>& out_;
  std::optional<Utf8Renderer> utf8_;
  std::string text_;  // reused from piece to piece
};

}  // namespace kalvoren
