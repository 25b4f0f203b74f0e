// The CP932 conversions use tables generated from glibc's iconv; they must
// give exactly what one iconv pass over the whole input gives, with the same
// recovery where iconv stops, for every character and every byte pair.
#include "Cp932.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

namespace kalvoren {
namespace {

#if defined(_WIN32)
TEST(Cp932Test, SameAsIconv) {
  GTEST_SKIP() << "the reference is glibc's iconv, which Windows lacks (Wine's code page 932 is "
                  "another table); the Linux build's tests and the byte comparison of both "
                  "builds' reports cover the tables";
}
#else

// One iconv descriptor per direction for the whole test program.
iconv_t Descriptor(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no " << from << " to " << to << " in this iconv";
    std::abort();
  }
  return cd;
}

// The whole input through iconv; where it stops, `stopped` writes what
// stands for the input there and says how far to go on.
template <typename Stopped>
std::string WholeInput(iconv_t cd, const std::string& input, Stopped stopped) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string converted;
  char* in = const_cast<char*>(input.data());
  std::size_t left = input.size();
  while (left > 0) {
    char buf[256];
    char* o = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(cd, &in, &left, &o, &room);
    converted.append(buf, static_cast<std::size_t>(o - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      const std::size_t skip = stopped(converted, in, left);
      in += skip;
      left -= skip;
    }
  }
  return converted;
}

// U+FFFD for each byte that stops iconv, then CR LF and control characters
// handled byte by byte.
std::string Reference(const std::string& cp932, DecodeOptions options) {
  static iconv_t cd = Descriptor("UTF-8", "CP932");
  const std::string decoded =
      WholeInput(cd, cp932, [](std::string& out, const char*, std::size_t) -> std::size_t {
        out += "\xEF\xBF\xBD";
        return 1;
      });
  if (!options.lf_line_ends && !options.escape_controls) return decoded;
  std::string out;
  const auto hex = [&out](unsigned char b) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  };
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto b = static_cast<unsigned char>(decoded[i]);
    const unsigned char next =
        i + 1 < decoded.size() ? static_cast<unsigned char>(decoded[i + 1]) : 0;
    if (b == '\r' && next == '\n') {
      out += options.lf_line_ends ? "\n" : "\r\n";
      ++i;
    } else if (options.escape_controls && (b < 0x20 || b == 0x7F)) {
      hex(b);
    } else if (options.escape_controls && b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      hex(next);
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

const DecodeOptions kAllOptions[] = {{true, true}, {true, false}, {false, true}, {false, false}};

void ExpectSameAsReference(const std::string& s) {
  for (const DecodeOptions& o : kAllOptions)
    ASSERT_EQ(Cp932ToUtf8(s, o), Reference(s, o))
        << "lf " << o.lf_line_ends << " escape " << o.escape_controls << " input "
        << testing::PrintToString(s);
}

// Lead bytes whose pair does not decode, so that iconv starts again one
// byte on; trail bytes in the ASCII range; lone leads at the end; C1 and
// other control characters; CR LF; long runs.
TEST(Cp932DecodeTest, ResynchronisingSequences) {
  const char* const cases[] = {
      "\x85\x81\x40",          // invalid pair, then a valid one from its trail
      "\x81\x20\x41",          // lead with an ASCII trail that does not pair
      "\x83\x5C\x5C",          // "ソ" then a backslash: trail 0x5C in the ASCII range
      "ab\x81",                // lead cut off at the end
      "\x81\x81\x81\x40x",     // leads pairing up in a run
      "\x80\xA0\xFD\xFE\xFF",  // bytes that are no character or a single one
      "JPEG >>> \x89\xe6\x91\x9c\r\n\x1b[2J\r\r\n",
      "\xEA\xA5\xED\x40\xFA\x40",  // the last rows and the NEC/IBM extensions
  };
  for (const char* c : cases) ExpectSameAsReference(c);
  // The most output per input byte: escapes, and three-byte characters from
  // one byte each.
  ExpectSameAsReference(std::string(300, '\x1b'));
  ExpectSameAsReference(std::string(300, '\xA1') + std::string(300, '\x80'));
  // Runs of pairs just short of and past the output room kept off the heap.
  for (std::size_t pairs : {127u, 128u, 170u, 171u, 600u}) {
    std::string s;
    for (std::size_t i = 0; i < pairs; ++i) s += "\x88\x9f";
    ExpectSameAsReference(s + "\x81");
  }
}

TEST(Cp932DecodeTest, EveryByteAndPairSameAsIconv) {
  const DecodeOptions raw{false, false};
  for (int b = 0; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(Cp932ToUtf8(one, raw), Reference(one, raw)) << b;
    for (int t = 0; t < 0x100; ++t) {
      const std::string pair{static_cast<char>(b), static_cast<char>(t)};
      ASSERT_EQ(Cp932ToUtf8(pair, raw), Reference(pair, raw)) << b << ' ' << t;
    }
  }
}

TEST(Cp932DecodeTest, RandomBytesSameAsWholeInputIconv) {
  std::mt19937 rng(20240601);
  const unsigned char alphabet[] = {0x00, 0x0A, 0x0D, 0x1B, 0x20, 0x40, 0x41, 0x5C, 0x7E, 0x7F,
                                    0x80, 0x81, 0x82, 0x85, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xEA,
                                    0xED, 0xFA, 0xFC, 0xFD, 0xFF, 0x9A, 0xC2, 0x87};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> any(0, 255);
  for (int round = 0; round < 20000; ++round) {
    std::string s(static_cast<std::size_t>(round % 40), '\0');
    for (auto& ch : s) ch = static_cast<char>(round % 3 == 0 ? any(rng) : alphabet[pick(rng)]);
    ExpectSameAsReference(s);
  }
}

// '?' where iconv stops, then on past that byte and the continuation bytes
// after it.
std::string EncodeReference(const std::string& utf8) {
  static iconv_t cd = Descriptor("CP932", "UTF-8");
  return WholeInput(cd, utf8, [](std::string& out, const char* at, std::size_t left) {
    out += '?';
    std::size_t skip = 1;
    while (skip < left && (static_cast<unsigned char>(at[skip]) & 0xC0) == 0x80) ++skip;
    return skip;
  });
}

std::string Utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// Every code point, each between ASCII letters so that a form that eats or
// leaves a neighbour shows.
TEST(Cp932EncodeTest, EveryCodePointSameAsIconv) {
  for (std::uint32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string s = "a" + Utf8(c) + "b";
    ASSERT_EQ(ToCp932Lossy(s), EncodeReference(s)) << std::hex << c;
  }
}

// Ill-formed UTF-8: stray continuation bytes, overlong forms (of ASCII and
// of characters that have a CP932 form), surrogates, beyond U+10FFFF, cut
// sequences; every lead byte with every second byte and some third bytes.
TEST(Cp932EncodeTest, IllFormedUtf8SameAsIconv) {
  const char* const cases[] = {
      "\x80",
      "a\xBF\xBF"
      "b",
      "\xC0\x80",
      "\xC1\x81",
      "\xE0\x81\x81",
      "\xE0\x82\xA2",
      "\xF0\x80\x82\xA2",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\xE3\x81",
      "\xE3\x81"
      "a\xE3\x81\x82",
      "\xF0\x9F\x98\x80\x80\x81",
      "\xF3\xA0\x80\x81x",
      "\xFE\xFF",
      "\xEF\xBC\x8D\xE2\x88\x92",
  };
  for (const char* c : cases) ASSERT_EQ(ToCp932Lossy(c), EncodeReference(c)) << c;
  const unsigned char thirds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                  0x9F, 0xA0, 0xBF, 0xC0, 0xE3, 0xFF};
  for (int b = 0x80; b < 0x100; ++b) {
    for (int t = 0; t < 0x100; ++t) {
      const std::string two{static_cast<char>(b), static_cast<char>(t)};
      ASSERT_EQ(ToCp932Lossy(two), EncodeReference(two)) << b << ' ' << t;
      if (b < 0xE0) continue;
      for (unsigned char u : thirds) {
        const std::string three = two + static_cast<char>(u) + "\x80";
        ASSERT_EQ(ToCp932Lossy(three), EncodeReference(three)) << b << ' ' << t << ' ' << int{u};
      }
    }
  }
}

TEST(Cp932EncodeTest, RandomUtf8SameAsWholeInputIconv) {
  std::mt19937 rng(20261220);
  const unsigned char alphabet[] = {0x00, 0x41, 0x5C, 0x7E, 0x80, 0x81, 0x8D, 0x92, 0xA0,
                                    0xA2, 0xA5, 0xBC, 0xBF, 0xC2, 0xC3, 0xCE, 0xE2, 0xE3,
                                    0xE0, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0x9F, 0xBD, 0xFF};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string s(static_cast<std::size_t>(round % 24), '\0');
    for (auto& ch : s) ch = static_cast<char>(alphabet[pick(rng)]);
    ASSERT_EQ(ToCp932Lossy(s), EncodeReference(s)) << testing::PrintToString(s);
  }
}

