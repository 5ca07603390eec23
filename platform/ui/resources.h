// The resources of modules: string tables, dialog templates, icons and
// bitmaps, compiled from each module's resource script by
// platform/ui/tools/rcgen.py into the tables below and handed to the layer
// under the module's handle while the module starts.
//
// Dialog templates keep the script's dialog units; a dialog is laid out in
// pixels through the base units of its font (DialogBaseUnits). DejaVu Sans
// stands for the platform's dialog font and for every face a script names
// ("MS Shell Dlg", "MS Sans Serif", "Verdana", ...), at the script's size.
#pragma once

#include <vector>
#include <string>

#include "platform/ui/winuser.h"

// What rcgen writes.
struct UiStringEntry {
  UINT id;
  const char16_t* text;
};

enum UiControlKind : BYTE {
  UI_LTEXT,
  UI_RTEXT,
  UI_CTEXT,
  UI_EDITTEXT,
  UI_PUSHBUTTON,
  UI_DEFPUSHBUTTON,
  UI_GROUPBOX,
  UI_CONTROL,
  UI_COMBOBOX,
  UI_LISTBOX,
  UI_AUTOCHECKBOX,
  UI_AUTORADIOBUTTON,
};

struct UiDialogControl {
  UiControlKind kind;
  int id;
  const char16_t* text;       // null for a control without one
  const char16_t* className;  // CONTROL only: "Button", "Static", "Edit", ...
  DWORD style;                // with WS_CHILD, WS_VISIBLE and the statement's defaults
  DWORD exStyle;
  short x, y, cx, cy;         // dialog units
};

struct UiDialogTemplate {
  UINT id;
  short x, y, cx, cy;  // dialog units
  DWORD style;
  DWORD exStyle;
  const char16_t* caption;   // null: none
  WORD pointSize;            // 0: no FONT statement
  const char16_t* fontName;  // null: none
  WORD weight;
  BYTE italic;
  BYTE charset;
  const UiDialogControl* controls;
  UINT controlCount;
};

enum UiImageKind : BYTE { UI_ICON = 1, UI_BITMAP = 2 };

struct UiImageEntry {
  UINT id;
  UiImageKind kind;
  const BYTE* png;
  UINT size;
};

struct UiResourceTable {
  const UiStringEntry* strings;
  UINT stringCount;
  const UiDialogTemplate* dialogs;
  UINT dialogCount;
  const UiImageEntry* images;
  UINT imageCount;
};

// Gives the layer the table of `module` (its load base, as dladdr gives it),
// replacing one it had. The strings also reach LoadStringA, converted to
// CP_ACP. ERROR_INVALID_PARAMETER for a null module or table, a text that is
// null or an id that is there twice.
UIAPI DWORD UiRegisterResources(HINSTANCE module, const UiResourceTable* table);
// A handle of the layer's own for a table that belongs to no module file
// (a stand-in inside another module): it is never a module's base. Null
// with ERROR_INVALID_PARAMETER as above.
UIAPI HINSTANCE UiRegisterResourceTable(const UiResourceTable* table);
// Takes the table back; ERROR_RESOURCE_NAME_NOT_FOUND when there was none.
UIAPI DWORD UiRemoveResources(HINSTANCE module);
// The base of the module that holds `address` (a function or object of it).
UIAPI HINSTANCE UiModuleOf(const void* address);

// The text of `id`, as LoadStringA reads it but in UTF-16. With size 0 the
// buffer is really an LPCWSTR* that receives the text itself, read-only and
// not ended by a NUL, and the answer is its length. Otherwise it copies at
// most size - 1 units and a NUL. 0 with ERROR_RESOURCE_NAME_NOT_FOUND when
// the module has no such text, ERROR_INVALID_PARAMETER for a null buffer.
WINUSERAPI int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

// The resource types this layer keeps.
inline LPCWSTR const RT_BITMAP = MAKEINTRESOURCEW(2);
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_DIALOG = MAKEINTRESOURCEW(5);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCEW(6);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);

