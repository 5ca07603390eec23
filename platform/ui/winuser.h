// The window, resource and message types and numbers of the user
// interface layer, as the system's code uses them. No Qt: the layer keeps
// its widgets to itself and hands out handles.
#pragma once

#include "platform/win32/stringtable.h"  // ERROR_RESOURCE_NAME_NOT_FOUND, LoadStringA
#include "platform/win32/wintypes.h"

// WINUSERAPI gives C linkage, so the name is exported unmangled and cannot be overloaded: the W
// and A forms need names of their own. UIAPI exports with C++ linkage, which suits functions that
// take C++ types, such as the std::u16string of UiCreateMessageWindow.
#define WINUSERAPI extern "C" __attribute__((visibility("default")))
#define UIAPI __attribute__((visibility("default")))

// These tags are only declared, so each handle below is a pointer to its own type and passing an
// HICON where an HWND is wanted does not compile. HGLOBAL is a plain void* and gets no such check.
struct HWND__;
struct HICON__;
struct HBITMAP__;
struct HRSRC__;
struct HHOOK__;
struct HFONT__;
struct HIMAGELIST__;
using HWND = HWND__*;
using HICON = HICON__*;
using HBITMAP = HBITMAP__*;
using HRSRC = HRSRC__*;
using HHOOK = HHOOK__*;
using HFONT = HFONT__*;
using HIMAGELIST = HIMAGELIST__*;
using HGLOBAL = void*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LCID = DWORD;
using LANGID = WORD;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
// Compares the edges as they stand, so two empty rectangles at different places are unequal.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A colour: red in the low byte, then green, then blue.
using COLORREF = DWORD;
// Each byte is widened to an unsigned DWORD before its shift, and the top byte stays 0. RGB(255,
// 128, 0) gives 0xFF | 0x8000 = 0x000080FF, not the 0xFF8000 of web notation.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
// The three getters undo RGB and ignore the top byte: from 0x000080FF they read 255, 128 and 0.
constexpr BYTE GetRValue(COLORREF color) { return BYTE(color & 0xFF); }
constexpr BYTE GetGValue(COLORREF color) { return BYTE((color >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF color) { return BYTE((color >> 16) & 0xFF); }

struct POINT {
  LONG x;
  LONG y;
};

// A resource named by number.
inline LPCWSTR MAKEINTRESOURCEW(UINT id) { return reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(WORD(id))); }
// The number itself becomes the pointer value, so the result must not be read as a string before
// IS_INTRESOURCE has ruled that out. The id is cut to 16 bits: 4060 stays 4060, but 65537 becomes
// 1.
inline LPCSTR MAKEINTRESOURCEA(UINT id) { return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(WORD(id))); }
// Tells a number from a string by the address alone, relying on no real string lying in the first
// 64 KB. A null pointer counts as the number 0, so null has to be tested first where it means
// something else.
inline bool IS_INTRESOURCE(const void* name) { return (reinterpret_cast<UINT_PTR>(name) >> 16) == 0; }

// LOWORD and HIWORD look only at the low 32 bits: 0x00050003 splits into 3 and 5, and anything
// above bit 31 is dropped.
inline WORD LOWORD(UINT_PTR v) { return WORD(v & 0xFFFF); }
inline WORD HIWORD(UINT_PTR v) { return WORD((v >> 16) & 0xFFFF); }
// Packs the wParam of WM_COMMAND, control id low and notification code high: id 4060 (0x0FDC) with
// EN_CHANGE gives 0x03000FDC.
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return WPARAM(low) | (WPARAM(high) << 16); }
// The words are joined as an unsigned DWORD first, so where LPARAM has 64 bits a high word of
// 0x8000 or more does not make the result negative. Code that packs signed values must cast each
// word back to a signed 16-bit type.
inline LPARAM MAKELPARAM(WORD low, WORD high) { return LPARAM(DWORD(low) | (DWORD(high) << 16)); }

// Errors.
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// Dialog answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDHELP = 9;

// Message box buttons and icons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
// The button set is a number in the low four bits, not a set of flags: MB_YESNOCANCEL (3) contains
// the bits of both 1 and 2. Mask first, then compare for equality.
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Icons are numbers too: MB_ICONEXCLAMATION (0x30) holds the bits of MB_ICONHAND and
// MB_ICONQUESTION, so a test for a single bit picks the wrong icon. For 0x34 the masks give icon
// 0x30 and buttons 4 (MB_YESNO).
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
// Includes the WS_BORDER bit, so a window with only a border also gives a nonzero result against
// it; compare the masked value with WS_CAPTION itself.
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
// From here on the low 16 bits belong to the window's class, and one value means different things:
// 0x1 is SS_CENTER, ES_CENTER, BS_DEFPUSHBUTTON or LBS_NOTIFY. Establish the class before reading
// them.
constexpr DWORD DS_FIXEDSYS = 0x8;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;
// The kind of a static is a number in these five bits; SS_ICON (3) is not SS_CENTER with SS_RIGHT.
// SS_NOPREFIX lies outside the mask and is a flag of its own.
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_ETCHEDHORZ = 0x10;
constexpr DWORD SS_ETCHEDVERT = 0x11;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD ES_CENTER = 0x1;
constexpr DWORD ES_RIGHT = 0x2;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_UPPERCASE = 0x8;
constexpr DWORD ES_LOWERCASE = 0x10;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD ES_NUMBER = 0x2000;
// The kind of a button is likewise a number: BS_AUTOCHECKBOX (3) contains the bit of
// BS_DEFPUSHBUTTON, so an unmasked bit test would take a check box for the default button. A group
// box is a kind of button here as well.
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// CBS_DROPDOWNLIST (3) has the bits of both other kinds, so compare after masking; CBS_SORT is a
// separate flag.
constexpr DWORD CBS_TYPEMASK = 0x3;
constexpr DWORD CBS_SIMPLE = 0x1;
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_SORT = 0x100;
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x10;
constexpr DWORD LBS_HASSTRINGS = 0x40;
constexpr DWORD LBS_MULTIPLESEL = 0x8;
constexpr DWORD LBS_EXTENDEDSEL = 0x800;
constexpr DWORD LBS_NOSEL = 0x4000;

