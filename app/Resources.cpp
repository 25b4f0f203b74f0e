#include "Resources.h"

#include <map>

#include "Framework.h"

namespace res {

namespace cmd = kalvoren::platform::cmd;
using kalvoren::platform::Accelerator;
using kalvoren::platform::DialogControl;
using kalvoren::platform::DialogTemplate;
using kalvoren::platform::Menu;

std::string DocTemplateField(DocField field) {
  std::string_view rest = kDocTemplate;
  for (int i = 0; i < static_cast<int>(field); ++i) {
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos) return {};
    rest.remove_prefix(lf + 1);
  }
  return std::string(rest.substr(0, rest.find('\n')));
}

// Each level is one choice of three: the items of a level are a radio group.
constexpr int kJpegGroup = 1, kExifGroup = 2, kMakerGroup = 3;

const std::vector<Menu>& Menus() {
  static const std::vector<Menu> menus{
      {"ﾌｧｲﾙ(&F)",
       {{ID_FILE_OPEN_JPEG, "開く(&O)...\tCtrl+O"},
        {cmd::kFileSave, "上書き保存(&S)\tCtrl+S"},
        {cmd::kFileSaveAs, "名前を付けて保存(&A)...\tCtrl+R"},
        {0, {}},
        {ID_THUMBNAIL, "JPEGｻﾑﾈｲﾙ抽出(&E)\tCtrl+E"},
        {0, {}},
        {cmd::kFilePrint, "印刷(&P)...\tCtrl+P"},
        {cmd::kFilePrintPreview, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
        {cmd::kFilePrintSetup, "ﾌﾟﾘﾝﾀの設定(&R)..."},
        {0, {}},
        {cmd::kAppExit, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+X"}}},
      {"編集(&E)",
       {{cmd::kEditUndo, "元に戻す(&U)\tCtrl+Z"},
        {0, {}},
        {cmd::kEditCut, "切り取り(&T)\tCtrl+X"},
        {cmd::kEditCopy, "ｺﾋﾟｰ(&C)\tCtrl+C"},
        {cmd::kEditPaste, "貼り付け(&P)\tCtrl+V"}}},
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
      {"ﾍﾙﾌﾟ(&H)", {{cmd::kAppAbout, "ﾊﾞｰｼﾞｮﾝ情報(Kalvoren) (&A)..."}}},
  };
  return menus;
}

// No entry for Ctrl+E: the thumbnail item's hint is label text only.
const std::vector<Accelerator>& Accelerators() {
  static const std::vector<Accelerator> table{
      {"Ctrl+1", ID_JPEG_HIDDEN},     {"Ctrl+2", ID_JPEG_SUMMARY},
      {"Ctrl+3", ID_JPEG_DETAIL},     {"Ctrl+4", ID_EXIF_HIDDEN},
      {"Ctrl+5", ID_EXIF_SUMMARY},    {"Ctrl+6", ID_EXIF_DETAIL},
      {"Ctrl+7", ID_MAKER_HIDDEN},    {"Ctrl+8", ID_MAKER_SUMMARY},
      {"Ctrl+9", ID_MAKER_DETAIL},    {"Ctrl+C", cmd::kEditCopy},
      {"Ctrl+O", ID_FILE_OPEN_JPEG},  {"Ctrl+P", cmd::kFilePrint},
      {"Ctrl+R", cmd::kFileSaveAs},   {"Ctrl+S", cmd::kFileSave},
      {"Ctrl+V", cmd::kEditPaste},    {"Alt+Backspace", cmd::kEditUndo},
      {"Shift+Del", cmd::kEditCut},   {"Ctrl+Ins", cmd::kEditCopy},
      {"Shift+Ins", cmd::kEditPaste}, {"Ctrl+X", cmd::kEditCut},
      {"Alt+X", cmd::kAppExit},       {"Ctrl+Z", cmd::kEditUndo},
  };
  return table;
}

const DialogTemplate& VersionDialog() {
  using Kind = DialogControl::Kind;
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

std::string_view String(int id) {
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
    for (int n = 57616; n <= 57631; ++n) t[n] = "指定のﾌｧｲﾙを開く";
    return t;
  }();
  const auto it = table.find(id);
  return it == table.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace res
