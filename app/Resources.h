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

// String 57344: the application's title and the name its settings go under.
constexpr char kAppTitle[] = "Kalvoren";
constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";
constexpr int kRecentFileCount = 4;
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
