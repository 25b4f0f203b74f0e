// The shell logic on the headless backend: Open and its failures, the level
// commands, the thumbnail command, the document and the command line.
#include <gtest/gtest.h>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "Headless.h"
#include "JpegBuilder.h"
#include "KalvorenApp.h"
#include "Resources.h"
#include "TempDir.h"

namespace kalvoren::test {
namespace {

namespace cmd = platform::cmd;
using platform::SaveChanges;
using platform::headless::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;

const Bytes kThumb = jpeg::Soi() + Bytes{0x11, 0x22, 0x33} + jpeg::Eoi();

// A JFIF file with a JFXX thumbnail and a comment.
Bytes JfxxFile() {
  return jpeg::Image(jpeg::Jfif() + jpeg::Jfxx(kThumb) + jpeg::Com("hello"));
}

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// The report the analysis gives for `file` at `levels`, with `path` as the
// loaded file's path.
std::string ReportOf(const Bytes& file, const std::string& path, Levels levels) {
  CAnalysisContext ctx;
  Load(ctx, file, levels);
  ctx.m_strPathName = ToCp932Lossy(path);
  ctx.AnalyzeFile();
  return ctx.Report();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app.InitInstance({&window, &dialogs, &settings}, {})); }

  void Open(const std::string& path) {
    dialogs.AnswerOpen({path, BaseName(path)});
    window.Press("Ctrl+O");
  }
  std::string ViewText() { return window.Text().Text(); }
  CMainFrame& Frame() { return app.Frame(); }
  // The checked items of one group of level commands.
  std::vector<int> Checked(std::initializer_list<int> group) {
    std::vector<int> on;
    for (int c : group)
      if (window.State(c).checked) on.push_back(c);
    return on;
  }
  void ExpectChecks(int jpeg, int exif, int maker) {
    EXPECT_EQ(Checked({res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL}),
              std::vector<int>{jpeg});
    EXPECT_EQ(Checked({res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL}),
              std::vector<int>{exif});
    EXPECT_EQ(Checked({res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL}),
              std::vector<int>{maker});
  }

  TempDir dir;
  platform::headless::HeadlessFrameWindow window;
  ScriptedDialogs dialogs;
  platform::headless::MemorySettings settings;
  CKalvorenApp app;  // last: destroyed before what it refers to
};

TEST_F(ShellTest, StartsEmptyAtSummaryWithThumbnailDisabled) {
  EXPECT_TRUE(window.Shown());
  EXPECT_EQ(window.Title(), "無題 - Kalvoren");
  EXPECT_EQ(ViewText(), "");
  EXPECT_EQ(Frame().m_pFileData, nullptr);
  ExpectChecks(res::ID_JPEG_SUMMARY, res::ID_EXIF_SUMMARY, res::ID_MAKER_SUMMARY);
  EXPECT_FALSE(window.State(res::ID_THUMBNAIL).enabled);
  EXPECT_TRUE(window.State(res::ID_FILE_OPEN_JPEG).enabled);
}

TEST_F(ShellTest, OpenShowsTheReportAndSetsOnlyTheControlsMark) {
  const std::string path = dir.Write("写真.jpg", JfxxFile());
  Open(path);
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].filter, res::kJpegFilter);
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), path, kSummary));
  // The first line names the path in CP932.
  EXPECT_EQ(ViewText().substr(0, ViewText().find("\r\n")),
            ToCp932("解析ＪＰＥＧファイル名 = " + path));
  EXPECT_EQ(Frame().m_strFileTitle, ToCp932("写真.jpg"));
  EXPECT_TRUE(window.Text().ModifiedMark());
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_EQ(window.Title(), "無題 - Kalvoren");
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
}

// Each failure of Open, after a good file at detail level was shown.
struct OpenFailure {
  const char* name;
  // Makes the file to open in `dir`; returns its path, or "" to cancel.
  std::function<std::string(const TempDir&)> make;
  std::optional<std::uint32_t> file_size;  // m_nFileSize afterwards; none: unchanged
};
void PrintTo(const OpenFailure& f, std::ostream* os) {
  *os << f.name;
}

