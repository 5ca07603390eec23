#include "console/core/snapinitem.h"

#include <algorithm>
#include <cstring>

#include "console/core/componentdata.h"
#include "platform/nls/nls.h"
#include "platform/ui/resources.h"

std::u16string NarrowToWide(const std::string& text) { return CodePageToUtf16(CP_ACP, text); }

std::string WideToNarrow(const std::u16string& text) { return Utf16ToCodePage(CP_ACP, text); }

// ---- CSnapinItem ------------------------------------------------------------

CSnapinItem::CSnapinItem(CSnapinComponentData* owner, CSnapinItem* parent, int image, int openImage)
    : owner_(owner), parent_(parent), image_(image), openImage_(openImage < 0 ? image : openImage), cookie_(0) {
  if (owner_) cookie_ = owner_->Track(this);
}

CSnapinItem::CSnapinItem(const CSnapinItem& other)
    : owner_(other.owner_), parent_(other.parent_), image_(other.image_), openImage_(other.openImage_), cookie_(0) {
  if (owner_) cookie_ = owner_->Track(this);
}

CSnapinItem::~CSnapinItem() {
  if (owner_) owner_->Untrack(cookie_);
}

int CSnapinItem::Image() const { return image_; }
int CSnapinItem::OpenImage() const { return openImage_; }

void CSnapinItem::SetImages(int image, int openImage) {
  image_ = image;
  openImage_ = openImage < 0 ? image : openImage;
}

HRESULT CSnapinItem::OnSelect(BOOL, BOOL) { return S_OK; }
HRESULT CSnapinItem::OnExpand(BOOL, HSCOPEITEM) { return S_OK; }
HRESULT CSnapinItem::OnShow(BOOL, HSCOPEITEM) { return S_OK; }
HRESULT CSnapinItem::OnRefresh() { return S_OK; }
HRESULT CSnapinItem::OnDelete() { return S_OK; }
HRESULT CSnapinItem::OnQueryRename(int) { return S_OK; }
HRESULT CSnapinItem::OnRename(int, const std::u16string&) { return S_OK; }
HRESULT CSnapinItem::OnQueryPages() { return S_FALSE; }
HRESULT CSnapinItem::OnCreatePages(IPropertySheetCallback*, LONG_PTR) { return S_OK; }
HRESULT CSnapinItem::OnDoubleClick() { return S_OK; }
HRESULT CSnapinItem::OnQueryPaste(CSnapinItem*) { return S_FALSE; }
HRESULT CSnapinItem::OnPaste(CSnapinItem*, BOOL) { return S_OK; }
HRESULT CSnapinItem::OnFilterChange(int) { return S_OK; }
HRESULT CSnapinItem::OnPropertyChange(LPARAM) { return S_OK; }
HRESULT CSnapinItem::AddMenuItems(IContextMenuCallback*) { return S_OK; }
HRESULT CSnapinItem::OnCommand(LONG) { return S_OK; }
GUID CSnapinItem::NodeType() const { return GUID{}; }

HRESULT CSnapinItem::AddMenuCommand(IContextMenuCallback* menu, HINSTANCE module, UINT textId, UINT statusTextId,
                                    LONG commandId, LONG insertionPoint, LONG flags) const {
  if (!menu) return E_POINTER;
  char text[256];
  char status[256];
  LoadStringA(module, textId, text, sizeof text);
  LoadStringA(module, statusTextId, status, sizeof status);
  std::u16string wideText = NarrowToWide(text);
  std::u16string wideStatus = NarrowToWide(status);
  SNAPIN_MENUITEM item{};
  item.name = wideText.data();
  item.statusBarText = wideStatus.data();
  item.commandId = commandId;
  item.insertionPointId = insertionPoint;
  item.flags = flags;
  item.specialFlags = 0;
  return menu->AddItem(&item);
}

SnapinItemRecord CSnapinItem::Record() const {
  SnapinItemRecord record;
  if (owner_) record.instance = owner_->Instance();
  record.cookie = cookie_;
  record.kind = Kind();
  return record;
}

// ---- Column values and definitions -------------------------------------------

CSnapinColumnValue::CSnapinColumnValue(std::string text) : narrow_(std::move(text)) {}

const std::u16string& CSnapinColumnValue::Wide() const {
  if (!wide_) wide_ = NarrowToWide(narrow_);
  return *wide_;
}

