// snprintf for the report's lines, giving the same bytes with every C
// library. glibc writes a NaN whose sign bit is set (0.0 / 0.0 on x86) as
// "-nan"; MinGW's C99 printf drops the sign. The report has always carried
// glibc's form, so elsewhere such a NaN is formatted apart and given its
// sign.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace kalvoren {

#if defined(__GLIBC__)
inline constexpr bool kPrintfSignsNan = true;
#else
inline constexpr bool kPrintfSignsNan = false;
#endif

namespace format_detail {

template <class T>
bool IsNegativeNan(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(v) && std::signbit(v);
  } else {
    return false;
  }
}

// Copies the literal text at `f` up to the next conversion ("%%" as "%").
inline void CopyLiteral(std::string& out, const char*& f) {
  while (*f != '\0') {
    if (f[0] == '%' && f[1] == '%') {
      out += '%';
      f += 2;
    } else if (f[0] == '%') {
      return;
    } else {
      out += *f++;
    }
  }
}

inline void FormatPieces(std::string& out, const char*& f) {
  CopyLiteral(out, f);
  out += f;  // a conversion left without its argument: as written
}

template <class T, class... Rest>
void FormatPieces(std::string& out, const char*& f, T arg, Rest... rest) {
  CopyLiteral(out, f);
  if (*f == '\0') return;
  const char* start = f++;
  while (*f != '\0' && std::strchr("diouxXeEfFgGaAcspn", *f) == nullptr) ++f;
  if (*f != '\0') ++f;
  const std::string spec(start, f);
  char piece[512];
  const int n = std::snprintf(piece, sizeof piece, spec.c_str(), arg);
  std::string text(
      piece, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof piece - 1) : 0);
  if (IsNegativeNan(arg)) {
    const std::size_t at = text.find_first_of("nN");
    if (at != std::string::npos) {
      // The sign takes a place of the padding before it, as in glibc's form.
      const bool padded = at > 0 && text[at - 1] == ' ';
      text.insert(at, 1, '-');
      if (padded) text.erase(0, 1);
    }
  }
  out += text;
  FormatPieces(out, f, rest...);
}

}  // namespace format_detail

// As std::snprintf(buffer, size, format, args...).
template <class... Args>
int FormatLine(char* buffer, std::size_t size, const char* format, Args... args) {
  if (kPrintfSignsNan || !(format_detail::IsNegativeNan(args) || ...))
    return std::snprintf(buffer, size, format, args...);
  std::string out;
  const char* f = format;
  format_detail::FormatPieces(out, f, args...);
  if (size > 0) {
    const std::size_t kept = std::min(out.size(), size - 1);
    std::memcpy(buffer, out.data(), kept);
    buffer[kept] = '\0';
  }
  return static_cast<int>(out.size());
}

}  // namespace kalvoren
