// Texts found in a file, decoded to UTF-8 for the file map. The bytes stay
// where they are (callers keep their offset and length); what is decoded here
// says how it was read, so that a reader can tell a guess from a fact.
// Control characters are kept as they are: showing them safely is the view's
// work.
#pragma once

#include <string>
#include <string_view>

#include "Bytes.h"

namespace kalvoren::decode {

// How a text's bytes were read.
enum class TextSource {
  kUtf8,      // well-formed UTF-8 (plain ASCII included)
  kCp932,     // not UTF-8, but every byte part of a CP932 character
  kReplaced,  // neither: read as CP932, bytes that do not decode became U+FFFD
  kUtf16,     // UCS-2 / UTF-16 (unpaired surrogates and a cut last byte as U+FFFD)
  kJis,       // JIS X 0208, raw pairs or ISO-2022-JP escapes, through CP932
};
std::string_view Name(TextSource s);

struct Text {
  std::string utf8;
  TextSource source = TextSource::kUtf8;
};

// UTF-8 where the bytes are valid UTF-8, else CP932 where every byte decodes,
// else CP932 with U+FFFD for the bytes that do not.
Text DecodeFileText(ByteView bytes);

// UTF-16 code units in the given order (kLittleEndian or kBigEndian) up to
// the first U+0000. A leading byte-order mark is obeyed and dropped.
Text DecodeUtf16(ByteView bytes, int order);

// The Windows "XP" tags (XPTitle 0x9C9B to XPSubject 0x9C9F) hold UCS-2 in
// little-endian order whatever the TIFF byte order.
constexpr bool IsXpTag(unsigned tag) {
  return tag >= 0x9C9B && tag <= 0x9C9F;
}
inline Text DecodeXpText(ByteView bytes) {
  return DecodeUtf16(bytes, kLittleEndian);
}

// The character code in the first eight bytes of a UserComment.
enum class CommentCode {
  kAscii,      // "ASCII\0\0\0"
  kJis,        // "JIS\0\0\0\0\0"
  kUnicode,    // "UNICODE\0": UCS-2 in the TIFF byte order
  kUndefined,  // eight NULs
  kUnknown,    // any other eight bytes
  kMissing,    // fewer than eight bytes: no code at all
};
std::string_view Name(CommentCode c);

struct UserComment {
  CommentCode code = CommentCode::kMissing;
  Text text;  // the text after the code, up to its first NUL, trailing blanks dropped
};

// `value` is the whole UserComment value; `order` the TIFF byte order. The
// text of an ASCII, undefined or unknown code is read as DecodeFileText
// reads (cameras write CP932 under "ASCII"). JIS is JIS X 0208: with escape
// sequences as ISO-2022-JP, without as pairs of bytes 0x21 to 0x7E, and
// other bytes (Shift-JIS under this code) as DecodeFileText reads them.
UserComment DecodeUserComment(ByteView value, int order);

}  // namespace kalvoren::decode
