// The interfaces between the console host (tarnhold-console) and the
// snap-ins it loads. A snap-in is an in-process COM server whose class
// object makes its component data; the host is reached through
// IConsoleHost. Every call is made on the host's user-interface thread,
// except IConsoleHost::PostToUiThread and PropertyChangeNotify, which any
// thread may call.
//
// A snap-in's class is registered beside its InprocServer32 under
// HKLM "Software\Veltra\Tarnhold\Console\SnapIns\{CLSID}" with the value
// "NameString", its name as the console lists it; the host creates no
// other class.
#pragma once

#include "platform/com/com.h"
#include "platform/ui/winuser.h"
#include "storage/interfaces.h"

// The registry key of the snap-ins, below HKEY_LOCAL_MACHINE.
inline constexpr char kSnapInsKey[] = "Software\\Veltra\\Tarnhold\\Console\\SnapIns";
inline constexpr char kSnapInNameValue[] = "NameString";
// The stream of a snap-in's own state in a console file.
inline constexpr char16_t kSnapinStreamName[] = u"SnapinRoot";
// The host's question when a changed console file closes: its caption, and
// the start of its text ("Save console settings to FILE?"). The prompt
// hooks of a snap-in know it by these.
inline constexpr char16_t kConsoleCaption[] = u"Tarnhold console";
inline constexpr char16_t kSavePromptStart[] = u"Save console settings";

using HSCOPEITEM = ULONG_PTR;   // the host's id of a scope item; 0 is the top of the tree
using HRESULTITEM = ULONG_PTR;  // the host's id of a result row

// A text the host asks for later (GetDisplayInfo).
inline LPOLESTR const SNAPIN_TEXTCALLBACK = reinterpret_cast<LPOLESTR>(static_cast<LONG_PTR>(-1));

// Which fields of a scope item count.
constexpr DWORD SDI_STR = 0x01;
constexpr DWORD SDI_IMAGE = 0x02;
constexpr DWORD SDI_OPENIMAGE = 0x04;
constexpr DWORD SDI_PARAM = 0x08;
constexpr DWORD SDI_CHILDREN = 0x10;

struct SNAPIN_SCOPEITEM {
  DWORD mask;
  LPOLESTR displayName;  // SNAPIN_TEXTCALLBACK: asked through GetDisplayInfo
  int image;
  int openImage;
  ULONG_PTR cookie;  // the snap-in's own
  BOOL children;     // shows the expand mark before the first expansion
  HSCOPEITEM parent;
  HSCOPEITEM id;  // set by the host on insertion
};

// Which fields of a result row count.
constexpr DWORD RDI_STR = 0x02;
constexpr DWORD RDI_IMAGE = 0x04;
constexpr DWORD RDI_PARAM = 0x08;

struct SNAPIN_RESULTITEM {
  DWORD mask;
  LPOLESTR text;  // SNAPIN_TEXTCALLBACK: every cell is asked for
  int image;
  ULONG_PTR cookie;
  HRESULTITEM id;  // set by the host on insertion
  int column;      // for GetDisplayInfo: the cell asked for
};

// What the host asks of an item in GetDisplayInfo: the snap-in fills the
// text (a BSTR the host frees) and the images.
struct SNAPIN_DISPLAYINFO {
  ULONG_PTR cookie;
  int column;  // result rows; 0 for scope items
  BSTR text;
  int image;
  int openImage;
};

// The kinds of an item (in the item record of a data object).
constexpr DWORD SNAPIN_SCOPE_ITEM = 1;
constexpr DWORD SNAPIN_RESULT_ITEM = 2;

// The clipboard formats of a data object.
constexpr UINT SNAPIN_CF_NODETYPE = 1;      // 16 bytes: the node type GUID, stored form
constexpr UINT SNAPIN_CF_DISPLAY_NAME = 2;  // UTF-16LE, with its NUL
constexpr UINT SNAPIN_CF_SNAPIN_CLSID = 3;  // 16 bytes: the snap-in's CLSID, stored form
constexpr UINT SNAPIN_CF_ITEM_RECORD = 4;   // 32 bytes: see console/core/itemrecord.h
constexpr HRESULT DV_E_FORMATETC = MakeHr(0x80040064u);

