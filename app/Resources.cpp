/*
 * Holds the menus, keys, dialogs and message strings as fixed tables, and builds the labels of the
 * recent-file items. Each table is a static inside its function, made on the first call and
 * returned by reference or viewed in place, so the results stay valid while the program runs.
 * Menus and keys meet only in the command ids: a key named after the tab in a menu label has its
 * own row in the accelerator table, and the two must be changed together.
 */
#include "Resources.h"

#include <map>

#include "Framework.h"

namespace res {

namespace cmd = kalvoren::platform::cmd;
using kalvoren::platform::Accelerator;
using kalvoren::platform::DialogControl;
using kalvoren::platform::DialogTemplate;
using kalvoren::platform::Menu;

// Gives one line of kDocTemplate, counted from 0: for "a\nb\nc", field 1 drops "a\n" and returns
// "b". A field past the last line gives an empty string, and the last line needs no line feed
// after it.
std::string DocTemplateField(DocField field) {
  std::string_view rest = kDocTemplate;
  // The enumerator's value is the number of lines to skip, so DocField must keep the order of the
  // template's lines.
  for (int i = 0; i < static_cast<int>(field); ++i) {
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos) return {};
    rest.remove_prefix(lf + 1);
  }
  return std::string(rest.substr(0, rest.find('\n')));
}

// Each level is one choice of three: the items of a level are a radio group.
constexpr int kJpegGroup = 1, kExifGroup = 2, kMakerGroup = 3;