class OpenFailureTest : public ShellTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, KeepsThePreviousReportSilently) {
  const OpenFailure& f = GetParam();
  const std::string good = dir.Write("good.jpg", JfxxFile());
  Open(good);
  window.Press("Ctrl+3");
  const std::string shown = ViewText();
  const int set_count = window.Text().SetTextCount();
  const std::uint32_t good_size = Frame().m_nFileSize;

  const std::string path = f.make(dir);
  if (path.empty()) {
    dialogs.Cancel(Kind::kOpen);
    window.Press("Ctrl+O");
    EXPECT_NE(Frame().m_pFileData, nullptr);
    EXPECT_EQ(Frame().m_strPathName, ToCp932(good));
    EXPECT_EQ(Frame().m_nFileSize, good_size);
    EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
  } else {
    Open(path);
    EXPECT_EQ(Frame().m_pFileData, nullptr);
    EXPECT_EQ(Frame().m_pThumbData, nullptr);
    EXPECT_EQ(Frame().m_nThumbLength, 0u);
    EXPECT_EQ(Frame().m_strPathName, ToCp932(path));
    EXPECT_EQ(Frame().m_strFileTitle, ToCp932(BaseName(path)));
    EXPECT_EQ(Frame().m_nFileSize, f.file_size.value_or(good_size));
    EXPECT_FALSE(window.State(res::ID_THUMBNAIL).enabled);
    // Level commands no longer re-run the analysis.
    window.Press("Ctrl+1");
    EXPECT_EQ(Frame().m_nJpegLevel, 0);
    EXPECT_EQ(window.Text().SetTextCount(), set_count);
  }
  EXPECT_EQ(ViewText(), shown);
  EXPECT_TRUE(dialogs.Failures().empty());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"Cancelled", [](const TempDir&) { return std::string(); }, {}},
        OpenFailure{"Missing", [](const TempDir& d) { return d.Path("missing.jpg"); }, {}},
        OpenFailure{"Directory", [](const TempDir& d) { return d.Path(""); }, {}},
        OpenFailure{"Empty", [](const TempDir& d) { return d.Write("empty.jpg", {}); }, 0},
        OpenFailure{"ExactlyFFFFFFFF",
                    [](const TempDir& d) { return d.Sparse("big1.jpg", 0xFFFFFFFFull); },
                    0xFFFFFFFFu},
        OpenFailure{"FourGiB",
                    [](const TempDir& d) { return d.Sparse("big2.jpg", 0x100000000ull); }, 0},
        OpenFailure{"FourGiBAndFive",
                    [](const TempDir& d) { return d.Sparse("big3.jpg", 0x100000005ull); }, 5}),
    [](const auto& row) { return std::string(row.param.name); });

// A file that gives fewer bytes than its size says (a sysfs file: 4096
// bytes by its size, a few when read) is a read failure: nothing of it is
// analysed.
TEST_F(ShellTest, ShortReadIsAReadFailure) {
  const std::string sysfs = "/sys/devices/system/cpu/online";
  if (!Exists(sysfs)) GTEST_SKIP() << "no " << sysfs;
  Open(dir.Write("good.jpg", JfxxFile()));
  const std::string shown = ViewText();
  Open(sysfs);
  EXPECT_EQ(ViewText(), shown);
  EXPECT_EQ(Frame().m_pFileData, nullptr);
  EXPECT_EQ(Frame().m_nFileSize, 4096u);
  EXPECT_FALSE(window.State(res::ID_THUMBNAIL).enabled);
}

struct LevelCase {
  const char* keys;
  Levels levels;  // from the start state
};
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.keys;
}

