#include "MainFrame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Cp932.h"
#include "FileIo.h"
#include "Resources.h"

namespace platform = kalvoren::platform;

namespace {

struct LevelCommand {
  int command;
  int kalvoren::Levels::*level;
  int value;
};

constexpr std::array<LevelCommand, 9> kLevelCommands{{
    {res::ID_JPEG_HIDDEN, &kalvoren::Levels::jpeg, 0},
    {res::ID_JPEG_SUMMARY, &kalvoren::Levels::jpeg, 1},
    {res::ID_JPEG_DETAIL, &kalvoren::Levels::jpeg, 2},
    {res::ID_EXIF_HIDDEN, &kalvoren::Levels::exif, 0},
    {res::ID_EXIF_SUMMARY, &kalvoren::Levels::exif, 1},
    {res::ID_EXIF_DETAIL, &kalvoren::Levels::exif, 2},
    {res::ID_MAKER_HIDDEN, &kalvoren::Levels::maker, 0},
    {res::ID_MAKER_SUMMARY, &kalvoren::Levels::maker, 1},
    {res::ID_MAKER_DETAIL, &kalvoren::Levels::maker, 2},
}};

const LevelCommand* FindLevelCommand(int command) {
  for (const auto& c : kLevelCommands)
    if (c.command == command) return &c;
  return nullptr;
}

}  // namespace

// One analysis of a file at one set of levels: the file decoded where it
// has not been yet, then its report rendered from the document, into a
// state of its own, so that the frame's stays as shown until the report is
// ready.
class CMainFrame::Job {
 public:
  // The request is read by the UI thread while the job runs (a level
  // change starts from it), so the worker writes only its own members.
  explicit Job(Request r) : request(std::move(r)), document(request.document) {}

