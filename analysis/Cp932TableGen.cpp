// Writes Cp932Table.inc from the CP932 conversion of glibc's iconv, so that
// the analysis converts exactly as glibc does without needing its character
// sets (the WebAssembly C library has no CP932). It first checks that glibc
// behaves the way the tables assume; where it does not, it fails and writes
// nothing.
//   kalvoren-cp932-table-gen FILE    (the build's cp932-table target runs it)
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kalvoren-cp932-table-gen: %s\n", why.c_str());
  std::exit(1);
}

struct Answer {
  int error = 0;  // 0, EILSEQ or EINVAL
  std::size_t used = 0;
  std::string out;
};

Answer Convert(iconv_t cd, const std::string& in) {
  Answer a;
  char buf[16];
  char* i = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* o = buf;
  std::size_t room = sizeof buf;
  if (iconv(cd, &i, &left, &o, &room) == static_cast<std::size_t>(-1)) a.error = errno;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  a.used = in.size() - left;
  a.out.assign(buf, static_cast<std::size_t>(o - buf));
  return a;
}

std::string Utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The one BMP character that a UTF-8 answer holds, or 0.
std::uint32_t OneBmpChar(const std::string& s) {
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0) return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0)
    return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
  return 0;
}

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

void WriteArray(std::ostringstream& out, const std::vector<unsigned>& values, int digits,
                int per_line) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << (i % static_cast<std::size_t>(per_line) == 0 ? "\n    " : " ") << Hex(values[i], digits)
        << ',';
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: kalvoren-cp932-table-gen FILE");
  iconv_t from = iconv_open("UTF-8", "CP932");
  iconv_t to = iconv_open("CP932", "UTF-8");
  if (from == reinterpret_cast<iconv_t>(-1) || to == reinterpret_cast<iconv_t>(-1))
    Fail("this C library's iconv has no CP932");

  // Decoding. ASCII stands for itself; a byte from 0x80 up is one character,
  // the first of a pair, or no character; a pair is one character or stops
  // iconv at its first byte.
  for (unsigned b = 0; b < 0x80; ++b) {
    const Answer a = Convert(from, std::string(1, static_cast<char>(b)));
    if (a.error || a.out != std::string(1, static_cast<char>(b)))
      Fail("byte " + Hex(b, 2) + " is not ASCII");
  }
  constexpr unsigned kLeadMark = 0xFFFF;
  std::vector<unsigned> single(0x80);
  std::vector<unsigned> leads;
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const Answer a = Convert(from, std::string(1, static_cast<char>(b)));
    if (a.error == EINVAL && a.used == 0) {
      single[b - 0x80] = kLeadMark;
      leads.push_back(b);
    } else if (a.error == EILSEQ && a.used == 0) {
      single[b - 0x80] = 0;
    } else if (!a.error && a.used == 1 && OneBmpChar(a.out) != 0 &&
               OneBmpChar(a.out) != kLeadMark) {
      single[b - 0x80] = OneBmpChar(a.out);
    } else {
      Fail("byte " + Hex(b, 2) + " decodes in a way the tables cannot hold");
    }
  }
  unsigned first_trail = 0x100, last_trail = 0;
  std::map<unsigned, unsigned> pairs;  // lead << 8 | trail -> code point
  for (unsigned lead : leads) {
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
      const Answer a = Convert(from, in);
      if (a.error == EILSEQ && a.used == 0) continue;
      const std::uint32_t c = OneBmpChar(a.out);
      if (a.error || a.used != 2 || c == 0) Fail("pair " + Hex(lead << 8 | trail, 4) + " is odd");
      pairs[lead << 8 | trail] = c;
      if (trail < first_trail) first_trail = trail;
      if (trail > last_trail) last_trail = trail;
    }
  }
  if (pairs.empty()) Fail("no pairs");

  // Encoding: every code point, one or two bytes or none. Characters beyond
  // the BMP have no CP932 form; the table relies on it.
  std::map<unsigned, unsigned> encode;                 // code point -> bytes
  std::vector<std::pair<unsigned, unsigned>> ignored;  // ranges of code points
  for (std::uint32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string in = Utf8(c);
    const Answer a = Convert(to, in);
    if (a.error == EILSEQ && a.used == 0) continue;
    if (a.error || a.used != in.size() || a.out.size() > 2)
      Fail("code point " + Hex(c, 4) + " encodes oddly");
    if (a.out.empty()) {  // glibc passes over the Unicode tag characters
      if (ignored.empty() || ignored.back().second + 1 != c)
        ignored.emplace_back(c, c);
      else
        ignored.back().second = c;
      continue;
    }
    if (c >= 0x10000) Fail("code point " + Hex(c, 4) + " beyond the BMP has a form");
    unsigned bytes = static_cast<unsigned char>(a.out[0]);
    if (a.out.size() == 2) bytes = bytes << 8 | static_cast<unsigned char>(a.out[1]);
    if (c < 0x80) {
      if (bytes != c) Fail("ASCII " + Hex(c, 2) + " does not encode as itself");
      continue;
    }
    encode[c] = bytes;
  }
  iconv_close(from);
  iconv_close(to);

  std::ostringstream out;
  out << "// Generated by Cp932TableGen.cpp from glibc's iconv; do not edit.\n"
         "// Rebuild with the cp932-table target. Included by Cp932.h; inline, so\n"
         "// that a program holds one copy of what it uses at run time.\n\n"
         "// Bytes 0x80 to 0xFF alone: the code point, kLead for the first byte of\n"
         "// a pair, 0 for no character.\n"
         "inline constexpr std::uint16_t kLead = 0xFFFF;\n"
         "inline constexpr std::uint16_t kSingle[0x80] = {";
  WriteArray(out, single, 4, 12);
  out << "};\n\n";
  std::vector<unsigned> row_of(0x80, 0xFF);
  for (std::size_t i = 0; i < leads.size(); ++i) row_of[leads[i] - 0x80] = static_cast<unsigned>(i);
  out << "// A pair: kPairs[kLeadRow[lead - 0x80]][trail - kFirstTrail] for a trail\n"
         "// in [kFirstTrail, kFirstTrail + kTrailCount); 0 where the pair is no\n"
         "// character (iconv stops at its first byte).\n"
         "inline constexpr std::uint8_t kLeadRow[0x80] = {";
  WriteArray(out, row_of, 2, 16);
  out << "};\n"
      << "inline constexpr unsigned kFirstTrail = " << Hex(first_trail, 2) << ";\n"
      << "inline constexpr unsigned kTrailCount = " << (last_trail - first_trail + 1) << ";\n"
      << "inline constexpr std::uint16_t kPairs[" << leads.size() << "][kTrailCount] = {\n";
  for (unsigned lead : leads) {
    std::vector<unsigned> row;
    for (unsigned trail = first_trail; trail <= last_trail; ++trail) {
      const auto it = pairs.find(lead << 8 | trail);
      row.push_back(it == pairs.end() ? 0 : it->second);
    }
    out << "  {  // " << Hex(lead, 2);
    WriteArray(out, row, 4, 12);
    out << "  },\n";
  }
  out << "};\n\n";
  out << "// Every code point from U+0080 with a CP932 form, in code point order;\n"
         "// bytes below 0x100 are one byte, else lead << 8 | trail. ASCII encodes\n"
         "// as itself and nothing beyond U+FFFF has a form.\n"
         "struct EncodeForm {\n"
         "  std::uint16_t code_point;\n"
         "  std::uint16_t bytes;\n"
         "};\n"
         "inline constexpr EncodeForm kEncode["
      << encode.size() << "] = {";
  std::size_t n = 0;
  for (const auto& [c, bytes] : encode) {
    out << (n++ % 6 == 0 ? "\n    " : " ") << '{' << Hex(c, 4) << ", " << Hex(bytes, 4) << "},";
  }
  out << "\n};\n\n";
  if (ignored.size() != 1) Fail("code points without output are not one range");
  out << "// Code points that iconv takes in and writes nothing for.\n"
      << "inline constexpr std::uint32_t kSilentFirst = " << Hex(ignored[0].first, 4) << ";\n"
      << "inline constexpr std::uint32_t kSilentLast = " << Hex(ignored[0].second, 4) << ";\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  if (!file.flush()) Fail(std::string("cannot write ") + argv[1]);
  std::printf("%zu leads, trails %s to %s, %zu pairs, %zu encodable\n", leads.size(),
              Hex(first_trail, 2).c_str(), Hex(last_trail, 2).c_str(), pairs.size(), encode.size());
  return 0;
}
