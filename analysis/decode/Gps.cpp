/*
 * Decodes the entries of a GPS IFD into display fields, a list of problems, and a combined
 * position, altitude and UTC time. DecodeGps first passes each entry through Read, which picks its
 * checks from kTags and returns a Reading. The Readings are kept by tag number, and only after the
 * last entry are they combined, so a reference may stand before or after the value it belongs to.
 * A failure is carried as text in the Reading, and the combining steps skip a Reading that has
 * one.
 */
#include "decode/Gps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FormatLine.h"
#include "decode/Text.h"

namespace kalvoren::decode {
namespace {

enum class Kind {
  kVersion,   // BYTE 4
  kRef,       // ASCII 2: one letter and its NUL
  kTriple,    // RATIONAL 3
  kRational,  // RATIONAL 1
  kText,      // ASCII, any count
  kCoded,     // UNDEFINED with a character code, as UserComment
  kByte,      // BYTE 1
  kShort,     // SHORT 1
  kDate,      // ASCII 11, "YYYY:MM:DD"
};

struct TagInfo {
  std::string_view name;
  Kind kind;
  std::string_view letters;  // for references: the letters the standard defines
};

// The index is the tag number, so the rows must stay in tag order without gaps: GPSTimeStamp is
// row 7, as kTimeStamp says below.
constexpr TagInfo kTags[] = {
    {"GPSVersionID", Kind::kVersion, ""},     {"GPSLatitudeRef", Kind::kRef, "NS"},
    {"GPSLatitude", Kind::kTriple, ""},       {"GPSLongitudeRef", Kind::kRef, "EW"},
    {"GPSLongitude", Kind::kTriple, ""},      {"GPSAltitudeRef", Kind::kByte, ""},
    {"GPSAltitude", Kind::kRational, ""},     {"GPSTimeStamp", Kind::kTriple, ""},
    {"GPSSatellites", Kind::kText, ""},       {"GPSStatus", Kind::kRef, "AV"},
    {"GPSMeasureMode", Kind::kRef, "23"},     {"GPSDOP", Kind::kRational, ""},
    {"GPSSpeedRef", Kind::kRef, "KMN"},       {"GPSSpeed", Kind::kRational, ""},
    {"GPSTrackRef", Kind::kRef, "TM"},        {"GPSTrack", Kind::kRational, ""},
    {"GPSImgDirectionRef", Kind::kRef, "TM"}, {"GPSImgDirection", Kind::kRational, ""},
    {"GPSMapDatum", Kind::kText, ""},         {"GPSDestLatitudeRef", Kind::kRef, "NS"},
    {"GPSDestLatitude", Kind::kTriple, ""},   {"GPSDestLongitudeRef", Kind::kRef, "EW"},
    {"GPSDestLongitude", Kind::kTriple, ""},  {"GPSDestBearingRef", Kind::kRef, "TM"},
    {"GPSDestBearing", Kind::kRational, ""},  {"GPSDestDistanceRef", Kind::kRef, "KMN"},
    {"GPSDestDistance", Kind::kRational, ""}, {"GPSProcessingMethod", Kind::kCoded, ""},
    {"GPSAreaInformation", Kind::kCoded, ""}, {"GPSDateStamp", Kind::kDate, ""},
    {"GPSDifferential", Kind::kShort, ""},    {"GPSHPositioningError", Kind::kRational, ""},
};
constexpr std::uint16_t kTagCount = sizeof kTags / sizeof kTags[0];

// The tags that DecodeGps combines with others. The enum is unscoped so that its values index the
// arrays directly, and each must match its row in kTags.
enum Tag : std::uint16_t {
  kLatitudeRef = 1,
  kLatitude = 2,
  kLongitudeRef = 3,
  kLongitude = 4,
  kAltitudeRef = 5,
  kAltitude = 6,
  kTimeStamp = 7,
  kDateStamp = 29,
};

// Ten significant digits hold the largest RATIONAL whole: 4294967295 is not shortened to an
// exponent.
std::string Number(double v) {
  char buf[32];
  FormatLine(buf, sizeof buf, "%.10g", v);
  return buf;
}

// What one entry holds, read by its kind; a problem where it cannot be.
struct Reading {
  std::vector<double> numbers;  // rationals as quotients, integers
  std::string text;             // texts, letters, the date
  // When this is set, numbers and text must not be used: a failure part way leaves behind what was
  // read before it, such as the first number of a triple or a wrong letter.
  std::string problem;
  std::string note;  // read, but not as the standard stores it
  bool cut = false;  // a text longer than kMaxGpsText, read to it
};

// The cut is judged by the stored size, before any search for a NUL.
ByteView TextBytes(const IfdEntry& e, Reading& r) {
  r.cut = e.value.size > kMaxGpsText;
  return e.value.Sub(0, std::min<std::uint64_t>(e.value.size, kMaxGpsText));
}

// A SHORT of count 2 in place of a triple gives "type SHORT count 2, expected RATIONAL count 3". A
// type without a name is shown by its number, and an empty `count` leaves out the last part.
std::string Expected(const IfdEntry& e, std::string_view type, std::string_view count) {
  std::string s = "type ";
  s += FieldTypeName(e.type).empty() ? std::to_string(e.type) : std::string(FieldTypeName(e.type));
  s += " count " + std::to_string(e.count) + ", expected ";
  s += type;
  if (!count.empty()) s += std::string(" count ") + std::string(count);
  return s;
}

// RATIONAL as the standard has it; SRATIONAL as well, which some writers use,
// as long as no value is negative: a negative degree, time or altitude has
// no meaning here (the references carry the signs). Either way `r.note`
// says the type is not the standard one.
bool Rationals(const IfdEntry& e, int order, std::uint32_t n, Reading& r) {
  const std::string expected = Expected(e, "RATIONAL", n == 3 ? "3" : "1");
  if ((e.type != 5 && e.type != 10) || e.count != n) {
    r.problem = expected;
    return false;
  }
  if (e.value_outside) {
    r.problem = "value outside the data";
    return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto f = RationalAt(e, i, order);
    if (!f) {
      r.problem = "value outside the data";
      return false;
    }
    // Must come before the division below. One zero denominator rejects the whole value, so 48/1,
    // 51/1, 0/0 gives no latitude rather than one without seconds.
    if (f->denominator == 0) {
      r.problem = "zero denominator";
      return false;
    }
    // The sign is that of the quotient: -1/-2 passes as 0.5 and -1/2 does not. A numerator of 0
    // has no sign and passes with either sign below it.
    if (f->numerator != 0 && (f->numerator < 0) != (f->denominator < 0)) {
      r.problem = expected + "; a negative value, not read";
      return false;
    }
    r.numbers.push_back(static_cast<double>(f->numerator) / static_cast<double>(f->denominator));
  }
  if (e.type == 10) r.note = expected + "; read all the same, no value being negative";
  return true;
}

// The bytes of an ASCII value before its first NUL.
bool Ascii(const IfdEntry& e, Reading& r) {
  if (e.type != 2) {
    r.problem = Expected(e, "ASCII", "");
    return false;
  }
  if (e.value_outside) {
    r.problem = "value outside the data";
    return false;
  }
  // The count is not checked here. Callers that need a fixed length test it themselves: references
  // by the size of the text, dates by the count and the size.
  r.text = DecodeFileText(TextBytes(e, r).UpToNul()).utf8;
  return true;
}

// True for an empty string, so the caller must have checked the length.
bool Digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Reading Read(const IfdEntry& e, const TagInfo& info, int order) {
  Reading r;
  switch (info.kind) {
    case Kind::kVersion:
      if (e.type != 1 || e.count != 4) {
        r.problem = Expected(e, "BYTE", "4");
      } else {
        for (std::uint32_t i = 0; i < 4 && r.problem.empty(); ++i) {
          const auto v = Integer(e, i, order);
          if (!v) r.problem = "value outside the data";
          r.numbers.push_back(static_cast<double>(v.value_or(0)));
          r.text += (i ? "." : "") + std::to_string(v.value_or(0));
        }
      }
      break;
    case Kind::kRef:
      // The order matters: a failure in Ascii keeps its own problem, and the size test protects
      // r.text[0].
      if (Ascii(e, r) && (r.text.size() != 1 || info.letters.find(r.text[0]) == std::string::npos))
        r.problem = "not one of the letters " + std::string(info.letters);
      break;
    case Kind::kTriple:
      // The text stays empty, as this kind covers both angles and the time; DecodeGps knows the
      // tag and formats the numbers.
      Rationals(e, order, 3, r);
      break;
    case Kind::kRational:
      if (Rationals(e, order, 1, r)) r.text = Number(r.numbers[0]);
      break;
    case Kind::kText:
      Ascii(e, r);
      break;
    case Kind::kCoded:
      if (e.type != 7) {
        r.problem = Expected(e, "UNDEFINED", "");
      } else if (e.value_outside) {
        r.problem = "value outside the data";
      } else {
        // The bytes go in without a stop at the first NUL, unlike in Ascii, because the character
        // code at their start can itself hold NULs.
        r.text = DecodeUserComment(TextBytes(e, r), order).text.utf8;
      }
      break;
    case Kind::kByte:
    case Kind::kShort: {
      const bool byte = info.kind == Kind::kByte;
      // Asking before the type check does no harm, since Integer returns nothing for types it does
      // not read. The type is still tested first below, so that its problem is the one reported.
      const auto v = Integer(e, 0, order);
      if (e.type != (byte ? 1 : 3) || e.count != 1) {
        r.problem = Expected(e, byte ? "BYTE" : "SHORT", "1");
      } else if (!v) {
        r.problem = "value outside the data";
      } else {
        r.numbers.push_back(static_cast<double>(*v));
        r.text = std::to_string(*v);
      }
      break;
    }
    case Kind::kDate:
      if (e.type != 2 || e.count != 11) {
        r.problem = Expected(e, "ASCII", "11");
      } else if (Ascii(e, r)) {
        const std::string& t = r.text;
        // An early NUL can leave fewer than ten characters despite the count of 11, so the size is
        // tested before any index or substr. The digit tests also ensure that std::stoi below
        // cannot throw.
        const bool shape = t.size() == 10 && t[4] == ':' && t[7] == ':' && Digits(t.substr(0, 4)) &&
                           Digits(t.substr(5, 2)) && Digits(t.substr(8, 2));
        const int month = shape ? std::stoi(t.substr(5, 2)) : 0;
        const int day = shape ? std::stoi(t.substr(8, 2)) : 0;
        if (!shape || month < 1 || month > 12 || day < 1 || day > 31) {
          r.problem = "not a date YYYY:MM:DD";
        } else {
          // `t` refers to r.text itself; the new string is complete before it is assigned.
          // "2021:07:04" becomes "2021-07-04".
          r.text = t.substr(0, 4) + "-" + t.substr(5, 2) + "-" + t.substr(8, 2);
        }
      }
      break;
  }
  return r;
}

// Degrees, minutes and seconds as decimal degrees.
double Degrees(const std::vector<double>& dms) {
  return dms[0] + dms[1] / 60 + dms[2] / 3600;
}

// Seconds of the day as HH:MM:SS with the fraction where there is one (to
// the millisecond).
std::string TimeOfDay(double seconds) {
  // Rounding once, before the split, lets a carry reach every part: 3599.9996 seconds become
  // 3600000 ms and print as 01:00:00, not 00:59:60.
  const auto ms = static_cast<long long>(std::llround(seconds * 1000));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60);
  std::string s = buf;
  // 250 ms is written ".250" and trimmed to ".25". The trimming cannot reach the point, as a
  // remainder other than 0 has a digit other than 0.
  if (ms % 1000 != 0) {
    std::snprintf(buf, sizeof buf, ".%03lld", ms % 1000);
    s += buf;
    while (s.back() == '0') s.pop_back();
  }
  return s;
}

}  // namespace

