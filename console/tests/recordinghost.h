// For tests of the snap-in framework without a window: an IConsoleHost that
// keeps what the snap-in asks of it, with filters that a test sets (none:
// the filter cannot be read).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/snapin/snapin.h"
#include "storage/com/objectbase.h"

class RecordingHost final : public IConsoleHost, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IConsoleHost>(this, riid); }

  struct Scope {
    HSCOPEITEM parent;
    ULONG_PTR cookie;
    int image;
    int openImage;
    BOOL children;
  };
  struct Row {
    ULONG_PTR cookie;
    int image;
    bool textByCallback;
  };
  struct Column {
    std::u16string title;
    LONG format;
    LONG width;
  };

  HRESULT InsertScopeItem(SNAPIN_SCOPEITEM* item) override {
    item->id = next++;
    scope[item->id] = {item->parent, item->cookie, item->image, item->openImage, item->children};
    return S_OK;
  }
  HRESULT DeleteScopeItem(HSCOPEITEM id, BOOL) override { return scope.erase(id) ? S_OK : E_INVALIDARG; }
  HRESULT SetScopeItem(const SNAPIN_SCOPEITEM*) override { return S_OK; }
  HRESULT ExpandScopeItem(HSCOPEITEM, BOOL) override { return S_OK; }
  HRESULT SelectScopeItem(HSCOPEITEM) override { return S_OK; }
  HRESULT GetScopeCookie(HSCOPEITEM id, ULONG_PTR* cookie) override {
    if (!scope.count(id)) return E_INVALIDARG;
    *cookie = scope[id].cookie;
    return S_OK;
  }
  HRESULT InsertResultItem(SNAPIN_RESULTITEM* item) override {
    if (refuseRows) return E_FAIL;
    item->id = next++;
    rows[item->id] = {item->cookie, item->image, item->text == SNAPIN_TEXTCALLBACK};
    order.push_back(item->id);
    return S_OK;
  }
  HRESULT UpdateResultItem(HRESULTITEM, LONG) override { return S_OK; }
  HRESULT DeleteResultItem(HRESULTITEM id) override { return rows.erase(id) ? S_OK : E_INVALIDARG; }
  HRESULT DeleteAllResultItems() override {
    rows.clear();
    order.clear();
    return S_OK;
  }
  HRESULT ResetColumns() override {
    columns.clear();
    rows.clear();
    order.clear();
    ++resets;
    return S_OK;
  }
  HRESULT InsertColumn(LONG index, LPCOLESTR title, LONG format, LONG width) override {
    if (index != LONG(columns.size())) return E_INVALIDARG;
    columns.push_back({title, format, width});
    return S_OK;
  }
  HRESULT GetColumnFilter(LONG column, BSTR* text) override {
    const auto it = filters.find(column);
    if (it == filters.end() || !it->second) return E_FAIL;
    *text = SysAllocStringLen(it->second->data(), UINT(it->second->size()));
    return S_OK;
  }
  HRESULT SetVerbState(DWORD verb, DWORD state, BOOL on) override {
    if (state & SNAPIN_VERB_ENABLED) verbs[verb] = on;
    return S_OK;
  }
  HRESULT SetDefaultVerb(DWORD verb) override {
    defaultVerb = verb;
    return S_OK;
  }
  HRESULT MessageBox(LPCOLESTR text, LPCOLESTR, UINT, int* answer) override {
    messages.emplace_back(text ? text : u"");
    if (answer) *answer = this->answer;
    return S_OK;
  }
  HRESULT SetStatusText(LPCOLESTR left, LPCOLESTR, LPCOLESTR) override {
    if (left) status = left;
    return S_OK;
  }
  HRESULT GetMainWindow(HWND* window) override {
    *window = mainWindow;
    return S_OK;
  }
  HRESULT EnableMainWindow(BOOL enable) override {
    mainEnabled.push_back(enable);
    return S_OK;
  }
  HRESULT PostToUiThread(IUiCallback* callback, LPARAM param) override { return callback->Invoke(param); }
  HRESULT PropertyChangeNotify(LONG_PTR handle, LPARAM param) override {
    propertyChanges.emplace_back(handle, param);
    return S_OK;
  }
  HRESULT SetImage(LONG, HICON) override { return S_OK; }

  std::map<HSCOPEITEM, Scope> scope;
  std::map<HRESULTITEM, Row> rows;
  std::vector<HRESULTITEM> order;
  std::vector<Column> columns;
  std::map<LONG, std::optional<std::u16string>> filters;
  std::map<DWORD, BOOL> verbs;
  DWORD defaultVerb = 0;
  std::vector<std::u16string> messages;
  // What every message box answers.
  int answer = IDOK;
  std::u16string status;
  HWND mainWindow = nullptr;
  std::vector<BOOL> mainEnabled;
  std::vector<std::pair<LONG_PTR, LPARAM>> propertyChanges;
  int resets = 0;
  bool refuseRows = false;
  ULONG_PTR next = 100;
};