// A resource by number (MAKEINTRESOURCE) and type: null with
// ERROR_RESOURCE_TYPE_NOT_FOUND for a type this layer does not keep or a
// module without resources, ERROR_RESOURCE_NAME_NOT_FOUND for a number it
// lacks; a name that is a text names nothing here. A string resource is
// found by its text id.
WINUSERAPI HRSRC FindResourceW(HINSTANCE module, LPCWSTR name, LPCWSTR type);
WINUSERAPI HRSRC FindResourceA(HINSTANCE module, LPCSTR name, LPCSTR type);
// The resource's data: a const UiDialogTemplate* for a dialog, the PNG
// bytes of an icon or a bitmap, the UTF-16 text of a string. It lives as
// long as the module's table. Null with ERROR_INVALID_HANDLE for a handle
// FindResource did not give.
WINUSERAPI HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
WINUSERAPI LPVOID LockResource(HGLOBAL data);
// Bytes of the data (a dialog: sizeof(UiDialogTemplate)); 0 for a bad handle.
WINUSERAPI DWORD SizeofResource(HINSTANCE module, HRSRC resource);

// An icon or a bitmap of a module, by number. The handle is the module's
// own and shared: each load of one id gives the same handle, which lives
// until the module's table is taken back. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_DATA_NOT_FOUND for bytes
// that are no picture).
WINUSERAPI HICON LoadIconW(HINSTANCE module, LPCWSTR name);
WINUSERAPI HICON LoadIconA(HINSTANCE module, LPCSTR name);
WINUSERAPI HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
WINUSERAPI HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name);
// The pixel size of an icon or a bitmap; FALSE with
// ERROR_INVALID_HANDLE for a handle that is no live picture.
UIAPI BOOL UiImageSize(const void* image, int* width, int* height);

// The dialog base units of a template's font: the average width of the
// letters A-Z and a-z, rounded as the platform rounds it, and the font's
// height, in pixels.
UIAPI BOOL UiDialogBaseUnits(const UiDialogTemplate* dialog, int* baseX, int* baseY);
// Dialog units to pixels with given base units: x * baseX / 4 and
// y * baseY / 8, each rounded to the nearest pixel, for all four sides.
UIAPI RECT UiDialogUnitsToPixels(const RECT& units, int baseX, int baseY);
// The same through the base units of a dialog made from a template.
WINUSERAPI BOOL MapDialogRect(HWND dialog, RECT* rect);

// Texts of a module's string table with their inserts: each insert is a
// text or a number. The text's escapes and %n inserts ("%1", "%1!s!",
// "%2!ld!", "%1!X!", "%1!02ld!", ...) are FormatMessageA's; a text that
// uses printf forms instead ("%s", "0x%08x") is formatted with
// UiFormatPrintfString, which numbers them in order first.
struct UiInsert {
  UiInsert(const char16_t* text) : text(text ? text : u""), isNumber(false) {}
  UiInsert(const std::u16string& text) : text(text), isNumber(false) {}
  UiInsert(int value) : number(value), isNumber(true) {}
  UiInsert(long value) : number(value), isNumber(true) {}
  UiInsert(unsigned value) : number(value), isNumber(true) {}
  UiInsert(unsigned long value) : number(static_cast<long long>(value)), isNumber(true) {}
  UiInsert(long long value) : number(value), isNumber(true) {}
  std::u16string text;
  long long number = 0;
  bool isNumber;
};
// The text of `id`; empty when the module has none.
UIAPI std::u16string UiLoadString(HINSTANCE module, UINT id);
// FALSE with the error of LoadStringW or FormatMessageA; *out is then empty.
UIAPI BOOL UiFormatString(HINSTANCE module, UINT id, const std::vector<UiInsert>& inserts,
                          std::u16string* out);
UIAPI BOOL UiFormatText(const std::u16string& text, const std::vector<UiInsert>& inserts,
                        std::u16string* out);
UIAPI BOOL UiFormatPrintfString(HINSTANCE module, UINT id, const std::vector<UiInsert>& inserts,
                                std::u16string* out);
// printf forms made into numbered inserts: "%s" becomes "%1!s!", "0x%08x"
// "0x%2!08x!"; "%%" stays; a "%" that starts no conversion stays as "%%".
UIAPI std::string UiNumberPrintfForms(const std::string& text);
