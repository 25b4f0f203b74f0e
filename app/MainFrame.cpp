#include "MainFrame.h"

#include <array>

#include "Cp932.h"
#include "FileIo.h"
#include "Resources.h"

namespace platform = kalvoren::platform;

namespace {

// What the framework says when a command fails half-way (the file was made,
// writing it failed): the one thumbnail failure that is not silent.
constexpr char kWriteFailed[] = "ファイルへの書き込み中にエラーが発生しました。";

struct LevelCommand {
  int command;
  std::int32_t CAnalysisContext::*level;
  std::int32_t value;
};

constexpr std::array<LevelCommand, 9> kLevelCommands{{
    {res::ID_JPEG_HIDDEN, &CAnalysisContext::m_nJpegLevel, 0},
    {res::ID_JPEG_SUMMARY, &CAnalysisContext::m_nJpegLevel, 1},
    {res::ID_JPEG_DETAIL, &CAnalysisContext::m_nJpegLevel, 2},
    {res::ID_EXIF_HIDDEN, &CAnalysisContext::m_nExifLevel, 0},
    {res::ID_EXIF_SUMMARY, &CAnalysisContext::m_nExifLevel, 1},
    {res::ID_EXIF_DETAIL, &CAnalysisContext::m_nExifLevel, 2},
    {res::ID_MAKER_HIDDEN, &CAnalysisContext::m_nMakerLevel, 0},
    {res::ID_MAKER_SUMMARY, &CAnalysisContext::m_nMakerLevel, 1},
    {res::ID_MAKER_DETAIL, &CAnalysisContext::m_nMakerLevel, 2},
}};

const LevelCommand* FindLevelCommand(int command) {
  for (const auto& c : kLevelCommands)
    if (c.command == command) return &c;
  return nullptr;
}

}  // namespace

CMainFrame::CMainFrame(platform::FrameWindow& window, platform::Dialogs& dialogs)
    : window_(window), dialogs_(dialogs) {}

CMainFrame::~CMainFrame() {
  ReleaseFileData();
}

void CMainFrame::OnFileOpen() {
  const auto chosen = dialogs_.OpenFile(res::kJpegFilter);
  if (!chosen) return;
  LoadAndAnalyze(*chosen);
}

void CMainFrame::LoadAndAnalyze(const platform::ChosenFile& file) {
  ReleaseFileData();
  m_strPathName = kalvoren::ToCp932Lossy(file.path);
  m_strFileTitle = kalvoren::ToCp932Lossy(file.name);

  platform::LoadedFile loaded = platform::LoadWholeFile(file.path);
  switch (loaded.error) {
    case platform::LoadError::kNone:
      break;
    case platform::LoadError::kCannotOpen:
    case platform::LoadError::kIsDirectory:
      return;
    case platform::LoadError::kEmpty:
    case platform::LoadError::kNotRegular:  // no size: as a size of 0
    case platform::LoadError::kTooLarge:
    case platform::LoadError::kReadFailed:
      m_nFileSize = loaded.size_low32;
      return;
  }
  SetFileData(std::move(loaded.data), loaded.size);
  AnalyzeFile();
}

void CMainFrame::OnLevel(int command) {
  const LevelCommand* c = FindLevelCommand(command);
  if (!c) return;
  this->*(c->level) = c->value;
  if (m_pFileData) AnalyzeFile();
}

void CMainFrame::OnThumbnail() {
  // A location not wholly inside the loaded data gives an empty view: the
  // command is disabled then, and nothing outside the data is ever written.
  const kalvoren::ByteView thumbnail = ThumbnailBytes();
  if (thumbnail.size == 0) return;
  const std::string initial = "_" + kalvoren::Cp932ToUtf8(m_strFileTitle, {false, false});
  const auto path = dialogs_.SaveFile(res::kJpegFilter, initial);
  if (!path) return;
  // A file that cannot be created is passed over in silence; a failure
  // while writing it ends the command with the framework's message.
  if (platform::WriteWholeFile(*path, thumbnail.data, thumbnail.size) ==
      platform::WriteStatus::kWriteFailed)
    dialogs_.ReportFailure(kWriteFailed);
}

void CMainFrame::OnReportReady() {
  platform::TextControl& view = window_.View();
  view.SetText(Report());
  view.SetModifiedMark(true);
}

bool CMainFrame::OnCommand(int command) {
  if (command == res::ID_FILE_OPEN_JPEG) {
    OnFileOpen();
  } else if (command == res::ID_THUMBNAIL) {
    OnThumbnail();
  } else if (FindLevelCommand(command)) {
    OnLevel(command);
  } else {
    return false;
  }
  return true;
}

bool CMainFrame::OnUpdateCommand(int command, platform::CommandUI& ui) {
  if (command == res::ID_THUMBNAIL) {
    ui.Enable(ThumbnailBytes().size != 0);
    ui.SetCheck(false);
    return true;
  }
  if (const LevelCommand* c = FindLevelCommand(command)) {
    ui.Enable(true);
    ui.SetCheck(this->*(c->level) == c->value);
    return true;
  }
  if (command != res::ID_FILE_OPEN_JPEG) return false;
  ui.Enable(true);
  return true;
}
