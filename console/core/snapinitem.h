// The items the console shows, one small class family: CSnapinItem
// (anything the console shows), CSnapinScopeNode (a folder of the tree),
// CSnapinResultItem (a row of a result list) and CSnapinResultView (the
// list a folder shows), with the column values and column definitions of
// the lists. The library's folders derive from these and override only
// what differs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/itemrecord.h"
#include "console/snapin/snapin.h"
#include "platform/ui/app.h"

class CSnapinComponentData;
class CSnapinScopeNode;

// A filter text of a column: none when it could not be read.
using FilterEntry = std::optional<std::u16string>;

class CSnapinItem {
 public:
  // A negative open image is the closed image. The item joins the owner's
  // table of live items and gets its cookie there.
  CSnapinItem(CSnapinComponentData* owner, CSnapinItem* parent, int image, int openImage);
  // A copy has the same owner, parent and images, and a cookie of its own.
  CSnapinItem(const CSnapinItem& other);
  CSnapinItem& operator=(const CSnapinItem&) = delete;
  virtual ~CSnapinItem();

  virtual std::string DisplayNameA() const = 0;
  virtual std::u16string DisplayNameW() const = 0;
  virtual int Image() const;
  virtual int OpenImage() const;

  // The fourteen handlers of the console's notifications and requests, in
  // the order the component dispatches them. Each does nothing by default
  // and answers S_OK (0), except OnQueryPages and OnQueryPaste, which answer
  // S_FALSE (1): by default an item has no property pages and takes no
  // paste.
  virtual HRESULT OnSelect(BOOL scopePane, BOOL selected);          // SNAPIN_SELECT
  virtual HRESULT OnExpand(BOOL expand, HSCOPEITEM id);             // SNAPIN_EXPAND
  virtual HRESULT OnShow(BOOL show, HSCOPEITEM id);                 // SNAPIN_SHOW
  virtual HRESULT OnRefresh();                                      // SNAPIN_REFRESH
  virtual HRESULT OnDelete();                                       // SNAPIN_DELETE
  virtual HRESULT OnQueryRename(int column);                        // SNAPIN_QUERY_RENAME
  virtual HRESULT OnRename(int column, const std::u16string& text); // SNAPIN_RENAME
  virtual HRESULT OnQueryPages();                                   // QueryPagesFor: S_FALSE
  virtual HRESULT OnCreatePages(IPropertySheetCallback* sheet, LONG_PTR handle);  // CreatePropertyPages
  virtual HRESULT OnDoubleClick();                                  // SNAPIN_DBLCLICK (the default verb)
  virtual HRESULT OnQueryPaste(CSnapinItem* source);                // SNAPIN_QUERY_PASTE: S_FALSE
  virtual HRESULT OnPaste(CSnapinItem* source, BOOL move);          // SNAPIN_PASTE
  virtual HRESULT OnFilterChange(int column);                       // SNAPIN_FILTER_CHANGE
  virtual HRESULT OnPropertyChange(LPARAM param);                   // SNAPIN_PROPERTY_CHANGE

  // The context menu of the item (ISnapinContextMenu), after the fourteen.
  virtual HRESULT AddMenuItems(IContextMenuCallback* menu);
  virtual HRESULT OnCommand(LONG commandId);

  // The node type of the item's data object; the null GUID by default.
  virtual GUID NodeType() const;
  virtual DWORD Kind() const = 0;

  // Adds a menu command: its text and status-bar text from the string
  // table of `module`, the command id, the insertion point and the flags;
  // answers what the menu answers.
  HRESULT AddMenuCommand(IContextMenuCallback* menu, HINSTANCE module, UINT textId, UINT statusTextId, LONG commandId,
                         LONG insertionPoint, LONG flags) const;

  CSnapinComponentData* Owner() const { return owner_; }
  CSnapinItem* Parent() const { return parent_; }
  void SetParent(CSnapinItem* parent) { parent_ = parent; }
  void SetImages(int image, int openImage);
  ULONG_PTR Cookie() const { return cookie_; }
  // The record of this item's data object.
  SnapinItemRecord Record() const;

