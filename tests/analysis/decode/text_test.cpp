// File texts, UserComment's character codes and the UCS-2 tags, to UTF-8.
#include "decode/Text.h"

#include <gtest/gtest.h>

#include <string>

#include "Cp932.h"

namespace kalvoren::test {
namespace {

using namespace kalvoren::decode;
using namespace std::string_view_literals;

// The literals carry the sv suffix because many rows hold NUL bytes; a plain char pointer would
// lose everything after the first one.
ByteView View(std::string_view s) {
  return AsBytes(s);
}

TEST(Text, ValidityChecks) {
  // Control characters and DEL are single-byte characters like other ASCII, so they do not count
  // as faults.
  EXPECT_TRUE(IsUtf8("plain \x01\x7f"sv));
  // A three-byte character followed directly by a four-byte one, U+1F600.
  EXPECT_TRUE(IsUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80"sv));
  // In order: an overlong form of U+0000, the surrogate U+D800, U+110000 just past the last code
  // point, a three-byte character missing its last byte, and a continuation byte with no lead.
  for (std::string_view bad :
       {"\xC0\x80"sv, "\xED\xA0\x80"sv, "\xF4\x90\x80\x80"sv, "\xE6\x97"sv, "\x80"sv})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  // Runs of ASCII are passed eight bytes at a time: a fault just before,
  // on or after such a block, and a character cut by the end after one.
  for (int ascii : {7, 8, 9, 15, 16, 17}) {
    const std::string run(static_cast<std::size_t>(ascii), 'a');
    // With 7 letters the bad byte is the last of the first block, with 8 it opens the second, and
    // with 15, 16 and 17 the same happens one block later.
    EXPECT_FALSE(IsUtf8(run + "\x80" + run)) << ascii;
    EXPECT_FALSE(IsUtf8(run + "\xE6\x97")) << ascii;
    // The valid character at the same places guards against a block step that rejects or misaligns
    // whatever is not ASCII.
    EXPECT_TRUE(IsUtf8(run + "\xE6\x97\xA5" + run)) << ascii;
  }
  // The first four bytes form two pairs, while 0xB1 stands alone as a single-byte character.
  EXPECT_TRUE(IsCp932("\x93\xfa\x96\x7b\xB1"sv));  // 日本 and a half-width katakana
  EXPECT_FALSE(IsCp932("\x93"sv));                 // a lead byte cut off
  // 0x20 lies below 0x40, where CP932 trail bytes begin.
  EXPECT_FALSE(IsCp932("\x93\x20"sv));             // a lead byte without its trail
}

// The name becomes part of the generated test's name, so it must be unique in its suite and hold
// only letters and digits.
struct FileTextRow {
  const char* name;
  std::string_view bytes;
  std::string utf8;
  TextSource source;
};

class FileTexts : public ::testing::TestWithParam<FileTextRow> {};

TEST_P(FileTexts, Decoded) {
  const Text t = DecodeFileText(View(GetParam().bytes));
  EXPECT_EQ(t.utf8, GetParam().utf8);
  // Sources are compared by name so that a failure does not show just the number of an enumerator.
  EXPECT_EQ(Name(t.source), Name(GetParam().source));
}

// Bytes that are both valid UTF-8 and valid CP932 are taken for UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileTexts,
    ::testing::Values(
        FileTextRow{"Ascii", "Kalvoren\tsample"sv, "Kalvoren\tsample", TextSource::kUtf8},
        FileTextRow{"Utf8", "\xE6\x97\xA5\xE6\x9C\xAC"sv, "日本", TextSource::kUtf8},
        FileTextRow{"Cp932", "\x93\xfa\x96\x7b\x8c\xea"sv, "日本語", TextSource::kCp932},
        FileTextRow{"Neither", "ok\x93"sv, "ok\xEF\xBF\xBD", TextSource::kReplaced},
        FileTextRow{"Empty", ""sv, "", TextSource::kUtf8}),
    [](const auto& row) { return std::string(row.param.name); });

// The value is the whole tag value, with the eight-byte character code in front of the text. The
// code and the source are expected separately because they can disagree: AsciiHoldingCp932
// declares ASCII but its text is read as CP932.
struct CommentRow {
  const char* name;
  std::string_view value;
  int order;
  CommentCode code;
  std::string utf8;
  TextSource source;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// row's raw bytes.
void PrintTo(const CommentRow& r, std::ostream* os) {
  *os << r.name;
}

class Comments : public ::testing::TestWithParam<CommentRow> {};

TEST_P(Comments, Decoded) {
  const CommentRow& r = GetParam();
  const UserComment c = DecodeUserComment(View(r.value), r.order);
  EXPECT_EQ(Name(c.code), Name(r.code));
  EXPECT_EQ(c.text.utf8, r.utf8);
  EXPECT_EQ(Name(c.text.source), Name(r.source));
}

constexpr int kLe = kLittleEndian, kBe = kBigEndian;

// ESC $ B switches JIS text to two-byte characters and ESC ( B back to ASCII, so the final "!" is
// one byte. JisPairs has no escapes yet is still read in pairs, 21 21 being U+3000. In
// JisBadEscape only the ESC byte is replaced and the rest stays as text. UnicodeLittle stops at
// U+0000 and drops the "x". UnicodeMarkOverrides passes little-endian, but its FE FF mark wins.
// TooShort has five bytes, fewer than the code needs.
INSTANTIATE_TEST_SUITE_P(
    Rows, Comments,
    ::testing::Values(CommentRow{"AsciiPadded", "ASCII\0\0\0a comment   \0\0\0\0"sv, kLe,
                                 CommentCode::kAscii, "a comment", TextSource::kUtf8},
                      CommentRow{"AsciiHoldingCp932", "ASCII\0\0\0\x93\xfa\x96\x7b"sv, kLe,
                                 CommentCode::kAscii, "日本", TextSource::kCp932},
                      CommentRow{"JisEscapes", "JIS\0\0\0\0\0\x1B$B\x46\x7C\x4B\x5C\x1B(B!"sv, kLe,
                                 CommentCode::kJis, "日本!", TextSource::kJis},
                      CommentRow{"JisPairs", "JIS\0\0\0\0\0\x46\x7C\x4B\x5C\x21\x21"sv, kLe,
                                 CommentCode::kJis, "日本\u3000", TextSource::kJis},
                      CommentRow{"JisBadEscape", "JIS\0\0\0\0\0\x1B$Z\x41"sv, kLe,
                                 CommentCode::kJis, "\xEF\xBF\xBD$ZA", TextSource::kJis},
                      CommentRow{"JisHoldingShiftJis", "JIS\0\0\0\0\0\x93\xfa"sv, kLe,
                                 CommentCode::kJis, "日", TextSource::kCp932},
                      CommentRow{"UnicodeLittle", "UNICODE\0h\0i\0\0\0x\0"sv, kLe,
                                 CommentCode::kUnicode, "hi", TextSource::kUtf16},
                      CommentRow{"UnicodeBig", "UNICODE\0\x65\xE5\x67\x2C"sv, kBe,
                                 CommentCode::kUnicode, "日本", TextSource::kUtf16},
                      CommentRow{"UnicodeMarkOverrides", "UNICODE\0\xFE\xFF\x65\xE5"sv, kLe,
                                 CommentCode::kUnicode, "日", TextSource::kUtf16},
                      CommentRow{"UndefinedBlank", "\0\0\0\0\0\0\0\0          "sv, kLe,
                                 CommentCode::kUndefined, "", TextSource::kUtf8},
                      CommentRow{"UnknownCode", "XYZ\0\0\0\0\0text"sv, kLe, CommentCode::kUnknown,
                                 "text", TextSource::kUtf8},
                      CommentRow{"TooShort", "ASCII"sv, kLe, CommentCode::kMissing, "",
                                 TextSource::kUtf8}),
    [](const auto& row) { return std::string(row.param.name); });

// In the first case the little-endian units 0xD83D and 0xDE00 combine to U+1F600.
TEST(Text, Utf16Units) {
  // A surrogate pair, an unpaired surrogate, an odd last byte.
  EXPECT_EQ(DecodeUtf16(View("\x3D\xD8\x00\xDE"sv), kLe).utf8, "\xF0\x9F\x98\x80");
  // 0xDC00 is a low surrogate with no high one before it; it is replaced alone and the next unit
  // is still read. The literal is split because "\xDCa" would be taken as one longer hex escape.
  EXPECT_EQ(DecodeUtf16(View("\x00\xDC"
                             "a\0"sv),
                        kLe)
                .utf8,
            "\xEF\xBF\xBD"
            "a");
  // Three bytes make one whole unit, "a", and a leftover byte that becomes one replacement
  // character.
  EXPECT_EQ(DecodeUtf16(View("a\0b"sv), kLe).utf8, "a\xEF\xBF\xBD");
  // XP tags are little-endian whatever the TIFF order; they end at U+0000.
  EXPECT_TRUE(IsXpTag(0x9C9B) && IsXpTag(0x9C9F) && !IsXpTag(0x9C9A) && !IsXpTag(0x9CA0));
  EXPECT_EQ(DecodeXpText(View("T\0i\0t\0l\0e\0\0\0j\0"sv)).utf8, "Title");
}

}  // namespace
}  // namespace kalvoren::test
