/*
 * Connects a console host to a tree of snap-in items: the host holds cookies and data objects, and
 * the code here turns them back into live items and passes the host's calls on. The component data
 * owns the root, the cookie table and an instance id made in Initialize. Each component keeps a
 * reference on its component data, looks items up there and adds the handling of the result view
 * it currently shows. Data objects are snapshots; they lead back to an item only through the
 * record they carry, which ResolveItem checks against the instance, the table and the item's kind.
 */
#include "console/core/componentdata.h"

#include <array>
#include <cstring>

#include "platform/com/comptr.h"

namespace {

// The item's own kind decides the cast; null or an item of another kind gives null, so callers
// need a single check.
CSnapinResultItem* AsResult(CSnapinItem* item) {
  return item && item->Kind() == SNAPIN_RESULT_ITEM ? static_cast<CSnapinResultItem*>(item) : nullptr;
}

CSnapinScopeNode* AsScope(CSnapinItem* item) {
  return item && item->Kind() == SNAPIN_SCOPE_ITEM ? static_cast<CSnapinScopeNode*>(item) : nullptr;
}

}  // namespace

bool ReadDataObjectRecord(ISnapinDataObject* object, SnapinItemRecord* record) {
  if (!object) return false;
  // There is room for one byte more than a record, so a second answer that is one byte longer
  // still fits, and ReadItemRecord receives the length actually reported.
  uint8_t bytes[kItemRecordSize + 1];
  ULONG length = 0;
  // The call without a buffer asks for the size only, which turns away objects without this
  // format, or with a record of another size, before any bytes are copied.
  if (FAILED(object->GetData(SNAPIN_CF_ITEM_RECORD, nullptr, 0, &length)) || length != kItemRecordSize) return false;
  if (FAILED(object->GetData(SNAPIN_CF_ITEM_RECORD, bytes, sizeof bytes, &length))) return false;
  return ReadItemRecord(bytes, length, record);
}

// ---- CSnapinComponentData ---------------------------------------------------------

CSnapinComponentData::CSnapinComponentData(const CLSID& snapinClass) : class_(snapinClass) {}

CSnapinComponentData::~CSnapinComponentData() {
  // The tree goes first, so that item destructors still run with the host reference and the cookie
  // table in place.
  root_.reset();
  if (host_) host_->Release();
}

void* CSnapinComponentData::FindInterface(REFIID riid) {
  return FindInterfaceOf<ISnapinComponentData, ISnapinContextMenu, ISnapinPropertySheet, ISnapinPersist>(this, riid);
}

HRESULT CSnapinComponentData::Initialize(IConsoleHost* host) {
  return ComGuard([&]() -> HRESULT {
    if (!host) return E_POINTER;
    // A second call is refused while a host is held. After Destroy the object can be initialised
    // again; it then gets a new instance id, and data objects from before no longer resolve.
    if (host_) return E_UNEXPECTED;
    const HRESULT hr = CoCreateGuid(&instance_);
    if (FAILED(hr)) return hr;
    host_ = host;
    host_->AddRef();
    root_ = CreateRoot();
    return root_ ? S_OK : E_OUTOFMEMORY;
  });
}

CSnapinComponent* CSnapinComponentData::NewComponent() { return new CSnapinComponent(this); }

HRESULT CSnapinComponentData::CreateComponent(ISnapinComponent** component) {
  if (!component) return E_POINTER;
  *component = nullptr;
  return ComGuard([&]() -> HRESULT {
    CSnapinComponent* made = NewComponent();
    *component = static_cast<ISnapinComponent*>(made);
    return S_OK;
  });
}

CSnapinItem* CSnapinComponentData::ItemOf(ULONG_PTR cookie) const {
  // Cookie 0 stands for the root, which is null before Initialize and after Destroy. An unknown
  // cookie gives null.
  if (cookie == 0) return root_.get();
  const auto it = items_.find(cookie);
  return it == items_.end() ? nullptr : it->second;
}

