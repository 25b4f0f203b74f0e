// Command-line parsing and output rendering of kalvoren-report.
#include "Options.h"

#include <gtest/gtest.h>

#include "Cp932.h"
#include "Report.h"

namespace kalvoren::cli {
namespace {

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  int jpeg, exif, maker;
  std::vector<std::string> files;
};
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, Parse) {
  const OptionCase& c = GetParam();
  const ParseResult r = ParseOptions(c.args);
  ASSERT_EQ(r.options.has_value(), c.ok) << r.error;
  if (!c.ok) {
    EXPECT_FALSE(r.error.empty());
    return;
  }
  EXPECT_EQ(r.options->jpeg_level, c.jpeg);
  EXPECT_EQ(r.options->exif_level, c.exif);
  EXPECT_EQ(r.options->maker_level, c.maker);
  EXPECT_EQ(r.options->files, c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    ::testing::Values(
        OptionCase{"Defaults", {"a.jpg"}, true, 1, 1, 1, {"a.jpg"}},
        OptionCase{"SeparateAndInlineValues",
                   {"--jpeg", "2", "--exif=0", "a.jpg", "--maker", "0"},
                   true,
                   2,
                   0,
                   0,
                   {"a.jpg"}},
        OptionCase{
            "DetailThenOverride", {"--detail", "--exif", "1", "x", "y"}, true, 2, 1, 2, {"x", "y"}},
        OptionCase{"DoubleDashEndsOptions", {"--", "--jpeg", "-"}, true, 1, 1, 1, {"--jpeg", "-"}},
        OptionCase{"StdinDash", {"-"}, true, 1, 1, 1, {"-"}},
        OptionCase{"LevelOutOfRange", {"--jpeg", "3", "a"}, false, 0, 0, 0, {}},
        OptionCase{"LevelNotANumber", {"--exif=x", "a"}, false, 0, 0, 0, {}},
        OptionCase{"MissingValue", {"a", "--maker"}, false, 0, 0, 0, {}},
        OptionCase{"UnknownOption", {"--frobnicate", "a"}, false, 0, 0, 0, {}},
        OptionCase{"NoFiles", {"--detail"}, false, 0, 0, 0, {}},
        OptionCase{"ThumbnailNeedsOneFile", {"--thumbnail", "t.jpg", "a", "b"}, false, 0, 0, 0, {}},
        OptionCase{"FlagWithValue", {"--detail=1", "a"}, false, 0, 0, 0, {}},
        OptionCase{"BadJobs", {"--jobs", "0", "a"}, false, 0, 0, 0, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Options, HelpAndVersionNeedNoFile) {
  EXPECT_TRUE(ParseOptions({"--help"}).options->help);
  EXPECT_TRUE(ParseOptions({"--version"}).options->version);
}

TEST(Render, Utf8WithLfAndVisibleControls) {
  Options utf8;
  const std::string report = ToCp932("解析ＪＰＥＧファイル名 = a\r\nJPEG >>> コメント = ") +
                             "\x1b]0;owned\x07\rX\nY\x80\r\n";
  EXPECT_EQ(RenderReport(report, utf8),
            "解析ＪＰＥＧファイル名 = a\nJPEG >>> コメント = "
            "\\x1b]0;owned\\x07\\x0dX\\x0aY\xEF\xBF\xBD\n");
  Options raw;
  raw.cp932 = true;
  EXPECT_EQ(RenderReport(report, raw), report);
}

TEST(Render, Cp932SpecialForms) {
  // CP932, not strict Shift_JIS: the full-width hyphen-minus has its own code.
  EXPECT_EQ(ToCp932("Ｃ－１４００Ｌ"), "\x82\x62\x81\x7C\x82\x50\x82\x53\x82\x4F\x82\x4F\x82\x6B");
  EXPECT_EQ(Cp932ToUtf8("\xB6\xC5 \x81\x7C"), "ｶﾅ －");
  EXPECT_EQ(Cp932ToUtf8("\x81"), "\xEF\xBF\xBD");  // a lead byte cut off
}

}  // namespace
}  // namespace kalvoren::cli
