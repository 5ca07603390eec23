// For the framework's tests: a component data with a root, a folder of three
// rows (Name, Version) and an empty second folder, built on the framework
// as a snap-in builds on it; and the console module's string table.
#pragma once

#include <memory>

#include "console/core/componentdata.h"
#include "platform/ui/resources.h"

// Gives the tests a small snap-in whose handlers leave traces they can read, such as pasted,
// filterChanges and builds. TestSnapin supplies the root through CreateRoot, and the root's
// BuildChildren makes both folders and fills the first with rows. Folder() runs that step itself
// if nobody has yet, so a test can reach the rows with or without a host. The items belong to the
// tree, and the raw pointers to them are only borrowed.
extern const UiResourceTable kCorrinResources;

inline HINSTANCE TestStrings() {
  // A local static of an inline function exists once in the program, so the table is registered on
  // the first call and every test file gets the same handle.
  static const HINSTANCE module = UiRegisterResourceTable(&kCorrinResources);
  return module;
}

inline constexpr CLSID CLSID_TestSnapin = MakeGuid("{7E570047-0000-4000-8000-00000000C0DE}");

class TestRow final : public CSnapinResultItem {
 public:
  TestRow(CSnapinComponentData* owner, CSnapinItem* parent, const char* name, const char* version)
      : CSnapinResultItem(owner, parent, 2) {
    AddColumnValue(name);
    AddColumnValue(version);
  }
  HRESULT OnSelect(BOOL, BOOL selected) override {
    // This goes through the owner's host, so a row may be selected only after the component data
    // has been given one.
    if (selected) Owner()->Host()->SetVerbState(SNAPIN_VERB_RENAME, SNAPIN_VERB_ENABLED, TRUE);
    return S_OK;
  }
  HRESULT OnRename(int column, const std::u16string& text) override {
    SetCell(column, WideToNarrow(text));
    return S_OK;
  }
  HRESULT OnQueryPaste(CSnapinItem*) override { return S_OK; }
  HRESULT OnPaste(CSnapinItem* source, BOOL) override {
    pasted = source;
    return S_OK;
  }
  CSnapinItem* pasted = nullptr;
};

class TestFolder final : public CSnapinScopeNode {
 public:
  TestFolder(CSnapinComponentData* owner, CSnapinItem* parent, const char* name) : CSnapinScopeNode(owner, parent, name, 1, 2) {
    // The columns are added before the view is moved into the folder, because the local pointer is
    // null afterwards.
    auto view = std::make_unique<CSnapinResultView>(this, u"Items", SNAPIN_VIEW_FILTER);
    view->AddColumn(u"Name", 0, 150);
    view->AddColumn(u"Version", 0, 80);
    SetResultView(std::move(view));
    // These folders have no children of their own, so they count as built from the start.
    SetChildrenBuilt(true);
  }
  HRESULT BuildChildren() override { return S_OK; }
  HRESULT OnFilterChange(int) override {
    ++filterChanges;
    return S_OK;
  }
  HRESULT OnQueryPaste(CSnapinItem*) override { return S_OK; }
  HRESULT OnPaste(CSnapinItem* source, BOOL) override {
    pasted = source;
    return S_OK;
  }
  int filterChanges = 0;
  CSnapinItem* pasted = nullptr;
};

class TestRoot final : public CSnapinScopeNode {
 public:
  explicit TestRoot(CSnapinComponentData* owner) : CSnapinScopeNode(owner, nullptr, "Test root", 0) {}
  HRESULT BuildChildren() override {
    ++builds;
    // AddChild takes ownership and returns the plain pointer that is kept here. Each call of
    // BuildChildren adds two more folders, so a caller checks ChildrenBuilt first, as Folder()
    // does.
    folder = static_cast<TestFolder*>(AddChild(std::make_unique<TestFolder>(Owner(), this, "Items")));
    AddChild(std::make_unique<TestFolder>(Owner(), this, "Other"));
    // Tests rely on this order: "Anti-virus scanner" is the view's first row.
    for (const auto& [name, version] : {std::pair{"Anti-virus scanner", "4.2"}, {"Mail scanner", "1.9"}, {"Agent", "3.0"}}) {
      folder->ResultView()->AddRow(std::make_unique<TestRow>(Owner(), folder, name, version));
    }
    return S_OK;
  }
  TestFolder* folder = nullptr;
  int builds = 0;
};

class TestSnapin final : public CSnapinComponentData {
 public:
  TestSnapin() : CSnapinComponentData(CLSID_TestSnapin) {}
  // The folder of rows, made with the root's children when asked first.
  TestFolder* Folder() {
    // Without a root, a separate tree is made and kept. Once Root() exists its folder is returned
    // instead, so a pointer fetched earlier names a different folder.
    if (!Root()) standalone_ = CreateRoot();
    auto* root = static_cast<TestRoot*>(Root() ? Root() : standalone_.get());
    if (!root->ChildrenBuilt()) {
      root->BuildChildren();
      root->SetChildrenBuilt(true);
    }
    return root->folder;
  }

 protected:
  std::unique_ptr<CSnapinScopeNode> CreateRoot() override { return std::make_unique<TestRoot>(this); }

 private:
  // Destroyed before the base class part, so its items go while their owner's base still exists.
  std::unique_ptr<CSnapinScopeNode> standalone_;
};