// Notifications, with what arg and param carry.
enum SNAPIN_NOTIFY : DWORD {
  SNAPIN_SELECT = 1,           // arg TRUE selected / FALSE left; param TRUE in the scope pane
  SNAPIN_EXPAND = 2,           // arg TRUE to expand; param the HSCOPEITEM
  SNAPIN_SHOW = 3,             // arg TRUE shown in the result pane / FALSE no longer; param the HSCOPEITEM
  SNAPIN_REFRESH = 4,          //
  SNAPIN_DELETE = 5,           //
  SNAPIN_QUERY_RENAME = 6,     // arg the column; S_OK lets the person edit it
  SNAPIN_RENAME = 7,           // arg the column; param the LPCOLESTR text; S_OK keeps it
  SNAPIN_DBLCLICK = 8,         // the default verb
  SNAPIN_QUERY_PASTE = 9,      // arg the ISnapinDataObject* being pasted; S_OK takes it
  SNAPIN_PASTE = 10,           // arg the ISnapinDataObject*; param TRUE when it was cut
  SNAPIN_FILTER_CHANGE = 11,   // arg the column whose filter changed
  SNAPIN_PROPERTY_CHANGE = 12, // param what the page gave PropertyChangeNotify
  SNAPIN_WIDGET_READY = 13,    // arg the HWND of the hosted widget in the result pane
};

// The verbs of the current selection; the host resets them all before it
// tells SNAPIN_SELECT.
enum SNAPIN_VERB : DWORD {
  SNAPIN_VERB_NONE = 0,
  SNAPIN_VERB_OPEN = 1,
  SNAPIN_VERB_COPY = 2,
  SNAPIN_VERB_PASTE = 3,
  SNAPIN_VERB_DELETE = 4,
  SNAPIN_VERB_PROPERTIES = 5,
  SNAPIN_VERB_RENAME = 6,
  SNAPIN_VERB_REFRESH = 7,
  SNAPIN_VERB_CUT = 8,
};
constexpr DWORD SNAPIN_VERB_ENABLED = 1;
constexpr DWORD SNAPIN_VERB_HIDDEN = 2;

// GetResultViewType's options.
constexpr LONG SNAPIN_VIEW_FILTER = 0x1;  // the list shows its filter row

// Menu items.
constexpr LONG SNAPIN_INSERT_TOP = 1;
constexpr LONG SNAPIN_INSERT_NEW = 2;
constexpr LONG SNAPIN_INSERT_TASK = 3;
constexpr LONG SNAPIN_INSERT_VIEW = 4;
constexpr LONG MF_GRAYED = 0x1;
constexpr LONG MF_DISABLED = 0x2;
constexpr LONG MF_CHECKED = 0x8;

struct SNAPIN_MENUITEM {
  LPOLESTR name;
  LPOLESTR statusBarText;
  LONG commandId;
  LONG insertionPointId;
  LONG flags;
  LONG specialFlags;
};

COM_INTERFACE(ISnapinDataObject) : IUnknown {
  // The bytes of a format: with a null buffer only *length; STG_E_MEDIUMFULL
  // when size is short, DV_E_FORMATETC for a format the object lacks.
  virtual HRESULT GetData(UINT format, BYTE* buffer, ULONG size, ULONG* length) = 0;

 protected:
  ~ISnapinDataObject() = default;
};
DECLARE_IID(ISnapinDataObject, "{69189A8F-2D31-44D1-A8FC-E9FC8CA8A801}");

COM_INTERFACE(IUiCallback) : IUnknown {
  virtual HRESULT Invoke(LPARAM param) = 0;

 protected:
  ~IUiCallback() = default;
};
DECLARE_IID(IUiCallback, "{E7410EED-C1EC-45F5-8E0A-B3DB314EDACE}");

