// The console host: the scope tree of the loaded snap-ins, the result pane
// of the selected scope item, the verbs and menus of the selection, the
// clipboard, the property sheets, and the console file with its save
// prompt. Each snap-in talks to the host through an IConsoleHost of its
// own, which knows the snap-in's items apart from the others'.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/host/consolefile.h"
#include "console/snapin/snapin.h"
#include "platform/com/comptr.h"
#include "platform/ui/consolewindow.h"

class SnapinSite;
class PageAdapter;

class ConsoleHost final : public ConsoleWindowEvents {
 public:
  // The application must have started.
  ConsoleHost();
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  ConsoleWindow* Window() const { return window_.get(); }
  HWND MainWindow() const { return window_->Handle(); }

  // ---- The File commands -----------------------------------------------------
  // A new, empty console; a changed one is offered for saving first. False
  // when the person cancels.
  bool NewConsole();
  // Opens a console file. A file that cannot be read, is damaged, names a
  // snap-in that is not registered, or whose snap-in refuses its stream
  // gives one message box with the reason and an empty console.
  bool OpenFile(const std::u16string& path);
  // Saves to the console's file (asking for a name when it has none).
  bool Save();
  bool SaveAs(const std::u16string& path);
  // Adds a registered snap-in at the end of the tree.
  HRESULT AddSnapin(const CLSID& clsid);
  // The save prompt when the console changed: true when the console may go
  // on (saved, or not to be saved), false when the person cancels.
  bool PromptToSave();
  bool Dirty() const;
  const std::u16string& FilePath() const { return path_; }

  // ---- What a person does, for tests and scripted runs ---------------------------
  size_t SnapinCount() const { return snapins_.size(); }
  // The scope item that the display names name from a root down, or 0.
  HSCOPEITEM FindScope(const std::vector<std::u16string>& path);
  std::vector<std::u16string> ScopePath(HSCOPEITEM id) const;
  void SelectScope(HSCOPEITEM id);
  // The row that shows `text` in its first cell, or 0.
  HRESULTITEM FindRow(const std::u16string& text) const;
  void SelectRow(HRESULTITEM id);
  // The menu of an item as a person would get it, and a command of it.
  std::vector<ConsoleMenuItem> MenuOf(ConsolePane pane, UINT_PTR item);
  // The command of a menu entry with this text (a submenu's entries too), or 0.
  static int CommandOf(const std::vector<ConsoleMenuItem>& menu, const std::u16string& text);
  bool VerbEnabled(DWORD verb) const;
  // The sheet opened by the last Properties, or null.
  HWND LastSheet() const { return lastSheet_; }
  // The children of a scope item in the tree's order (0: the snap-ins'
  // roots); nothing for an item the host does not have.
  std::vector<HSCOPEITEM> ScopeChildren(HSCOPEITEM id) const;
  // The snap-in's own command id of an entry of the last menu, or -1 for an
  // entry that is no snap-in command (a verb, a file command) or no entry.
  LONG SnapinCommandOf(int command) const;
  // The widget the result pane hosts and its ProgID; null and empty while
  // the pane shows a list.
  HWND ResultWidget() const { return resultWidget_; }
  const std::u16string& ResultWidgetProgId() const { return resultWidgetProgId_; }
  // Told every text a snap-in puts in the left status pane, as it comes.
  void SetStatusObserver(std::function<void(const std::u16string&)> observer) {
    statusObserver_ = std::move(observer);
  }

  // ---- ConsoleWindowEvents --------------------------------------------------------
  void OnScopeSelected(UINT_PTR scope) override;
  void OnScopeExpanding(UINT_PTR scope) override;
  void OnResultSelected(UINT_PTR row) override;
  void OnResultActivated(UINT_PTR row) override;
  std::vector<ConsoleMenuItem> OnContextMenu(ConsolePane pane, UINT_PTR item) override;
  void OnMenuCommand(int command) override;
  void OnKey(ConsoleKey key, ConsolePane pane, UINT_PTR item) override;
  bool OnEditDone(ConsolePane pane, UINT_PTR item, int column, const std::u16string& text) override;
  void OnFilterChanged(int column, const std::u16string& text) override;
  void OnDrop(ConsolePane fromPane, UINT_PTR from, bool move, UINT_PTR toScope) override;
  bool OnCloseRequested() override;

 private:
  friend class SnapinSite;

  struct Snapin {
    CLSID clsid{};
    std::u16string name;
    ComPtr<ISnapinComponentData> data;
    ComPtr<ISnapinComponent> component;
    ComPtr<SnapinSite> site;
    HSCOPEITEM root = 0;
  };
  struct ScopeEntry {
    Snapin* snapin = nullptr;
    ULONG_PTR cookie = 0;
    HSCOPEITEM parent = 0;
    std::vector<HSCOPEITEM> children;
    bool hasChildren = false;  // as the snap-in said at the insertion
  };
  struct RowEntry {
    Snapin* snapin = nullptr;
    ULONG_PTR cookie = 0;
  };
  struct MenuAction {
    enum Kind { File, Verb, Edit, Snapin } kind = File;
    int value = 0;  // the file command, the verb, the column to edit, or the snap-in's command
    ConsolePane pane = ConsolePane::Scope;
    UINT_PTR item = 0;
  };
  struct Sheet {
    Snapin* snapin = nullptr;
    ConsolePane pane = ConsolePane::Scope;
    ComPtr<ISnapinDataObject> object;
    std::vector<PageAdapter*> pages;
    // The pages themselves, kept until the changes they posted have run.
    std::vector<ComPtr<ISnapinPropertyPage>> held;
    // Null once the sheet has closed.
    HWND window = nullptr;
  };