void CSnapinColumnValue::SetText(std::string text) {
  narrow_ = std::move(text);
  wide_.reset();
}

bool CSnapinColumnValue::PassesFilter() const {
  if (!filter_ || filter_->empty()) return true;
  return U16Lower(Wide()).find(U16Lower(*filter_)) != std::u16string::npos;
}

CSnapinColumnDefinition::CSnapinColumnDefinition(const std::u16string& title, LONG format, LONG width)
    : format_(format), width_(width) {
  const size_t n = std::min(title.size(), kTitleBuffer - 1);
  std::memcpy(title_, title.data(), n * sizeof(char16_t));
  title_[n] = u'\0';
}

// ---- CSnapinResultItem ------------------------------------------------------------

CSnapinResultItem::CSnapinResultItem(CSnapinComponentData* owner, CSnapinItem* parent, int image, int openImage)
    : CSnapinItem(owner, parent, image, openImage) {}

CSnapinResultItem::CSnapinResultItem(const CSnapinResultItem& other)
    : CSnapinItem(other), columns_(other.columns_), hostId_(0) {}

CSnapinResultItem::~CSnapinResultItem() = default;

std::string CSnapinResultItem::DisplayNameA() const { return columns_.empty() ? std::string() : columns_[0].Narrow(); }
std::u16string CSnapinResultItem::DisplayNameW() const {
  return columns_.empty() ? std::u16string() : columns_[0].Wide();
}

void CSnapinResultItem::MakeItemRecord(uint8_t out[kItemRecordSize]) const { WriteItemRecord(Record(), out); }

void CSnapinResultItem::SetFilters(const std::vector<FilterEntry>& filters) {
  for (size_t i = 0; i < columns_.size(); ++i) columns_[i].SetFilter(i < filters.size() ? filters[i] : FilterEntry());
}

void CSnapinResultItem::AddColumnValue(std::string text) { columns_.emplace_back(std::move(text)); }

void CSnapinResultItem::SetCell(int index, const std::string& text) {
  if (index < 0 || size_t(index) >= columns_.size()) return;
  columns_[size_t(index)].SetText(text);
}

const CSnapinColumnValue* CSnapinResultItem::Column(size_t index) const {
  return index < columns_.size() ? &columns_[index] : nullptr;
}

bool CSnapinResultItem::PassesFilters() const {
  return std::all_of(columns_.begin(), columns_.end(), [](const CSnapinColumnValue& c) { return c.PassesFilter(); });
}

// ---- CSnapinResultView ---------------------------------------------------------------

CSnapinResultView::CSnapinResultView(CSnapinScopeNode* owner, std::u16string title, LONG flags)
    : title_(std::move(title)), flags_(flags), owner_(owner) {}

CSnapinResultView::~CSnapinResultView() = default;

HRESULT CSnapinResultView::SetupHeader(IConsoleHost* host) {
  if (!host) return E_POINTER;
  HRESULT hr = host->ResetColumns();
  for (size_t i = 0; SUCCEEDED(hr) && i < columns_.size(); ++i) {
    const std::u16string title = columns_[i].Title();
    hr = host->InsertColumn(LONG(i), title.c_str(), columns_[i].Format(), columns_[i].Width());
  }
  return hr;
}

HRESULT CSnapinResultView::InsertRows(IConsoleHost* host) {
  if (!host) return E_POINTER;
  for (const auto& row : rows_) {
    if (row->PassesFilters()) InsertRow(host, row.get());
  }
  return S_OK;
}

std::u16string CSnapinResultView::ColumnText(const CSnapinResultItem* row, int column) const {
  const CSnapinColumnValue* value = row && column >= 0 ? row->Column(size_t(column)) : nullptr;
  return value ? value->Wide() : std::u16string();
}

void CSnapinResultView::AddColumn(const std::u16string& title, LONG format, LONG width) {
  columns_.emplace_back(title, format, width);
}

void CSnapinResultView::AddColumnId(HINSTANCE module, UINT titleId, LONG format, LONG width) {
  AddColumn(UiLoadString(module, titleId), format, width);
}