class LevelTest : public ShellTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, SetsOneLevelChecksOneItemAndReRuns) {
  const LevelCase& c = GetParam();
  const Bytes file = JfxxFile();
  const std::string path = dir.Write("a.jpg", file);
  Open(path);
  ASSERT_TRUE(window.Press(c.keys));
  EXPECT_EQ(Frame().m_nJpegLevel, c.levels.jpeg);
  EXPECT_EQ(Frame().m_nExifLevel, c.levels.exif);
  EXPECT_EQ(Frame().m_nMakerLevel, c.levels.maker);
  const int jpeg[] = {res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL};
  const int exif[] = {res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL};
  const int maker[] = {res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL};
  ExpectChecks(jpeg[c.levels.jpeg], exif[c.levels.exif], maker[c.levels.maker]);
  EXPECT_EQ(ViewText(), ReportOf(file, path, c.levels));
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);  // a re-run keeps the location
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    ::testing::Values(LevelCase{"Ctrl+1", {0, 1, 1}}, LevelCase{"Ctrl+2", {1, 1, 1}},
                      LevelCase{"Ctrl+3", {2, 1, 1}}, LevelCase{"Ctrl+4", {1, 0, 1}},
                      LevelCase{"Ctrl+5", {1, 1, 1}}, LevelCase{"Ctrl+6", {1, 2, 1}},
                      LevelCase{"Ctrl+7", {1, 1, 0}}, LevelCase{"Ctrl+8", {1, 1, 1}},
                      LevelCase{"Ctrl+9", {1, 1, 2}}),
    [](const auto& row) {
      std::string n = row.param.keys;
      return "Ctrl" + n.substr(5);
    });

TEST_F(ShellTest, TheLevelAlreadySetReRunsTheAnalysis) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string shown = ViewText();
  window.Text().SetModifiedMark(false);
  const int count = window.Text().SetTextCount();
  window.Press("Ctrl+2");
  EXPECT_EQ(window.Text().SetTextCount(), count + 1);
  EXPECT_TRUE(window.Text().ModifiedMark());
  EXPECT_EQ(ViewText(), shown);
}

TEST_F(ShellTest, LevelWithoutAFileChangesOnlyTheLevel) {
  window.Press("Ctrl+3");
  EXPECT_EQ(Frame().m_nJpegLevel, 2);
  ExpectChecks(res::ID_JPEG_DETAIL, res::ID_EXIF_SUMMARY, res::ID_MAKER_SUMMARY);
  EXPECT_EQ(window.Text().SetTextCount(), 1);  // the new document's empty text only
  EXPECT_EQ(ViewText(), "");
  const std::string path = dir.Write("a.jpg", JfxxFile());
  Open(path);
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), path, {2, 1, 1}));
}

TEST_F(ShellTest, CtrlEIsNoShortcut) {
  Open(dir.Write("a.jpg", JfxxFile()));
  EXPECT_FALSE(window.Press("Ctrl+E"));
  EXPECT_EQ(dialogs.Calls().size(), 1u);  // the Open dialog only
}

TEST_F(ShellTest, ThumbnailIsWrittenExactlyAndReplacesAnExistingFile) {
  Open(dir.Write("photo.jpg", JfxxFile()));
  const std::string out = dir.WriteText("_photo.jpg", std::string(100, 'x'));
  for (int i = 0; i < 2; ++i) {
    dialogs.AnswerSave(out);
    window.Choose(res::ID_THUMBNAIL);
    ASSERT_EQ(dialogs.Calls().back().kind, Kind::kSave);
    EXPECT_EQ(dialogs.Calls().back().initial_name, "_photo.jpg");
    EXPECT_EQ(dialogs.Calls().back().filter, res::kJpegFilter);
    EXPECT_EQ(ReadFile(out), AsString(kThumb));
  }
  dialogs.Cancel(Kind::kSave);
  window.Choose(res::ID_THUMBNAIL);
  EXPECT_EQ(dialogs.Unexpected(), 0);
  EXPECT_EQ(dialogs.Pending(), 0u);
}

// A file that cannot be made is passed over in silence; a write that fails
// once the file is open ends the command with the framework's message.
TEST_F(ShellTest, ThumbnailWriteFailuresFollowTheFramework) {
  Open(dir.Write("photo.jpg", JfxxFile()));
  dialogs.AnswerSave(dir.Path("no-such-folder/_photo.jpg"));
  window.Choose(res::ID_THUMBNAIL);
  EXPECT_TRUE(dialogs.Failures().empty());
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  dialogs.AnswerSave("/dev/full");
  window.Choose(res::ID_THUMBNAIL);
  EXPECT_EQ(dialogs.Failures().size(), 1u);
}

