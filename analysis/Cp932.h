// The report is CP932 (Shift-JIS with the Microsoft extensions). Our own texts
// are UTF-8 in the source and converted once; file texts are kept as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvoren {

// UTF-8 to CP932. For the program's own texts: a character without a CP932
// form is a programming error and aborts. Use ToCp932Lossy for user text.
std::string ToCp932(std::string_view utf8);

// UTF-8 to CP932 where characters without a CP932 form become '?'.
std::string ToCp932Lossy(std::string_view utf8);

struct DecodeOptions {
  // CR LF becomes LF (report line ends).
  bool lf_line_ends = true;
  // Control characters inside a line (NUL, ESC, lone CR or LF, DEL, C1 range)
  // are written as \xNN so that a file's text cannot drive a terminal.
  bool escape_controls = true;
};

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t code_point);

// The length of the well-formed UTF-8 sequence at s[i] (1 for ASCII), or 0
// where none starts there (ill-formed, overlong, a surrogate, beyond
// U+10FFFF or cut off by the end). i must lie inside s.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// Appends "\xNN", the visible form of a byte that must not reach a
// terminal as it is.
void AppendEscapedByte(std::string& out, unsigned char b);

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or
// code point beyond U+10FFFF, nothing cut off).
bool IsUtf8(std::string_view bytes);

// Whether every byte is part of a CP932 character: Cp932ToUtf8 writes no
// U+FFFD for these bytes.
bool IsCp932(std::string_view bytes);

// CP932 bytes to UTF-8. Bytes that are not valid CP932 become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932, DecodeOptions options = {});

}  // namespace kalvoren

// A CP932 copy of a UTF-8 literal, converted on first use at this call site.
#define KTEXT(s)                                                      \
  ([]() -> const std::string& {                                       \
    static const std::string kalvoren_text_ = ::kalvoren::ToCp932(s); \
    return kalvoren_text_;                                            \
  }())
