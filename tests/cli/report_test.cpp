// One file through the command line's analysis and rendering.
#include "Report.h"

#include <gtest/gtest.h>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "TempDir.h"

namespace kalvoren::cli {
namespace {

using test::Bytes;
namespace exif = test::exif;
namespace jpeg = test::jpeg;

// A camera make of "x", a line end and a forged error line.
Bytes ForgedMake() {
  exif::Tiff t;
  t.chain = {exif::Ifd{{exif::Ascii(271, "x\r\nERROR >>> forged\x1b[2J")}}};
  return jpeg::Image(exif::ExifApp1(exif::Build(t).bytes));
}

FileResult Analyze(const test::TempDir& dir, const std::string& name, const Bytes& bytes,
                   Options o = {}) {
  return AnalyzeOne(dir.Write(name, bytes), o, false);
}

TEST(Render, OnlyTheReportsOwnLineEndsEndLines) {
  test::TempDir dir;
  const std::string path = dir.Path("f.jpg");
  const FileResult r = Analyze(dir, "f.jpg", ForgedMake());
  ASSERT_TRUE(r.error.empty());
  const std::string shown = RenderReport(r, {});
  EXPECT_NE(
      shown.find("\nExif >>> 画像入力機器のメーカー名 = x\\x0d\\x0aERROR >>> forged\\x1b[2J\n"),
      std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('\r'), std::string::npos);
  // Every CR LF of the report ends a line but the one copied from the file.
  const std::string& report = r.analysis.ReportCp932();
  std::ptrdiff_t crlf = 0;
  for (auto at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2))
    ++crlf;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), crlf - 1);
  Options raw;
  raw.cp932 = true;
  EXPECT_EQ(RenderReport(r, raw), report);
  EXPECT_NE(report.find("x\r\nERROR >>> forged\x1b[2J\r\n"), std::string::npos);
}

// The first line names the file by its path as given: UTF-8 kept, controls
// and bytes that are not UTF-8 shown; --cp932 keeps the report's bytes.
TEST(Render, FirstLineNamesThePathAsGiven) {
  test::TempDir dir;
  for (const std::string name : {"café Zürich 😀.jpg", "a\x1b]0;x\x07\xff.jpg"}) {
    const std::string path = dir.Path(name);
    const FileResult r = Analyze(dir, name, jpeg::Image());
    const std::string shown = RenderReport(r, {});
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "解析ＪＰＥＧファイル名 = " + ShowText(path));
    Options raw;
    raw.cp932 = true;
    const std::string first = ToCp932("解析ＪＰＥＧファイル名 = ") + ToCp932Lossy(path) + "\r\n";
    EXPECT_EQ(RenderReport(r, raw).substr(0, first.size()), first);
  }
  EXPECT_EQ(ShowText("café Zürich 😀"), "café Zürich 😀");
}

TEST(Render, ShowTextMakesControlsAndBadBytesVisible) {
  const std::pair<std::string, std::string> rows[] = {
      {"a\x1b]0;pwned\x07z", "a\\x1b]0;pwned\\x07z"},
      {"cr\rlf\ndel\x7f", "cr\\x0dlf\\x0adel\\x7f"},
      {"c1 \xc2\x9b x", "c1 \\x9b x"},  // U+009B, the C1 escape
      {"\xc0\xaf overlong", "\\xc0\\xaf overlong"},
      {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
      {"cut \xe3\x81", "cut \\xe3\\x81"},
      {"\xf4\x90\x80\x80 past U+10FFFF", "\\xf4\\x90\\x80\\x80 past U+10FFFF"},
      {"\xc2\xa0 nbsp \xf0\x9f\x98\x80", "\xc2\xa0 nbsp \xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ShowText(in), out);
}

// A file without JPEG data at all; one whose copied text reads like the line
// that says so still holds JPEG data.
TEST(Analyze, HeldJpegData) {
  test::TempDir dir;
  EXPECT_FALSE(Analyze(dir, "a.jpg", Bytes{}.str("not a jpeg")).held_jpeg);
  EXPECT_TRUE(Analyze(dir, "b.jpg", jpeg::Image()).held_jpeg);
  EXPECT_TRUE(Analyze(dir, "c.jpg", jpeg::Soi() + jpeg::Eoi()).held_jpeg);
  exif::Tiff t;
  t.chain = {
      exif::Ifd{{exif::Ascii(271, ToCp932("\r\nERROR >>> ＪＰＥＧデータが見つかりません"))}}};
  const Bytes forged = jpeg::Soi() + exif::ExifApp1(exif::Build(t).bytes);
  EXPECT_TRUE(Analyze(dir, "d.jpg", forged).held_jpeg);
  EXPECT_EQ(Analyze(dir, "e.jpg", Bytes{}).error, "empty file");
}

}  // namespace
}  // namespace kalvoren::cli
