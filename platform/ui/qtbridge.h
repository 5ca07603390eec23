// For the other layers of platform/ that draw with Qt themselves (the
// shell's browsers): the widget behind a handle and the handle of a widget.
// Nothing above platform/ includes this.
#pragma once

#include "platform/ui/winuser.h"

class QWidget;

// The widget of a live handle, or null with ERROR_INVALID_WINDOW_HANDLE.
UIAPI QWidget* UiWidgetOfHandle(HWND window);
// The handle of a widget, made when it has none; it goes stale when the
// widget is destroyed.
UIAPI HWND UiHandleOfWidget(QWidget* widget);
