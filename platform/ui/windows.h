// Windows and controls by handle. An HWND is an entry in the layer's table
// of live dialogs, controls and the windows the layer made; it is never
// reused, so a handle whose window is gone answers
// ERROR_INVALID_WINDOW_HANDLE (1400) from every call below. Dialogs are made
// from the templates of a module's resources; pages of the console and of
// outside providers drive their controls only through these calls.
//
// Every call is made on the user-interface thread (see app.h), except
// IsWindow, which any thread may ask.
#pragma once

#include "platform/ui/resources.h"

// How a dialog hands its controls' notifications to its owner: the control
// id and the notification code (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE,
// LBN_SELCHANGE, LBN_DBLCLK, ...), as WM_COMMAND carries them. A button
// answers BN_CLICKED when the user clicks it; an edit answers EN_CHANGE for
// every change of its text, its own or a program's; the lists answer only
// the user's choices, never a program's. A list box tells only with
// LBS_NOTIFY.
using DialogNotifyProc = void (*)(HWND dialog, int controlId, WORD code, void* context);

// A dialog of the template `templateId` of `module`. With a parent it is a
// child window of the parent (a page); without one it is a window of its
// own, not yet shown, with the template's caption. Every control gets the
// pixel rectangle of its dialog units and its control id as the widget's
// object name ("4060"). Null with the error of FindResource, or
// ERROR_INVALID_WINDOW_HANDLE for a stale parent.
WINUSERAPI HWND UiCreateDialog(HINSTANCE module, UINT templateId, HWND parent, DialogNotifyProc notify,
                               void* context);
// The same from a template at hand.
UIAPI HWND UiCreateDialogFromTemplate(const UiDialogTemplate* dialog, HINSTANCE module, HWND parent,
                                      DialogNotifyProc notify, void* context);
// Destroys a window with its children; their handles go stale.
WINUSERAPI BOOL DestroyWindow(HWND window);
WINUSERAPI BOOL IsWindow(HWND window);
WINUSERAPI HWND GetParent(HWND window);

WINUSERAPI HWND GetDlgItem(HWND dialog, int id);  // ERROR_CONTROL_ID_NOT_FOUND when none
WINUSERAPI int GetDlgCtrlID(HWND control);
WINUSERAPI UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
WINUSERAPI UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WINUSERAPI BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
WINUSERAPI BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WINUSERAPI UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
WINUSERAPI BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The window's text: the caption of a window, the text of a control.
WINUSERAPI int GetWindowTextW(HWND window, LPWSTR buffer, int size);
WINUSERAPI int GetWindowTextA(HWND window, LPSTR buffer, int size);
WINUSERAPI int GetWindowTextLengthW(HWND window);
WINUSERAPI BOOL SetWindowTextW(HWND window, LPCWSTR text);
WINUSERAPI BOOL SetWindowTextA(HWND window, LPCSTR text);

WINUSERAPI BOOL CheckDlgButton(HWND dialog, int id, UINT check);
WINUSERAPI UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other buttons from `first` to `last`.
WINUSERAPI BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// The window's former state: TRUE when it was disabled (EnableWindow) or
// visible (ShowWindow).
WINUSERAPI BOOL EnableWindow(HWND window, BOOL enable);
WINUSERAPI BOOL IsWindowEnabled(HWND window);
WINUSERAPI BOOL ShowWindow(HWND window, int command);
WINUSERAPI BOOL IsWindowVisible(HWND window);
// The window that had the focus, or null.
WINUSERAPI HWND SetFocus(HWND window);
WINUSERAPI HWND GetFocus();
// The active window of the application when the layer knows it, or null.
WINUSERAPI HWND GetActiveWindow();
// Position and size in the parent's pixels (a window of its own: the
// screen's).
WINUSERAPI BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The window's rectangle on the screen.
WINUSERAPI BOOL GetWindowRect(HWND window, RECT* rect);
WINUSERAPI BOOL GetClientRect(HWND window, RECT* rect);
// A point on the screen in the window's own pixels, and back.
WINUSERAPI BOOL ScreenToClient(HWND window, POINT* point);
WINUSERAPI BOOL ClientToScreen(HWND window, POINT* point);

// The messages of the controls that the system's pages send:
//   every window: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH;
//   buttons: BM_GETCHECK, BM_SETCHECK, BM_CLICK;
//   edits: EM_LIMITTEXT, EM_GETLIMITTEXT, EM_SETSEL, EM_GETSEL, EM_SETREADONLY;
//   statics: STM_SETICON, STM_GETICON;
//   combo boxes: CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING,
//     CB_RESETCONTENT, CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL,
//     CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_FINDSTRING, CB_FINDSTRINGEXACT,
//     CB_SELECTSTRING, CB_GETITEMDATA, CB_SETITEMDATA, CB_LIMITTEXT;
//   list boxes: the LB_ forms of the same, LB_SETSEL, LB_GETSEL,
//     LB_GETSELCOUNT, LB_GETSELITEMS.
// Texts are UTF-16 with the W forms and CP_ACP with the A forms. Another
// message, or one the control does not take, answers 0 with
// ERROR_INVALID_PARAMETER; an index out of range answers CB_ERR / LB_ERR.
WINUSERAPI LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// The number of live handles, for the tests that look for leaks.
UIAPI size_t UiLiveWindowCount();
