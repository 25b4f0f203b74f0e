#include "Cp932.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kalvoren {
namespace {

using cp932::kFirstTrail;
using cp932::kLead;
using cp932::kLeadRow;
using cp932::kPairs;
using cp932::kSingle;
using cp932::kTrailCount;

// Writes the UTF-8 form of c (at most U+10FFFF) at out; returns its end.
char* PutUtf8(char* out, std::uint32_t c) {
  const auto put = [&out](std::uint32_t v) { *out++ = static_cast<char>(v); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

// Writes "\xNN" for b at out; returns its end.
char* PutEscapedByte(char* out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'x';
  *out++ = kHex[b >> 4];
  *out++ = kHex[b & 15];
  return out;
}

// The character of the CP932 sequence at bytes[pos] (a byte from 0x80 up),
// with its length in `used`; 0 where none starts there.
std::uint32_t DecodeHigh(const unsigned char* bytes, std::size_t size, std::size_t pos,
                         std::size_t& used) {
  const unsigned char b = bytes[pos];
  std::uint32_t c = kSingle[b - 0x80];
  used = 1;
  if (c == kLead) {
    c = 0;
    const unsigned trail = pos + 1 < size ? unsigned{bytes[pos + 1]} - kFirstTrail : kTrailCount;
    if (trail < kTrailCount) c = kPairs[kLeadRow[b - 0x80]][trail];
    used = 2;
  }
  return c;
}

// Each pair's UTF-8 bytes made once by the compiler: bytes 0 to 2 the
// character, byte 3 how many of them; 0 where the pair is no character or
// decodes to a C1 control, which the slow path escapes.
using PairUtf8 = std::array<char, 4>;
constexpr auto MakePairsUtf8() {
  std::array<std::array<PairUtf8, kTrailCount>, std::size(kPairs)> t{};
  for (std::size_t row = 0; row < t.size(); ++row) {
    for (std::size_t trail = 0; trail < kTrailCount; ++trail) {
      const std::uint32_t c = kPairs[row][trail];
      if (c <= 0x9F) continue;
      PairUtf8& e = t[row][trail];
      if (c < 0x800) {
        e = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F)), 0, 2};
      } else {
        e = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F)), 3};
      }
    }
  }
  return t;
}
constexpr auto kPairsUtf8 = MakePairsUtf8();

// A high byte never decodes to ASCII, so the input's own ASCII bytes are
// the only line ends and C0 controls that a decoding holds.
constexpr bool HighBytesLeaveAscii() {
  for (const std::uint16_t c : kSingle)
    if (c != 0 && c < 0x80) return false;
  for (const auto& row : kPairs)
    for (const std::uint16_t c : row)
      if (c != 0 && c < 0x80) return false;
  return true;
}
static_assert(HighBytesLeaveAscii());

}  // namespace

void AppendEscapedByte(std::string& out, unsigned char b) {
  char buf[4];
  out.append(buf, PutEscapedByte(buf, b));
}

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  std::size_t n = 0;
  cp932::NextCodePoint(s, i, n);
  return n;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  char buf[4];
  out.append(buf, PutUtf8(buf, c));
}

std::string ToCp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!cp932::Encode(utf8, false, [&out](char b) { out.push_back(b); })) {
    std::fprintf(stderr, "kalvoren: text without a CP932 form: %.*s\n",
                 static_cast<int>(utf8.size()), utf8.data());
    std::abort();
  }
  return out;
}

std::string ToCp932Lossy(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  cp932::Encode(utf8, true, [&out](char b) { out.push_back(b); });
  return out;
}

bool IsUtf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, most of most texts, eight bytes at a time.
    while (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i == size) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    cp932::NextCodePoint(bytes, i, n);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool IsCp932(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0, n = 0; i < bytes.size(); i += n) {
    n = 1;
    if (p[i] >= 0x80 && DecodeHigh(p, bytes.size(), i, n) == 0) return false;
  }
  return true;
}

std::string Cp932ToUtf8(std::string_view cp932, DecodeOptions options) {
  // As one iconv pass over the whole input, with U+FFFD and one byte on
  // where it stops.
  const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
  const std::size_t size = cp932.size();
  const bool escape = options.escape_controls;
  const bool lf = options.lf_line_ends;
  // Written in place into room for the most it can be, then copied out at
  // its size: a byte gives at most 3 UTF-8 bytes (U+FFFD, a half-width
  // katakana) and an escape 4; one more byte for the 4-byte store of a
  // pair. Short texts (the map's readings, mostly) need no room of the heap.
  const std::size_t room_size = size * (escape ? 4 : 3) + 1;
  char stack_room[1024];
  std::unique_ptr<char[]> heap_room;
  if (room_size > sizeof stack_room) heap_room.reset(new char[room_size]);
  char* const begin = heap_room ? heap_room.get() : stack_room;
  char* w = begin;
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      // A stretch of ASCII copied as it is, up to a control character (when
      // escaping) or a CR (when turning line ends). A CR is always a byte of
      // its own: no CP932 pair ends in one.
      const std::size_t start = pos;
      if (escape) {
        while (pos < size && static_cast<unsigned char>(bytes[pos] - 0x20) < 0x5F) ++pos;
      } else {
        while (pos < size && bytes[pos] < 0x80 && !(lf && bytes[pos] == '\r')) ++pos;
      }
      std::memcpy(w, bytes + start, pos - start);
      w += pos - start;
      if (pos == size || bytes[pos] >= 0x80) continue;
      const unsigned char s = bytes[pos];
      if (s == '\r' && pos + 1 < size && bytes[pos + 1] == '\n') {
        if (!lf) *w++ = '\r';
        *w++ = '\n';
        pos += 2;
      } else if (escape) {
        w = PutEscapedByte(w, s);
        ++pos;
      } else {
        *w++ = static_cast<char>(s);  // a lone CR stays
        ++pos;
      }
      continue;
    }
    if (kSingle[b - 0x80] == kLead && pos + 1 < size) {
      const unsigned trail = unsigned{bytes[pos + 1]} - kFirstTrail;
      if (trail < kTrailCount) {
        const PairUtf8& e = kPairsUtf8[kLeadRow[b - 0x80]][trail];
        if (e[3] != 0) {
          std::memcpy(w, e.data(), 4);
          w += e[3];
          pos += 2;
          continue;
        }
      }
    }
    std::size_t used;
    const std::uint32_t c = DecodeHigh(bytes, size, pos, used);
    if (c == 0) {
      w = PutUtf8(w, 0xFFFD);  // for the byte that does not decode
      ++pos;
      continue;
    }
    // C1 controls (U+0080 to U+009F) can drive terminals too.
    w = escape && c <= 0x9F ? PutEscapedByte(w, static_cast<unsigned char>(c)) : PutUtf8(w, c);
    pos += used;
  }
  return std::string(begin, w);
}

}  // namespace kalvoren
