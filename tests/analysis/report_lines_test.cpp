#include <gtest/gtest.h>

#include <string>

#include "map/Recorder.h"

namespace kalvoren::map {
namespace {

TEST(ReportLinesText, TakesTheLinesWithoutTheirPrefix) {
  const struct {
    std::string cp932;
    std::string utf8;
  } kCases[] = {
      {"Exif >>> a\r\n", "a"},
      {"Exif >>> \x93\xfa\x96\x7b\r\n", "日本"},
      {"other\r\n", "other"},
      {"Exif >>> \r\n", ""},
      {"Exif >>> a\r\nExif >>> b\r\n", "a\nb"},
      {"Exif >>> a\nExif >>> b\r\n", "a\nb"},  // an LF of the file's text
      {"Exif >>> a\rb\r\n", "a\rb"},           // a CR alone stays
      {"Exif >>> a\r\r\n", "a\r"},
      {"Exif >>> \x93\r\n", "\xEF\xBF\xBD"},  // a lead byte cut by the line end
      {"Exif >>> a", "a"},                    // no line end
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReportLinesText(c.cp932, "Exif >>> "), c.utf8) << c.cp932;
}

}  // namespace
}  // namespace kalvoren::map
