// Calendar breakdown of a camera's 32-bit count of seconds since 1970, as
// stored: UTC, no time-zone or daylight-saving correction.
#pragma once

#include <cstdint>
#include <ctime>

namespace kalvoren {

inline bool BreakDownUtc(std::int32_t seconds, std::tm& out) {
  const std::time_t t = seconds;
#ifdef _WIN32
  return gmtime_s(&out, &t) == 0;
#else
  return gmtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace kalvoren
