#include "Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalvoren {
namespace {

// One conversion descriptor per call: iconv_t is not safe to share between
// threads, and the reporter analyses files in parallel.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "kalvoren: no %s to %s conversion on this system\n", from, to);
      std::abort();
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; returns false on an invalid or unmappable
  // sequence, leaving in/in_left on it.
  bool Run(const char*& in, std::size_t& in_left, std::string& out) {
    char buf[1024];
    while (in_left > 0) {
      char* o = buf;
      std::size_t o_left = sizeof buf;
      char* i = const_cast<char*>(in);
      std::size_t r = iconv(cd_, &i, &in_left, &o, &o_left);
      in = i;
      out.append(buf, static_cast<std::size_t>(o - buf));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

std::string Encode(std::string_view utf8, bool lossy) {
  Converter c("CP932", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  const char* in = utf8.data();
  std::size_t left = utf8.size();
  while (!c.Run(in, left, out)) {
    if (!lossy) {
      std::fprintf(stderr, "kalvoren: text without a CP932 form: %.*s\n",
                   static_cast<int>(utf8.size()), utf8.data());
      std::abort();
    }
    // Skip one UTF-8 sequence and stand in '?' for it.
    out.push_back('?');
    do {
      ++in;
      --left;
    } while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  return out;
}

void AppendEscaped(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

}  // namespace

std::string ToCp932(std::string_view utf8) {
  return Encode(utf8, false);
}
std::string ToCp932Lossy(std::string_view utf8) {
  return Encode(utf8, true);
}

std::string Cp932ToUtf8(std::string_view cp932, DecodeOptions options) {
  Converter c("UTF-8", "CP932");
  std::string decoded;
  decoded.reserve(cp932.size() + cp932.size() / 2);
  // ASCII maps to itself, and a byte below 0x80 that follows another one
  // always starts a character (neither can be a lead byte). So iconv gets
  // only the stretches between such bytes: the Japanese texts, not the ASCII
  // that makes up most of a report.
  const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
  const std::size_t size = cp932.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t plain = pos;
    while (pos < size && bytes[pos] < 0x80 && (pos == 0 || bytes[pos - 1] < 0x80)) ++pos;
    decoded.append(cp932.data() + plain, pos - plain);
    if (pos == size) break;
    const std::size_t start = pos++;
    while (pos < size && !(bytes[pos] < 0x80 && bytes[pos - 1] < 0x80)) ++pos;
    const char* in = cp932.data() + start;
    std::size_t left = pos - start;
    while (!c.Run(in, left, decoded)) {
      decoded += "\xEF\xBF\xBD";  // U+FFFD for the byte that does not decode
      ++in;
      --left;
    }
  }
  if (!options.lf_line_ends && !options.escape_controls) return decoded;

  // Bytes that stay as they are are copied a stretch at a time.
  const auto special = [&options](unsigned char b) {
    return options.escape_controls ? b < 0x20 || b == 0x7F || b == 0xC2 : b == '\r';
  };
  std::string out;
  out.reserve(decoded.size());
  const std::size_t n = decoded.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t stretch = i;
    while (i < n && !special(static_cast<unsigned char>(decoded[i]))) ++i;
    out.append(decoded, stretch, i - stretch);
    if (i == n) break;
    const auto b = static_cast<unsigned char>(decoded[i]);
    if (b == '\r' && i + 1 < n && decoded[i + 1] == '\n') {
      out += options.lf_line_ends ? "\n" : "\r\n";
      ++i;
    } else if (options.escape_controls && (b < 0x20 || b == 0x7F)) {
      AppendEscaped(out, b);
    } else if (options.escape_controls && b == 0xC2 && i + 1 < n &&
               static_cast<unsigned char>(decoded[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(decoded[i + 1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F) can drive terminals too.
      AppendEscaped(out, static_cast<unsigned char>(decoded[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

}  // namespace kalvoren
