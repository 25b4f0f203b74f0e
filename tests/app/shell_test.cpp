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
std::string DirOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

// The report the analysis gives for `file` at `levels`, with `path` as the
// loaded file's path.
std::string ReportOf(const Bytes& file, const std::string& path, Levels levels) {
  CAnalysisContext ctx;
  ctx.Run(levels, path, Copy(file), static_cast<std::uint32_t>(file.size()));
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
  EXPECT_EQ(Frame().FileBytes().data, nullptr);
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
  // Untitled, but the title names the file the report is about.
  EXPECT_EQ(window.Title(), "無題 (写真.jpg) - Kalvoren");
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
}

// Each failure of Open, after a good file at detail level was shown: the
// window stays wholly as it was, and the failure is told.
struct OpenFailure {
  const char* name;
  // Makes the file to open in `dir`; returns its path, or "" to cancel.
  std::function<std::string(const TempDir&)> make;
  const char* reason = "";  // what the message says
};
void PrintTo(const OpenFailure& f, std::ostream* os) {
  *os << f.name;
}

class OpenFailureTest : public ShellTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, ChangesNothingAndTellsWhy) {
  const OpenFailure& f = GetParam();
  const std::string good = dir.Write("good.jpg", JfxxFile());
  Open(good);
  window.Press("Ctrl+3");
  const std::string shown = ViewText();
  const kalvoren::ByteView data = Frame().FileBytes();
  const kalvoren::ByteView thumbnail = Frame().ThumbnailBytes();

  const std::string path = f.make(dir);
  if (path.empty()) {
    dialogs.Cancel(Kind::kOpen);
    window.Press("Ctrl+O");
  } else {
    Open(path);
    // The message names the file and the reason.
    ASSERT_EQ(dialogs.Failures().size(), 1u);
    EXPECT_NE(dialogs.Failures()[0].find("「" + BaseName(path) + "」"), std::string::npos);
    EXPECT_NE(dialogs.Failures()[0].find(f.reason), std::string::npos) << dialogs.Failures()[0];
  }
  EXPECT_EQ(Frame().FileBytes().data, data.data);
  EXPECT_EQ(Frame().FileBytes().size, data.size);
  EXPECT_EQ(Frame().ThumbnailBytes().data, thumbnail.data);
  EXPECT_EQ(Frame().m_strPathName, ToCp932(good));
  EXPECT_EQ(Frame().m_strFileTitle, ToCp932("good.jpg"));
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
  EXPECT_EQ(window.Title(), "無題 (good.jpg) - Kalvoren");
  EXPECT_EQ(ViewText(), shown);
  // The level commands still act on the file shown.
  window.Press("Ctrl+1");
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), good, {0, 1, 1}));
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"Cancelled", [](const TempDir&) { return std::string(); }},
        OpenFailure{"Missing", [](const TempDir& d) { return d.Path("missing.jpg"); },
                    "ファイルが見つかりません。"},
        OpenFailure{"Directory", [](const TempDir& d) { return d.Folder("folder.jpg"); },
                    "フォルダーです。"},
        // Opening a FIFO would wait for a writer: it is refused unopened.
        OpenFailure{"Fifo", [](const TempDir& d) { return d.Fifo("pipe.jpg"); },
                    "通常のファイルではありません"},
        OpenFailure{"Empty", [](const TempDir& d) { return d.Write("empty.jpg", {}); },
                    "空のファイルです"},
        OpenFailure{"ExactlyFFFFFFFF",
                    [](const TempDir& d) { return d.Sparse("big1.jpg", 0xFFFFFFFFull); },
                    "大きすぎます"},
        OpenFailure{"FourGiBAndFive",
                    [](const TempDir& d) { return d.Sparse("big3.jpg", 0x100000005ull); },
                    "大きすぎます"}),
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
  ASSERT_EQ(dialogs.Failures().size(), 1u);
  EXPECT_NE(dialogs.Failures()[0].find("読み取りに失敗しました"), std::string::npos);
  EXPECT_EQ(Frame().m_strFileTitle, ToCp932("good.jpg"));
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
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