COM_INTERFACE(IConsoleHost) : IUnknown {
  // Scope items.
  virtual HRESULT InsertScopeItem(SNAPIN_SCOPEITEM* item) = 0;
  // Deletes the item's children, and the item itself with withItem.
  virtual HRESULT DeleteScopeItem(HSCOPEITEM id, BOOL withItem) = 0;
  virtual HRESULT SetScopeItem(const SNAPIN_SCOPEITEM* item) = 0;
  virtual HRESULT ExpandScopeItem(HSCOPEITEM id, BOOL expand) = 0;
  virtual HRESULT SelectScopeItem(HSCOPEITEM id) = 0;
  virtual HRESULT GetScopeCookie(HSCOPEITEM id, ULONG_PTR* cookie) = 0;

  // Result rows of the component whose scope item is shown.
  virtual HRESULT InsertResultItem(SNAPIN_RESULTITEM* item) = 0;
  // Asks the cell (column -1: every cell and the image) again.
  virtual HRESULT UpdateResultItem(HRESULTITEM id, LONG column) = 0;
  virtual HRESULT DeleteResultItem(HRESULTITEM id) = 0;
  virtual HRESULT DeleteAllResultItems() = 0;
  // Header columns: a reset drops the columns and the rows.
  virtual HRESULT ResetColumns() = 0;
  virtual HRESULT InsertColumn(LONG index, LPCOLESTR title, LONG format, LONG width) = 0;
  // The filter text of a column as the person typed it (a BSTR the caller frees).
  virtual HRESULT GetColumnFilter(LONG column, BSTR* text) = 0;

  // Verbs of the current selection.
  virtual HRESULT SetVerbState(DWORD verb, DWORD state, BOOL on) = 0;
  virtual HRESULT SetDefaultVerb(DWORD verb) = 0;

  // A message box owned by the main window; *answer IDOK, IDYES, ...
  virtual HRESULT MessageBox(LPCOLESTR text, LPCOLESTR caption, UINT type, int* answer) = 0;
  // The three panes of the status bar; null leaves a pane as it is.
  virtual HRESULT SetStatusText(LPCOLESTR left, LPCOLESTR middle, LPCOLESTR right) = 0;
  virtual HRESULT GetMainWindow(HWND* window) = 0;
  virtual HRESULT EnableMainWindow(BOOL enable) = 0;
  // Runs callback->Invoke(param) on the user-interface thread later; any
  // thread may post. The host holds a reference until then.
  virtual HRESULT PostToUiThread(IUiCallback* callback, LPARAM param) = 0;
  // Tells the item of a property sheet (the handle CreatePropertyPages
  // got) SNAPIN_PROPERTY_CHANGE with param, on the user-interface thread.
  virtual HRESULT PropertyChangeNotify(LONG_PTR handle, LPARAM param) = 0;
  // The picture of an image index of the tree and the lists.
  virtual HRESULT SetImage(LONG index, HICON icon) = 0;

 protected:
  ~IConsoleHost() = default;
};
DECLARE_IID(IConsoleHost, "{9647E8B4-88A8-4568-9A4D-7D804A55A5E5}");

COM_INTERFACE(ISnapinComponent) : IUnknown {
  virtual HRESULT Initialize(IConsoleHost* host) = 0;
  virtual HRESULT Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) = 0;
  // What the result pane of a scope item shows: S_OK with the ProgID of a
  // hosted widget, S_FALSE for the list (with *options SNAPIN_VIEW_FILTER
  // for its filter row).
  virtual HRESULT GetResultViewType(ULONG_PTR cookie, BSTR* widgetProgId, LONG* options) = 0;
  virtual HRESULT GetDisplayInfo(SNAPIN_DISPLAYINFO* info) = 0;
  // S_OK when both name the same item.
  virtual HRESULT CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) = 0;

 protected:
  ~ISnapinComponent() = default;
};
DECLARE_IID(ISnapinComponent, "{18F5C93A-5B22-4B27-8429-7D0A00485716}");