// Cookies count upwards and are not handed out again after Untrack, so an old cookie does not come
// to mean a newer item. The table holds plain pointers and owns nothing: an item must be untracked
// before it is deleted.
ULONG_PTR CSnapinComponentData::Track(CSnapinItem* item) {
  const ULONG_PTR cookie = nextCookie_++;
  items_[cookie] = item;
  return cookie;
}

void CSnapinComponentData::Untrack(ULONG_PTR cookie) { items_.erase(cookie); }

CSnapinItem* CSnapinComponentData::ResolveItem(ISnapinDataObject* object) const {
  SnapinItemRecord record;
  if (!ReadDataObjectRecord(object, &record)) return nullptr;
  // The instance id keeps its old value after Destroy, so it is the test of host_ that refuses
  // objects made before it.
  if (!host_ || !IsEqualGUID(record.instance, instance_)) return nullptr;
  // Unlike ItemOf, this gives cookie 0 no special meaning; the root too resolves only through a
  // cookie in the table. The comparison of kinds then guards the casts that callers make.
  const auto it = items_.find(ULONG_PTR(record.cookie));
  if (it == items_.end() || it->second->Kind() != record.kind) return nullptr;
  return it->second;
}

HRESULT CSnapinComponentData::ExpandNode(CSnapinScopeNode* node, HSCOPEITEM id) {
  node->SetHostId(id);
  // Children are built once for each node. The flag is set only after success, so a failed build
  // is tried again at the next expansion.
  if (!node->ChildrenBuilt()) {
    const HRESULT hr = node->BuildChildren();
    if (FAILED(hr)) return hr;
    node->SetChildrenBuilt(true);
  }
  for (size_t i = 0; i < node->ChildCount(); ++i) {
    CSnapinScopeNode* child = node->Child(i);
    // A child with a host id is already in the host's tree. Skipping it lets a repeated expansion
    // add new children without inserting the others twice.
    if (!child->HostId()) child->InsertInto(host_, id);
  }
  return S_OK;
}

// The meaning of arg and param depends on the event; note that SNAPIN_SELECT hands param over
// first and arg second, the reverse of the other events with two values. An event without a case
// answers S_FALSE.
HRESULT CSnapinComponentData::DispatchToItem(CSnapinItem* item, DWORD event, LPARAM arg, LPARAM param) {
  switch (event) {
    case SNAPIN_SELECT: return item->OnSelect(BOOL(param), BOOL(arg));
    case SNAPIN_EXPAND: return item->OnExpand(BOOL(arg), HSCOPEITEM(param));
    case SNAPIN_SHOW: return item->OnShow(BOOL(arg), HSCOPEITEM(param));
    case SNAPIN_REFRESH: return item->OnRefresh();
    case SNAPIN_DELETE: return item->OnDelete();
    case SNAPIN_QUERY_RENAME: return item->OnQueryRename(int(arg));
    case SNAPIN_RENAME: {
      // For a rename, param carries a pointer to the new text; null reaches the item as an empty
      // string.
      const auto* text = reinterpret_cast<LPCOLESTR>(param);
      return item->OnRename(int(arg), text ? std::u16string(text) : std::u16string());
    }
    case SNAPIN_DBLCLICK: return item->OnDoubleClick();
    case SNAPIN_QUERY_PASTE:
    case SNAPIN_PASTE: {
      // The source must be a live item of this very component data.
      CSnapinItem* source = ResolveItem(reinterpret_cast<ISnapinDataObject*>(arg));
      // A source from elsewhere, or one deleted since, is answered with S_FALSE and not with an
      // error code.
      if (!source) return S_FALSE;
      return event == SNAPIN_QUERY_PASTE ? item->OnQueryPaste(source) : item->OnPaste(source, BOOL(param));
    }
    case SNAPIN_FILTER_CHANGE: return item->OnFilterChange(int(arg));
    case SNAPIN_PROPERTY_CHANGE: return item->OnPropertyChange(param);
    default: return S_FALSE;
  }
}

