// The values of a GPS IFD. Damaged data gives no value: where a value cannot
// be read as the Exif standard defines it (a wrong type or count, a zero
// denominator, a reference that is none of the defined letters, a value out
// of its range) it is left out and a problem names the tag and why. A value
// stored as SRATIONAL where the standard has RATIONAL is read all the same
// when none of its values is negative, with a problem that says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/Ifd.h"

namespace kalvoren::decode {

// The Exif 2.3 name of a GPS tag (0 to 31), "" for others.
std::string_view GpsTagName(std::uint16_t tag);

struct GpsField {
  std::uint16_t tag = 0;
  std::string_view name;  // "" for a tag the standard does not define
  // The value as a person reads it (texts decoded, rationals as decimals,
  // references as their meaning); empty where it could not be read.
  std::string value;
};

struct GpsProblem {
  std::uint16_t tag = 0;
  std::string reason;  // English, e.g. "zero denominator"
};

struct GpsInfo {
  std::optional<double> latitude;   // decimal degrees, south negative
  std::optional<double> longitude;  // decimal degrees, west negative
  std::optional<double> altitude;   // metres, below sea level negative
  // UTC: "YYYY-MM-DDTHH:MM:SSZ" (fractions of a second where the time has
  // them) when date and time are both there; the time alone as "HH:MM:SSZ";
  // the date alone as "YYYY-MM-DD".
  std::string utc;
  std::vector<GpsField> fields;  // every entry in IFD order
  std::vector<GpsProblem> problems;
};

// GPS texts (satellites, map datum, processing method, area) are short;
// longer ones are read to this many bytes, with a problem that says so,
// which keeps a file of entries that all share one long text in proportion.
constexpr std::uint64_t kMaxGpsText = 1024;

GpsInfo DecodeGps(const std::vector<IfdEntry>& entries, int order);

}  // namespace kalvoren::decode