std::string_view GpsTagName(std::uint16_t tag) {
  return tag < kTagCount ? kTags[tag].name : std::string_view();
}

GpsInfo DecodeGps(const std::vector<IfdEntry>& entries, int order) {
  GpsInfo gps;
  // Null means the tag is absent, which the steps below treat differently from present but
  // unreadable. The pointers lead into `entries`.
  const IfdEntry* first[kTagCount] = {};
  Reading read[kTagCount];
  for (const IfdEntry& e : entries) {
    GpsField f{e.tag, GpsTagName(e.tag), std::string()};
    // The first entry wins even if it could not be read. A repeated one still gets a field, with
    // an empty value.
    if (e.tag < kTagCount && first[e.tag] != nullptr) {
      gps.problems.push_back({e.tag, "repeated; the first is used"});
    } else if (e.tag < kTagCount) {
      first[e.tag] = &e;
      Reading& r = read[e.tag];
      r = Read(e, kTags[e.tag], order);
      // A cut or a note is reported but leaves r.problem empty, so the value is still used. The
      // number in the message repeats kMaxGpsText and must change with it.
      if (r.cut) gps.problems.push_back({e.tag, "text cut at 1024 bytes"});
      if (!r.note.empty()) gps.problems.push_back({e.tag, r.note});
      if (!r.problem.empty()) {
        gps.problems.push_back({e.tag, r.problem});
      } else if (kTags[e.tag].kind == Kind::kTriple) {
        f.value = e.tag == kTimeStamp
                      ? TimeOfDay(r.numbers[0] * 3600 + r.numbers[1] * 60 + r.numbers[2])
                      : Number(Degrees(r.numbers));
      } else {
        f.value = r.text;
      }
    }
    gps.fields.push_back(std::move(f));
  }
  const auto good = [&](std::uint16_t tag) {
    return first[tag] != nullptr && read[tag].problem.empty();
  };

  // A coordinate needs its reference: without one its sign is unknown.
  const auto coordinate = [&](std::uint16_t ref, std::uint16_t value, double limit,
                              std::optional<double>& out) {
    if (!good(value)) return;
    if (!good(ref)) {
      // Only an absent reference is reported here; an unreadable one already has its problem from
      // the loop above.
      if (first[ref] == nullptr) gps.problems.push_back({value, "no reference; sign unknown"});
      return;
    }
    const double d = Degrees(read[value].numbers);
    // One side is enough, as Rationals lets no negative value through. The limit itself is
    // allowed.
    if (d > limit) {
      gps.problems.push_back({value, "beyond " + Number(limit) + " degrees"});
      return;
    }
    const char letter = read[ref].text[0];
    out = letter == 'S' || letter == 'W' ? -d : d;
  };
  coordinate(kLatitudeRef, kLatitude, 90, gps.latitude);
  coordinate(kLongitudeRef, kLongitude, 180, gps.longitude);

  // Without a reference the altitude is taken as above sea level.
  if (good(kAltitude)) {
    const double metres = read[kAltitude].numbers[0];
    // An absent reference counts as above sea level, but one that is present and unreadable leaves
    // the altitude unset.
    if (first[kAltitudeRef] == nullptr) {
      gps.altitude = metres;
    } else if (good(kAltitudeRef) && read[kAltitudeRef].numbers[0] <= 1) {
      gps.altitude = read[kAltitudeRef].numbers[0] == 1 ? -metres : metres;
    } else if (good(kAltitudeRef)) {
      gps.problems.push_back({kAltitudeRef, "neither 0 (above) nor 1 (below sea level)"});
    }
  }

  std::string time;
  if (good(kTimeStamp)) {
    const auto& t = read[kTimeStamp].numbers;
    const double seconds = t[0] * 3600 + t[1] * 60 + t[2];
    // The sum is tested too because the parts may be fractions: 23.9 hours and 59 minutes are each
    // in range, yet make 89580 seconds. A second of 60 passes, as in a leap second.
    if (t[0] >= 24 || t[1] >= 60 || t[2] >= 61 || seconds >= 86401) {
      gps.problems.push_back({kTimeStamp, "not a time of day"});
    } else {
      time = TimeOfDay(seconds) + "Z";
    }
  }
  const std::string date = good(kDateStamp) ? read[kDateStamp].text : std::string();
  if (!date.empty() && !time.empty()) {
    gps.utc = date + "T" + time;
  } else {
    // With only one of the two, that one stands alone; with neither, the result is empty.
    gps.utc = date.empty() ? time : date;
  }
  return gps;
}

}  // namespace kalvoren::decode
