// The console host's property sheets: a window with one tab per page, each
// page a dialog made from a template of its module, and the buttons OK,
// Cancel and Apply. A sheet does not hold the caller up: it lives until a
// person (or PressSheetButton) closes it, and tells its end to `closed`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/resources.h"

constexpr int ID_APPLY_NOW = 0x3021;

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
// For tests and scripted runs: the button as if pressed (IDOK, IDCANCEL or
// ID_APPLY_NOW); false for a stale sheet or a disabled button.
UIAPI bool UiPressSheetButton(HWND sheet, int button);
UIAPI bool UiSheetButtonEnabled(HWND sheet, int button);
