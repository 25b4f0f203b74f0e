#include "Cp932.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalvoren {
namespace {

// An iconv descriptor. It is not safe to share between threads (the reporter
// analyses files in parallel), so each thread keeps one per direction.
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

  // Back to the initial state, whatever the last conversion stopped on.
  Converter& Reset() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return *this;
  }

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

  // What iconv makes of the one character in [p, p + n): see CharForm.
  std::uint32_t Ask(const char* p, std::size_t n);

 private:
  iconv_t cd_;
};

// What iconv makes of one CP932 character: bits 0-23 its UTF-8 bytes, bits
// 24-25 their count, with kAsked set; or one of the marks. CP932 has no
// shift states, so iconv gives a character the same answer wherever it
// stands, and an answer asked once serves every later input.
constexpr std::uint32_t kAsked = 1u << 31;
constexpr std::uint32_t kInvalid = kAsked | 1u << 30;  // iconv stops at it
constexpr std::uint32_t kLead = kAsked | 1u << 29;     // a first byte that needs a second
constexpr std::uint32_t kOther = kAsked | 1u << 28;    // anything else: leave it to iconv

std::uint32_t Converter::Ask(const char* p, std::size_t n) {
  char buf[8];
  char* in = const_cast<char*>(p);
  std::size_t left = n;
  char* out = buf;
  std::size_t room = sizeof buf;
  const bool failed = iconv(cd_, &in, &left, &out, &room) == static_cast<std::size_t>(-1);
  const int error = failed ? errno : 0;
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  if (failed && error == EINVAL && n == 1) return kLead;
  if (failed && error == EILSEQ) return kInvalid;
  const auto length = static_cast<std::uint32_t>(out - buf);
  if (failed || left != 0 || length == 0 || length > 3) return kOther;
  std::uint32_t form = kAsked | length << 24;
  for (std::uint32_t i = 0; i < length; ++i)
    form |= std::uint32_t{static_cast<unsigned char>(buf[i])} << (8 * i);
  return form;
}

// The forms of the bytes 0x80 to 0xFF, and of the pairs with such a first
// byte; 0 until asked. Shared by all threads: a form is one word, and two
// threads asking at once store the same answer.
std::atomic<std::uint32_t> g_single_forms[0x80];
std::atomic<std::uint32_t> g_pair_forms[0x80 * 0x100];

std::uint32_t Form(std::atomic<std::uint32_t>& slot, Converter& c, const char* p, std::size_t n) {
  std::uint32_t form = slot.load(std::memory_order_relaxed);
  if (form == 0) {
    form = c.Ask(p, n);
    slot.store(form, std::memory_order_relaxed);
  }
  return form;
}

// Opened once per thread: every one of the program's texts is converted on
// first use, and an iconv_open for each would weigh on start-up.
Converter& ToCp932Converter() {
  thread_local Converter c("CP932", "UTF-8");
  return c.Reset();
}
Converter& FromCp932Converter() {
  thread_local Converter c("UTF-8", "CP932");
  return c.Reset();
}

std::string Encode(std::string_view utf8, bool lossy) {
  Converter& c = ToCp932Converter();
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
  Converter& c = FromCp932Converter();
  std::string decoded;
  decoded.reserve(cp932.size() + cp932.size() / 2);
  // Character by character as iconv would go through the whole input,
  // U+FFFD and one byte on where it stops; ASCII maps to itself, the other
  // characters through the forms that iconv gave them.
  const auto* bytes = reinterpret_cast<const unsigned char*>(cp932.data());
  const std::size_t size = cp932.size();
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      const std::size_t start = pos;
      while (pos < size && bytes[pos] < 0x80) ++pos;
      decoded.append(cp932.data() + start, pos - start);
      continue;
    }
    const char* at = cp932.data() + pos;
    std::uint32_t form = Form(g_single_forms[b - 0x80], c, at, 1);
    std::size_t used = 1;
    if (form == kLead && pos + 1 < size) {
      form = Form(g_pair_forms[(b - 0x80u) << 8 | bytes[pos + 1]], c, at, 2);
      used = 2;
    }
    if (form == kOther) {
      // The rest through iconv itself, from this character on.
      const char* in = at;
      std::size_t left = size - pos;
      while (!c.Run(in, left, decoded)) {
        decoded += "\xEF\xBF\xBD";
        ++in;
        --left;
      }
      break;
    }
    if (form == kInvalid || form == kLead) {  // kLead here: cut off by the end
      decoded += "\xEF\xBF\xBD";              // U+FFFD for the byte that does not decode
      ++pos;
      continue;
    }
    const char utf8[3] = {static_cast<char>(form & 0xFF), static_cast<char>(form >> 8 & 0xFF),
                          static_cast<char>(form >> 16 & 0xFF)};
    decoded.append(utf8, form >> 24 & 3);
    pos += used;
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