TEST_F(ShellTest, ALevelChangeRendersTheFileAgainWithoutDecodingIt) {
  const Bytes file = JfxxFile();
  const std::string path = dir.Write("a.jpg", file);
  Open(path);
  const Document* decoded = Frame().DecodedDocument();
  ASSERT_NE(decoded, nullptr);
  for (const char* keys : {"Ctrl+3", "Ctrl+6", "Ctrl+7"}) {
    window.Press(keys);
    EXPECT_EQ(Frame().DecodedDocument(), decoded) << keys;
  }
  EXPECT_EQ(ViewText(), ReportOf(file, path, {2, 2, 0}));
  // Opening a file, even the same one, decodes it anew.
  Open(path);
  EXPECT_NE(Frame().DecodedDocument(), decoded);
  EXPECT_EQ(ViewText(), ReportOf(file, path, {2, 2, 0}));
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

// The thumbnail item's label says Ctrl+E, and Ctrl+E does it.
TEST_F(ShellTest, CtrlEExtractsTheThumbnail) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string out = dir.Path("_a.jpg");
  dialogs.AnswerSave(out);
  EXPECT_TRUE(window.Press("Ctrl+E"));
  EXPECT_EQ(ReadFile(out), AsString(kThumb));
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

// A thumbnail that could not be written is never a silent success: a file
// that cannot be made and a write that fails are both told.
TEST_F(ShellTest, ThumbnailWriteFailuresAreTold) {
  Open(dir.Write("photo.jpg", JfxxFile()));
  dialogs.AnswerSave(dir.Path("no-such-folder/_photo.jpg"));
  window.Choose(res::ID_THUMBNAIL);
  ASSERT_EQ(dialogs.Failures().size(), 1u);
  EXPECT_NE(dialogs.Failures()[0].find("「_photo.jpg」に書き込めませんでした"), std::string::npos);
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  dialogs.AnswerSave("/dev/full");
  window.Choose(res::ID_THUMBNAIL);
  ASSERT_EQ(dialogs.Failures().size(), 2u);
  EXPECT_NE(dialogs.Failures()[1].find("ディスクに空きがありません。"), std::string::npos);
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
  // The IFD names a thumbnail, but its bytes would leave the file.
  EXPECT_EQ(Frame().ThumbnailBytes().size, 0u);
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
  const std::string report = Frame().ShownReport();
  const std::string out = dir.Path("report.txt");
  dialogs.AnswerSave(out);
  window.Press("Ctrl+S");
  EXPECT_EQ(ReadFile(out), report);
  EXPECT_EQ(window.Title(), "report.txt (odd.jpg) - Kalvoren");
  // The saved report and the analysed file, most recent first.
  EXPECT_EQ(app.RecentFiles().Files(), (std::vector<std::string>{out, path}));
  // Saved under a name: Ctrl+S asks no more.
  window.Press("Ctrl+S");
  EXPECT_EQ(dialogs.Unexpected(), 0);
  // Unedited: exiting does not ask.
  window.Press("Alt+X");
  EXPECT_TRUE(window.Closed());
}

TEST_F(ShellTest, AReportIsNeverSavedOverAJpeg) {
  const Bytes file = JfxxFile();
  const std::string path = dir.Write("photo.jpg", file);
  Open(path);
  dialogs.AnswerSave(path);
  window.Press("Ctrl+R");
  EXPECT_EQ(ReadFile(path), AsString(file));
  ASSERT_EQ(dialogs.Failures().size(), 1u);
  EXPECT_NE(dialogs.Failures()[0].find("photo.jpg"), std::string::npos);
  EXPECT_NE(dialogs.Failures()[0].find("JPEG ファイル"), std::string::npos);
}

// After a save, the next analysis is a new, untitled document: Ctrl+S asks
// for a name (the JPEG's, with .txt, in its folder) and the saved report
// stays as it was.
TEST_F(ShellTest, AnAnalysisStartsANewUntitledDocument) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string saved = dir.Path("a.txt");
  dialogs.AnswerSave(saved);
  window.Press("Ctrl+S");
  ASSERT_EQ(dialogs.Calls().back().initial_name, "a.txt");
  EXPECT_EQ(dialogs.Calls().back().initial_dir, DirOf(saved));
  const std::string first = ReadFile(saved);

  const std::string other = dir.Write("sub/写真 2.jpeg", jpeg::Image(jpeg::Com("other")));
  Open(other);
  EXPECT_EQ(window.Title(), "無題 (写真 2.jpeg) - Kalvoren");
  dialogs.Cancel(Kind::kSave);
  window.Press("Ctrl+S");
  EXPECT_EQ(dialogs.Calls().back().kind, Kind::kSave);
  EXPECT_EQ(dialogs.Calls().back().initial_name, "写真 2.txt");
  EXPECT_EQ(dialogs.Calls().back().initial_dir, DirOf(other));
  EXPECT_EQ(ReadFile(saved), first);
  // A level change re-makes the report: untitled again, too.
  dialogs.AnswerSave(saved);
  window.Press("Ctrl+S");
  window.Press("Ctrl+3");
  EXPECT_EQ(window.Title(), "無題 (写真 2.jpeg) - Kalvoren");
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// An edited report is not replaced without the question asked on exit:
// cancel keeps everything, "no" discards the edit, "yes" saves it first.
TEST_F(ShellTest, ReplacingAnEditedReportAsksFirst) {
  const std::string first = dir.Write("first.jpg", JfxxFile());
  Open(first);
  window.Text().Select(0, 0);
  window.Text().Type("memo\r\n");
  const std::string edited = ViewText();
  const unsigned char* data = Frame().FileBytes().data;
  const std::string second = dir.Write("second.jpg", jpeg::Image(jpeg::Com("two")));

  dialogs.AnswerOpen({second, "second.jpg"});
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  window.Press("Ctrl+O");
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  window.Press("Ctrl+3");
  EXPECT_EQ(ViewText(), edited);
  EXPECT_EQ(Frame().FileBytes().data, data);
  EXPECT_EQ(Frame().m_strPathName, ToCp932(first));
  EXPECT_EQ(Frame().m_nJpegLevel, 1);
  ExpectChecks(res::ID_JPEG_SUMMARY, res::ID_EXIF_SUMMARY, res::ID_MAKER_SUMMARY);
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
  EXPECT_TRUE(app.Doc().IsModified());

  const std::string out = dir.Path("memo.txt");
  dialogs.AnswerOpen({second, "second.jpg"});
  dialogs.AnswerSaveChanges(SaveChanges::kYes);
  dialogs.AnswerSave(out);
  window.Press("Ctrl+O");
  EXPECT_EQ(ReadFile(out), edited);
  EXPECT_EQ(ViewText(), ReportOf(jpeg::Image(jpeg::Com("two")), second, kSummary));
  EXPECT_FALSE(app.Doc().IsModified());

  window.Text().Type("x");
  dialogs.AnswerSaveChanges(SaveChanges::kNo);
  window.Press("Ctrl+3");
  EXPECT_EQ(Frame().m_nJpegLevel, 2);
  // Nothing left to ask on exit.
  window.Press("Alt+X");
  EXPECT_TRUE(window.Closed());
  EXPECT_EQ(dialogs.Unexpected(), 0);
  EXPECT_EQ(dialogs.Pending(), 0u);
}

// The thumbnail's name is the file's own, whatever CP932 can hold, in the
// folder of the file.
TEST_F(ShellTest, ThumbnailNameIsTheFilesOwn) {
  const std::string path = dir.Write("写真_한_ü.jpg", JfxxFile());
  Open(path);
  dialogs.Cancel(Kind::kSave);
  window.Choose(res::ID_THUMBNAIL);
  EXPECT_EQ(dialogs.Calls().back().initial_name, "_写真_한_ü.jpg");
  EXPECT_EQ(dialogs.Calls().back().initial_dir, DirOf(path));
  // Only the report's first line is CP932 (and lossy).
  EXPECT_EQ(Frame().m_strFileTitle, ToCp932Lossy("写真_한_ü.jpg"));
}

TEST_F(ShellTest, ADroppedJpegIsAnalysedAndNothingElseIsTaken) {
  const std::string text = dir.WriteText("notes.txt", "hello");
  EXPECT_FALSE(window.Drop(text));
  EXPECT_FALSE(window.Drop(dir.Fifo("pipe.jpg")));
  EXPECT_FALSE(window.Drop(dir.Folder("folder.jpg")));
  EXPECT_EQ(ViewText(), "");
  const std::string jpeg = dir.Write("dropped.jpg", JfxxFile());
  EXPECT_TRUE(window.Drop(jpeg));
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), jpeg, kSummary));
  EXPECT_FALSE(app.Doc().IsModified());
  // With an edited report, the drop asks as Open does.
  window.Text().Type("x");
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  EXPECT_TRUE(window.Drop(dir.Write("other.jpg", jpeg::Image(jpeg::Com("o")))));
  EXPECT_EQ(Frame().m_strPathName, ToCp932(jpeg));
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// A file of nothing but FF D8 gives some 18 bytes of report for each of its
// bytes: the view holds the report up to a line end within its limit, then
// says it was cut; saving writes what is shown.
TEST_F(ShellTest, AHugeReportIsCutInTheView) {
  Bytes soi_run;
  for (int i = 0; i < 600000; ++i) soi_run.u8(0xFF).u8(0xD8);
  const std::string path = dir.Write("soi.jpg", soi_run);
  const std::string whole = ReportOf(soi_run, path, kSummary);
  ASSERT_GT(whole.size(), res::kViewLimit);
  Open(path);
  const std::string shown = ViewText();
  const std::string notice = ToCp932(res::kViewCutNotice) + "\r\n";
  ASSERT_GT(shown.size(), notice.size());
  const std::string kept = shown.substr(0, shown.size() - notice.size());
  EXPECT_EQ(shown.substr(kept.size()), notice);
  EXPECT_LE(kept.size(), res::kViewLimit);
  EXPECT_GT(kept.size(), res::kViewLimit - 100);
  EXPECT_EQ(kept, whole.substr(0, kept.size()));
  EXPECT_EQ(kept.substr(kept.size() - 2), "\r\n");
  const std::string out = dir.Path("soi.txt");
  dialogs.AnswerSave(out);
  window.Press("Ctrl+S");
  EXPECT_EQ(ReadFile(out), shown);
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
  EXPECT_EQ(ReadFile(out), "memo\r\n" + Frame().ShownReport());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// The title marks unsaved edits with an asterisk, until they are saved.
TEST_F(ShellTest, TheTitleMarksUnsavedEdits) {
  Open(dir.Write("a.jpg", JfxxFile()));
  EXPECT_EQ(window.Title(), "無題 (a.jpg) - Kalvoren");
  window.Text().Type("x");
  EXPECT_EQ(window.Title(), "*無題 (a.jpg) - Kalvoren");
  dialogs.AnswerSave(dir.Path("a.txt"));
  window.Press("Ctrl+S");
  EXPECT_EQ(window.Title(), "a.txt (a.jpg) - Kalvoren");
  window.Text().Type("y");
  EXPECT_EQ(window.Title(), "*a.txt (a.jpg) - Kalvoren");
  // A new report is a new document, unedited.
  dialogs.AnswerSaveChanges(SaveChanges::kNo);
  window.Press("Ctrl+2");
  EXPECT_EQ(window.Title(), "無題 (a.jpg) - Kalvoren");
}

// Control characters of a name are shown as the command line shows them, so
// that the report's first line stays one line; the title keeps the name.
TEST_F(ShellTest, ControlCharactersOfANameAreShownEscaped) {
  const struct {
    std::string name, shown;
  } rows[] = {
      {"a\nb.jpg", "a\\x0ab.jpg"},       {"tab\tcr\r.jpg", "tab\\x09cr\\x0d.jpg"},
      {"c1\xc2\x9b.jpg", "c1\\x9b.jpg"}, {"del\x7f.jpg", "del\\x7f.jpg"},
      {"写真 한.jpg", "写真 ?.jpg"},  // CP932 has no Hangul: replaced as before
  };
  for (const auto& r : rows) {
    const std::string path = dir.Write(r.name, JfxxFile());
    Open(path);
    const std::string first = ViewText().substr(0, ViewText().find("\r\n"));
    EXPECT_EQ(first, ToCp932("解析ＪＰＥＧファイル名 = " + DirOf(path) + "/" + r.shown)) << r.shown;
    EXPECT_EQ(window.Title(), "無題 (" + r.name + ") - Kalvoren");
  }
}

// Analysed files and text reports, most recent first, in the File menu;
// one that is gone is told and leaves the list.
TEST_F(ShellTest, RecentFilesAreInTheFileMenu) {
  const int first = res::ID_FILE_MRU_FIRST;
  EXPECT_TRUE(window.State(first).visible);
  EXPECT_FALSE(window.State(first).enabled);
  EXPECT_EQ(window.State(first).label, res::kNoRecentFiles);
  EXPECT_FALSE(window.State(first + 1).visible);

  const std::string jpeg = dir.Write("a&b.jpg", JfxxFile());
  Open(jpeg);
  const std::string report = dir.WriteText("r.txt", ToCp932("メモ\r\n"));
  dialogs.AnswerOpen({report, "r.txt"});
  window.Press("Ctrl+Shift+O");
  EXPECT_EQ(dialogs.Calls().back().filter, res::kReportFilter);
  EXPECT_EQ(ViewText(), ToCp932("メモ\r\n"));
  window.RefreshCommands();
  EXPECT_EQ(window.State(first).label, "&1 r.txt  (" + DirOf(report) + ")");
  EXPECT_EQ(window.State(first + 1).label.substr(0, 11), "&2 a&&b.jpg");
  EXPECT_TRUE(window.State(first + 1).enabled);
  EXPECT_FALSE(window.State(first + 2).visible);

  window.Choose(first + 1);  // the JPEG again: analysed
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), jpeg, kSummary));
  EXPECT_EQ(app.RecentFiles().Files(), (std::vector<std::string>{jpeg, report}));

  std::remove(report.c_str());
  window.Choose(first + 1);
  ASSERT_EQ(dialogs.Failures().size(), 1u);
  EXPECT_NE(dialogs.Failures()[0].find("「r.txt」"), std::string::npos);
  EXPECT_EQ(app.RecentFiles().Files(), std::vector<std::string>{jpeg});
  EXPECT_EQ(ViewText(), ReportOf(JfxxFile(), jpeg, kSummary));
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST(RecentFileLabel, KeepsTheStartAndEndOfALongFolder) {
  const std::string folder = "/home/user/" + std::string(80, 'x') + "/写真";
  const std::string label = res::RecentFileLabel(2, folder + "/p.jpg");
  EXPECT_EQ(label.rfind("&3 p.jpg  (/home/user/", 0), 0u) << label;
  EXPECT_NE(label.find("...xxx"), std::string::npos);
  EXPECT_EQ(label.substr(label.size() - 8), "/写真)");
  EXPECT_LT(label.size(), 90u);
}