  // The snap-in's calls, from its site.
  HRESULT InsertScopeItem(Snapin* snapin, SNAPIN_SCOPEITEM* item);
  HRESULT DeleteScopeItem(Snapin* snapin, HSCOPEITEM id, BOOL withItem);
  HRESULT SetScopeItem(Snapin* snapin, const SNAPIN_SCOPEITEM* item);
  HRESULT ExpandScopeItem(Snapin* snapin, HSCOPEITEM id, BOOL expand);
  HRESULT SelectScopeItem(Snapin* snapin, HSCOPEITEM id);
  HRESULT GetScopeCookie(Snapin* snapin, HSCOPEITEM id, ULONG_PTR* cookie);
  HRESULT InsertResultItem(Snapin* snapin, SNAPIN_RESULTITEM* item);
  HRESULT UpdateResultItem(Snapin* snapin, HRESULTITEM id, LONG column);
  HRESULT DeleteResultItem(Snapin* snapin, HRESULTITEM id);
  HRESULT DeleteAllResultItems(Snapin* snapin);
  HRESULT ResetColumns(Snapin* snapin);
  HRESULT InsertColumn(Snapin* snapin, LONG index, LPCOLESTR title, LONG format, LONG width);
  HRESULT GetColumnFilter(Snapin* snapin, LONG column, BSTR* text);
  HRESULT SetVerbState(Snapin* snapin, DWORD verb, DWORD state, BOOL on);
  HRESULT SetDefaultVerb(Snapin* snapin, DWORD verb);
  void PropertyChanged(LONG_PTR handle, LPARAM param);
  HRESULT SetImage(Snapin* snapin, LONG index, HICON icon);

  // What the host does for a person.
  void Clear();
  // Makes and starts a snap-in, loading its stream when one is given.
  HRESULT MakeSnapin(const CLSID& clsid, const std::vector<uint8_t>* stream, std::unique_ptr<Snapin>* made);
  void Show(std::unique_ptr<Snapin> snapin);
  void Refused(const std::u16string& text);
  ComPtr<ISnapinDataObject> ObjectOf(ConsolePane pane, UINT_PTR item);
  // The interface a request of an item goes to: the component data for a
  // scope item, the component for a row.
  template <typename I>
  ComPtr<I> TargetOf(ConsolePane pane, UINT_PTR item);
  HRESULT NotifyItem(ConsolePane pane, UINT_PTR item, DWORD event, LPARAM arg, LPARAM param);
  void ResetVerbs();
  void DoVerb(DWORD verb, ConsolePane pane, UINT_PTR item);
  void Rename(ConsolePane pane, UINT_PTR item, int column);
  void Paste(ISnapinDataObject* source, bool cut, HSCOPEITEM target);
  void Properties(ConsolePane pane, UINT_PTR item);
  void RunMenuCommand(const MenuAction& action);
  void ShowScopeTexts(HSCOPEITEM id);
  void ShowRow(HRESULTITEM id, LONG column);
  void ForgetScope(HSCOPEITEM id);
  void UpdateTitle();
  int ImageIndex(const Snapin* snapin, int image) const;
  std::u16string DisplayName() const;
  ConsoleFileContents Contents(bool* ok);

  std::unique_ptr<ConsoleWindow> window_;
  std::vector<std::unique_ptr<Snapin>> snapins_;
  std::map<HSCOPEITEM, ScopeEntry> scope_;
  std::map<HRESULTITEM, RowEntry> rows_;
  HSCOPEITEM nextScope_ = 1;
  HRESULTITEM nextRow_ = 1;
  HSCOPEITEM shown_ = 0;
  std::vector<ConsoleColumn> columns_;
  bool verbEnabled_[9] = {};
  bool verbHidden_[9] = {};
  DWORD defaultVerb_ = SNAPIN_VERB_NONE;
  ComPtr<ISnapinDataObject> clipboard_;
  bool clipboardCut_ = false;
  std::map<int, MenuAction> menu_;
  int nextMenuCommand_ = 1000;
  std::map<LONG_PTR, Sheet> sheets_;
  LONG_PTR nextSheet_ = 1;
  HWND lastSheet_ = nullptr;
  HWND resultWidget_ = nullptr;
  std::u16string resultWidgetProgId_;
  std::function<void(const std::u16string&)> statusObserver_;
  std::u16string path_;
  bool hostDirty_ = false;
  int siteSerial_ = 0;
  bool selecting_ = false;
  // Gone with the host: calls posted for later see it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
