// Cp932ToUtf8 hands iconv only the non-ASCII stretches of its input and
// copies the rest; it must give exactly what one iconv pass over the whole
// input gives, with the same recovery at bytes that do not decode.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

#include "Cp932.h"

namespace kalvoren {
namespace {

// The whole input through iconv, U+FFFD for each byte that stops it, then
// CR LF and control characters handled byte by byte.
std::string Reference(const std::string& cp932, DecodeOptions options) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string decoded;
  char* in = const_cast<char*>(cp932.data());
  std::size_t left = cp932.size();
  while (left > 0) {
    char buf[256];
    char* o = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(cd, &in, &left, &o, &room);
    decoded.append(buf, static_cast<std::size_t>(o - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      decoded += "\xEF\xBF\xBD";
      ++in;
      --left;
    }
  }
  iconv_close(cd);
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
// other control characters; CR LF.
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

}  // namespace
}  // namespace kalvoren