 private:
  CSnapinComponentData* owner_;
  CSnapinItem* parent_;
  int image_;
  int openImage_;
  ULONG_PTR cookie_;
};

// One cell of a result row: the narrow text (CP_ACP) it owns, a wide copy
// made on the first request and kept, and the filter entry of its column.
class CSnapinColumnValue {
 public:
  explicit CSnapinColumnValue(std::string text = {});
  const std::string& Narrow() const { return narrow_; }
  const std::u16string& Wide() const;
  void SetText(std::string text);

  void SetFilter(FilterEntry filter) { filter_ = std::move(filter); }
  // Passes when the filter entry could not be read or is empty; otherwise
  // when the filter text occurs anywhere in the value, both lower-cased.
  bool PassesFilter() const;

 private:
  std::string narrow_;
  mutable std::optional<std::u16string> wide_;
  FilterEntry filter_;
};

// One column of a result list: the title in a buffer of 64 characters, so
// a longer one is cut to 63; the format and the width.
class CSnapinColumnDefinition {
 public:
  static constexpr size_t kTitleBuffer = 64;
  CSnapinColumnDefinition(const std::u16string& title, LONG format, LONG width);
  std::u16string Title() const { return title_; }
  LONG Format() const { return format_; }
  LONG Width() const { return width_; }

 private:
  char16_t title_[kTitleBuffer];
  LONG format_;
  LONG width_;
};

class CSnapinResultItem : public CSnapinItem {
 public:
  CSnapinResultItem(CSnapinComponentData* owner, CSnapinItem* parent, int image, int openImage = -1);
  // A copy keeps the owner, parent, images and cells; it is in no list yet.
  CSnapinResultItem(const CSnapinResultItem& other);
  ~CSnapinResultItem() override;

  // The text of the first column value.
  std::string DisplayNameA() const override;
  std::u16string DisplayNameW() const override;
  DWORD Kind() const override { return SNAPIN_RESULT_ITEM; }

  // The two further operations: the record of the item's data object, and
  // handing each column value its entry of the filter list (a column the
  // list has no entry for gets none).
  virtual void MakeItemRecord(uint8_t out[kItemRecordSize]) const;
  virtual void SetFilters(const std::vector<FilterEntry>& filters);

  void AddColumnValue(std::string text);
  // Replaces the text of column `index`; -1 or an index past the last
  // column changes nothing.
  void SetCell(int index, const std::string& text);
  size_t ColumnCount() const { return columns_.size(); }
  const CSnapinColumnValue* Column(size_t index) const;
  // Every column passes its filter.
  bool PassesFilters() const;

  HRESULTITEM HostId() const { return hostId_; }
  void SetHostId(HRESULTITEM id) { hostId_ = id; }

 private:
  std::vector<CSnapinColumnValue> columns_;
  HRESULTITEM hostId_ = 0;
};

class CSnapinResultView {
 public:
  CSnapinResultView(CSnapinScopeNode* owner, std::u16string title, LONG flags);
  CSnapinResultView(const CSnapinResultView&) = delete;
  CSnapinResultView& operator=(const CSnapinResultView&) = delete;
  virtual ~CSnapinResultView();

  virtual LONG ViewFlags() const { return flags_; }
  // Sets up the console's header: the layout is reset, then each column
  // definition becomes a column.
  virtual HRESULT SetupHeader(IConsoleHost* host);
  // Inserts the rows that pass their filters.
  virtual HRESULT InsertRows(IConsoleHost* host);
  // The text of a cell; empty for a column the row lacks.
  virtual std::u16string ColumnText(const CSnapinResultItem* row, int column) const;
  // The two operations derived views add their columns with.
  virtual void AddColumn(const std::u16string& title, LONG format, LONG width);
  virtual void AddColumnId(HINSTANCE module, UINT titleId, LONG format, LONG width);

