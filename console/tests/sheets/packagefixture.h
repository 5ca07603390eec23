// The package sheets' fixture: the item tests' index with P and C1
// subscribed, opened by a library session.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "console/core/librarysession.h"
#include "console/core/snapinitem.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "console/wizards/package/packagesheet.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"

// Builds an opened library session on fakes and gives the tests package items and properties
// sheets made from it. SetUp edits the index first, stores it in the fake database and only then
// opens the library, so the sheets work on the session's own index. Item looks a package up there
// by name, Sheet builds and starts a sheet on such an item, and Tabs reads its page titles.
// TearDown drops the items before the session they were built with.
inline constexpr CLSID kPackageSheetSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8F2}");
inline HINSTANCE Module() {
  // Only the address of this object matters: it tells UiModuleOf which module to look up.
  static const int anchor = 0;
  return UiModuleOf(&anchor);
}

class PackageSheetTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    SetTaskMonitoring(false);
    ASSERT_EQ(fixture.cid1->SetName(TextObject("One").Get()), S_OK);
    ASSERT_EQ(fixture.cid2->SetName(TextObject("Two").Get()), S_OK);
    ASSERT_EQ(fixture.p->SetSubscribed(1), S_OK);
    ASSERT_EQ(fixture.c1->SetSubscribed(1), S_OK);
    fixture.c1->SetDescription(TextObject("The first customisation").Get());
    database.Store(fixture.index.Get());
    session_ = new CLibrarySession(kPackageSheetSnapin, Module(), {&database, &scheduler, &clock});
    ASSERT_EQ(session_->Initialize(host.Get()), S_OK);
    ASSERT_EQ(session_->CreateComponent(&component_), S_OK);
    ASSERT_EQ(component_->Initialize(host.Get()), S_OK);
    session_->SetLibrary(u"\\\\srv\\Lib", u"SRV");
    ASSERT_EQ(session_->OpenLibrary(false), S_OK);
  }
  void TearDown() override {
    items_.clear();
    session_->Destroy();
    component_->Destroy();
    component_->Release();
    // The fixture holds the session by raw pointer, so it gives the reference back itself, through
    // one chosen interface.
    static_cast<ISnapinComponentData*>(session_)->Release();
    FreshRootTest::TearDown();
  }
  // The item of the open library's package of that name.
  CPackageItem* Item(const std::string& name) {
    // Each call builds new items from the index, so calling again after OK reads the stored state.
    // The result is null when no name matches; otherwise it stays valid until TearDown, because
    // items_ owns it.
    ComPtr<IPackageEnum> all;
    EXPECT_EQ(session_->Index()->EnumPackages(IID_IPackageEnum, all.PutVoid()), S_OK);
    CPackageItem* found = nullptr;
    ForEachItem(all.Get(), [&](IPackage* package) {
      HRESULT made = S_OK;
      auto item = std::make_unique<CPackageItem>(&made, package, session_->Index(), session_->StringFactory(), session_);
      std::string text;
      if (SUCCEEDED(item->GetName(&text)) && text == name) {
        found = item.get();
        items_.push_back(std::move(item));
      }
      return S_OK;
    });
    return found;
  }
  std::unique_ptr<CPackageSettingsSheet> Sheet(CPackageItem* item, BOOL editable) {
    auto sheet = std::make_unique<CPackageSettingsSheet>(u"Properties", nullptr, editable, item->IsCustomised(), item,
                                                         session_, Module());
    sheet->Start();
    return sheet;
  }
  static std::vector<std::u16string> Tabs(CPropertySheetEx& sheet) {
    std::vector<std::u16string> tabs;
    for (int i = 0; i < sheet.GetPageCount(); ++i) tabs.push_back(sheet.GetPage(i)->Title());
    return tabs;
  }

  ItemsIndex fixture;
  // Declared before the fakes that take its address, so it outlives them: members are destroyed in
  // reverse order.
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  ScriptedMessageBoxes boxes;
  CLibrarySession* session_ = nullptr;
  ISnapinComponent* component_ = nullptr;

 private:
  std::vector<std::unique_ptr<CPackageItem>> items_;
};

