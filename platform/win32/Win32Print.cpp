/*
 * Lays out plain text as pages, prints them through GDI and shows them in a modal preview window.
 * LayOutPages wraps and groups the lines with a font built from the layout's own numbers, and
 * DrawPage builds the same font again, so paper and preview break lines alike. A print run gets a
 * device context, from the dialog or from the kept printer, measures it, lays out fresh text and
 * sends page by page. The handles describing the chosen printer stay in the printing object
 * between runs and are freed with it. The preview borrows a finished layout, runs its own message
 * loop while the owner is disabled, and calls back to print after its window is gone.
 */
#include "Win32Print.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>

namespace kalvoren::platform::win32 {
namespace {

constexpr int kPointSize = 10;
constexpr int kMarginTenthsMm = 150;  // 15 mm on every side
constexpr int kTabColumns = 8;

// The negative height asks for the character height without internal leading. LayOutPages measures
// with this font and DrawPage draws with it, so a change here moves both together; if they
// differed, wrapped lines could overrun the margin. The caller deletes the font.
HFONT PageFont(const PageLayout& layout) {
  return CreateFontW(-layout.font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                     layout.face.c_str());
}

// Tab stops are counted in UTF-16 units from the line's start, before wrapping: a tab after 2
// characters adds 6 spaces, and one at column 8 adds a full 8.
std::wstring ExpandTabs(std::wstring_view line) {
  std::wstring out;
  for (wchar_t c : line) {
    if (c != L'\t') {
      out += c;
      continue;
    }
    out.append(kTabColumns - out.size() % kTabColumns, L' ');
  }
  return out;
}

// How much of `line` fits in `width`: at least one character (two for a
// surrogate pair), broken after a space where one lies in the latter half.
std::size_t Fit(HDC dc, std::wstring_view line, int width) {
  // `line` must not be empty, or the clamp below would get an upper bound under its lower one; the
  // loop in LayOutPages keeps to that. At most 4096 units are measured at a time, so a longer line
  // simply comes back for another piece.
  const int len = static_cast<int>(std::min<std::size_t>(line.size(), 4096));
  int fit = 0;
  SIZE size{};
  // When measuring fails the whole measured stretch counts as fitting, so the layout still moves
  // forward.
  if (!GetTextExtentExPointW(dc, line.data(), len, width, &fit, nullptr, &size)) fit = len;
  std::size_t n = static_cast<std::size_t>(std::clamp(fit, 1, len));
  // A cut between the halves of a surrogate pair is moved back by one; when the pair is the first
  // character, both halves are taken, since a result of 0 would leave the caller's loop stuck.
  if (n < line.size() && IS_HIGH_SURROGATE(line[n - 1])) n = n > 1 ? n - 1 : 2;
  if (n < line.size()) {
    const auto space = line.substr(0, n).find_last_of(L' ');
    // With n = 10, a space at index 5 gives 6 > 5 and the break falls after it; a space at index 4
    // gives 5 > 5, which is false, and the line is cut at 10. An early space would otherwise leave
    // a very short line.
    if (space != std::wstring_view::npos && space + 1 > n / 2) n = space + 1;
  }
  return std::min(n, line.size());
}

void Tell(HWND owner, const std::wstring& title, const std::wstring& text) {
  MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

// The three errors that mean there is no printer to use. PrintError words them differently, and
// AskPrinter stays silent on them.
bool NoPrinter(DWORD error) {
  return error == PDERR_NODEFAULTPRN || error == PDERR_NODEVICES || error == PDERR_PRINTERNOTFOUND;
}

std::wstring PrintError(DWORD error) {
  if (NoPrinter(error))
    return L"プリンターがインストールされていません。印刷するにはプリンターを追加してください。";
  // The longest result is "0x", eight hex digits and the terminator, 11 characters in all.
  wchar_t code[16];
  wsprintfW(code, L"0x%04lX", static_cast<unsigned long>(error));
  return std::wstring(L"印刷の準備ができませんでした (エラー ") + code + L")。";
}

}  // namespace

PageGeometry VirtualA4() {
  // Lengths are in tenths of a millimetre and an inch is 254 of them, so the width is 2100 * 600 /
  // 254 = 4961 pixels and the height 7016, both rounded by MulDiv.
  constexpr int dpi = 600;
  // 210 mm x 297 mm.
  return {MulDiv(2100, dpi, 254), MulDiv(2970, dpi, 254), dpi, dpi};
}

PageLayout LayOutPages(HDC measure, const PageGeometry& page, std::wstring_view text) {
  PageLayout layout;
  layout.page = page;
  layout.face = JapaneseFace();
  // A point is 1/72 inch: 10 points at 600 dpi are 83 pixels. The margins work likewise from
  // tenths of a millimetre, 150 * 600 / 254 = 354.
  layout.font_height = MulDiv(kPointSize, page.dpi_y, 72);
  layout.margin_x = MulDiv(kMarginTenthsMm, page.dpi_x, 254);
  layout.margin_y = MulDiv(kMarginTenthsMm, page.dpi_y, 254);
  HFONT font = PageFont(layout);
  HGDIOBJ old = SelectObject(measure, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(measure, &tm);
  // The floor of 1 keeps the division below from dividing by zero should the font metrics be
  // missing. The floors on width and lines per page likewise keep a tiny page from stalling the
  // paging loop.
  layout.line_height = std::max(1, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
  const int width = std::max(1, page.width - 2 * layout.margin_x);
  // Two lines of the foot are kept for the page number.
  const int lines_per_page =
      std::max(1, (page.height - 2 * layout.margin_y) / layout.line_height - 2);

  std::vector<std::wstring> lines;
  std::size_t start = 0;
  // The test is <= so that an empty text still passes once and yields one empty line, and so that
  // the stretch after a final line end is looked at too.
  while (start <= text.size()) {
    auto end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view raw = text.substr(start, end - start);
    // Lines are split at LF, so the CR of a CRLF pair is still at the end and would be measured
    // and drawn as a character.
    if (!raw.empty() && raw.back() == L'\r') raw.remove_suffix(1);
    const std::wstring line = ExpandTabs(raw);
    // The wrapping loop adds nothing for an empty line, so blank lines are put in here to keep
    // their height on the page.
    if (line.empty()) lines.emplace_back();
    for (std::wstring_view rest = line; !rest.empty();) {
      const std::size_t n = Fit(measure, rest, width);
      lines.emplace_back(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  // The text's last line end starts no line of its own.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  // The strings are moved out of `lines`, which is not read again. With 100 lines and 74 to a page
  // the slices are 0 to 74 and 74 to 100.
  for (std::size_t i = 0; i < lines.size(); i += static_cast<std::size_t>(lines_per_page)) {
    const auto last = std::min(lines.size(), i + static_cast<std::size_t>(lines_per_page));
    layout.pages.emplace_back(std::make_move_iterator(lines.begin() + static_cast<long>(i)),
                              std::make_move_iterator(lines.begin() + static_cast<long>(last)));
  }
  if (layout.pages.empty()) layout.pages.emplace_back();
  // The font has to leave the DC before it is deleted, and the caller gets its DC back with the
  // font it had.
  SelectObject(measure, old);
  DeleteObject(font);
  return layout;
}

void DrawPage(HDC dc, const PageLayout& layout, std::size_t page) {
  if (page >= layout.pages.size()) return;
  HFONT font = PageFont(layout);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // TextOutW reads its position according to the alignment, so the body sets top left explicitly
  // and the old setting is put back at the end.
  const UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  int y = layout.margin_y;
  for (const std::wstring& line : layout.pages[page]) {
    TextOutW(dc, layout.margin_x, y, line.c_str(), static_cast<int>(line.size()));
    y += layout.line_height;
  }
  const std::wstring foot =
      std::to_wstring(page + 1) + L" / " + std::to_wstring(layout.pages.size());
  // The foot's anchor is now its bottom centre, halfway into the bottom margin: on the virtual A4
  // page that is y = 7016 - 354 / 2 = 6839.
  SetTextAlign(dc, TA_CENTER | TA_BOTTOM | TA_NOUPDATECP);
  TextOutW(dc, layout.page.width / 2, layout.page.height - layout.margin_y / 2, foot.c_str(),
           static_cast<int>(foot.size()));
  SetTextAlign(dc, align);
  SelectObject(dc, old);
  DeleteObject(font);
}

Win32Printing::Win32Printing(HWND owner, std::function<std::wstring()> text,
                             std::function<std::wstring()> document_name, std::wstring app_title)
    : owner_(owner),
      text_(std::move(text)),
      document_name_(std::move(document_name)),
      app_title_(std::move(app_title)) {}

// Both handles are owned here once AskPrinter or PrinterDC has stored them.
Win32Printing::~Win32Printing() {
  if (dev_mode_) GlobalFree(dev_mode_);
  if (dev_names_) GlobalFree(dev_names_);
}

void Win32Printing::Tell(const std::wstring& text) {
  win32::Tell(owner_, app_title_, text);
}

// Tries the kept printer first and falls back to the default one without showing a dialog. The
// caller deletes the DC; with `information_only` it is good for measuring but not for drawing.
HDC Win32Printing::PrinterDC(bool information_only) {
  if (dev_names_) {
    auto* names = static_cast<DEVNAMES*>(GlobalLock(dev_names_));
    auto* mode = dev_mode_ ? static_cast<DEVMODEW*>(GlobalLock(dev_mode_)) : nullptr;
    // The offsets in DEVNAMES count characters from the start of the structure, hence the wchar_t
    // base pointer.
    const auto* base = reinterpret_cast<const wchar_t*>(names);
    HDC dc =
        information_only
            ? CreateICW(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode)
            : CreateDCW(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode);
    if (mode) GlobalUnlock(dev_mode_);
    GlobalUnlock(dev_names_);
    if (dc) return dc;
  }
  // Reached when no printer was chosen yet or the chosen one gave no DC. PD_RETURNDEFAULT demands
  // null device handles, so the kept ones are not passed in.
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner_;
  pd.Flags = PD_RETURNDEFAULT | PD_NOWARNING | (information_only ? PD_RETURNIC : PD_RETURNDC);
  if (!PrintDlgW(&pd)) return nullptr;
  // The default printer's handles replace the kept ones, which are freed first; later runs then go
  // straight to this printer.
  if (pd.hDevMode) {
    if (dev_mode_) GlobalFree(dev_mode_);
    dev_mode_ = pd.hDevMode;
  }
  if (pd.hDevNames) {
    if (dev_names_) GlobalFree(dev_names_);
    dev_names_ = pd.hDevNames;
  }
  return pd.hDC;
}

void Win32Printing::Print(bool with_dialog) {
  HDC dc = nullptr;
  // 1 to 0xFFFF stands for the whole document, as PrintOn cuts the range to the pages there are.
  int first = 1, last = 0xFFFF;
  if (with_dialog) {
    PRINTDLGW pd{};
    // Copies and collating are left to the printer driver through the device mode, which is why
    // the pages are sent just once here.
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nMinPage = 1;
    pd.nMaxPage = 0xFFFF;
    pd.nFromPage = 1;
    pd.nToPage = 0xFFFF;
    if (!AskPrinter(pd)) return;
    dc = pd.hDC;
    // The page numbers hold a range only when the user picked one in the dialog; otherwise the
    // defaults above stand.
    if (pd.Flags & PD_PAGENUMS) {
      first = pd.nFromPage;
      last = pd.nToPage;
    }
  } else {
    dc = PrinterDC(false);
    if (!dc) {
      Tell(PrintError(PDERR_NODEFAULTPRN));
      return;
    }
  }
  if (!dc) return;
  PrintOn(dc, first, last);
  DeleteDC(dc);
}

// Uses the DC but does not delete it; Print does that. Page numbers are 1-based and inclusive.
void Win32Printing::PrintOn(HDC dc, int first_page, int last_page) {
  const PageGeometry page{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES),
                          GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
  if (page.width <= 0 || page.height <= 0 || page.dpi_x <= 0 || page.dpi_y <= 0) {
    Tell(L"プリンターの用紙の大きさがわかりません。");
    return;
  }
  // Text and layout are ready before StartDocW, so no print job is open while the callbacks run.
  const PageLayout layout = LayOutPages(dc, page, text_());
  const std::wstring name = document_name_();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = name.c_str();
  if (StartDocW(dc, &doc) <= 0) {
    Tell(L"印刷を始められませんでした。");
    return;
  }
  // Pages 2 to 3 become the half-open index range 1 to 3, that is indexes 1 and 2. A `last_page`
  // past the end is cut to the page count.
  const auto from = static_cast<std::size_t>(std::max(first_page, 1) - 1);
  const auto to = std::min(layout.pages.size(), static_cast<std::size_t>(std::max(last_page, 0)));
  for (std::size_t p = from; p < to; ++p) {
    if (StartPage(dc) <= 0) {
      // The job is dropped before the message box opens, so it does not hang half sent while the
      // user reads.
      AbortDoc(dc);
      Tell(L"印刷に失敗しました。");
      return;
    }
    DrawPage(dc, layout, p);
    if (EndPage(dc) <= 0) {
      AbortDoc(dc);
      Tell(L"印刷に失敗しました。");
      return;
    }
  }
  EndDoc(dc);
}

void Win32Printing::PrintPreview() {
  // An information context is enough to measure with the printer's fonts and resolution, so the
  // preview breaks lines where the print will.
  HDC ic = PrinterDC(true);
  PageGeometry page = VirtualA4();
  HDC measure = ic;
  if (ic) {
    const PageGeometry printer{GetDeviceCaps(ic, HORZRES), GetDeviceCaps(ic, VERTRES),
                               GetDeviceCaps(ic, LOGPIXELSX), GetDeviceCaps(ic, LOGPIXELSY)};
    if (printer.width > 0 && printer.height > 0 && printer.dpi_x > 0 && printer.dpi_y > 0)
      page = printer;
  }
  if (!ic || page.width != GetDeviceCaps(ic, HORZRES)) {
    // No printer: the virtual page, measured in its own pixels on a memory DC.
    measure = CreateCompatibleDC(nullptr);
  }
  // The layout owns its strings and metrics, so both DCs can go before the window opens. The
  // layout itself outlives the window because RunPreview returns after it has closed.
  const PageLayout layout = LayOutPages(measure, page, text_());
  if (measure != ic) DeleteDC(measure);
  if (ic) DeleteDC(ic);
  RunPreview(owner_, layout, document_name_(), [this] { Print(true); });
}

void Win32Printing::PrinterSetup() {
  PRINTDLGW pd{};
  pd.Flags = PD_PRINTSETUP;
  AskPrinter(pd);
}

// The dialog may replace the memory behind the handles it is given, so what it returns is stored
// back over the old values. A plain cancel leaves the extended error at 0 and so shows no message.
bool Win32Printing::AskPrinter(PRINTDLGW& pd) {
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner_;
  pd.hDevMode = dev_mode_;
  pd.hDevNames = dev_names_;
  if (!PrintDlgW(&pd)) {
    // The system tells of a missing printer itself when its dialog is asked for.
    if (const DWORD error = CommDlgExtendedError(); error && !NoPrinter(error))
      Tell(PrintError(error));
    return false;
  }
  // The chosen printer and its settings stay for the next print.
  dev_mode_ = pd.hDevMode;
  dev_names_ = pd.hDevNames;
  return true;
}

// ---------------------------------------------------------------- preview

namespace {

enum PreviewControl {
  kPrintButton = 101,
  kNextButton = 102,
  kPrevButton = 103,
  kPageLabel = 104,
  // Sharing IDCANCEL lets the cancel command that dialog key handling sends close the window as
  // the button does.
  kCloseButton = IDCANCEL,
};

// Lives on RunPreview's stack; the window reaches it through GWLP_USERDATA. `layout` is borrowed,
// and `print` is read after the window is gone.
struct Preview {
  const PageLayout* layout = nullptr;
  std::size_t page = 0;
  bool print = false;
  HFONT font = nullptr;
  int bar = 0;  // the height of the button bar
  HWND label = nullptr, next = nullptr, prev = nullptr;

  void Update(HWND hwnd) {
    const std::wstring text =
        L"ﾍﾟｰｼﾞ " + std::to_wstring(page + 1) + L" / " + std::to_wstring(layout->pages.size());
    SetWindowTextW(label, text.c_str());
    EnableWindow(next, page + 1 < layout->pages.size());
    EnableWindow(prev, page > 0);
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  // The sum is signed so that it may pass below 0 before it is clamped: from index 2 of 5 pages, a
  // step of -5 lands on 0 and +5 on 4. There must be at least one page, which LayOutPages
  // guarantees.
  void Go(HWND hwnd, std::ptrdiff_t delta) {
    const auto n = static_cast<std::ptrdiff_t>(layout->pages.size());
    const auto p = std::clamp(static_cast<std::ptrdiff_t>(page) + delta, std::ptrdiff_t{0}, n - 1);
    if (static_cast<std::size_t>(p) == page) return;
    page = static_cast<std::size_t>(p);
    Update(hwnd);
  }
  void Paint(HWND hwnd, HDC target) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom - bar;
    if (w <= 0 || h <= 0) return;
    // Drawn off screen first: a page of small text repainted in place flickers.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, GetSysColorBrush(COLOR_APPWORKSPACE));
    // The page as large as the window lets it be, its shape kept.
    const int gap = 16;
    // The tighter direction decides. An 800 x 560 area and the virtual A4 page give 768 / 4961 =
    // 0.155 and 528 / 7016 = 0.075, so the sheet is about 373 x 528 pixels.
    const double scale = std::min(static_cast<double>(w - 2 * gap) / layout->page.width,
                                  static_cast<double>(h - 2 * gap) / layout->page.height);
    // In a window smaller than the two gaps the scale is not positive, and the background alone is
    // shown.
    if (scale > 0) {
      const int pw = static_cast<int>(layout->page.width * scale);
      const int ph = static_cast<int>(layout->page.height * scale);
      const int x = (w - pw) / 2, y = (h - ph) / 2;
      RECT shadow{x + 4, y + 4, x + pw + 4, y + ph + 4};
      FillRect(dc, &shadow, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
      RECT sheet{x, y, x + pw, y + ph};
      FillRect(dc, &sheet, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      FrameRect(dc, &sheet, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      // Saves clipping, mapping and the text settings DrawPage changes. They must be restored
      // before BitBlt, which reads its source position in this DC's logical units.
      const int saved = SaveDC(dc);
      // The clip is set while logical units are still screen pixels; after the mapping change
      // these numbers would mean page pixels.
      IntersectClipRect(dc, x, y, x + pw, y + ph);
      // The extents take effect only in a scalable mapping mode, so this comes first. From here
      // DrawPage's page pixels map onto the sheet.
      SetMapMode(dc, MM_ANISOTROPIC);
      SetWindowExtEx(dc, layout->page.width, layout->page.height, nullptr);
      SetViewportExtEx(dc, pw, ph, nullptr);
      SetViewportOrgEx(dc, x, y, nullptr);
      DrawPage(dc, *layout, page);
      RestoreDC(dc, saved);
    }
    BitBlt(target, 0, bar, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The pointer is stored at WM_NCCREATE; messages before it, and after WM_NCDESTROY clears it, go
  // to the default procedure.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(
        hwnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* p = reinterpret_cast<Preview*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!p) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_CREATE: {
      auto* instance = reinterpret_cast<CREATESTRUCTW*>(lp)->hInstance;
      HDC dc = GetDC(hwnd);
      const int height = MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
      ReleaseDC(hwnd, dc);
      p->font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                            JapaneseFace().c_str());
      // At 96 dpi, 9 points are 12 pixels, so buttons are 96 x 30 and the bar is 38 high. The four
      // buttons start at x = 4, 104, 204 and 304, and the label at 412.
      const int bh = height * 2 + 6, bw = height * 8;
      p->bar = bh + 8;
      struct Button {
        int id;
        const wchar_t* text;
      };
      const Button buttons[] = {{kPrintButton, L"印刷(&P)..."},
                                {kNextButton, L"次ﾍﾟｰｼﾞ(&N)"},
                                {kPrevButton, L"前ﾍﾟｰｼﾞ(&V)"},
                                {kCloseButton, L"閉じる(&C)"}};
      int x = 4;
      for (const Button& b : buttons) {
        HWND button = CreateWindowExW(
            0, L"BUTTON", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, 4, bw, bh,
            hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), instance, nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(p->font), FALSE);
        if (b.id == kNextButton) p->next = button;
        if (b.id == kPrevButton) p->prev = button;
        x += bw + 4;
      }
      p->label = CreateWindowExW(
          0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, x + 8, 4, bw * 2, bh,
          hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPageLabel)), instance, nullptr);
      SendMessageW(p->label, WM_SETFONT, reinterpret_cast<WPARAM>(p->font), FALSE);
      // Has to follow the controls, as it sets the label's text and enables the paging buttons.
      p->Update(hwnd);
      return 0;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kPrintButton:
          // Just a note for RunPreview, which prints once the preview is gone and the owner takes
          // input again.
          p->print = true;
          DestroyWindow(hwnd);
          return 0;
        case kNextButton:
          p->Go(hwnd, 1);
          return 0;
        case kPrevButton:
          p->Go(hwnd, -1);
          return 0;
        case kCloseButton:
          DestroyWindow(hwnd);
          return 0;
        default:
          break;
      }
      break;
    case WM_KEYDOWN:
      switch (wp) {
        case VK_NEXT:
        case VK_RIGHT:
        case VK_DOWN:
          p->Go(hwnd, 1);
          return 0;
        case VK_PRIOR:
        case VK_LEFT:
        case VK_UP:
          p->Go(hwnd, -1);
          return 0;
        case VK_HOME:
          p->Go(hwnd, -static_cast<std::ptrdiff_t>(p->layout->pages.size()));
          return 0;
        case VK_END:
          p->Go(hwnd, static_cast<std::ptrdiff_t>(p->layout->pages.size()));
          return 0;
        case VK_ESCAPE:
          DestroyWindow(hwnd);
          return 0;
        default:
          break;
      }
      break;
    case WM_MOUSEWHEEL:
      // Rolling towards the user goes forward, one page for each message whatever the size of the
      // delta.
      p->Go(hwnd, GET_WHEEL_DELTA_WPARAM(wp) < 0 ? 1 : -1);
      return 0;
    case WM_SIZE:
      // The sheet's scale and position depend on the window's size, so the whole client area is
      // stale, not just the part newly uncovered.
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND: {
      // Only the button bar: Paint covers the rest.
      RECT bar{};
      GetClientRect(hwnd, &bar);
      bar.bottom = p->bar;
      FillRect(reinterpret_cast<HDC>(wp), &bar, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      p->Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCDESTROY:
      // The child controls are already destroyed by now, so nothing still draws with the font.
      if (p->font) DeleteObject(p->font);
      p->font = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void RunPreview(HWND owner, const PageLayout& layout, const std::wstring& title,
                const std::function<void()>& print) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PreviewProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = kPreviewClass;
  wc.hIcon = owner ? reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON)) : nullptr;
  // The class stays registered after the first preview; a later call fails because it exists, and
  // the window is created all the same.
  RegisterClassExW(&wc);

  Preview preview;
  preview.layout = &layout;
  RECT r{CW_USEDEFAULT, CW_USEDEFAULT, 800, 600};
  // Turns the owner's edges into position and size: left 100 and right 900 become x = 100, width
  // 800. Without an owner, Windows picks the place.
  if (owner && GetWindowRect(owner, &r)) r = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  const std::wstring caption = title + L" - 印刷ﾌﾟﾚﾋﾞｭｰ";
  HWND hwnd = CreateWindowExW(0, kPreviewClass, caption.c_str(), WS_OVERLAPPEDWINDOW, r.left, r.top,
                              r.right, r.bottom, owner, nullptr, instance, &preview);
  if (!hwnd) return;
  // Modal over the frame: the frame takes no input until the preview closes.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetFocus(hwnd);
  MSG msg{};
  bool quit = false;
  while (IsWindow(hwnd)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT gives 0 and was meant for the outer loop, so it is posted again below with its exit
    // code, and nothing is printed.
    if (got <= 0) {
      quit = true;
      break;
    }
    // Paging keys reach the preview even while a button has the focus.
    if (msg.message == WM_KEYDOWN && IsChild(hwnd, msg.hwnd) && msg.wParam != VK_TAB &&
        msg.wParam != VK_RETURN && msg.wParam != VK_SPACE) {
      msg.hwnd = hwnd;
    }
    // These keys skip IsDialogMessageW, which would take arrows and Esc for moving between and
    // cancelling controls.
    if (msg.hwnd == hwnd && msg.message == WM_KEYDOWN) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    if (IsDialogMessageW(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner was disabled when the preview went away, so Windows may have activated some other
  // window; it is enabled first and then brought back.
  if (owner) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  if (quit) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  if (preview.print && print) print();
}

}  // namespace kalvoren::platform::win32
