// Printing of the view's text with GDI: pages laid out in the printer's
// units with a Japanese font, the print dialog, printer setup and a print
// preview window that draws the same pages scaled to the screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Win32Shell.h"
// after windows.h
#include <commdlg.h>

namespace kalvoren::platform::win32 {

// The printable page in device units.
struct PageGeometry {
  int width = 0, height = 0;  // the printable area, in pixels
  int dpi_x = 0, dpi_y = 0;
};

// A4 at 600 dpi: the page of the preview when no printer is installed.
PageGeometry VirtualA4();

// The text cut into pages: each line of the text wrapped at the printable
// width (between margins), as many lines on a page as its height takes.
struct PageLayout {
  PageGeometry page;
  std::wstring face;
  int font_height = 0;  // pixels
  int line_height = 0;
  int margin_x = 0, margin_y = 0;
  std::vector<std::vector<std::wstring>> pages;
};
// `measure` is a DC whose units are the page's pixels (the printer's own, or
// one standing for the virtual page). An empty text gives one empty page.
PageLayout LayOutPages(HDC measure, const PageGeometry& page, std::wstring_view text);

// Draws one page (0-based) with the page number at its foot. The DC's
// logical units must be the page's pixels (mapping modes scale them).
void DrawPage(HDC dc, const PageLayout& layout, std::size_t page);

class Win32Printing : public Printing {
 public:
  // `text` gives the view's text as shown; `document_name` the print job's.
  Win32Printing(HWND owner, std::function<std::wstring()> text,
                std::function<std::wstring()> document_name, std::wstring app_title);
  ~Win32Printing() override;
  Win32Printing(const Win32Printing&) = delete;
  Win32Printing& operator=(const Win32Printing&) = delete;

  void Print(bool with_dialog) override;
  void PrintPreview() override;
  void PrinterSetup() override;

 private:
  // A DC of the chosen (or default) printer, or null when there is none.
  HDC PrinterDC(bool information_only);
  void PrintOn(HDC dc, int first_page, int last_page);
  // The print dialog with `pd`'s flags and the kept printer; false when
  // cancelled or failed (told).
  bool AskPrinter(PRINTDLGW& pd);
  void Tell(const std::wstring& text);

  HWND owner_;
  std::function<std::wstring()> text_;
  std::function<std::wstring()> document_name_;
  std::wstring app_title_;
  HGLOBAL dev_mode_ = nullptr;  // the printer and its settings, kept between prints
  HGLOBAL dev_names_ = nullptr;
};

// The preview window's class name (tests find it by it).
inline constexpr wchar_t kPreviewClass[] = L"KalvorenPrintPreview";
// Shows the pages in a modal preview window over `owner`; `print` is run
// (after the preview closes) when its print button is chosen.
void RunPreview(HWND owner, const PageLayout& layout, const std::wstring& title,
                const std::function<void()>& print);

}  // namespace kalvoren::platform::win32