TEST_F(ShellTest, ExifThumbnailIsWrittenExactly) {
  const Bytes thumb = jpeg::Soi() + Bytes{9, 8, 7, 6} + jpeg::Eoi();
  exif::Tiff t;
  t.chain = {exif::Ifd{{exif::Ascii(271, "Canon")}}, exif::Ifd{exif::JpegThumbnailEntries()}};
  t.blobs = {thumb};
  Open(dir.Write("exif.jpg", jpeg::Image(exif::ExifApp1(t))));
  ASSERT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
  const std::string out = dir.Path("thumb.jpg");
  dialogs.AnswerSave(out);
  window.Choose(res::ID_THUMBNAIL);
  EXPECT_EQ(ReadFile(out), AsString(thumb));
}

// A recorded location that runs past the loaded data: the command stays
// disabled and nothing is written, even when the command arrives anyway.
TEST_F(ShellTest, ThumbnailPastTheEndOfTheDataIsDisabled) {
  exif::Tiff t;
  t.chain = {exif::Ifd{},
             exif::Ifd{{exif::Short(259, 6), exif::BlobOffset(513, 0), exif::Long(514, 100000)}}};
  t.blobs = {Bytes{1, 2, 3}};
  Open(dir.Write("cut.jpg", jpeg::Image(exif::ExifApp1(t))));
  EXPECT_NE(Frame().m_pThumbData, nullptr);
  EXPECT_EQ(Frame().m_nThumbLength, 100000u);
  EXPECT_FALSE(window.State(res::ID_THUMBNAIL).enabled);
  app.Frame().OnCommand(res::ID_THUMBNAIL);
  EXPECT_EQ(dialogs.Calls().size(), 1u);
}

TEST_F(ShellTest, NoThumbnailMeansDisabled) {
  Open(dir.Write("plain.jpg", jpeg::Image(jpeg::Jfif())));
  EXPECT_FALSE(window.State(res::ID_THUMBNAIL).enabled);
}

TEST_F(ShellTest, SaveWritesTheReportByteForByte) {
  // Comment bytes that are not valid CP932, and an ESC: kept as they are.
  const Bytes file = jpeg::Image(jpeg::Com(std::string_view("\x80\xA0\xFD\x1B[31m\x81", 9)));
  const std::string path = dir.Write("odd.jpg", file);
  Open(path);
  const std::string report = Frame().Report();
  const std::string out = dir.Path("report.txt");
  dialogs.AnswerSave(out);
  window.Press("Ctrl+S");
  EXPECT_EQ(dialogs.Calls().back().initial_name, "無題");
  EXPECT_EQ(ReadFile(out), report);
  EXPECT_EQ(window.Title(), "report.txt - Kalvoren");
  EXPECT_EQ(app.RecentFiles().Files(), std::vector<std::string>{out});
  // Saved under a name: Ctrl+S asks no more.
  window.Press("Ctrl+S");
  EXPECT_EQ(dialogs.Unexpected(), 0);
  // Unedited: exiting does not ask.
  window.Press("Alt+X");
  EXPECT_TRUE(window.Closed());
}