// File name and size, the three levels, the thumbnail, the time taken.
TEST_F(ShellTest, TheStatusBarTellsTheFileAndTheLevels) {
  EXPECT_EQ(window.StatusFields(),
            (std::vector<std::string>{"ファイルなし", "JPEG:概要 Exif:概要 ﾒｰｶｰ:概要"}));
  Bytes big = JfxxFile();
  Open(dir.Write("写真.jpg", big));
  window.Press("Ctrl+3");
  window.Press("Ctrl+4");
  const auto fields = window.StatusFields();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], "写真.jpg (" + std::to_string(big.size()) + " バイト)");
  EXPECT_EQ(fields[1], "JPEG:詳細 Exif:非表示 ﾒｰｶｰ:概要");
  EXPECT_EQ(fields[2], "サムネイルあり");
  EXPECT_EQ(fields[3].rfind("解析 ", 0), 0u);
  EXPECT_NE(fields[3].find("秒"), std::string::npos);
  // A name stays on one line.
  Open(dir.Write("a\nb.jpg", big));
  EXPECT_EQ(window.StatusFields()[0], "a\\x0ab.jpg (" + std::to_string(big.size()) + " バイト)");
  Open(dir.Write("plain.jpg", jpeg::Image(jpeg::Jfif())));
  EXPECT_EQ(window.StatusFields()[2], "サムネイルなし");
  EXPECT_EQ(platform::GroupedNumber(1234567), "1,234,567");
  EXPECT_EQ(platform::GroupedNumber(999), "999");
}