HRESULT CSnapinComponentData::Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ResolveItem(object);
    if (!item) return E_INVALIDARG;
    // On expansion the children are built and inserted before the item's own OnExpand runs; if
    // that fails, the item is not told. A collapse, with arg 0, goes straight to the item.
    if (event == SNAPIN_EXPAND && arg) {
      CSnapinScopeNode* node = AsScope(item);
      if (!node) return E_INVALIDARG;
      const HRESULT hr = ExpandNode(node, HSCOPEITEM(param));
      if (FAILED(hr)) return hr;
    }
    return DispatchToItem(item, event, arg, param);
  });
}

HRESULT CSnapinComponentData::QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ItemOf(cookie);
    // Kind 0 accepts any item. Otherwise the kinds must agree, so asking for a result row's cookie
    // as a scope item fails.
    if (!item || (kind && item->Kind() != kind)) return E_INVALIDARG;
    *object = new CSnapinDataObject(*this, *item);
    return S_OK;
  });
}

HRESULT CSnapinComponentData::GetDisplayInfo(SNAPIN_DISPLAYINFO* info) {
  if (!info) return E_POINTER;
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ItemOf(info->cookie);
    if (!item) return E_INVALIDARG;
    const std::u16string name = item->DisplayNameW();
    // The string is a copy that the caller has to free with SysFreeString.
    info->text = SysAllocStringLen(name.data(), UINT(name.size()));
    info->image = item->Image();
    info->openImage = item->OpenImage();
    return info->text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CSnapinComponentData::CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) {
  CSnapinItem* first = ResolveItem(a);
  // Two separate data objects are equal when they lead to the same live item. The test of first
  // keeps two objects that both fail to resolve from matching as null and null.
  return first && first == ResolveItem(b) ? S_OK : S_FALSE;
}

HRESULT CSnapinComponentData::Destroy() {
  root_.reset();
  if (host_) {
    host_->Release();
    // Clearing the pointer makes a repeated Destroy harmless and keeps the destructor from
    // releasing the host a second time.
    host_ = nullptr;
  }
  return S_OK;
}

HRESULT CSnapinComponentData::AddMenuItems(ISnapinDataObject* object, IContextMenuCallback* callback) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ResolveItem(object);
    return item ? item->AddMenuItems(callback) : E_INVALIDARG;
  });
}

HRESULT CSnapinComponentData::Command(LONG commandId, ISnapinDataObject* object) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ResolveItem(object);
    return item ? item->OnCommand(commandId) : E_INVALIDARG;
  });
}

HRESULT CSnapinComponentData::QueryPagesFor(ISnapinDataObject* object) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ResolveItem(object);
    // An object that does not resolve simply has no pages here, hence S_FALSE where the
    // neighbouring calls answer E_INVALIDARG.
    return item ? item->OnQueryPages() : S_FALSE;
  });
}

HRESULT CSnapinComponentData::CreatePropertyPages(IPropertySheetCallback* sheet, LONG_PTR handle,
                                                  ISnapinDataObject* object) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = ResolveItem(object);
    return item ? item->OnCreatePages(sheet, handle) : E_INVALIDARG;
  });
}

HRESULT CSnapinComponentData::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = class_;
  return S_OK;
}

HRESULT CSnapinComponentData::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CSnapinComponentData::Load(IinStream* stream) {
  if (!stream) return E_POINTER;
  return ComGuard([&] { return LoadState(stream); });
}

HRESULT CSnapinComponentData::Save(IoutStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return ComGuard([&]() -> HRESULT {
    const HRESULT hr = SaveState(stream);
    // The flag is cleared only after a successful save that asked for it, so after a failed one
    // IsDirty still reports the changes.
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  });
}

// At this level there is no state: both calls succeed and leave the stream untouched.
HRESULT CSnapinComponentData::LoadState(IinStream*) { return S_OK; }
HRESULT CSnapinComponentData::SaveState(IoutStream*) { return S_OK; }

// ---- CSnapinComponent ----------------------------------------------------------------

CSnapinComponent::CSnapinComponent(CSnapinComponentData* owner) : owner_(owner) {
  // This reference keeps the owner alive as long as the component, which is why owner_ is used
  // below without a null check. The cast picks one interface base to count through, and the
  // destructor releases through the same one.
  static_cast<ISnapinComponentData*>(owner_)->AddRef();
}

