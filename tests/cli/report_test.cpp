// One file through the command line's analysis and rendering.
#include "Report.h"

#include <gtest/gtest.h>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "Pipeline.h"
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

struct Output {
  FileResult result;
  std::string text;  // what the command line writes for the file
};

Output Report(const std::string& path, const Options& o = {}, std::size_t piece = 64 * 1024) {
  Output out;
  out.result = AnalyzeOne(
      path, o, false, [&](std::string_view t) { out.text += t; }, piece);
  return out;
}

FileResult Analyze(const test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  return Report(dir.Write(name, bytes)).result;
}

Options Cp932() {
  Options raw;
  raw.cp932 = true;
  return raw;
}

std::size_t Count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

TEST(Render, OnlyTheReportsOwnLineEndsEndLines) {
  test::TempDir dir;
  const std::string path = dir.Write("f.jpg", ForgedMake());
  const Output shown = Report(path);
  ASSERT_TRUE(shown.result.error.empty());
  EXPECT_NE(shown.text.find(
                "\nExif >>> 画像入力機器のメーカー名 = x\\x0d\\x0aERROR >>> forged\\x1b[2J\n"),
            std::string::npos)
      << shown.text;
  EXPECT_EQ(shown.text.find('\r'), std::string::npos);
  const std::string raw = Report(path, Cp932()).text;
  EXPECT_NE(raw.find("x\r\nERROR >>> forged\x1b[2J\r\n"), std::string::npos);
  // Every CR LF of the report ends a line but the one copied from the file.
  EXPECT_EQ(Count(shown.text, "\n"), Count(raw, "\r\n") - 1);
}

// The first line names the file by its path as given: UTF-8 kept, controls
// and bytes that are not UTF-8 shown; --cp932 keeps the report's bytes.
TEST(Render, FirstLineNamesThePathAsGiven) {
  test::TempDir dir;
#if defined(_WIN32)
  // Windows takes no control characters in names, and one not valid in
  // UTF-8 cannot be made.
  for (const std::string name : {"café Zürich 😀.jpg"}) {
#else
  for (const std::string name : {"café Zürich 😀.jpg", "a\x1b]0;x\x07\xff.jpg"}) {
#endif
    const std::string path = dir.Write(name, jpeg::Image());
    const std::string shown = Report(path).text;
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "解析ＪＰＥＧファイル名 = " + ShowText(path));
    const std::string first = ToCp932("解析ＪＰＥＧファイル名 = ") + ToCp932Lossy(path) + "\r\n";
    EXPECT_EQ(Report(path, Cp932()).text.substr(0, first.size()), first);
  }
  EXPECT_EQ(ShowText("café Zürich 😀"), "café Zürich 😀");
}

// The report written as it is made equals the whole report of the library,
// however it is cut (a line at a time, a few lines, the usual pieces), in
// both forms, with CR LF, lone CR and LF and CP932 pairs in file texts.
TEST(Render, StreamedEqualsWhole) {
  test::TempDir dir;
  exif::Tiff t;
  t.chain = {exif::Ifd{{exif::Ascii(271, ToCp932("メーカー\r\n次の行")),
                        exif::Ascii(272, "model\rCR only\nLF only")}}};
  const std::pair<const char*, Bytes> files[] = {
      {"forged.jpg", ForgedMake()},
      {"cr-lf.jpg", jpeg::Image(jpeg::Com("a\r\nb") + exif::ExifApp1(exif::Build(t).bytes))},
      {"none.jpg", Bytes{}.str("not a jpeg\r\n")},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.Write(name, bytes);
    const Analysis whole = Analyse(bytes.data(), bytes.size(), path, test::kDetail);
    for (const bool cp932 : {false, true}) {
      Options o = cp932 ? Cp932() : Options{};
      o.levels = test::kDetail;
      for (const std::size_t piece : {std::size_t{1}, std::size_t{40}, std::size_t{64 * 1024}}) {
        const Output streamed = Report(path, o, piece);
        EXPECT_EQ(streamed.text, cp932 ? whole.ReportCp932() : whole.ReportUtf8())
            << "piece " << piece;
        EXPECT_EQ(streamed.result.held_jpeg, whole.HeldJpeg());
      }
    }
  }
}

// Several files made at once: the output is each file's whole report in
// the order of the files, while files ahead keep a few bytes and wait.
TEST(Render, StreamedInOrderWithJobs) {
  test::TempDir dir;
  std::vector<std::string> paths;
  std::string expected;
  for (std::size_t i = 0; i < 9; ++i) {
    const Bytes bytes = i % 3 == 2 ? Bytes{}.str("not a jpeg")
                                   : jpeg::Image(jpeg::Com(std::string(i * 50, 'a') + "\r\n"));
    paths.push_back(dir.Write("f" + std::to_string(i) + ".jpg", bytes));
    expected += Analyse(bytes.data(), bytes.size(), paths.back()).ReportUtf8();
  }
  std::string written;
  OrderedWriter writer(paths.size(), 64, [&](std::string_view t) { written += t; });
  std::size_t next = 0;
  const unsigned made = RunInOrder<FileResult>(
      paths.size(), {3}, [](std::size_t) { return std::uint64_t{1}; },
      [&](std::size_t i) {
        return AnalyzeOne(
            paths[i], {}, false, [&writer, i](std::string_view t) { writer.Write(i, t); }, 1);
      },
      [](const FileResult&) { return std::uint64_t{0}; },
      [&](FileResult) {
        writer.Finish(next);
        writer.EndTurn(next++);
      });
  EXPECT_EQ(made, 3u);
  EXPECT_EQ(written, expected);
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
