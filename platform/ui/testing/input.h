// For tests: keys and clicks as a person gives them, on the widgets behind
// handles; the widget's window is shown and activated first.
#pragma once

#include <string_view>

#include "platform/ui/winuser.h"

// A key press and release (VK_SPACE, VK_DOWN, VK_RETURN, VK_ESCAPE, ...) on
// the window; false for a stale handle or a key the helper does not know.
UIAPI bool UiTestKeyClick(HWND window, UINT virtualKey);
// The text typed into the window, key by key; false for a stale handle.
UIAPI bool UiTestTypeText(HWND window, std::u16string_view text);
// A click of the left button in the middle of the window; false for a
// stale handle.
UIAPI bool UiTestClick(HWND window);
// A click of the left button on the check box of a check list's entry;
// false for a stale handle, another control or an index out of range.
UIAPI bool UiTestClickCheckBox(HWND checkList, int index);
// A click on the tab of INDEX (from 0) of the first tab bar in the
// window (a property sheet's tabs); false for a stale handle, a window
// without tabs or an index out of range.
UIAPI bool UiTestClickTab(HWND window, int index);
// A close request of the window's frame (its close box, or Alt+F4).
UIAPI bool UiTestCloseWindow(HWND window);