TEST_F(ShellTest, AboutBoxTellsVersionLicenceCopyrightAndAddress) {
  dialogs.AnswerModal();
  window.Choose(res::ID_ABOUT);
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].dialog_id, res::IDD_ABOUT);
  std::string texts;
  for (const auto& c : res::AboutDialog().controls) texts += c.text + "\n";
  for (const char* wanted : {"Kalvoren 1.", "MIT", "Copyright (c) 2026 The Kalvoren developers",
                             "https://github.com/kalvoren/kalvoren"})
    EXPECT_NE(texts.find(wanted), std::string::npos) << wanted;
  // The original version box stays as it was, beside it.
  dialogs.AnswerModal();
  window.Choose(cmd::kAppAbout);
  EXPECT_EQ(dialogs.Calls()[1].dialog_id, res::IDD_VERSION);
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
    return app.InitInstance({&window, &dialogs, &settings}, ParseCommandLine(args));
  }
  TempDir dir;
  platform::headless::HeadlessFrameWindow window;
  ScriptedDialogs dialogs;
  platform::headless::MemorySettings settings;
  CKalvorenApp app;
};

TEST_F(CommandLineTest, AFileOfJpegDataIsAnalysedAsOpenDoes) {
  const std::string path = dir.Write("shot.txt", JfxxFile());  // the bytes count, not the name
  ASSERT_TRUE(Start({path}));
  EXPECT_EQ(window.Text().Text(), ReportOf(JfxxFile(), path, kSummary));
  EXPECT_EQ(window.Title(), "無題 (shot.txt) - Kalvoren");
  EXPECT_TRUE(window.State(res::ID_THUMBNAIL).enabled);
  EXPECT_EQ(settings.RecentFiles(), std::vector<std::string>{path});
}