  // Inserts one row into the console list: text by callback, the row's
  // image, its cookie as the parameter. Nothing more happens when the
  // console refuses it.
  HRESULT InsertRow(IConsoleHost* host, CSnapinResultItem* row);
  // Reads the filter of every column from the console and hands it to the
  // rows; then the console's list is filled again.
  HRESULT ApplyFilters(IConsoleHost* host);

  CSnapinResultItem* AddRow(std::unique_ptr<CSnapinResultItem> row);
  // Destroys a row; false when the view does not hold it.
  bool RemoveRow(const CSnapinResultItem* row);
  const std::vector<std::unique_ptr<CSnapinResultItem>>& Rows() const { return rows_; }
  const std::vector<CSnapinColumnDefinition>& Columns() const { return columns_; }
  const std::u16string& Title() const { return title_; }
  CSnapinScopeNode* OwnerNode() const { return owner_; }

 private:
  std::u16string title_;
  std::vector<CSnapinColumnDefinition> columns_;
  std::vector<std::unique_ptr<CSnapinResultItem>> rows_;
  LONG flags_;
  CSnapinScopeNode* owner_;
};

class CSnapinScopeNode : public CSnapinItem {
 public:
  CSnapinScopeNode(CSnapinComponentData* owner, CSnapinItem* parent, std::string name, int image,
                   int openImage = -1);
  ~CSnapinScopeNode() override;

  std::string DisplayNameA() const override { return name_; }
  std::u16string DisplayNameW() const override;
  DWORD Kind() const override { return SNAPIN_SCOPE_ITEM; }
  void SetName(std::string name);

  // The record of the node's data object.
  virtual void MakeItemRecord(uint8_t out[kItemRecordSize]) const;
  // A child by its index, or null.
  CSnapinScopeNode* Child(size_t index) const;
  size_t ChildCount() const { return children_.size(); }
  // Makes the node's children, the first time the node is expanded.
  virtual HRESULT BuildChildren() = 0;
  // The two hooks of a result pane that is a hosted widget: the widget's
  // ProgID, and the widget once the host made it. Both answer E_NOTIMPL:
  // by default a node's result pane is its list.
  virtual HRESULT GetResultWidget(std::u16string* progId);
  virtual HRESULT OnWidgetReady(HWND widget);
  // Advises the widget's events to a sink, through the table of hosted
  // widgets; withdraws that advice.
  HRESULT AdviseWidget(HWND widget, HostedWidgetSink* sink);
  HRESULT UnadviseWidget();

  CSnapinScopeNode* AddChild(std::unique_ptr<CSnapinScopeNode> child);
  bool RemoveChild(const CSnapinScopeNode* child);
  bool ChildrenBuilt() const { return built_; }
  void SetChildrenBuilt(bool built) { built_ = built; }

  CSnapinResultView* ResultView() const { return view_.get(); }
  void SetResultView(std::unique_ptr<CSnapinResultView> view) { view_ = std::move(view); }
  // Three further texts of the node (a description, a help text and the
  // status text are what the library's folders keep there).
  const std::u16string& Text(int index) const { return texts_[index]; }
  void SetText(int index, std::u16string text) { texts_[index] = std::move(text); }

  HSCOPEITEM HostId() const { return hostId_; }
  void SetHostId(HSCOPEITEM id) { hostId_ = id; }
  // Inserts the node below the console's item `parent`, with its text by
  // callback; the host's id is kept.
  HRESULT InsertInto(IConsoleHost* host, HSCOPEITEM parent);

 private:
  std::string name_;
  mutable std::optional<std::u16string> wide_;
  std::vector<std::unique_ptr<CSnapinScopeNode>> children_;
  std::unique_ptr<CSnapinResultView> view_;
  std::u16string texts_[3];
  HSCOPEITEM hostId_ = 0;
  bool built_ = false;
  HWND advisedWidget_ = nullptr;
  DWORD adviseCookie_ = 0;
};

// Narrow (CP_ACP) and wide texts of the items.
std::u16string NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::u16string& text);