  // On the worker thread (or the UI thread where there is none).
  void Walk() {
    const auto started = std::chrono::steady_clock::now();
    try {
      // The document serves the report alone, which shows no quality estimate.
      if (!document) {
        kalvoren::DocumentParts parts;
        parts.quality = false;
        document = std::make_shared<const kalvoren::Document>(kalvoren::Decode(
            std::shared_ptr<const unsigned char[]>(request.data), request.size, parts));
      }
      if (cancel.load(std::memory_order_relaxed)) throw Cancelled{};
      // Small pieces: cancellation and progress are looked at with each.
      const kalvoren::ReportFacts facts = kalvoren::RenderReport(
          *document, platform::ReportName(request.path), request.levels,
          kalvoren::ReportForm::kCp932,
          [this](std::string_view piece, std::uint64_t walked) { TakeLines(piece, walked); },
          16 * 1024);
      thumbnail = facts.thumbnail;
      CutToView();
    } catch (const Cancelled&) {
      cancelled = true;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  Request request;
  // The view's own form of the report, made on the worker too.
  std::unique_ptr<platform::TextControl::Prepared> prepared;
  std::atomic<bool> cancel{false};
  std::atomic<int> progress{0};  // per mille of the data walked
  std::thread thread;
  // Written by Walk, read once it has ended.
  std::string shown;
  std::shared_ptr<const kalvoren::Document> document;  // of request.data
  kalvoren::ByteSpan thumbnail;                       // inside request.data
  bool cancelled = false;
  double seconds = 0;
  bool edited_before = false;  // the document had edits when the run started

 private:
  struct Cancelled {};

  void TakeLines(std::string_view bytes, std::uint64_t walked) {
    // Nothing of a cancelled run is kept: the walk may stop anywhere.
    if (cancel.load(std::memory_order_relaxed)) throw Cancelled{};
    if (request.size != 0)
      progress.store(static_cast<int>(walked * 1000 / request.size), std::memory_order_relaxed);
    // The frame keeps no more of the report than the view shows, so that a
    // report many times the file's size is never held. One byte past the
    // limit tells that the report is longer than the view.
    const std::size_t keep = res::kViewLimit + 1;
    if (shown.size() < keep) shown.append(bytes.substr(0, keep - shown.size()));
  }

  void CutToView() {
    // A report longer than the view holds is cut at a line end, so that
    // saving and printing follow the view and memory stays bounded.
    if (shown.size() > res::kViewLimit) {
      const auto line_end = shown.rfind("\r\n", res::kViewLimit - 2);
      shown.resize(line_end == std::string::npos ? 0 : line_end + 2);
      shown += KTEXT(res::kViewCutNotice);
      shown += "\r\n";
      shown.shrink_to_fit();
    }
  }
};

CMainFrame::CMainFrame(platform::FrameWindow& window, platform::Dialogs& dialogs)
    : window_(window), dialogs_(dialogs) {}

CMainFrame::~CMainFrame() {
  alive_.reset();
  if (current_) window_.EndBusy();
  current_ = nullptr;
  for (auto& job : jobs_) job->cancel = true;
  for (auto& job : jobs_)
    if (job->thread.joinable()) job->thread.join();
  ReleaseFileData();
}

void CMainFrame::OnFileOpen() {
  const auto chosen = dialogs_.OpenFile(res::kJpegFilter);
  if (!chosen) return;
  LoadAndAnalyze(*chosen);
}

bool CMainFrame::LoadAndAnalyze(const platform::ChosenFile& file) {
  return AnalyzeLoaded(file, platform::LoadUserFile(file.path));
}

bool CMainFrame::AnalyzeLoaded(const platform::ChosenFile& file, platform::LoadedFile loaded) {
  // A file that did not load changes nothing: the report, the file and its
  // thumbnail stay those shown.
  if (!loaded.ok()) {
    dialogs_.ReportFailure(platform::OpenFailureMessage(file.path, loaded));
    return false;
  }
  // The user may still keep an edited report, and then everything stays.
  if (!MayReplaceReport()) return false;
  Request r;
  r.levels = ShownLevels();
  r.path = file.path;
  r.name = file.name;
  r.size = loaded.size;
  r.data = std::shared_ptr<unsigned char[]>(loaded.data.release(), loaded.data.get_deleter());
  r.new_file = true;
  Start(std::move(r));
  return true;
}

bool CMainFrame::MayReplaceReport() {
  return !doc_ || doc_->SaveModified();
}

kalvoren::Levels CMainFrame::ShownLevels() const {
  return current_ ? current_->request.levels : GetLevels();
}

CMainFrame::Request CMainFrame::Base() const {
  if (current_) return current_->request;
  Request r;
  r.levels = GetLevels();
  r.path = file_path_;
  r.name = file_name_;
  r.data = data_;
  r.size = m_nFileSize;
  r.document = document_;
  return r;
}

void CMainFrame::OnLevel(int command) {
  const LevelCommand* c = FindLevelCommand(command);
  if (!c) return;
  Request r = Base();
  r.levels.*(c->level) = c->value;
  if (!r.data) {
    SetLevels(r.levels);
    UpdateStatus();
    return;
  }
  if (!MayReplaceReport()) return;
  // The levels change with the report, so that a cancelled run leaves both.
  Start(std::move(r));
}

void CMainFrame::Start(Request request) {
  // A new analysis supersedes the one under way, whose report is dropped.
  if (current_) {
    current_->cancel = true;
    current_ = nullptr;
    window_.EndBusy();
  }
  auto owned = std::make_unique<Job>(std::move(request));
  Job* job = owned.get();
  // Edits the user already chose to drop are not asked about again.
  job->edited_before = doc_ && doc_->IsModified();
  jobs_.push_back(std::move(owned));
  current_ = job;
  window_.BeginBusy(
      "解析中: " + platform::ReportName(job->request.name),
      [this] { return current_ ? current_->progress.load(std::memory_order_relaxed) : -1; },
      [this] { CancelAnalysis(); });
  if (!window_.RunsInBackground()) {
    job->Walk();
    Finish(job);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  job->thread = std::thread([this, job, alive] {
    job->Walk();
    if (!job->cancelled && !job->cancel) job->prepared = window_.View().Prepare(job->shown);
    // The frame joins every thread before it goes, so window_ is still there.
    window_.PostToUiThread([this, job, alive] {
      if (alive.lock()) Finish(job);
    });
  });
}

void CMainFrame::CancelAnalysis() {
  if (!current_) return;
  current_->cancel = true;
  current_ = nullptr;
  window_.EndBusy();
  window_.RefreshCommands();
  UpdateStatus();
}

void CMainFrame::Finish(Job* job) {
  const auto it =
      std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
  if (it == jobs_.end()) return;
  std::unique_ptr<Job> done = std::move(*it);
  jobs_.erase(it);
  if (done->thread.joinable()) done->thread.join();
  if (done.get() != current_) return;  // cancelled or superseded
  current_ = nullptr;
  window_.EndBusy();
  // The user may have edited the report while it was being made.
  const bool edited = doc_ && doc_->IsModified() && !done->edited_before;
  if (!done->cancelled && (!edited || MayReplaceReport())) Adopt(*done);
  window_.RefreshCommands();
  UpdateStatus();
}

void CMainFrame::Adopt(Job& job) {
  Request& r = job.request;
  ReleaseFileData();
  data_ = std::move(r.data);
  document_ = std::move(job.document);
  SetFileView(data_.get(), r.size);
  SetSource(platform::ReportName(r.path));
  SetLevels(r.levels);
  file_path_ = r.path;
  file_name_ = r.name;
  // The location points into the same bytes, now the frame's.
  m_pThumbData = job.thumbnail.data;
  m_nThumbLength = static_cast<std::uint32_t>(job.thumbnail.size);
  shown_ = std::move(job.shown);
  seconds_ = job.seconds;
  platform::TextControl& view = window_.View();
  view.SetPreparedText(shown_, std::move(job.prepared));
  view.SetModifiedMark(true);
  if (doc_) doc_->StartReport(file_path_);
  if (recent_ && r.new_file) recent_->Add(file_path_);
}

std::vector<std::string> CMainFrame::StatusFields() const {
  static const char* const kLevelNames[] = {"非表示", "概要", "詳細"};
  auto level = [](std::int32_t l) { return kLevelNames[std::clamp(l, 0, 2)]; };
  const kalvoren::Levels l = ShownLevels();
  std::vector<std::string> fields;
  if (data_) {
    // One line: a name's control characters as the report shows them.
    fields.push_back(platform::ReportName(file_name_) + " (" +
                     platform::GroupedNumber(m_nFileSize) + " バイト)");
  } else {
    fields.push_back("ファイルなし");
  }
  fields.push_back(std::string("JPEG:") + level(l.jpeg) + " Exif:" + level(l.exif) +
                   " ﾒｰｶｰ:" + level(l.maker));
  if (data_) {
    fields.push_back(ThumbnailBytes().size != 0 ? "サムネイルあり" : "サムネイルなし");
    char took[48];
    if (seconds_ < 0.001)
      std::snprintf(took, sizeof took, "解析 1 ミリ秒未満");
    else if (seconds_ < 1)
      std::snprintf(took, sizeof took, "解析 %d ミリ秒", static_cast<int>(seconds_ * 1000));
    else
      std::snprintf(took, sizeof took, "解析 %.2f 秒", seconds_);
    fields.push_back(took);
  }
  return fields;
}

void CMainFrame::UpdateStatus() {
  window_.SetStatusFields(StatusFields());
}

void CMainFrame::OnThumbnail() {
  // A location not wholly inside the loaded data gives an empty view: the
  // command is disabled then, and nothing outside the data is ever written.
  const kalvoren::ByteView thumbnail = ThumbnailBytes();
  if (thumbnail.size == 0) return;
  const auto path =
      dialogs_.SaveFile(res::kJpegFilter, "_" + file_name_, platform::DirName(file_path_));
  if (!path) return;
  if (platform::WriteWholeFile(*path, thumbnail.data, thumbnail.size) != platform::WriteStatus::kOk)
    dialogs_.ReportFailure(platform::WriteFailureMessage(*path, errno));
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
    ui.SetCheck(ShownLevels().*(c->level) == c->value);
    return true;
  }
  if (command != res::ID_FILE_OPEN_JPEG) return false;
  ui.Enable(true);
  return true;
}