TEST_F(CommandLineTest, AnyOtherFileOpensAsText) {
  const std::string path = dir.WriteText("report.txt", ToCp932("解析\r\n"));
  ASSERT_TRUE(Start({path}));
  EXPECT_EQ(window.Text().Text(), ToCp932("解析\r\n"));
  EXPECT_EQ(app.Frame().FileBytes().data, nullptr);
  EXPECT_EQ(window.Title(), "report.txt - Kalvoren");
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_EQ(settings.RecentFiles(), std::vector<std::string>{path});
}

TEST_F(CommandLineTest, AnalyzeOptionAnalysesWhateverTheFileHolds) {
  const std::string path = dir.WriteText("notes.txt", "plain text");
  ASSERT_TRUE(Start({"--analyze", path}));
  EXPECT_EQ(window.Text().Text(), ReportOf(Bytes().str("plain text"), path, kSummary));
}

// A document that is not text would come back changed by an edit: Save
// asks for a name rather than writing over the file it came from.
TEST_F(CommandLineTest, BinaryDocumentIsNotSavedOverItsSource) {
  constexpr char kPng[] = "\x89PNG\r\n\x1a\n\0\0\x80\xFF";
  const std::string bytes(kPng, sizeof kPng - 1);
  const std::string path = dir.WriteText("image.png", bytes);
  ASSERT_TRUE(Start({path}));
  window.Text().Select(0, 0);
  window.Text().Type("x");
  window.Press("Ctrl+Z");
  dialogs.Cancel(Kind::kSave);
  window.Press("Ctrl+S");
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].initial_name, "image.txt");
  EXPECT_EQ(dialogs.Calls()[0].initial_dir, DirOf(path));
  EXPECT_EQ(ReadFile(path), bytes);
  // Exit with the edit: "save" also asks for a name.
  dialogs.AnswerSaveChanges(SaveChanges::kYes);
  dialogs.Cancel(Kind::kSave);
  window.Press("Alt+X");
  EXPECT_FALSE(window.Closed());
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Text that survives being shown saves back over its file as usual.
TEST(Cp932Text, TellsTextFromBytesAnEditWouldChange) {
  const struct {
    std::string bytes;
    bool text;
  } rows[] = {
      {"", true},
      {ToCp932("解析ＪＰＥＧ\r\nｱｲｳ\tabc\n\f"), true},
      {std::string("a\0b", 3), false},  // NUL
      {"a\x1b[31m", false},             // ESC
      {"\x7f", false},
      {"\x81", false},      // a lead byte alone
      {"\x80\xA0", false},  // bytes CP932 does not use
      {"\xFF\xD8\xFF\xE0", false},
  };
  for (const auto& r : rows) EXPECT_EQ(platform::IsCp932Text(r.bytes), r.text) << r.bytes;
}
TEST_F(CommandLineTest, AFileThatCannotBeOpenedEndsTheProgram) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{dir.Path("missing.txt")},
                                               {"--analyze", dir.Path("missing.jpg")},
                                               {"--analyze", dir.Write("empty.jpg", {})},
                                               // Told as Ctrl+O tells it, not an empty text.
                                               {dir.Write("empty.txt", {})}}) {
    CKalvorenApp one;
    ScriptedDialogs answers;
    EXPECT_FALSE(one.InitInstance({&window, &answers, &settings}, ParseCommandLine(args)));
    EXPECT_EQ(answers.Failures().size(), 1u) << args.back();
    EXPECT_EQ(one.OpenFailure().rfind(args.back() + ": ", 0), 0u) << one.OpenFailure();
    one.ExitInstance();
  }
  EXPECT_FALSE(window.Shown());
}

