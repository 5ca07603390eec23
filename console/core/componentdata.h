// The snap-in framework under the items: the component data (one per
// snap-in in a console), the component (one per view), the data object and
// the dispatch of the console's notifications to the items' handlers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/core/snapinitem.h"
#include "storage/com/objectbase.h"

class CSnapinComponent;

class CSnapinComponentData : public ISnapinComponentData,
                             public ISnapinContextMenu,
                             public ISnapinPropertySheet,
                             public ISnapinPersist,
                             public CObjectBase {
 public:
  explicit CSnapinComponentData(const CLSID& snapinClass);
  ~CSnapinComponentData() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // ISnapinComponentData. Initialize makes the instance GUID of this
  // component data and its root node.
  HRESULT Initialize(IConsoleHost* host) override;
  HRESULT CreateComponent(ISnapinComponent** component) override;
  HRESULT Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) override;
  HRESULT QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) override;
  HRESULT GetDisplayInfo(SNAPIN_DISPLAYINFO* info) override;
  HRESULT CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) override;
  HRESULT Destroy() override;

  // ISnapinContextMenu and ISnapinPropertySheet: the item's own.
  HRESULT AddMenuItems(ISnapinDataObject* object, IContextMenuCallback* callback) override;
  HRESULT Command(LONG commandId, ISnapinDataObject* object) override;
  HRESULT QueryPagesFor(ISnapinDataObject* object) override;
  HRESULT CreatePropertyPages(IPropertySheetCallback* sheet, LONG_PTR handle, ISnapinDataObject* object) override;

  // ISnapinPersist: the snap-in's state in the stream "SnapinRoot". By
  // default there is none: nothing is written, and what is read is left.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream, BOOL clearDirty) override;

  // The item a data object names: only a record of this component data
  // (its instance GUID) whose cookie is in the table of live items and of
  // the kind the record says. Null for anything else.
  CSnapinItem* ResolveItem(ISnapinDataObject* object) const;
  // The live item of a cookie (0: the root), or null.
  CSnapinItem* ItemOf(ULONG_PTR cookie) const;
  // The table of live items: every item joins it when made and leaves it
  // when destroyed.
  ULONG_PTR Track(CSnapinItem* item);
  void Untrack(ULONG_PTR cookie);
  size_t LiveItems() const { return items_.size(); }

  IConsoleHost* Host() const { return host_; }
  const GUID& Instance() const { return instance_; }
  const CLSID& SnapinClass() const { return class_; }
  CSnapinScopeNode* Root() const { return root_.get(); }
  void SetDirty(bool dirty) { dirty_ = dirty; }

 protected:
  // The snap-in's root node, made at Initialize.
  virtual std::unique_ptr<CSnapinScopeNode> CreateRoot() = 0;
  // The component of a new view.
  virtual CSnapinComponent* NewComponent();
  virtual HRESULT LoadState(IinStream* stream);
  virtual HRESULT SaveState(IoutStream* stream);

  // Dispatches a notification to the item's handler.
  HRESULT DispatchToItem(CSnapinItem* item, DWORD event, LPARAM arg, LPARAM param);
  // The node's children are made once and inserted below its console item.
  HRESULT ExpandNode(CSnapinScopeNode* node, HSCOPEITEM id);

 private:
  friend class CSnapinComponent;
  CLSID class_;
  GUID instance_{};
  IConsoleHost* host_ = nullptr;
  std::unique_ptr<CSnapinScopeNode> root_;
  std::map<ULONG_PTR, CSnapinItem*> items_;
  ULONG_PTR nextCookie_ = 1;
  bool dirty_ = false;
};

class CSnapinComponent : public ISnapinComponent,
                         public ISnapinContextMenu,
                         public ISnapinPropertySheet,
                         public CObjectBase {
 public:
  explicit CSnapinComponent(CSnapinComponentData* owner);
  ~CSnapinComponent() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT Initialize(IConsoleHost* host) override;
  HRESULT Notify(ISnapinDataObject* object, DWORD event, LPARAM arg, LPARAM param) override;
  HRESULT Destroy() override;
  HRESULT QueryDataObject(ULONG_PTR cookie, DWORD kind, ISnapinDataObject** object) override;
  HRESULT GetResultViewType(ULONG_PTR cookie, BSTR* widgetProgId, LONG* options) override;
  HRESULT GetDisplayInfo(SNAPIN_DISPLAYINFO* info) override;
  HRESULT CompareObjects(ISnapinDataObject* a, ISnapinDataObject* b) override;

  HRESULT AddMenuItems(ISnapinDataObject* object, IContextMenuCallback* callback) override;
  HRESULT Command(LONG commandId, ISnapinDataObject* object) override;
  HRESULT QueryPagesFor(ISnapinDataObject* object) override;
  HRESULT CreatePropertyPages(IPropertySheetCallback* sheet, LONG_PTR handle, ISnapinDataObject* object) override;

  // The scope node whose list the result pane shows now, or null.
  CSnapinScopeNode* Shown() const { return shown_; }

 private:
  CSnapinComponentData* owner_;
  IConsoleHost* host_ = nullptr;
  CSnapinScopeNode* shown_ = nullptr;
};

// The data object of an item, with the four formats.
class CSnapinDataObject final : public ISnapinDataObject, public CObjectBase {
 public:
  CSnapinDataObject(const CSnapinComponentData& owner, const CSnapinItem& item);
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISnapinDataObject>(this, riid); }
  HRESULT GetData(UINT format, BYTE* buffer, ULONG size, ULONG* length) override;

 private:
  GUID nodeType_;
  std::vector<BYTE> name_;
  CLSID snapin_;
  uint8_t record_[kItemRecordSize];
};

// The item record a data object carries, when it has one.
bool ReadDataObjectRecord(ISnapinDataObject* object, SnapinItemRecord* record);