COM_INTERFACE(ISnapinComponentData) : IUnknown {
  // The host shows the snap-in's root item (cookie 0, with the texts of
  // GetDisplayInfo) and tells SNAPIN_EXPAND with the root's id; the
  // snap-in then inserts the items below it.
  virtual HRESULT Initialize(IConsoleHost* host) = 0;
  virtual HRESULT CreateComponent(ISnapinComponent** component) = 0;
  virtual HRESULT Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) = 0;
  // Cookie 0 is the snap-in's root item.
  virtual HRESULT QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) = 0;
  virtual HRESULT GetDisplayInfo(SNAPIN_DISPLAYINFO* info) = 0;
  virtual HRESULT CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) = 0;
  virtual HRESULT Destroy() = 0;

 protected:
  ~ISnapinComponentData() = default;
};
DECLARE_IID(ISnapinComponentData, "{0E564C7B-B217-47C9-A7CD-39125311C64A}");

COM_INTERFACE(IContextMenuCallback) : IUnknown {
  virtual HRESULT AddItem(const SNAPIN_MENUITEM* item) = 0;

 protected:
  ~IContextMenuCallback() = default;
};
DECLARE_IID(IContextMenuCallback, "{EF448E82-6D33-47F0-B129-E37EF90D4C61}");

// Asked of a component data and of a component.
COM_INTERFACE(ISnapinContextMenu) : IUnknown {
  virtual HRESULT AddMenuItems(ISnapinDataObject* object, IContextMenuCallback* callback) = 0;
  virtual HRESULT Command(LONG commandId, ISnapinDataObject* object) = 0;

 protected:
  ~ISnapinContextMenu() = default;
};
DECLARE_IID(ISnapinContextMenu, "{CD6E8F60-D045-46EE-AC4A-8852BEC982CB}");

// A page of the host's property sheet: a dialog template of the snap-in's
// module, driven by handle.
COM_INTERFACE(ISnapinPropertyPage) : IUnknown {
  // The module, the template and the tab's title (a BSTR the host frees;
  // null: the template's caption).
  virtual HRESULT GetPage(HINSTANCE* module, UINT* templateId, BSTR* title) = 0;
  virtual HRESULT OnInitPage(HWND page) = 0;
  virtual HRESULT OnCommand(HWND page, int controlId, WORD code) = 0;
  // OK or Apply: S_FALSE keeps the sheet open.
  virtual HRESULT OnApply(HWND page) = 0;
  virtual HRESULT OnCancel(HWND page) = 0;

 protected:
  ~ISnapinPropertyPage() = default;
};
DECLARE_IID(ISnapinPropertyPage, "{76CDCA69-EB9E-4FAD-8C74-1AC396AFD617}");

COM_INTERFACE(IPropertySheetCallback) : IUnknown {
  virtual HRESULT AddPage(ISnapinPropertyPage* page) = 0;

 protected:
  ~IPropertySheetCallback() = default;
};
DECLARE_IID(IPropertySheetCallback, "{04E63C9E-19C5-44EB-860A-41802C863E79}");

// Asked of a component data and of a component for the Properties verb.
COM_INTERFACE(ISnapinPropertySheet) : IUnknown {
  // S_OK when the item has pages, S_FALSE when it has none.
  virtual HRESULT QueryPagesFor(ISnapinDataObject* object) = 0;
  // `handle` goes to IConsoleHost::PropertyChangeNotify from a page's apply.
  virtual HRESULT CreatePropertyPages(IPropertySheetCallback* sheet, LONG_PTR handle, ISnapinDataObject* object) = 0;

 protected:
  ~ISnapinPropertySheet() = default;
};
DECLARE_IID(ISnapinPropertySheet, "{65D923C9-48EB-4B2F-B24A-2E4842FF1EEA}");

// Asked of a component data: its state in the console file, in the stream
// "SnapinRoot".
COM_INTERFACE(ISnapinPersist) : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  // S_OK when changed since the last save, S_FALSE when not.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IinStream* stream) = 0;
  virtual HRESULT Save(IoutStream* stream, BOOL clearDirty) = 0;

 protected:
  ~ISnapinPersist() = default;
};
DECLARE_IID(ISnapinPersist, "{F4DD4971-12BD-408A-8E18-F29AB2A10408}");