TEST_F(ShellTest, AnEditMarksTheDocumentAndExitAsks) {
  Open(dir.Write("a.jpg", JfxxFile()));
  EXPECT_FALSE(app.Doc().IsModified());
  window.Text().Select(0, 0);
  window.Text().Type("memo\r\n");
  EXPECT_TRUE(app.Doc().IsModified());

  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  window.Press("Alt+X");
  EXPECT_FALSE(window.Closed());

  const std::string out = dir.Path("edited.txt");
  dialogs.AnswerSaveChanges(SaveChanges::kYes);
  dialogs.AnswerSave(out);
  window.Press("Alt+X");
  EXPECT_TRUE(window.Closed());
  EXPECT_EQ(ReadFile(out), "memo\r\n" + Frame().Report());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(ShellTest, EditCommandsFollowTheSelectionAndClipboard) {
  window.Text().SetText("abcdef");
  window.RefreshCommands();
  EXPECT_FALSE(window.State(cmd::kEditCopy).enabled);
  EXPECT_FALSE(window.State(cmd::kEditCut).enabled);
  EXPECT_FALSE(window.State(cmd::kEditPaste).enabled);
  EXPECT_FALSE(window.State(cmd::kEditUndo).enabled);
  window.Text().Select(1, 3);
  window.Press("Ctrl+Ins");
  EXPECT_EQ(window.Text().Clipboard(), "bc");
  window.Press("Shift+Del");
  EXPECT_EQ(window.Text().Text(), "adef");
  window.Press("Shift+Ins");
  EXPECT_EQ(window.Text().Text(), "abcdef");
  window.Press("Alt+Backspace");
  EXPECT_EQ(window.Text().Text(), "adef");
  EXPECT_TRUE(app.Doc().IsModified());
}

TEST_F(ShellTest, VersionBoxIsDialog100) {
  dialogs.AnswerModal(platform::kIdOk);
  window.Choose(cmd::kAppAbout);
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].dialog_id, 100);
  const auto& d = res::VersionDialog();
  EXPECT_EQ(d.caption, "ﾊﾞｰｼﾞｮﾝ情報(Kalvoren)");
  ASSERT_EQ(d.controls.size(), 4u);
  EXPECT_EQ(d.controls[1].text, "Kalvoren Version 1.2");
  EXPECT_EQ(d.controls[3].id, platform::kIdOk);
}

TEST_F(ShellTest, PrintCommandsReachTheView) {
  window.Press("Ctrl+P");
  window.Choose(cmd::kFilePrintPreview);
  window.Choose(cmd::kFilePrintSetup);
  EXPECT_EQ(window.Prints().prints_, 1);
  EXPECT_EQ(window.Prints().previews_, 1);
  EXPECT_EQ(window.Prints().setups_, 1);
}

TEST_F(ShellTest, RecentFileListKeepsFour) {
  for (int i = 1; i <= 5; ++i) {
    dialogs.AnswerSave(dir.Path("r" + std::to_string(i) + ".txt"));
    window.Press("Ctrl+R");
  }
  EXPECT_EQ(settings.RecentFiles(),
            (std::vector<std::string>{dir.Path("r5.txt"), dir.Path("r4.txt"), dir.Path("r3.txt"),
                                      dir.Path("r2.txt")}));
}

// The command line, on a fresh application each time.
class CommandLineTest : public ::testing::Test {
 protected:
  bool Start(std::vector<std::string> args) {
    return app.InitInstance({&window, &dialogs, &settings}, args);
  }
  TempDir dir;
  platform::headless::HeadlessFrameWindow window;
  ScriptedDialogs dialogs;
  platform::headless::MemorySettings settings;
  CKalvorenApp app;
};

TEST_F(CommandLineTest, AFileOpensAsTextNotAnalysed) {
  const Bytes file = JfxxFile();
  const std::string path = dir.Write("shot.jpg", file);
  ASSERT_TRUE(Start({path}));
  EXPECT_EQ(window.Text().Text(), AsString(file));
  EXPECT_EQ(app.Frame().m_pFileData, nullptr);
  EXPECT_EQ(window.Title(), "shot.jpg - Kalvoren");
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_EQ(settings.RecentFiles(), std::vector<std::string>{path});
}

TEST_F(CommandLineTest, AnalyzeOptionAnalysesAsOpenDoes) {
  const std::string path = dir.Write("shot.jpg", JfxxFile());
  ASSERT_TRUE(Start({"--analyze", path}));
  EXPECT_EQ(window.Text().Text(), ReportOf(JfxxFile(), path, kSummary));
  EXPECT_EQ(window.Title(), "無題 - Kalvoren");
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
}

TEST_F(CommandLineTest, AFileThatCannotBeOpenedEndsTheProgram) {
  EXPECT_FALSE(Start({dir.Path("missing.txt")}));
  EXPECT_EQ(dialogs.Failures().size(), 1u);
  EXPECT_FALSE(window.Shown());
}

TEST_F(CommandLineTest, AnEmptyFileIsAnEmptyDocument) {
  ASSERT_TRUE(Start({dir.Write("empty.txt", {})}));
  EXPECT_EQ(window.Text().Text(), "");
  EXPECT_EQ(window.Title(), "empty.txt - Kalvoren");
}

}  // namespace
}  // namespace kalvoren::test