TEST(FilterParse, PatternsInEitherCaseWithEveryJpegExtension) {
  const std::vector<std::string> jpeg_upper_first{"*.JPG",  "*.jpg",  "*.jpeg", "*.jpe",
                                                  "*.jfif", "*.JPEG", "*.JPE",  "*.JFIF"};
  const struct {
    std::string filter;
    std::vector<std::vector<std::string>> patterns;
  } rows[] = {
      {"Text|*.TXT||", {{"*.TXT", "*.txt"}}},
      {"All|*.*||", {{"*"}}},
      // An empty pattern between two ';' adds nothing.
      {"JPEG|*.JPG;;*.JPEG||",
       {{"*.JPG", "*.jpg", "*.JPEG", "*.jpeg", "*.jpe", "*.jfif", "*.JPE", "*.JFIF"}}},
      {"Text|*.txt|JPEG|*.JPG||", {{"*.txt"}, jpeg_upper_first}},
  };
  for (const auto& r : rows) {
    std::vector<std::vector<std::string>> got;
    for (const auto& e : platform::ParseFilter(r.filter)) got.push_back(e.patterns);
    EXPECT_EQ(got, r.patterns) << r.filter;
  }
}

// One table for the command line: what each form starts, or why it is
// refused.
TEST(CommandLineParse, FormsAndErrors) {
  using A = CommandLine::Action;
  const struct {
    std::vector<std::string> args;
    A action;
    std::string path;
    bool analyze;
  } rows[] = {
      {{}, A::kRun, "", false},
      {{"photo.jpg"}, A::kRun, "photo.jpg", false},
      {{"--analyze", "a.jpg"}, A::kRun, "a.jpg", true},
      {{"--analyze=a.jpg"}, A::kRun, "a.jpg", true},
      {{"--", "--odd.jpg"}, A::kRun, "--odd.jpg", false},
      {{"-"}, A::kRun, "-", false},
      {{"x.jpg", "--help"}, A::kHelp, "", false},
      {{"-h"}, A::kHelp, "", false},
      {{"--version"}, A::kVersion, "", false},
      {{"--version", "extra"}, A::kUsageError, "", false},
      {{"a.jpg", "--version"}, A::kUsageError, "", false},
      {{"--analyze"}, A::kUsageError, "", true},
      {{"a.jpg", "b.jpg"}, A::kUsageError, "", false},
      {{"--analyze", "a.jpg", "b.jpg"}, A::kUsageError, "", true},
      {{"--bogus"}, A::kUsageError, "", false},
      {{"-style", "fusion"}, A::kUsageError, "", false},
  };
  for (const auto& r : rows) {
    const CommandLine cl = ParseCommandLine(r.args);
    const std::string row = r.args.empty() ? "(none)" : r.args[0];
    EXPECT_EQ(cl.action, r.action) << row;
    if (r.action == A::kUsageError) {
      EXPECT_FALSE(cl.error.empty()) << row;
      continue;
    }
    EXPECT_EQ(cl.path, r.path) << row;
    EXPECT_EQ(cl.analyze, r.analyze) << row;
  }
}

}  // namespace
}  // namespace kalvoren::test