// A row with id 0 and no text divides groups of items. The recent-file rows must keep consecutive
// ids, as many as kRecentFileCount, because the application gets the list index by subtraction; it
// also sets their text, so three start empty. The level rows carry a group number, which ties
// three items together.
const std::vector<Menu>& Menus() {
  static const std::vector<Menu> menus{
      {"ﾌｧｲﾙ(&F)",
       {{ID_FILE_OPEN_JPEG, "開く(&O)...\tCtrl+O"},
        {cmd::kFileOpen, "ﾚﾎﾟｰﾄを開く(&T)...\tCtrl+Shift+O"},
        {cmd::kFileSave, "上書き保存(&S)\tCtrl+S"},
        {cmd::kFileSaveAs, "名前を付けて保存(&A)...\tCtrl+R"},
        {0, {}},
        {ID_THUMBNAIL, "JPEGｻﾑﾈｲﾙ抽出(&E)\tCtrl+E"},
        {0, {}},
        {cmd::kFilePrint, "印刷(&P)...\tCtrl+P"},
        {cmd::kFilePrintPreview, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
        {cmd::kFilePrintSetup, "ﾌﾟﾘﾝﾀの設定(&R)..."},
        {0, {}},
        {ID_FILE_MRU_FIRST, kNoRecentFiles},
        {ID_FILE_MRU_FIRST + 1, {}},
        {ID_FILE_MRU_FIRST + 2, {}},
        {ID_FILE_MRU_FIRST + 3, {}},
        {0, {}},
        {cmd::kAppExit, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+X"}}},
      {"編集(&E)",
       {{cmd::kEditUndo, "元に戻す(&U)\tCtrl+Z"},
        {0, {}},
        {cmd::kEditCut, "切り取り(&T)\tCtrl+X"},
        {cmd::kEditCopy, "ｺﾋﾟｰ(&C)\tCtrl+C"},
        {cmd::kEditPaste, "貼り付け(&P)\tCtrl+V"},
        {0, {}},
        {cmd::kEditSelectAll, "すべて選択(&A)\tCtrl+A"},
        {0, {}},
        {cmd::kEditFind, "検索(&F)...\tCtrl+F"},
        {ID_FIND_NEXT, "次を検索(&N)\tF3"},
        {ID_FIND_PREVIOUS, "前を検索(&V)\tShift+F3"}}},
      {"表示(&V)",
       {{ID_ZOOM_IN, "拡大(&I)\tCtrl++"},
        {ID_ZOOM_OUT, "縮小(&O)\tCtrl+-"},
        {ID_ZOOM_NORMAL, "標準の大きさ(&N)\tCtrl+0"},
        {0, {}},
        {ID_WRAP, "右端で折り返す(&W)"}}},
      {"設定(&S)",
       {{ID_JPEG_HIDDEN, "JPEG情報・非表示\tCtrl+1", kJpegGroup},
        {ID_JPEG_SUMMARY, "JPEG情報・概要\tCtrl+2", kJpegGroup},
        {ID_JPEG_DETAIL, "JPEG情報・詳細\tCtrl+3", kJpegGroup},
        {0, {}},
        {ID_EXIF_HIDDEN, "Exif情報・非表示\tCtrl+4", kExifGroup},
        {ID_EXIF_SUMMARY, "Exif情報・概要\tCtrl+5", kExifGroup},
        {ID_EXIF_DETAIL, "Exif情報・詳細\tCtrl+6", kExifGroup},
        {0, {}},
        {ID_MAKER_HIDDEN, "ﾒｰｶｰ情報・非表示\tCtrl+7", kMakerGroup},
        {ID_MAKER_SUMMARY, "ﾒｰｶｰ情報・概要\tCtrl+8", kMakerGroup},
        {ID_MAKER_DETAIL, "ﾒｰｶｰ情報・詳細\tCtrl+9", kMakerGroup}}},
      {"ﾍﾙﾌﾟ(&H)",
       {{cmd::kAppAbout, "ﾊﾞｰｼﾞｮﾝ情報(Kalvoren) (&A)..."}, {ID_ABOUT, "Kalvoren について(&K)..."}}},
  };
  return menus;
}

// The original table, then the keys a desktop user reaches for beside them.
const std::vector<Accelerator>& Accelerators() {
  // A command may have several keys, as undo has Ctrl+Z and Alt+Backspace, but each key stands in
  // one row only. Zoom in is listed with both "+" and "=", since on many keyboards the two share a
  // key and plus needs Shift.
  static const std::vector<Accelerator> table{
      {"Ctrl+1", ID_JPEG_HIDDEN},
      {"Ctrl+2", ID_JPEG_SUMMARY},
      {"Ctrl+3", ID_JPEG_DETAIL},
      {"Ctrl+4", ID_EXIF_HIDDEN},
      {"Ctrl+5", ID_EXIF_SUMMARY},
      {"Ctrl+6", ID_EXIF_DETAIL},
      {"Ctrl+7", ID_MAKER_HIDDEN},
      {"Ctrl+8", ID_MAKER_SUMMARY},
      {"Ctrl+9", ID_MAKER_DETAIL},
      {"Ctrl+C", cmd::kEditCopy},
      {"Ctrl+O", ID_FILE_OPEN_JPEG},
      {"Ctrl+P", cmd::kFilePrint},
      {"Ctrl+R", cmd::kFileSaveAs},
      {"Ctrl+S", cmd::kFileSave},
      {"Ctrl+V", cmd::kEditPaste},
      {"Alt+Backspace", cmd::kEditUndo},
      {"Shift+Del", cmd::kEditCut},
      {"Ctrl+Ins", cmd::kEditCopy},
      {"Shift+Ins", cmd::kEditPaste},
      {"Ctrl+X", cmd::kEditCut},
      {"Alt+X", cmd::kAppExit},
      {"Ctrl+Z", cmd::kEditUndo},
      // The label of the thumbnail item has always said Ctrl+E.
      {"Ctrl+E", ID_THUMBNAIL},
      {"Ctrl+Q", cmd::kAppExit},
      {"Ctrl+Shift+S", cmd::kFileSaveAs},
      {"Ctrl+Shift+O", cmd::kFileOpen},
      {"Ctrl+A", cmd::kEditSelectAll},
      {"Ctrl+F", cmd::kEditFind},
      {"F3", ID_FIND_NEXT},
      {"Shift+F3", ID_FIND_PREVIOUS},
      {"Ctrl++", ID_ZOOM_IN},
      {"Ctrl+=", ID_ZOOM_IN},
      {"Ctrl+-", ID_ZOOM_OUT},
      {"Ctrl+0", ID_ZOOM_NORMAL},
  };
  return table;
}

const DialogTemplate& VersionDialog() {
  using Kind = DialogControl::Kind;
  // Each control ends with its left, top, width and height, in the same units as the dialog's 217
  // by 55. The button's right edge is 178 + 32 = 210, so a wider control means a wider dialog. The
  // version text here is fixed and does not follow KALVOREN_VERSION.
  static const DialogTemplate dialog{
      IDD_VERSION,
      "ﾊﾞｰｼﾞｮﾝ情報(Kalvoren)",
      "ＭＳ ゴシック",
      9,
      217,
      55,
      {
          {Kind::kIcon, 0, {}, 11, 17, 20, 20},
          {Kind::kTextNoPrefix, 0, "Kalvoren Version 1.2", 40, 10, 119, 8},
          {Kind::kText, 0, "JPEG ﾌｧｲﾙ解析ﾚﾎﾟｰﾄ", 40, 25, 119, 8},
          {Kind::kDefaultButton, kalvoren::platform::kIdOk, "OK", 178, 7, 32, 14},
      }};
  return dialog;
}

const DialogTemplate& AboutDialog() {
  using Kind = DialogControl::Kind;
  // KALVOREN_VERSION is joined to the text before it by the compiler, so it must be a string
  // literal. The lowest text row ends at 66 + 8 = 74, within the height of 92.
  static const DialogTemplate dialog{
      IDD_ABOUT,
      "Kalvoren について",
      "ＭＳ ゴシック",
      9,
      250,
      92,
      {
          {Kind::kIcon, 0, {}, 11, 17, 20, 20},
          {Kind::kTextNoPrefix, 0, "Kalvoren " KALVOREN_VERSION, 40, 10, 150, 8},
          {Kind::kText, 0, "JPEG ﾌｧｲﾙ解析ﾚﾎﾟｰﾄ", 40, 22, 150, 8},
          {Kind::kTextNoPrefix, 0, kCopyright, 40, 38, 200, 8},
          {Kind::kTextNoPrefix, 0, kLicence, 40, 50, 200, 8},
          {Kind::kTextNoPrefix, 0, kProjectUrl, 40, 66, 200, 8},
          {Kind::kDefaultButton, kalvoren::platform::kIdOk, "OK", 208, 7, 32, 14},
      }};
  return dialog;
}

// Puts the file's name first and its folder after it in brackets. At index 0, "a&b.jpg" gives "&1
// a&&b.jpg" and then the folder; the single "&" makes the digit the item's menu key.
std::string RecentFileLabel(std::size_t index, const std::string& path) {
  auto shown = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      // A lone "&" in a menu label marks the next character as its key and is not drawn; doubled,
      // it shows as itself.
      if (c == '&') out += '&';
      out += c;
    }
    return out;
  };
  std::string folder = kalvoren::platform::DirName(path);
  // A long folder keeps its start and its end.
  constexpr std::size_t kFolderBytes = 60;
  if (folder.size() > kFolderBytes) {
    // The 60 bytes are 20 of the start, 3 dots and 37 of the end: a folder of 100 bytes keeps
    // bytes 0 to 19 and 63 to 99. The loops then move both cuts off UTF-8 continuation bytes
    // (10xxxxxx), head backwards and tail forwards, so no character is split and the result can
    // only get shorter.
    std::size_t head = 20, tail = folder.size() - (kFolderBytes - 23);
    while (head > 0 && (static_cast<unsigned char>(folder[head]) & 0xC0) == 0x80) --head;
    while (tail < folder.size() && (static_cast<unsigned char>(folder[tail]) & 0xC0) == 0x80)
      ++tail;
    folder = folder.substr(0, head) + "..." + folder.substr(tail);
  }
  std::string label = "&" + std::to_string(index + 1) + " " +
                      shown(kalvoren::platform::ReportName(kalvoren::platform::BaseName(path)));
  // The folder is shortened before "&" is doubled, so a pair is never cut in two; the label may
  // therefore exceed the 60 bytes. A path without a folder gets no brackets.
  if (!folder.empty()) label += "  (" + shown(kalvoren::platform::ReportName(folder)) + ")";
  return label;
}

std::string_view String(int id) {
  // Many entries hold two texts, a longer and a shorter one, parted by a line feed; the caller
  // gets them as one string and splits them itself.
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t{
        {IDR_MAINFRAME, kDocTemplate},
        {ID_FILE_OPEN_JPEG, "ﾌｧｲﾙを開く\n開く"},
        {57344, kAppTitle},
        {57345, "ﾚﾃﾞｨ"},
        {57600, "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ"},
        {57601, "既存のﾌｧｲﾙを開く\n開く"},
        {57602, "作業中のﾌｧｲﾙを閉じる\n閉じる"},
        {57603, "作業中のﾌｧｲﾙを保存\n保存"},
        {57604, "作業中のﾌｧｲﾙに名前を付けて保存\n名前をつけて保存"},
        {57605, "印刷設定の変更\n印刷設定"},
        {57606, "ﾌﾟﾘﾝﾀ/印刷設定の変更\nﾌﾟﾘﾝﾀの設定"},
        {57607, "作業中のﾌｧｲﾙを印刷\n印刷"},
        {57609, "ﾌﾙｽｸﾘｰﾝで表示\n印刷ﾌﾟﾚﾋﾞｭｰ"},
        {57632, "選択範囲を消去\n消去"},
        {57633, "すべて消去\nすべて消去"},
        {57634, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-"},
        {57635, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り"},
        {57636, "指定した文字列の検索\n検索"},
        {57637, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け"},
        {57640, "直前に行った動作を繰り返す\nﾘﾋﾟｰﾄ"},
        {57641, "指定した文字列を他の文字列で置換\n置換"},
        {57642, "ﾌｧｲﾙ全体を選択\nすべて選択"},
        {57643, "直前に行った動作を元に戻す\n元に戻す"},
        {57644, "直前に行った動作を繰り返す\nやり直し"},
        {57653, "作業中のｳｨﾝﾄﾞｳを分割\n分割"},
        {57664, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
        {57665, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
        {57680, "次のｳｨﾝﾄﾞｳに切り替える\n次ﾍﾟｰｼﾞ"},
        {57681, "前のｳｨﾝﾄﾞｳに切り替える\n前ﾍﾟｰｼﾞ"},
        {59136, "EXT"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
        {59140, "上書"},
        {59141, "記録"},
        {59142, "ｶﾅ"},
    };
    // Sixteen ids, both ends included, share one text. Assignment would replace an entry of the
    // list above, so that list must keep out of this range.
    for (int n = 57616; n <= 57631; ++n) t[n] = "指定のﾌｧｲﾙを開く";
    return t;
  }();
  // An unknown id gives an empty view instead of an error.
  const auto it = table.find(id);
  return it == table.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace res
