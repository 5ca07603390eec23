// The table of hosted widgets, filled from the class objects that COM finds
// for a ProgID.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/windows.h"

extern const UiResourceTable kControls;

namespace {

constexpr CLSID kWidgetClass = MakeGuid("{5B0E0C9A-9D6E-4C7E-9E43-8D7A1B6D2F11}");

int g_made = 0;

HWND MakeWidget(HWND parent, void* context) {
  ++g_made;
  EXPECT_EQ(context, &g_made);
  return UiCreatePane(parent);
}

// The class object a widget's module would give.
class WidgetClass final : public IHostedWidgetClass {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IHostedWidgetClass)) {
      *ppv = static_cast<IHostedWidgetClass*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT GetWidgetFactory(HostedWidgetFactory* factory, void** context) override {
    ++asked;
    *factory = MakeWidget;
    *context = &g_made;
    return S_OK;
  }
  int asked = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

void SetProgId(const char16_t* progId, const char16_t* clsid) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(progId) + u"\\CLSID").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string value = clsid;
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class HostedWidgets : public FreshRootTest {};

TEST_F(HostedWidgets, AProgIdTheTableLacksIsFoundThroughTheRegistry) {
  WidgetClass widgetClass;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kWidgetClass, &widgetClass, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  SetProgId(u"Test.Widget", u"{5B0E0C9A-9D6E-4C7E-9E43-8D7A1B6D2F11}");
  SetProgId(u"Test.Unserved", u"{00000000-1111-2222-3333-444444444444}");
  const HINSTANCE module = UiRegisterResourceTable(&kControls);
  const HWND host = UiCreateDialog(module, 200, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  g_made = 0;

  EXPECT_FALSE(UiHasHostedWidget(u"Test.Widget"));
  const HWND first = UiCreateHostedWidget(u"Test.Widget", host);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GetParent(first), host);
  EXPECT_EQ(widgetClass.asked, 1);
  EXPECT_TRUE(UiHasHostedWidget(u"test.WIDGET"));
  // The table has it now: the class object is not asked again.
  EXPECT_NE(UiCreateHostedWidget(u"TEST.widget", host), nullptr);
  EXPECT_EQ(widgetClass.asked, 1);
  EXPECT_EQ(g_made, 2);

  // A class without a server, and a ProgID the registry lacks.
  for (const char16_t* progId : {u"Test.Unserved", u"No.Such.Widget"}) {
    SetLastError(0);
    EXPECT_EQ(UiCreateHostedWidget(progId, host), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(UiHasHostedWidget(progId));
  }
  EXPECT_EQ(g_made, 2);

  UiRegisterHostedWidget(u"Test.Widget", nullptr, nullptr);
  DestroyWindow(host);
  UiRemoveResources(module);
  CoRevokeClassObject(cookie);
}

}  // namespace
