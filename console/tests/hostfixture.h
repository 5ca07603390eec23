// For tests of the console host: a fresh data root in which the demo
// snap-in (and, when asked, the console module) is registered, a host with
// its window, and message boxes answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "console/host/consolehost.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"

inline constexpr CLSID kDemoClsid = MakeGuid("{D0594B1E-6DD1-474F-97D2-0E3FE67F6A7A}");
inline constexpr CLSID kCorrinClsid = MakeGuid("{540F4008-3092-47BB-AD66-A9F6A668B5FD}");

// A module loaded for the life of the test process, and its entry points.
inline void* Module(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle;
}

template <typename F>
F Entry(const char* path, const char* name) {
  return reinterpret_cast<F>(dlsym(Module(path), name));
}

inline HRESULT RegisterModule(const char* path) {
  return Entry<HRESULT (*)()>(path, "DllRegisterServer")();
}

class HostFixture : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_EQ(RegisterModule(DEMO_SNAPIN_PATH), S_OK);
    host_ = std::make_unique<ConsoleHost>();
    host_->Window()->Show();
  }
  void TearDown() override {
    host_.reset();
    UiProcessEvents(0);
    FreshRootTest::TearDown();
  }
  // The demo snap-in added and its root opened.
  HSCOPEITEM AddDemo() {
    EXPECT_EQ(host_->AddSnapin(kDemoClsid), S_OK);
    const HSCOPEITEM root = host_->FindScope({u"Demo library"});
    host_->Window()->ExpandScope(root, true);
    return root;
  }
  HSCOPEITEM Folder(const char16_t* name) { return host_->FindScope({u"Demo library", name}); }
  std::vector<std::u16string> Shown() const {
    std::vector<std::u16string> names;
    for (UINT_PTR row : host_->Window()->Rows()) names.push_back(host_->Window()->CellText(row, 0));
    return names;
  }
  // Runs the command of a menu entry; false when the menu has no such entry.
  bool Choose(ConsolePane pane, UINT_PTR item, const std::u16string& text) {
    const int command = ConsoleHost::CommandOf(host_->MenuOf(pane, item), text);
    if (!command) return false;
    host_->OnMenuCommand(command);
    return true;
  }
  std::string Scratch(const std::string& name) const { return Root() + "/" + name; }
  static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  ScriptedMessageBoxes boxes_;
  std::unique_ptr<ConsoleHost> host_;
};
