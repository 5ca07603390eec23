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

// The first child of `parent` after `after` (null: from the first), in the
// order of its children from the bottom (a group box lies under the
// controls it frames), whose class name ("Button", "Static", ...) and text
// are those asked, without regard to case; a null name or text matches any.
// Null when there is none (ERROR_FILE_NOT_FOUND) or the parent is stale; a
// null parent finds nothing here (ERROR_INVALID_PARAMETER).
WINUSERAPI HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName);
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
//   edits: EM_LIMITTEXT, EM_GETLIMITTEXT, EM_SETSEL, EM_GETSEL, EM_SETREADONLY,
//     EM_SETCUEBANNER, EM_GETCUEBANNER (wParam: the text, lParam: its size);
//   statics: STM_SETICON, STM_GETICON;
//   combo boxes: CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING,
//     CB_RESETCONTENT, CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL,
//     CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_FINDSTRING, CB_FINDSTRINGEXACT,
//     CB_SELECTSTRING, CB_GETITEMDATA, CB_SETITEMDATA, CB_LIMITTEXT;
//   list boxes: the LB_ forms of the same, LB_SETSEL, LB_GETSEL,
//     LB_GETSELCOUNT, LB_GETSELITEMS;
//   progress bars: PBM_SETRANGE, PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS;
//   list views: LVM_INSERTCOLUMNW, LVM_GETCOLUMNWIDTH, LVM_SETCOLUMNWIDTH,
//     LVM_INSERTITEMW, LVM_SETITEMW, LVM_GETITEMW, LVM_SETITEMTEXTW,
//     LVM_GETITEMTEXTW, LVM_DELETEITEM, LVM_DELETEALLITEMS,
//     LVM_GETITEMCOUNT, LVM_GETNEXTITEM, LVM_SETITEMSTATE,
//     LVM_GETITEMSTATE, LVM_SETIMAGELIST (LVSIL_SMALL),
//     LVM_SETEXTENDEDLISTVIEWSTYLE, LVM_GETEXTENDEDLISTVIEWSTYLE and
//     LVM_GETSTRINGWIDTHW (the text's width in the control's font);
//   every control: WM_SETFONT and WM_GETFONT.
// WM_CLOSE closes a window of its own as its close box would. A window
// made with a procedure (UiCreateMessageWindow) hands it every message.
// Texts are UTF-16 with the W forms and CP_ACP with the A forms. Another
// message, or one the control does not take, answers 0 with
// ERROR_INVALID_PARAMETER; an index out of range answers CB_ERR / LB_ERR.
WINUSERAPI LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// The number of live handles, for the tests that look for leaks.
UIAPI size_t UiLiveWindowCount();

// ---- Modal dialogs ---------------------------------------------------------
//
// A dialog of its own (made without a parent) that has a notify procedure
// never closes by itself: Escape and its close box come to the procedure
// as (IDCANCEL, BN_CLICKED), Enter as a click of its default push button
// or, without one, as (IDOK, BN_CLICKED); the owner ends it. Without a
// notify procedure Escape and the close box hide it.

// Shows the dialog and runs it modally: the application's other windows
// take no input until EndDialog. Answers EndDialog's result, or -1 with
// ERROR_INVALID_WINDOW_HANDLE for a handle that is no dialog of its own.
UIAPI INT_PTR UiRunModalDialog(HWND dialog);
WINUSERAPI BOOL EndDialog(HWND dialog, INT_PTR result);
// A window of its own with or without its close box; without it, the
// close box and Alt+F4 do nothing.
UIAPI BOOL UiShowCloseBox(HWND window, BOOL shown);
UIAPI BOOL UiHasCloseBox(HWND window);

// Repainting: InvalidateRect marks the window (all of it; the rectangle is
// not looked at) and UpdateWindow paints what is marked at once.
WINUSERAPI BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
WINUSERAPI BOOL UpdateWindow(HWND window);

// ---- Windows with a procedure ------------------------------------------------

using UiWindowProc = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context);
// A hidden window without controls; every message sent to it goes to
// `proc` on the user-interface thread.
UIAPI HWND UiCreateMessageWindow(const std::u16string& name, UiWindowProc proc, void* context);

// ---- Timers --------------------------------------------------------------------

