/*
 * Checks the way from a class id in the registry to a live object: a key below HKCR names a
 * module, CoCreateInstance loads it and asks it for an object, and CoFreeUnusedLibraries drops it
 * once idle. The tests write their keys through Put first and then call the COM functions. The
 * last test covers the mapping between ProgIDs and class ids.
 */
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"

namespace {

// Must stay equal to the id in test_server.cpp: its DllGetClassObject refuses any other with
// CLASS_E_CLASSNOTAVAILABLE.
constexpr CLSID kServedClass = MakeGuid("{7E570001-0000-4000-8000-00000000C0DE}");
const char* kServedKey = "CLSID\\{7E570001-0000-4000-8000-00000000C0DE}";

class ServersTest : public FreshRootTest {
 protected:
  // Writes a default string value below HKCR.
  static void Put(const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    // A failed ASSERT here leaves only Put; the calling test goes on and fails at its own checks.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The null name selects the key's default value, and the size counts the terminating zero.
    ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static HRESULT Create(IUnknown** out) {
    return CoCreateInstance(kServedClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(out));
  }
};

bool Loaded(const char* path) {
  // RTLD_NOLOAD gives a handle only if the module is already in the process. That handle adds a
  // reference, so it is closed again; otherwise the check itself would keep the module loaded.
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST_F(ServersTest, RegisteredModuleServesItsClassAndUnloadsWhenIdle) {
  Put(std::string(kServedKey) + "\\InprocServer32", TEST_SERVER_PATH);
  IUnknown* thing = nullptr;
  ASSERT_EQ(Create(&thing), S_OK);
  EXPECT_TRUE(Loaded(TEST_SERVER_PATH));
  CoFreeUnusedLibraries();  // an object is alive: stays
  EXPECT_TRUE(Loaded(TEST_SERVER_PATH));
  // The last reference goes, the server's count of live objects falls to 0, and DllCanUnloadNow
  // answers S_OK.
  thing->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(TEST_SERVER_PATH));

  MULTI_QI results[2] = {{&IID_IUnknown, nullptr, 0}, {&IID_IClassFactory, nullptr, 0}};
  // Thing answers IUnknown but not IClassFactory. The overall code is positive, so SUCCEEDED holds
  // although one interface is missing; a caller has to look at each hr.
  EXPECT_EQ(CoCreateInstanceEx(kServedClass, nullptr, CLSCTX_INPROC_SERVER, nullptr, 2, results), MakeHr(0x00080012u));
  EXPECT_EQ(results[0].hr, S_OK);
  EXPECT_EQ(results[1].hr, E_NOINTERFACE);
  results[0].pItf->Release();

  // Another computer is not reached.
  OLECHAR other[] = u"OTHERBOX";
  COSERVERINFO server{0, other, nullptr, 0};
  EXPECT_EQ(CoCreateInstanceEx(kServedClass, nullptr, CLSCTX_ALL, &server, 1, results), REGDB_E_CLASSNOTREG);
  // Only in-process contexts load modules.
  EXPECT_EQ(CoCreateInstance(kServedClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&thing)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ServersTest, OnlyAnAbsolutePathOfARegularFileIsLoaded) {
  const std::string dir = root_ + "/adir";
  std::filesystem::create_directory(dir);
  // The two results differ for a module that exists but exports no DllGetClassObject: its path is
  // good, so CoGetInprocServerPath answers S_OK, while creation fails after loading.
  struct Case {
    std::string path;
    HRESULT hr;
    HRESULT pathHr;  // what CoGetInprocServerPath answers
  } cases[] = {
      {"", CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND},
      {"libtest_server.so", CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND},  // relative: never searched for
      {root_ + "/missing.so", CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND},
      {dir, CO_E_DLLNOTFOUND, CO_E_DLLNOTFOUND},
      {TEST_NOENTRY_PATH, CO_E_ERRORINDLL, S_OK},
  };
  for (const auto& c : cases) {
    Put(std::string(kServedKey) + "\\InprocServer32", c.path);
    IUnknown* thing = nullptr;
    EXPECT_EQ(Create(&thing), c.hr) << c.path;
    EXPECT_EQ(thing, nullptr);
    // Filled beforehand to show that a failing call empties the string.
    std::string path = "stale";
    EXPECT_EQ(CoGetInprocServerPath(kServedClass, &path), c.pathHr) << c.path;
    EXPECT_EQ(path, c.pathHr == S_OK ? c.path : std::string()) << c.path;
  }
  IUnknown* thing = nullptr;
  // With the key gone the class counts as unregistered, unlike the empty path above, which is a
  // registered module that is not found.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(kServedKey) + "\\InprocServer32").c_str());
  EXPECT_EQ(Create(&thing), REGDB_E_CLASSNOTREG);
  std::string path;
  EXPECT_EQ(CoGetInprocServerPath(kServedClass, &path), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoGetInprocServerPath(kServedClass, nullptr), E_POINTER);
}

TEST_F(ServersTest, ProgIds) {
  // Each direction reads its own key: ProgID\CLSID for the id, CLSID\{id}\ProgID for the name.
  Put("Tarnhold.Test.1\\CLSID", "{7E570001-0000-4000-8000-00000000C0DE}");
  Put(std::string(kServedKey) + "\\ProgID", "Tarnhold.Test.1");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Tarnhold.Test.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, kServedClass));
  EXPECT_EQ(CLSIDFromProgID(u"Tarnhold.Unknown", &clsid), CO_E_CLASSSTRING);
  OLECHAR* progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kServedClass, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Tarnhold.Test.1");
  // The returned string belongs to the caller.
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(MakeGuid("{7E570002-0000-4000-8000-00000000C0DE}"), &progId), REGDB_E_CLASSNOTREG);
}

}  // namespace