CSnapinComponent::~CSnapinComponent() {
  if (host_) host_->Release();
  static_cast<ISnapinComponentData*>(owner_)->Release();
}

void* CSnapinComponent::FindInterface(REFIID riid) {
  return FindInterfaceOf<ISnapinComponent, ISnapinContextMenu, ISnapinPropertySheet>(this, riid);
}

HRESULT CSnapinComponent::Initialize(IConsoleHost* host) {
  if (!host) return E_POINTER;
  if (host_) return E_UNEXPECTED;
  host_ = host;
  host_->AddRef();
  return S_OK;
}

HRESULT CSnapinComponent::Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) {
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = owner_->ResolveItem(object);
    // The host is required as well, so notifications before Initialize or after Destroy are
    // refused.
    if (!item || !host_) return E_INVALIDARG;
    if (event == SNAPIN_SHOW) {
      CSnapinScopeNode* node = AsScope(item);
      if (!node) return E_INVALIDARG;
      if (arg) {
        // The node is remembered because a later filter change is applied to the view shown, not
        // to the item named in the event.
        shown_ = node;
        if (CSnapinResultView* view = node->ResultView()) {
          view->SetupHeader(host_);
          // Host ids left from an earlier showing are set back to 0, the value for an item not in
          // the host, before ApplyFilters works on the rows.
          for (const auto& row : view->Rows()) row->SetHostId(0);
          view->ApplyFilters(host_);
        }
      } else if (shown_ == node) {
        // Hiding a node clears shown_ only if that node is still the current one: if B is shown
        // before A is hidden, B stays.
        shown_ = nullptr;
      }
    } else if (event == SNAPIN_FILTER_CHANGE) {
      if (shown_ && shown_->ResultView()) shown_->ResultView()->ApplyFilters(host_);
    } else if (event == SNAPIN_WIDGET_READY) {
      CSnapinScopeNode* node = AsScope(item);
      // This event ends here, since DispatchToItem has no case for it and would answer S_FALSE.
      return node ? node->OnWidgetReady(reinterpret_cast<HWND>(arg)) : E_INVALIDARG;
    }
    // Show and filter events also reach the item, after the view has been prepared. An expansion
    // arriving here builds no children; only the component data's Notify does that.
    return owner_->DispatchToItem(item, event, arg, param);
  });
}

HRESULT CSnapinComponent::Destroy() {
  shown_ = nullptr;
  if (host_) {
    host_->Release();
    host_ = nullptr;
  }
  return S_OK;
}

HRESULT CSnapinComponent::QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) {
  return owner_->QueryDataObject(cookie, kind, object);
}

// S_OK with a program id asks for a widget; S_FALSE means the ordinary result list, with the
// view's flags in options. Both outputs are cleared first, so failures after that leave no stale
// values.
HRESULT CSnapinComponent::GetResultViewType(ULONG_PTR cookie, BSTR* widgetProgId, LONG* options) {
  if (!widgetProgId || !options) return E_POINTER;
  *widgetProgId = nullptr;
  *options = 0;
  return ComGuard([&]() -> HRESULT {
    CSnapinScopeNode* node = AsScope(owner_->ItemOf(cookie));
    if (!node) return E_INVALIDARG;
    std::u16string progId;
    // An empty program id counts as no widget, even if the node answered S_OK.
    if (node->GetResultWidget(&progId) == S_OK && !progId.empty()) {
      *widgetProgId = SysAllocStringLen(progId.data(), UINT(progId.size()));
      return *widgetProgId ? S_OK : E_OUTOFMEMORY;
    }
    if (node->ResultView()) *options = node->ResultView()->ViewFlags();
    return S_FALSE;
  });
}

