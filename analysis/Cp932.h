// The report is CP932 (Shift-JIS with the Microsoft extensions). Our own texts
// are UTF-8 in the source and turned into CP932 by the compiler (KTEXT); file
// texts are kept as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvoren {
namespace cp932 {

// The forms of glibc's CP932, generated from its iconv and checked against
// it in the tests: the same bytes on every platform, with no character sets
// needed from the C library.
#include "Cp932Table.inc"

// The well-formed UTF-8 sequence at s[i]: its code point, and its length in
// n; 0 for n where none starts there (ill-formed, overlong, a surrogate,
// beyond U+10FFFF or cut off by the end).
constexpr std::uint32_t NextCodePoint(std::string_view s, std::size_t i, std::size_t& n) {
  const auto at = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  n = 0;
  std::size_t length = 0;
  std::uint32_t c = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char t = at(i + k);
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
    c = c << 6 | (t & 0x3Fu);
  }
  n = length;
  return c;
}

// The CP932 bytes of one code point from U+0080 up, or 0 for none.
constexpr unsigned FormOf(std::uint32_t c) {
  constexpr std::size_t kSize = sizeof kEncode / sizeof kEncode[0];
  std::size_t first = 0, last = kSize;
  while (first < last) {
    const std::size_t mid = first + (last - first) / 2;
    if (kEncode[mid].code_point < c)
      first = mid + 1;
    else
      last = mid;
  }
  return first < kSize && kEncode[first].code_point == c ? kEncode[first].bytes : 0;
}

// UTF-8 to CP932 as one iconv pass over the whole text would convert it,
// each byte given to put: the one encoder of the program's texts (at
// compile time) and of user text (at run time). Where iconv stops (a
// character without a form, or ill-formed UTF-8), the lossy form puts '?'
// and goes on after that byte and any continuation bytes that follow it;
// the other returns false there.
template <class Put>
constexpr bool Encode(std::string_view utf8, bool lossy, Put&& put) {
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      put(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t n = 0;
    const std::uint32_t c = NextCodePoint(utf8, i, n);
    const unsigned bytes = n ? FormOf(c) : 0;
    if (bytes != 0) {
      if (bytes > 0xFF) put(static_cast<char>(bytes >> 8));
      put(static_cast<char>(bytes & 0xFF));
      i += n;
      continue;
    }
    if (n && c >= kSilentFirst && c <= kSilentLast) {
      i += n;
      continue;
    }
    if (!lossy) return false;
    put('?');
    do {
      ++i;
    } while (i < size && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80);
  }
  return true;
}

// A UTF-8 string literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
  char text[N] = {};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view View() const { return {text, N - 1}; }
};

// Left undefined and not constexpr: a program text without a CP932 form
// reaches it while the compiler encodes the text, and the build stops there.
void ProgramTextWithoutCp932Form();

consteval std::size_t EncodedSize(std::string_view utf8) {
  std::size_t n = 0;
  if (!Encode(utf8, false, [&n](char) { ++n; })) ProgramTextWithoutCp932Form();
  return n;
}

// N CP932 bytes and a NUL.
template <std::size_t N>
struct Bytes {
  char bytes[N + 1] = {};
};

template <std::size_t N>
consteval Bytes<N> EncodeLiteral(std::string_view utf8) {
  Bytes<N> out;
  std::size_t at = 0;
  Encode(utf8, false, [&out, &at](char b) { out.bytes[at++] = b; });
  return out;
}

// The CP932 bytes of one program text, one copy in the program however many
// places use it.
template <Utf8Literal S>
inline constexpr auto kLiteral = EncodeLiteral<EncodedSize(S.View())>(S.View());

}  // namespace cp932

// A program text in CP932 as the compiler made it (KTEXT). It is bytes to
// append and, ending in a NUL, a printf format alike, hence both conversions.
class ProgramText {
 public:
  constexpr ProgramText() = default;
  template <std::size_t N>
  constexpr ProgramText(const cp932::Bytes<N>& b) : bytes_(b.bytes), size_(N) {}
  constexpr operator std::string_view() const { return {bytes_, size_}; }
  constexpr operator const char*() const { return bytes_; }

 private:
  const char* bytes_ = "";
  std::size_t size_ = 0;
};

// UTF-8 to CP932 at run time, for texts known to have a form (the tests
// write expected reports with it): a character without one aborts. Use
// ToCp932Lossy for user text.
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

// The CP932 form of a UTF-8 string literal (or constant character array),
// made by the compiler: a ProgramText. A text without a CP932 form does not
// compile.
#define KTEXT(s) (::kalvoren::ProgramText(::kalvoren::cp932::kLiteral<s>))