constexpr DWORD LVS_REPORT = 0x1;
constexpr DWORD LVS_SINGLESEL = 0x4;
constexpr DWORD LVS_SHOWSELALWAYS = 0x8;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD PBS_SMOOTH = 0x1;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// The same number as SW_SHOWNORMAL; a switch cannot have a case for both.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;

// Check states.
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
// Nonzero like BST_CHECKED, so code that asks whether a box is checked must compare with
// BST_CHECKED rather than test for nonzero.
constexpr UINT BST_INDETERMINATE = 2;

// Messages.
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_COMMAND = 0x0111;
// Numbers from here up to WM_APP are given meaning by the class of the receiving window, so a PBM_
// message is meaningful only to a progress bar.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
// The grey text an empty edit shows (wParam: a UTF-16 text; null clears it).
constexpr UINT EM_SETCUEBANNER = 0x1501;
constexpr UINT EM_GETCUEBANNER = 0x1502;
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
// The LB_ numbers are not the CB_ ones shifted by a constant: adding differs by 0x3D, deleting by
// 0x3E and inserting by 0x37. Shared combo and list code must choose each message by name.
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// Index 0 is a valid first entry, so failure is tested against -1 and not as false, and before the
// answer is put into an unsigned type.
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT LB_ERR = -1;

// Progress bars (msctls_progress32): the range and the position.
constexpr UINT PBM_SETRANGE = WM_USER + 1;  // lParam MAKELPARAM(low, high); answers the old range
constexpr UINT PBM_SETPOS = WM_USER + 2;    // answers the old position
constexpr UINT PBM_DELTAPOS = WM_USER + 3;  // moves by wParam, answers the old position
constexpr UINT PBM_SETSTEP = WM_USER + 4;   // answers the old step (10 at first)
// Moves by the step, starting over from the low end past the high one;
// answers the old position.
constexpr UINT PBM_STEPIT = WM_USER + 5;
// Needed when an end does not fit the 16-bit words of PBM_SETRANGE: MAKELPARAM(0, 100000) would
// cut the high end to 34464.
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
// Answers the low end (wParam TRUE) or the high one, and fills a PBRANGE
// when lParam points to one.
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
struct PBRANGE {
  int iLow;
  int iHigh;
};

// List views (SysListView32).
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam the bits to change, lParam their values
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
constexpr WPARAM LVSIL_SMALL = 1;
constexpr UINT LVIF_TEXT = 0x1;
constexpr UINT LVIF_IMAGE = 0x2;
constexpr UINT LVIF_PARAM = 0x4;
constexpr UINT LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1;
constexpr UINT LVIS_SELECTED = 0x2;
constexpr UINT LVNI_ALL = 0x0;
constexpr UINT LVNI_FOCUSED = 0x1;
constexpr UINT LVNI_SELECTED = 0x2;
constexpr UINT LVCF_FMT = 0x1;
constexpr UINT LVCF_WIDTH = 0x2;
constexpr UINT LVCF_TEXT = 0x4;
constexpr UINT LVCF_SUBITEM = 0x8;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
constexpr DWORD LVS_EX_GRIDLINES = 0x1;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

// The LVIF_ bits in mask say which of text, image, lParam and state count; iItem and iSubItem name
// the cell and have no bit.
struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Picks the bits of state that count: state 0 with stateMask LVIS_SELECTED clears the selection
  // and leaves the focus alone.
  UINT stateMask;
  LPWSTR pszText;
  // The room in pszText, in UTF-16 units with the terminating null, when the text is being read;
  // the caller provides the buffer.
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};

// As with LVITEMW, mask says which fields count: LVCF_FMT for fmt, LVCF_WIDTH for cx, LVCF_TEXT
// for pszText and LVCF_SUBITEM for iSubItem.
struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
};

// Notification codes of WM_COMMAND.
constexpr WORD BN_CLICKED = 0;
// Codes repeat between classes: 5 is also CBN_EDITCHANGE, and 1 is the selection change of both
// combo and list boxes. A notify procedure must look at the control id before the code.
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
// A check list box: the person changed an entry's check.
constexpr WORD CLBN_CHKCHANGE = 40;
// A list view's notifications, in the same 16 bits: a click, a double
// click, and a change of its selection that the person made.
constexpr WORD NM_CLICK = WORD(-2);
// The cast makes this 0xFFFD. Compare a received WORD with the constant, not with a bare -3: the
// WORD promotes to 65533 and would never match.
constexpr WORD NM_DBLCLK = WORD(-3);
constexpr WORD LVN_ITEMCHANGED = WORD(-101);

// Virtual keys.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
// VK_PRIOR and VK_NEXT are the Page Up and Page Down keys.
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F4 = 0x73;

// Font weights.
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