HRESULT CSnapinComponent::GetDisplayInfo(SNAPIN_DISPLAYINFO* info) {
  if (!info) return E_POINTER;
  return ComGuard([&]() -> HRESULT {
    CSnapinItem* item = owner_->ItemOf(info->cookie);
    if (!item) return E_INVALIDARG;
    std::u16string text;
    if (CSnapinResultItem* row = AsResult(item)) {
      // The row's own view says what its cells show.
      CSnapinScopeNode* parent = AsScope(row->Parent());
      // The parent's view decides the text if there is one; otherwise the row's own cell is used.
      // The test for a negative column matters there, because converting -1 to size_t would give a
      // huge index.
      if (parent && parent->ResultView()) {
        text = parent->ResultView()->ColumnText(row, info->column);
      } else if (const CSnapinColumnValue* cell = info->column >= 0 ? row->Column(size_t(info->column)) : nullptr) {
        text = cell->Wide();
      }
    } else if (info->column == 0) {
      // A scope item has text in column 0 only. Other columns get an empty string, which is still
      // an allocated BSTR, so the call succeeds.
      text = item->DisplayNameW();
    }
    info->text = SysAllocStringLen(text.data(), UINT(text.size()));
    info->image = item->Image();
    info->openImage = item->OpenImage();
    return info->text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CSnapinComponent::CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) {
  return owner_->CompareObjects(a, b);
}

HRESULT CSnapinComponent::AddMenuItems(ISnapinDataObject* object, IContextMenuCallback* callback) {
  return owner_->AddMenuItems(object, callback);
}

HRESULT CSnapinComponent::Command(LONG commandId, ISnapinDataObject* object) {
  return owner_->Command(commandId, object);
}

HRESULT CSnapinComponent::QueryPagesFor(ISnapinDataObject* object) { return owner_->QueryPagesFor(object); }

HRESULT CSnapinComponent::CreatePropertyPages(IPropertySheetCallback* sheet, LONG_PTR handle,
                                              ISnapinDataObject* object) {
  return owner_->CreatePropertyPages(sheet, handle, object);
}

// ---- CSnapinDataObject ---------------------------------------------------------------------

CSnapinDataObject::CSnapinDataObject(const CSnapinComponentData& owner, const CSnapinItem& item)
    : nodeType_(item.NodeType()), snapin_(owner.SnapinClass()) {
  // UTF-16LE with its NUL, whatever the host's byte order.
  for (char16_t unit : item.DisplayNameW()) {
    // The low byte goes first: the unit 0x20AC is stored as AC 20.
    name_.push_back(BYTE(unit));
    name_.push_back(BYTE(unit >> 8));
  }
  name_.insert(name_.end(), {0, 0});
  // Name, ids and record are all copied while the item exists, so the data object stays readable
  // after the item is gone.
  WriteItemRecord(item.Record(), record_);
}

// Callers can ask twice: a null buffer returns only the length, and the second call fetches the
// bytes. The length is also set when the buffer is too small, so the caller can retry. The display
// name AB needs 6 bytes, including its terminator.
HRESULT CSnapinDataObject::GetData(UINT format, BYTE* buffer, ULONG size, ULONG* length) {
  if (!length) return E_POINTER;
  // Declared outside the switch because data may point into it until the memcpy at the end.
  std::array<uint8_t, 16> guid{};
  const BYTE* data = nullptr;
  ULONG bytes = 0;
  switch (format) {
    case SNAPIN_CF_NODETYPE:
      guid = GuidToBytes(nodeType_);
      data = guid.data();
      bytes = 16;
      break;
    case SNAPIN_CF_DISPLAY_NAME:
      data = name_.data();
      bytes = ULONG(name_.size());
      break;
    case SNAPIN_CF_SNAPIN_CLSID:
      guid = GuidToBytes(snapin_);
      data = guid.data();
      bytes = 16;
      break;
    case SNAPIN_CF_ITEM_RECORD:
      data = record_;
      bytes = kItemRecordSize;
      break;
    default:
      *length = 0;
      return DV_E_FORMATETC;
  }
  *length = bytes;
  if (!buffer) return S_OK;
  if (size < bytes) return STG_E_MEDIUMFULL;
  std::memcpy(buffer, data, bytes);
  return S_OK;
}