HRESULT CSnapinResultView::InsertRow(IConsoleHost* host, CSnapinResultItem* row) {
  SNAPIN_RESULTITEM item{};
  item.mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
  item.text = SNAPIN_TEXTCALLBACK;
  item.image = row->Image();
  item.cookie = row->Cookie();
  const HRESULT hr = host->InsertResultItem(&item);
  if (SUCCEEDED(hr)) row->SetHostId(item.id);
  return hr;
}

HRESULT CSnapinResultView::ApplyFilters(IConsoleHost* host) {
  if (!host) return E_POINTER;
  std::vector<FilterEntry> filters;
  for (size_t i = 0; i < columns_.size(); ++i) {
    BSTR text = nullptr;
    if (SUCCEEDED(host->GetColumnFilter(LONG(i), &text))) {
      filters.emplace_back(text ? std::u16string(text, SysStringLen(text)) : std::u16string());
    } else {
      filters.emplace_back();
    }
    SysFreeString(text);
  }
  for (const auto& row : rows_) row->SetFilters(filters);
  host->DeleteAllResultItems();
  for (const auto& row : rows_) row->SetHostId(0);
  return InsertRows(host);
}

CSnapinResultItem* CSnapinResultView::AddRow(std::unique_ptr<CSnapinResultItem> row) {
  rows_.push_back(std::move(row));
  return rows_.back().get();
}

bool CSnapinResultView::RemoveRow(const CSnapinResultItem* row) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.get() == row; });
  if (it == rows_.end()) return false;
  rows_.erase(it);
  return true;
}

// ---- CSnapinScopeNode ---------------------------------------------------------------

CSnapinScopeNode::CSnapinScopeNode(CSnapinComponentData* owner, CSnapinItem* parent, std::string name, int image,
                                   int openImage)
    : CSnapinItem(owner, parent, image, openImage), name_(std::move(name)) {}

CSnapinScopeNode::~CSnapinScopeNode() {
  UnadviseWidget();
  // The view's rows and the children leave the owner's table before the node.
  view_.reset();
  children_.clear();
}

std::u16string CSnapinScopeNode::DisplayNameW() const {
  if (!wide_) wide_ = NarrowToWide(name_);
  return *wide_;
}

void CSnapinScopeNode::SetName(std::string name) {
  name_ = std::move(name);
  wide_.reset();
}

void CSnapinScopeNode::MakeItemRecord(uint8_t out[kItemRecordSize]) const { WriteItemRecord(Record(), out); }

CSnapinScopeNode* CSnapinScopeNode::Child(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

HRESULT CSnapinScopeNode::GetResultWidget(std::u16string*) { return E_NOTIMPL; }
HRESULT CSnapinScopeNode::OnWidgetReady(HWND) { return E_NOTIMPL; }

HRESULT CSnapinScopeNode::AdviseWidget(HWND widget, HostedWidgetSink* sink) {
  UnadviseWidget();
  const DWORD cookie = UiAdviseWidget(widget, sink);
  if (!cookie) return HRESULT_FROM_WIN32(GetLastError());
  advisedWidget_ = widget;
  adviseCookie_ = cookie;
  return S_OK;
}

HRESULT CSnapinScopeNode::UnadviseWidget() {
  if (!adviseCookie_) return S_FALSE;
  const BOOL done = UiUnadviseWidget(advisedWidget_, adviseCookie_);
  advisedWidget_ = nullptr;
  adviseCookie_ = 0;
  return done ? S_OK : S_FALSE;
}

CSnapinScopeNode* CSnapinScopeNode::AddChild(std::unique_ptr<CSnapinScopeNode> child) {
  child->SetParent(this);
  children_.push_back(std::move(child));
  return children_.back().get();
}

bool CSnapinScopeNode::RemoveChild(const CSnapinScopeNode* child) {
  const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

HRESULT CSnapinScopeNode::InsertInto(IConsoleHost* host, HSCOPEITEM parent) {
  if (!host) return E_POINTER;
  SNAPIN_SCOPEITEM item{};
  item.mask = SDI_STR | SDI_IMAGE | SDI_OPENIMAGE | SDI_PARAM | SDI_CHILDREN;
  item.displayName = SNAPIN_TEXTCALLBACK;
  item.image = Image();
  item.openImage = OpenImage();
  item.cookie = Cookie();
  item.children = !built_ || !children_.empty();
  item.parent = parent;
  const HRESULT hr = host->InsertScopeItem(&item);
  if (SUCCEEDED(hr)) hostId_ = item.id;
  return hr;
}