using UiTimerProc = void (*)(HWND window, UINT_PTR id, void* context);
// Calls `proc` every `elapse` milliseconds on the user-interface thread
// while the window lives; a timer of the same window and id is replaced.
// Answers the id, or 0 with ERROR_INVALID_WINDOW_HANDLE or, for a null
// procedure or an id of 0, ERROR_INVALID_PARAMETER.
UIAPI UINT_PTR UiSetTimer(HWND window, UINT_PTR id, UINT elapse, UiTimerProc proc, void* context);
// FALSE with ERROR_INVALID_PARAMETER for a timer that is not set.
UIAPI BOOL UiKillTimer(HWND window, UINT_PTR id);

// ---- Keys ------------------------------------------------------------------------

using UiKeyDownProc = BOOL (*)(HWND control, UINT virtualKey, void* context);
// A control's key presses (VK_SPACE, VK_DOWN, ...) go to `proc` before the
// control handles them; TRUE swallows the key. A null procedure takes the
// filter away.
UIAPI BOOL UiSetKeyDownFilter(HWND control, UiKeyDownProc proc, void* context);

// ---- The cursor of a window ----------------------------------------------------------
//
// A window may have a cursor hook, which the layer asks when the pointer
// enters or moves over the window and at UiRefreshCursor: TRUE shows the
// wait cursor (through the wait cursor of services.h) until the hook
// answers FALSE again.
using UiCursorHookProc = BOOL (*)(HWND window, void* context);
// Sets the hook (null: none) and gives the one it replaces, which the new
// hook may ask in turn.
UIAPI BOOL UiSetCursorHook(HWND window, UiCursorHookProc proc, void* context, UiCursorHookProc* previous,
                           void** previousContext);
UIAPI BOOL UiGetCursorHook(HWND window, UiCursorHookProc* proc, void** context);
UIAPI void UiRefreshCursor(HWND window);
// Whether the window's hook shows the wait cursor now.
UIAPI BOOL UiShowsWaitCursor(HWND window);

// ---- Check list boxes ---------------------------------------------------------------
//
// The platform's check list box: a list box whose entries each have a
// check box in front. Clicking a check box, or Space on the selected entry,
// changes its check (0, 1, and 2 for indeterminate with a three-state
// style: 0, 1, 2, 0, ...) and tells CLBN_CHKCHANGE; the arrow keys move the
// selection.

// Makes a list box a check list of BS_AUTOCHECKBOX or BS_AUTO3STATE
// entries (BS_CHECKBOX and BS_3STATE are taken as the same); 0 makes it a
// plain list again. ERROR_INVALID_PARAMETER for another control or style.
UIAPI BOOL UiSetCheckListStyle(HWND list, UINT style);
// The check of an entry; -1 (LB_ERR) for an index out of range or a plain list.
UIAPI int UiCheckListGetCheck(HWND list, int index);
UIAPI BOOL UiCheckListSetCheck(HWND list, int index, int check);

// ---- Fonts ------------------------------------------------------------------------------

// A font: DejaVu Sans stands for every face, at the size, weight and slant
// asked; a character set whose script DejaVu Sans lacks puts the families
// that show it first (SHIFTJIS_CHARSET: the Japanese ones), DejaVu Sans
// after them. It lives until UiDeleteFont; a control shows it after
// WM_SETFONT, and WM_GETFONT gives it back. A control of a dialog made from
// a template has the dialog's font until it is given another: the
// template's with DS_SETFONT, else the dialog font (8 points); the dialog
// owns that handle, which goes with it.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;

struct UiFont {
  double points = 8;
  int weight = FW_NORMAL;
  bool italic = false;
  BYTE charset = DEFAULT_CHARSET;
};
UIAPI HFONT UiCreateFont(double points, int weight, BOOL italic, BYTE charset);
UIAPI BOOL UiDeleteFont(HFONT font);
// What a font handle was made with; FALSE with ERROR_INVALID_HANDLE for a
// handle that is no live font.
UIAPI BOOL UiGetFont(HFONT font, UiFont* description);

// ---- Colours --------------------------------------------------------------------------

// The colour that fills a window's background, and the colour of its text.
// Its children that draw no background of their own show its background,
// and take its text colour unless they were given one.
UIAPI BOOL UiSetBackgroundColor(HWND window, COLORREF color);
UIAPI BOOL UiSetTextColor(HWND window, COLORREF color);

// ---- Image lists ------------------------------------------------------------------------

// A list of icons; the list views that show it do not own it.
WINUSERAPI HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Appends the icon: its index, or -1.
WINUSERAPI int ImageList_AddIcon(HIMAGELIST list, HICON icon);
WINUSERAPI int ImageList_GetImageCount(HIMAGELIST list);
WINUSERAPI BOOL ImageList_Destroy(HIMAGELIST list);
