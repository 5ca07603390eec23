// Property sheets and wizards: a window with pages made from dialog
// templates of their modules and the buttons of its kind.
//
// A sheet of the Properties kind shows its pages as tabs, with OK, Cancel
// and Apply. A sheet of the Wizard kind shows one page at a time in the
// Wizard97 form: an interior page under a header band with its title, its
// subtitle and the header bitmap, an exterior page (welcome, completion)
// beside the watermark; with Back, Next, Finish and Cancel.
//
// The sheet itself decides nothing: every button, key and tab a person
// uses goes to its owner's UiSheetEvents, which makes the pages' windows,
// chooses the page shown, sets the buttons and ends the sheet.
//
// The console host's sheets (UiCreatePropertySheet) are Properties sheets
// that do not hold the caller up: every page is made at once, OK and Apply
// apply every page in order, and the sheet lives until a person (or
// UiPressSheetButton) closes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/windows.h"

// The buttons of a sheet.
constexpr int ID_APPLY_NOW = 0x3021;
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;

// The wizard buttons a page asks for: Back and Next enabled, and Finish
// shown in place of Next (PSWIZB_DISABLEDFINISH: shown, disabled).
constexpr DWORD PSWIZB_BACK = 0x1;
constexpr DWORD PSWIZB_NEXT = 0x2;
constexpr DWORD PSWIZB_FINISH = 0x4;
constexpr DWORD PSWIZB_DISABLEDFINISH = 0x8;

// The flags of a sheet: a wizard (PSH_WIZARD, or PSH_WIZARD97 with its
// exterior and interior pages) or, without either, a Properties sheet.
constexpr DWORD PSH_WIZARD = 0x00000020;
constexpr DWORD PSH_WIZARD97 = 0x01000000;
// The flags of a page: an exterior page of a Wizard97 sheet shows the
// watermark and no header.
constexpr DWORD PSP_USETITLE = 0x00000008;
constexpr DWORD PSP_HIDEHEADER = 0x00000800;
constexpr DWORD PSP_USEHEADERTITLE = 0x00001000;
constexpr DWORD PSP_USEHEADERSUBTITLE = 0x00002000;

enum class UiSheetKind { Properties, Wizard };

struct UiSheetPageInfo {
  HINSTANCE module = nullptr;
  UINT templateId = 0;
  std::u16string title;  // the tab's text; empty: the template's caption
  // Wizard sheets: an exterior page shows the watermark and no header.
  bool exterior = false;
  std::u16string headerTitle;
  std::u16string headerSubtitle;
};

class UiSheetEvents {
 public:
  virtual ~UiSheetEvents() = default;
  // A button, or a key: IDOK (OK, or Enter on a Properties sheet's OK),
  // IDCANCEL (Cancel, Escape and the close box), ID_APPLY_NOW, ID_WIZBACK,
  // ID_WIZNEXT and ID_WIZFINISH (also Enter on the one shown).
  virtual void OnSheetCommand(HWND sheet, int command) = 0;
  // The person chose another tab; the sheet stays on its page until
  // UiSheetSetCurrentPage.
  virtual void OnSheetTabChosen(HWND sheet, int index) = 0;
  // The sheet is shown for the first time.
  virtual void OnSheetShown(HWND sheet) = 0;
};

// A sheet owned by `owner` (or by none), not yet shown. The bitmaps are
// those of a Wizard sheet (null: none); the events live as long as the
// sheet. A Wizard sheet with an empty caption shows the title of its
// current page (its entry's, else its template's) in the title bar.
// Null with ERROR_INVALID_WINDOW_HANDLE for a stale owner.
UIAPI HWND UiCreateSheet(HWND owner, UiSheetKind kind, const std::u16string& caption, HBITMAP watermark,
                         HBITMAP header, UiSheetEvents* events);
// Inserts a page before `before` (-1: at the end) and answers its index;
// its window is made by UiSheetCreatePageWindow. -1 with the error of
// FindResource when the template is missing.
UIAPI int UiSheetInsertPage(HWND sheet, int before, const UiSheetPageInfo& page);
// Takes a page out with its window.
UIAPI BOOL UiSheetRemovePage(HWND sheet, int index);
UIAPI int UiSheetPageCount(HWND sheet);
// Makes the page's window (a dialog of its template inside the sheet)
// when it has none, and answers it.
UIAPI HWND UiSheetCreatePageWindow(HWND sheet, int index, DialogNotifyProc notify, void* context);
// The page's window, or null when it has none yet.
UIAPI HWND UiSheetPageWindow(HWND sheet, int index);
// Shows the page (its window must exist): its tab, or the wizard page with
// its header or the watermark.
UIAPI BOOL UiSheetSetCurrentPage(HWND sheet, int index);
UIAPI int UiSheetCurrentPage(HWND sheet);

// The wizard buttons (PSWIZB_...).
UIAPI BOOL UiSheetSetWizardButtons(HWND sheet, DWORD flags);
// A button's text, whether it is shown, whether it is enabled; a button
// the sheet's kind lacks gives ERROR_INVALID_PARAMETER.
UIAPI BOOL UiSheetSetButtonText(HWND sheet, int button, const std::u16string& text);
UIAPI BOOL UiSheetShowButton(HWND sheet, int button, BOOL shown);
UIAPI BOOL UiSheetEnableButton(HWND sheet, int button, BOOL enabled);
UIAPI BOOL UiSheetButtonState(HWND sheet, int button, BOOL* shown, BOOL* enabled, std::u16string* text);

// Shows the sheet and runs it modally until UiSheetEnd; answers its result,
// or -1 for a stale sheet.
UIAPI INT_PTR UiSheetRunModal(HWND sheet);
UIAPI BOOL UiSheetEnd(HWND sheet, INT_PTR result);

// For tests and scripted runs: a button as if pressed; false for a stale
// sheet, or a button that is hidden or disabled.
UIAPI bool UiPressSheetButton(HWND sheet, int button);
UIAPI bool UiSheetButtonEnabled(HWND sheet, int button);

// ---- The console host's sheets ---------------------------------------------------

class PropertyPageEvents {
 public:
  virtual ~PropertyPageEvents() = default;
  // The page's dialog exists.
  virtual void OnInitPage(HWND page) = 0;
  // A control's notification (see DialogNotifyProc).
  virtual void OnCommand(HWND page, int controlId, WORD code) = 0;
  // OK or Apply: false keeps the sheet open on this page.
  virtual bool OnApply(HWND page) = 0;
  // Cancel, or the close box.
  virtual void OnCancel(HWND page) = 0;
  // The sheet is gone; the page may release what it holds.
  virtual void OnPageGone() = 0;
};

struct PropertyPageSpec {
  HINSTANCE module = nullptr;
  UINT templateId = 0;
  std::u16string title;  // empty: the template's caption
  PropertyPageEvents* events = nullptr;
};

// Shows a sheet owned by `owner`; null with the error of the first page
// whose template is missing (no page is then told anything). `closed` gets
// IDOK or IDCANCEL after the pages were told.
UIAPI HWND UiCreatePropertySheet(HWND owner, const std::u16string& caption, const std::vector<PropertyPageSpec>& pages,
                                 std::function<void(int result)> closed);
// The page tells its sheet that it changed: Apply is enabled until the
// next apply.
UIAPI void UiPropertyPageChanged(HWND page);
