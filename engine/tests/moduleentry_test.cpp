// The engine module's entry points, exercised as a loader would: the
// module is loaded with dlopen into a process with a fresh data root.
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/progress/progress.h"
#include "index/indexinterfaces.h"
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "storage/com/registrations.h"
#include "storage/com/selfreg.h"
#include "storage/interfaces.h"
#include "storage/util/datetime.h"

namespace {

constexpr CLSID kTasks = MakeGuid("{6FABD121-541A-11D4-87E9-00104BB79039}");
const char* kAppKey = "AppID\\{6FABD121-541A-11D4-87E9-00104BB79039}";

class ModuleTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    module_ = dlopen(LUMET_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(dlsym(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(dlsym(module_, "DllCanUnloadNow"));
    install_ = reinterpret_cast<decltype(install_)>(dlsym(module_, "DllInstall"));
    ASSERT_TRUE(getClassObject_ && canUnloadNow_ && install_);
  }
  void TearDown() override {
    if (module_) dlclose(module_);
    FreshRootTest::TearDown();
  }
  // The surrogate value of the task class's AppID, or "(none)".
  static std::string Surrogate() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kAppKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(none)";
    char value[512] = {};
    DWORD size = sizeof value, type = 0;
    const LONG result = RegQueryValueExA(key, "dllsurrogate", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(value) : "(none)";
  }

  void* module_ = nullptr;
  HRESULT (*getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow_)() = nullptr;
  HRESULT (*install_)(BOOL, const WCHAR*) = nullptr;
};

TEST_F(ModuleTest, OnlyTheTaskClassIsPublished) {
  ComPtr<IUnknown> object;
  EXPECT_EQ(getClassObject_(CLSID_CHSNode, IID_IClassFactory, object.PutVoid()), E_NOINTERFACE);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(kTasks, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IUnknown> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.PutVoid()), S_OK);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, object.PutVoid()), CLASS_E_NOAGGREGATION);
}

TEST_F(ModuleTest, CanUnloadOnlyWhenQuiet) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(kTasks, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the factory itself is an object of the module
  ComPtr<IUnknown> tasks;
  factory->CreateInstance(nullptr, IID_IUnknown, tasks.PutVoid());
  factory->LockServer(TRUE);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  tasks.Reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the lock still holds
  ASSERT_EQ(getClassObject_(kTasks, IID_IClassFactory, factory.PutVoid()), S_OK);
  factory->LockServer(FALSE);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ModuleTest, InstallSetsTheSurrogateOnlyWhenAsked) {
  EXPECT_EQ(install_(FALSE, u"ignored"), S_OK);
  EXPECT_EQ(Surrogate(), "(none)");
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, kAppKey, 0, KEY_READ, &key), ERROR_SUCCESS);  // nothing written

  const std::u16string tooLong(261, u'x');
  EXPECT_EQ(install_(TRUE, tooLong.c_str()), E_INVALIDARG);
  EXPECT_EQ(Surrogate(), "(none)");
  EXPECT_EQ(install_(TRUE, u"\u4e2d.exe"), E_INVALIDARG);  // the ANSI page cannot hold it
  EXPECT_EQ(Surrogate(), "(none)");

  const std::u16string longest(260, u'y');
  EXPECT_EQ(install_(TRUE, longest.c_str()), S_OK);
  EXPECT_EQ(Surrogate(), std::string(260, 'y'));
  EXPECT_EQ(install_(TRUE, u""), S_OK);
  EXPECT_EQ(Surrogate(), "");
}

TEST_F(ModuleTest, EveryStorageClassIsRegisteredAtStartUp) {
  auto count = reinterpret_cast<ULONG (*)()>(dlsym(module_, "ProbeRegistryCount"));
  auto holds = reinterpret_cast<int (*)(const CLSID*)>(dlsym(module_, "ProbeRegistryHolds"));
  ASSERT_TRUE(count && holds);
  // The module registers exactly storage's list, the index list and the
  // schedule kinds, as this test binary does, the engine's four progress
  // classes and its synchronisation object.
  EXPECT_EQ(int(count()), ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() + 5);
  for (const CLSID* clsid : {&CLSID_CHSNode, &CLSID_CMemBuff, &CLSID_CDateTime, &CLSID_CIndexFile,
                             &CLSID_CProgressEntry, &CLSID_CWProgressEntry, &CLSID_CProgress, &CLSID_CProgressStore})
    EXPECT_EQ(holds(clsid), 1);
}

using ModuleThroughCom = FreshRootTest;

TEST_F(ModuleThroughCom, RegisteredModuleIsLoadedAndUnloadedByTheRunTime) {
  {
    void* module = dlopen(LUMET_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
    dlclose(module);
  }
  auto loaded = [] {
    void* h = dlopen(LUMET_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  ASSERT_FALSE(loaded());
  ComPtr<IUnknown> tasks;
  ASSERT_EQ(CoCreateInstance(kTasks, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, tasks.PutVoid()), S_OK);
  EXPECT_TRUE(loaded());
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Lumet.Lumet", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, kTasks));
  OLECHAR* progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kTasks, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Lumet.Lumet.1");
  CoTaskMemFree(progId);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(loaded());  // its object is alive
  tasks.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(loaded());

  // A class with a local server only is not started.
  ASSERT_TRUE(SetRegistryKeyValue(HKEY_CLASSES_ROOT, "CLSID\\{7E570009-0000-4000-8000-00000000C0DE}", "LocalServer32",
                                  "/usr/bin/true"));
  EXPECT_EQ(CoCreateInstance(MakeGuid("{7E570009-0000-4000-8000-00000000C0DE}"), nullptr, CLSCTX_ALL, IID_IUnknown,
                             tasks.PutVoid()),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
