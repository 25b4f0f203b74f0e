/*
 * Turns text bytes found in image metadata into UTF-8 and reports which encoding they were read
 * as. DecodeUserComment takes the 8-byte character code off the front and hands the rest to
 * DecodeUtf16, DecodeJis or DecodeFileText. DecodeJis rewrites its input as Shift-JIS so that the
 * CP932 converter can do the mapping, and falls back to DecodeFileText when the bytes don't look
 * like JIS. Input that UTF-16 or JIS decoding can't place becomes U+FFFD, and decoding goes on
 * where bytes remain.
 */
#include "decode/Text.h"

#include <cstdint>

#include "Cp932.h"

namespace kalvoren::decode {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr DecodeOptions kAsIs{false, false};

std::string_view AsChars(ByteView b) {
  return {reinterpret_cast<const char*>(b.data), b.size};
}

void DropTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The Shift-JIS form of the JIS X 0208 pair (j1, j2), both 0x21 to 0x7E.
void AppendShiftJis(std::string& out, unsigned j1, unsigned j2) {
  // Two JIS rows share one lead byte: odd rows take the lower trail bytes, even rows those from
  // 0x9F. The pair 30 21 gives 0x18 + 0x70 = 0x88 and 0x21 + 0x7E = 0x9F.
  unsigned s1 = (j1 + 1) / 2 + 0x70;
  // Jumps over 0xA0 to 0xDF, where Shift-JIS has its single-byte katakana: row 0x5F gives 0xA0 and
  // so 0xE0.
  if (s1 >= 0xA0) s1 += 0x40;
  unsigned s2 = j2 + 0x7E;
  if (j1 % 2 == 1) {
    s2 = j2 + 0x1F;
    // 0x7F is not a trail byte, so the values from there on move up by one.
    if (s2 >= 0x7F) ++s2;
  }
  out.push_back(static_cast<char>(s1));
  out.push_back(static_cast<char>(s2));
}

constexpr bool IsJisByte(unsigned char b) {
  return b >= 0x21 && b <= 0x7E;
}

// JIS X 0208 through CP932. With escape sequences, ISO-2022-JP (ASCII,
// JIS-Roman and JIS X 0208 modes), where a byte that fits no mode becomes
// U+FFFD; without, pairs of bytes 0x21 to 0x7E, or else a file text.
Text DecodeJis(ByteView b) {
  std::string sjis;
  std::string out;
  // Converted text must reach `out` before a replacement character does, or the two would change
  // places.
  const auto flush = [&] {
    out += Cp932ToUtf8(sjis, kAsIs);
    sjis.clear();
  };
  const auto bad = [&] {
    flush();
    out += kReplacement;
  };
  // Empty input passes as pairs and comes out as an empty JIS text.
  bool escapes = false, pairs = b.size % 2 == 0;
  for (std::size_t i = 0; i < b.size; ++i) {
    escapes = escapes || b.data[i] == 0x1B;
    pairs = pairs && IsJisByte(b.data[i]);
  }
  // Cameras also write ASCII or Shift-JIS under this code.
  if (!escapes && !pairs) return DecodeFileText(b);
  // Without escapes the whole input is known to be pairs; with them the text starts in single-byte
  // mode until a sequence switches it.
  bool kanji = !escapes;
  for (std::size_t i = 0; i < b.size;) {
    const unsigned char c = b.data[i];
    if (c == 0x1B) {
      const auto second = b.U8(i + 1), third = b.U8(i + 2);
      if (second == '(' && (third == 'B' || third == 'J')) {
        kanji = false;
      } else if (second == '$' && (third == '@' || third == 'B')) {
        kanji = true;
      } else {
        // Only the ESC byte is replaced; the bytes after it are read again in the current mode. A
        // sequence cut off by the end lands here too.
        bad();
        ++i;
        continue;
      }
      i += 3;
    } else if (!kanji) {
      sjis.push_back(static_cast<char>(c));
      ++i;
    } else if (i + 1 < b.size && IsJisByte(c) && IsJisByte(b.data[i + 1])) {
      AppendShiftJis(sjis, c, b.data[i + 1]);
      i += 2;
    } else {
      // Steps over one byte, not two, so that the next byte can still begin a pair.
      bad();
      ++i;
    }
  }
  flush();
  return {out, TextSource::kJis};
}

}  // namespace

