// The program's resources: command numbers, menu 128, accelerator table
// 128, the string table, the document template string and dialog 100.
// Texts are UTF-8 here; the platform shows them as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Shell.h"

namespace res {

constexpr int IDR_MAINFRAME = 128;
constexpr int IDD_VERSION = 100;
constexpr int IDD_ABOUT = 101;

// The program's own commands (the framework's are in platform::cmd).
constexpr int ID_FILE_OPEN_JPEG = 32771;
constexpr int ID_JPEG_HIDDEN = 32772;
constexpr int ID_JPEG_SUMMARY = 32773;
constexpr int ID_JPEG_DETAIL = 32775;
constexpr int ID_EXIF_HIDDEN = 32776;
constexpr int ID_EXIF_SUMMARY = 32777;
constexpr int ID_EXIF_DETAIL = 32778;
constexpr int ID_MAKER_HIDDEN = 32779;
constexpr int ID_MAKER_SUMMARY = 32780;
constexpr int ID_MAKER_DETAIL = 32781;
constexpr int ID_THUMBNAIL = 32782;
constexpr int ID_FIND_NEXT = 32783;
constexpr int ID_FIND_PREVIOUS = 32784;
constexpr int ID_ZOOM_IN = 32785;
constexpr int ID_ZOOM_OUT = 32786;
constexpr int ID_ZOOM_NORMAL = 32787;
constexpr int ID_WRAP = 32788;
constexpr int ID_ABOUT = 32789;

// String 57344: the application's title and the name its settings go under.
constexpr char kAppTitle[] = "Kalvoren";
// Where the settings were kept before they took the program's own name.
constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";
constexpr int kRecentFileCount = 4;
// The recent files' items: the framework's first four file commands.
constexpr int ID_FILE_MRU_FIRST = 57616;
// The first of them while the list is empty, greyed.
constexpr char kNoRecentFiles[] = "最近使ったﾌｧｲﾙ";

// The Open Report dialog's filter.
constexpr char kReportFilter[] = "ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||";

// The About box's texts.
constexpr char kCopyright[] = "Copyright (c) 2026 The Kalvoren developers";
constexpr char kLicence[] = "MIT ライセンスの自由ソフトウェアです。";
constexpr char kProjectUrl[] = "https://github.com/kalvoren/kalvoren";
// The document template has no document name, so new documents take the
// framework's untitled name.
constexpr char kUntitled[] = "無題";

// The Open and thumbnail dialogs' filter. The file dialogs let each JPEG
// entry show every JPEG extension in either case.
constexpr char kJpegFilter[] =
    "JPEG File(*.JPG)|*.JPG|JPEG File(*.JPEG)|*.JPEG|ALL File(*.*)|*.*||";

// The view shows at most this much of a report (a hostile file can make one
// many times its own size; camera files give a few kilobytes). A longer
// report is cut at a line end and ends with kViewCutNotice.
constexpr std::size_t kViewLimit = 8u << 20;
constexpr char kViewCutNotice[] =
    "*** レポートが 8 MiB を超えたため、表示はここまでです。"
    "全体は kalvoren-report で書き出せます。 ***";

// Resource 128: window title, document name, new-file name, filter name,
// extension, file type identifier, file type name.
constexpr char kDocTemplate[] = "Kalvoren\n\nKalvor\n\n\nKalvoren.Document\nKalvor Document";
enum class DocField {
  kWindowTitle,
  kDocName,
  kFileNewName,
  kFilterName,
  kFilterExt,
  kRegFileTypeId,
  kRegFileTypeName
};
std::string DocTemplateField(DocField field);

const std::vector<kalvoren::platform::Menu>& Menus();
const std::vector<kalvoren::platform::Accelerator>& Accelerators();
const kalvoren::platform::DialogTemplate& VersionDialog();
// Dialog 101: the program's version, licence, copyright and address.
const kalvoren::platform::DialogTemplate& AboutDialog();
// The label of recent file `index` (from 0): its number as the mnemonic,
// the name, then its folder; '&' in them shown as it is.
std::string RecentFileLabel(std::size_t index, const std::string& path);
// The string table entry, or an empty view when there is none.
std::string_view String(int id);

// The version block of the program file.
struct VersionInfo {
  const char* file_version;
  const char* product_version;
  const char* internal_name;
  const char* file_description;
  const char* product_name;
  int language;
  int code_page;
};
constexpr VersionInfo kVersionInfo{
    "1, 0, 0, 1",         "1, 0, 0, 1", "Kalvoren", "Kalvoren MFC ｱﾌﾟﾘｹｰｼｮﾝ",
    "Kalvoren ｱﾌﾟﾘｹｰｼｮﾝ", 0x0411,       1200};

}  // namespace res
