// The window of the console host: the scope tree on the left; on the
// right a result list (columns, a filter row per column, sorting by a
// click on a header) or a pane for a hosted widget; a menu bar with the
// File menu and the Action menu; a status bar with three panes. It only
// shows: what an item is and what a command does is the host's, which
// hears the person's actions through ConsoleWindowEvents.
//
// Items are named by ids of the host's choosing (never 0); a scope item's
// parent 0 is the top of the tree. Images are indexes into the window's
// image list (SetImage); -1 shows none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

enum class ConsolePane { Scope, Result };

// Keys with a meaning of their own: Delete, F2, F5, Ctrl+C, Ctrl+X,
// Ctrl+V and Alt+Enter.
enum class ConsoleKey { Delete, Rename, Refresh, Copy, Cut, Paste, Properties };

struct ConsoleMenuItem {
  int command = 0;  // 0 with no children: a separator
  std::u16string text;
  std::u16string statusText;  // shown in the left status pane while the item is highlighted
  bool enabled = true;
  bool checked = false;
  std::vector<ConsoleMenuItem> children;  // a submenu
};

// LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER.
constexpr int CONSOLE_COLUMN_LEFT = 0;
constexpr int CONSOLE_COLUMN_RIGHT = 1;
constexpr int CONSOLE_COLUMN_CENTER = 2;

struct ConsoleColumn {
  std::u16string title;
  int format = CONSOLE_COLUMN_LEFT;
  int width = 100;  // pixels; 0 or less: the title's width
};

class ConsoleWindowEvents {
 public:
  virtual ~ConsoleWindowEvents() = default;
  virtual void OnScopeSelected(UINT_PTR scope) = 0;
  // Before a scope item's children are first shown.
  virtual void OnScopeExpanding(UINT_PTR scope) = 0;
  virtual void OnResultSelected(UINT_PTR row) = 0;  // 0: none
  // A double click or Enter on a row.
  virtual void OnResultActivated(UINT_PTR row) = 0;
  // The menu of an item (0: the pane's background), for the context menu
  // and the Action menu; the chosen command comes to OnMenuCommand.
  virtual std::vector<ConsoleMenuItem> OnContextMenu(ConsolePane pane, UINT_PTR item) = 0;
  virtual void OnMenuCommand(int command) = 0;
  virtual void OnKey(ConsoleKey key, ConsolePane pane, UINT_PTR item) = 0;
  // The end of an edit that EditScope or EditCell started; false puts the
  // old text back.
  virtual bool OnEditDone(ConsolePane pane, UINT_PTR item, int column, const std::u16string& text) = 0;
  virtual void OnFilterChanged(int column, const std::u16string& text) = 0;
  // An item dropped on a scope item; `move` when it was dragged without Ctrl.
  virtual void OnDrop(ConsolePane fromPane, UINT_PTR from, bool move, UINT_PTR toScope) = 0;
  // The close box: false keeps the window open.
  virtual bool OnCloseRequested() = 0;
};

class ConsoleWindow {
 public:
  // The application must have started (UiInitApplication).
  static std::unique_ptr<ConsoleWindow> Create(ConsoleWindowEvents* events);
  virtual ~ConsoleWindow() = default;

  virtual HWND Handle() const = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void SetFileMenu(const std::vector<ConsoleMenuItem>& items) = 0;
  virtual void SetImage(int index, HICON icon) = 0;

  virtual void InsertScope(UINT_PTR id, UINT_PTR parent, const std::u16string& text, int image, int openImage,
                           bool hasChildren) = 0;
  virtual void UpdateScope(UINT_PTR id, const std::u16string& text, int image, int openImage, bool hasChildren) = 0;
  // Deletes the item with its children.
  virtual void DeleteScope(UINT_PTR id) = 0;
  virtual void ExpandScope(UINT_PTR id, bool expand) = 0;
  virtual void SelectScope(UINT_PTR id) = 0;
  virtual UINT_PTR SelectedScope() const = 0;
  virtual std::u16string ScopeText(UINT_PTR id) const = 0;
  virtual void ClearScope() = 0;
  virtual void EditScope(UINT_PTR id) = 0;

  virtual void ShowResultList() = 0;
  // An empty pane in place of the list, for a hosted widget; the pane of
  // the previous call is destroyed.
  virtual HWND ShowResultWidgetPane() = 0;
  virtual bool ResultListShown() const = 0;
  // A new layout: the rows and filters go with the old one.
  virtual void SetColumns(const std::vector<ConsoleColumn>& columns) = 0;
  virtual std::vector<ConsoleColumn> Columns() const = 0;
  virtual void SetFilterRowShown(bool shown) = 0;
  virtual std::u16string FilterText(int column) const = 0;
  virtual void SetFilterText(int column, const std::u16string& text) = 0;
  virtual void InsertRow(UINT_PTR id, const std::vector<std::u16string>& cells, int image) = 0;
  virtual void SetCell(UINT_PTR id, int column, const std::u16string& text) = 0;
  virtual std::u16string CellText(UINT_PTR id, int column) const = 0;
  virtual void SetRowImage(UINT_PTR id, int image) = 0;
  virtual void DeleteRow(UINT_PTR id) = 0;
  virtual void ClearRows() = 0;
  virtual void SelectRow(UINT_PTR id) = 0;
  virtual UINT_PTR SelectedRow() const = 0;
  // The rows from top to bottom as they are shown.
  virtual std::vector<UINT_PTR> Rows() const = 0;
  virtual void SortRows(int column, bool ascending) = 0;
  virtual void EditCell(UINT_PTR id, int column) = 0;

  virtual void SetStatusText(const std::u16string& left, const std::u16string& middle,
                             const std::u16string& right) = 0;
  virtual std::u16string StatusText(int pane) const = 0;

  virtual void SetGeometry(int x, int y, int width, int height) = 0;
  virtual void Geometry(int* x, int* y, int* width, int* height) const = 0;
  virtual void Show() = 0;
  virtual void Enable(bool enable) = 0;
  virtual bool IsEnabled() const = 0;
  virtual bool SavePicture(const std::string& path) = 0;
};