std::string_view Name(TextSource s) {
  switch (s) {
    case TextSource::kUtf8:
      return "UTF-8";
    case TextSource::kCp932:
      return "CP932";
    case TextSource::kReplaced:
      return "replaced";
    case TextSource::kUtf16:
      return "UTF-16";
    case TextSource::kJis:
      return "JIS";
  }
  return "";
}

std::string_view Name(CommentCode c) {
  switch (c) {
    case CommentCode::kAscii:
      return "ASCII";
    case CommentCode::kJis:
      return "JIS";
    case CommentCode::kUnicode:
      return "Unicode";
    case CommentCode::kUndefined:
      return "undefined";
    case CommentCode::kUnknown:
      return "unknown";
    case CommentCode::kMissing:
      return "missing";
  }
  return "";
}

Text DecodeFileText(ByteView bytes) {
  const std::string_view s = AsChars(bytes);
  // UTF-8 is tried first because its multi-byte patterns seldom occur by chance in CP932 text.
  // Plain ASCII is therefore reported as UTF-8.
  if (IsUtf8(s)) return {std::string(s), TextSource::kUtf8};
  return {Cp932ToUtf8(s, kAsIs), IsCp932(s) ? TextSource::kCp932 : TextSource::kReplaced};
}

Text DecodeUtf16(ByteView bytes, int order) {
  Text t{std::string(), TextSource::kUtf16};
  std::size_t i = 0;
  // A byte order mark overrides the caller's order and is not part of the text. Read as
  // big-endian, FE FF gives 0xFEFF and FF FE gives 0xFFFE.
  if (const auto bom = bytes.U16(0, kBigEndian); bom == 0xFEFF || bom == 0xFFFE) {
    order = *bom == 0xFEFF ? kBigEndian : kLittleEndian;
    i = 2;
  }
  for (; i < bytes.size; i += 2) {
    const auto unit = bytes.U16(i, order);
    if (!unit) {  // an odd last byte
      t.utf8 += kReplacement;
      break;
    }
    const std::uint32_t u = *unit;
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      const auto low = bytes.U16(i + 2, order);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of 2 skips the low
        // half; the loop adds its own 2.
        AppendUtf8(t.utf8, 0x10000 + ((u - 0xD800) << 10) + (*low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A high half without its low half, or a low half alone. The unit after it is not consumed and
    // is decoded in its own right.
    if (u >= 0xD800 && u <= 0xDFFF) {
      t.utf8 += kReplacement;
    } else {
      AppendUtf8(t.utf8, u);
    }
  }
  return t;
}

UserComment DecodeUserComment(ByteView value, int order) {
  UserComment c;
  if (value.size < 8) return c;
  const ByteView rest = value.From(8);
  // The length is given because a plain literal would end at its first NUL and match too little.
  if (value.Matches(0, std::string_view("ASCII\0\0\0", 8))) {
    c.code = CommentCode::kAscii;
  } else if (value.Matches(0, std::string_view("JIS\0\0\0\0\0", 8))) {
    c.code = CommentCode::kJis;
  } else if (value.Matches(0, std::string_view("UNICODE\0", 8))) {
    c.code = CommentCode::kUnicode;
  } else if (value.Matches(0, std::string_view("\0\0\0\0\0\0\0\0", 8))) {
    c.code = CommentCode::kUndefined;
  } else {
    c.code = CommentCode::kUnknown;
  }
  if (c.code == CommentCode::kUnicode) {
    // Not cut at the first NUL byte as the others are: in UTF-16 each ASCII letter has a zero
    // byte. DecodeUtf16 stops at a zero unit instead.
    c.text = DecodeUtf16(rest, order);
  } else if (c.code == CommentCode::kJis) {
    c.text = DecodeJis(rest.UpToNul());
  } else {
    // ASCII, undefined and unknown codes are all read by what the bytes look like, so the label
    // alone does not decide the encoding.
    c.text = DecodeFileText(rest.UpToNul());
  }
  DropTrailingBlanks(c.text.utf8);
  return c;
}

}  // namespace kalvoren::decode