// The compiler encodes the program's texts with the encoder of the run
// time; a text without a form does not compile.
template <cp932::Utf8Literal S>
concept CompilesToCp932 = requires {
  typename std::integral_constant<std::size_t, cp932::EncodedSize(S.View())>;
};
static_assert(CompilesToCp932<"画質 = Ｃ－１４００Ｌ">);
static_assert(!CompilesToCp932<"caf\xC3\xA9">);
static_assert(!CompilesToCp932<"\xF0\x9F\x98\x80">);
static_assert(!CompilesToCp932<"\xC3">);  // ill-formed UTF-8

TEST(Cp932EncodeTest, ProgramTextsSameAsIconv) {
  // Half-width katakana, a yen sign (one byte 0x5C), the NEC and IBM
  // extensions, a code point iconv writes nothing for, a printf format.
  const ProgramText texts[] = {
      KTEXT("Maker >>> ｱｲｳ ¥ ①Ⅹ 纊 ￢"),
      KTEXT("a\xF3\xA0\x80\x81"
            "b"),
      KTEXT("Exif >>> 露出時間 = 1 / %g（秒）\r\n"),
      KTEXT(""),
  };
  const char* const utf8[] = {"Maker >>> ｱｲｳ ¥ ①Ⅹ 纊 ￢",
                              ("a\xF3\xA0\x80\x81"
                               "b"),
                              "Exif >>> 露出時間 = 1 / %g（秒）\r\n", ""};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string_view bytes = texts[i];
    EXPECT_EQ(bytes, EncodeReference(utf8[i])) << i;
    EXPECT_EQ(std::string(static_cast<const char*>(texts[i])), bytes) << i;
  }
}

// The tests' own texts have a form; one without aborts rather than writing
// an expected report with a hole in it.
TEST(Cp932EncodeDeathTest, OwnTextWithoutFormAborts) {
  EXPECT_EQ(ToCp932("画質 = Ｃ－１４００Ｌ"), EncodeReference("画質 = Ｃ－１４００Ｌ"));
  EXPECT_DEATH(ToCp932("caf\xC3\xA9 \xF0\x9F\x98\x80"), "without a CP932 form");
}

#endif

}  // namespace
}  // namespace kalvoren
