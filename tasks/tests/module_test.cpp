// The task library's module: its five exports and nothing else, its class
// objects, and DllRegisterServerEx as one table (unregistering, a secret
// store that fails at the third class, a whole registration, texts it will
// not cut).
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/root/testing/run_tool.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/misc.h"
#include "storage/com/selfreg.h"
#include "tasks/tests/taskfixture.h"

namespace {

using namespace taskstest;

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using PlainFunction = HRESULT (*)();

void* Module() {
  static void* module = dlopen(PARDO_PATH, RTLD_NOW);
  return module;
}

template <typename F>
F Entry(const char* name) {
  return reinterpret_cast<F>(dlsym(Module(), name));
}

std::string AppIdKey(const CLSID& clsid) { return "AppID\\" + GuidToString(clsid); }

// A REG_SZ value under HKCR; "<none>" when the key or value is missing.
std::string ClassesValue(const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return "<none>";
  char buffer[1024] = {};
  DWORD type = 0, size = sizeof buffer - 1;
  const LONG read = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(opened);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : "<none>";
}

bool ClassesKeyExists(const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::u16string SecretKey(const CLSID& clsid) {
  const std::string id = GuidToString(clsid);
  std::u16string key = u"SCM:" + std::u16string(id.begin(), id.end());
  key.push_back(u'\0');  // counted with its NUL
  return key;
}

// The secret kept under "SCM:{appid}"; "<none>" when there is none.
std::u16string Secret(const CLSID& clsid) {
  std::u16string key = SecretKey(clsid);
  LSA_UNICODE_STRING name{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy) != STATUS_SUCCESS) return u"<no policy>";
  PLSA_UNICODE_STRING data = nullptr;
  std::u16string out = u"<none>";
  if (LsaRetrievePrivateData(policy, &name, &data) == STATUS_SUCCESS) {
    out.assign(data->Buffer, data->Length / 2);
    while (!out.empty() && out.back() == u'\0') out.pop_back();
    LsaFreeMemory(data);
  }
  LsaClose(policy);
  return out;
}

std::vector<std::u16string> Rights(const std::string& account) {
  std::vector<std::u16string> out;
  PSID sid = nullptr;
  if (LookupAccountSidByName(nullptr, account.c_str(), &sid) != 0) return out;
  LSA_HANDLE policy = nullptr;
  LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy);
  PLSA_UNICODE_STRING rights = nullptr;
  ULONG count = 0;
  if (LsaEnumerateAccountRights(policy, sid, &rights, &count) == STATUS_SUCCESS) {
    for (ULONG i = 0; i < count; ++i) out.emplace_back(rights[i].Buffer, rights[i].Length / 2);
    LsaFreeMemory(rights);
  }
  LsaClose(policy);
  LocalFree(sid);
  return out;
}

// The secrets store's file of a key: its UTF-16LE bytes in hex.
std::string SecretFile(const std::string& root, const CLSID& clsid) {
  std::string name = root + "/secrets/secret-";
  char hex[5];
  for (char16_t c : SecretKey(clsid)) {
    std::snprintf(hex, sizeof hex, "%02x%02x", unsigned(c & 0xFF), unsigned(c >> 8));
    name += hex;
  }
  return name;
}

class TaskModule : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_NE(Module(), nullptr) << dlerror();
    registerEx_ = Entry<DllRegisterServerExFunction>(kDllRegisterServerExName);
    ASSERT_NE(registerEx_, nullptr);
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    account_ = me->pw_name;
  }
  DllRegisterServerExFunction registerEx_ = nullptr;
  std::string account_;
};

TEST_F(TaskModule, ItExportsOnlyItsFiveEntryPoints) {
  EXPECT_EQ(ExportedSymbols(PARDO_PATH),
            "DllCanUnloadNow DllGetClassObject DllRegisterServer DllRegisterServerEx DllUnregisterServer ");
}

TEST_F(TaskModule, ItsClassObjectsMakeTasksThatDoTheirWork) {
  const auto getClassObject = Entry<GetClassObjectFunction>("DllGetClassObject");
  const auto canUnload = Entry<PlainFunction>("DllCanUnloadNow");
  for (const TaskClassEntry& entry : kTaskClasses) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(entry.clsid, IID_IClassFactory, factory.PutVoid()), S_OK) << entry.name;
  }
  ComPtr<IClassFactory> none;
  EXPECT_EQ(getClassObject(CLSID_CHSNode, IID_IClassFactory, none.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(canUnload(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_CheckConnTask, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<ISSTask> check;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISSTask, check.PutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  // The module's own work, not a carrier's: an unknown check is refused.
  EXPECT_EQ(check->Execute(nullptr), E_INVALIDARG);
  check.Reset();
  factory.Reset();
  EXPECT_EQ(canUnload(), S_OK);
}

enum RegistrationSetup { kNothing, kRegistered, kThirdSecretBlocked };

// One call of DllRegisterServerEx on a computer of its own, and what it
// leaves.
struct RegistrationCase {
  const char* what;
  RegistrationSetup setup;
  BOOL flag;
  std::u16string surrogate, password;
  HRESULT result;  // kStoreStatus: the status the secrets store gives
  size_t appIdsWritten;  // the first n classes with DllSurrogate, RunAs and the secret
  bool classesRegistered;
};
constexpr HRESULT kStoreStatus = MakeHr(0x00000001u);
const std::u16string kSurrogate = u"/opt/tarnhold/bin/brossel";
const std::u16string kPassword = u"Library-Pa55";

class TaskRegistration : public TaskModule {
 protected:
  void Check(const std::vector<RegistrationCase>& cases) {
    const std::u16string account(account_.begin(), account_.end());
    for (const RegistrationCase& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string root = Root() + "/case" + std::to_string(++cases_);
      std::filesystem::create_directories(root);
      setenv("TARNHOLD_ROOT", root.c_str(), 1);
      HRESULT expected = c.result;
      if (c.setup == kRegistered) {
        ASSERT_EQ(Entry<PlainFunction>("DllRegisterServer")(), S_OK);
        ASSERT_TRUE(ClassesKeyExists("CLSID\\" + GuidToString(CLSID_UpdateTask)));
      }
      if (c.setup == kThirdSecretBlocked) {
        // A folder where the third class's secret must go: the store fails.
        const std::string blocked = SecretFile(root, kTaskClasses[2].clsid);
        std::filesystem::create_directories(blocked + "/in-the-way");
        std::u16string key = SecretKey(kTaskClasses[2].clsid);
        std::u16string data = c.password + u'\0';
        LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
        LSA_UNICODE_STRING d{USHORT(data.size() * 2), USHORT(data.size() * 2), data.data()};
        LSA_HANDLE policy = nullptr;
        ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
        expected = HRESULT(LsaStorePrivateData(policy, &k, &d));
        LsaClose(policy);
        ASSERT_TRUE(FAILED(expected));
      }
      EXPECT_EQ(registerEx_(c.flag, c.surrogate.c_str(), account.c_str(), c.password.c_str()), expected);
      for (size_t i = 0; i < kTaskClassCount; ++i) {
        const TaskClassEntry& entry = kTaskClasses[i];
        SCOPED_TRACE(entry.name);
        const bool written = i < c.appIdsWritten;
        EXPECT_EQ(ClassesValue(AppIdKey(entry.clsid), "DllSurrogate"),
                  written ? "/opt/tarnhold/bin/brossel" : "<none>");
        EXPECT_EQ(ClassesValue(AppIdKey(entry.clsid), "RunAs"), written ? account_ : "<none>");
        EXPECT_EQ(Secret(entry.clsid), written ? kPassword : u"<none>");
        const std::string classKey = "CLSID\\" + GuidToString(entry.clsid);
        EXPECT_EQ(ClassesKeyExists(classKey), c.classesRegistered);
        if (c.classesRegistered) {
          EXPECT_EQ(ClassesValue(classKey, "AppID"), GuidToString(entry.clsid));
          EXPECT_EQ(ClassesValue(classKey + "\\InprocServer32", ""),
                    std::filesystem::canonical(PARDO_PATH).string());
          EXPECT_EQ(ClassesValue(classKey + "\\ProgID", ""), entry.progId);
          EXPECT_EQ(ClassesValue(std::string(entry.progId) + "\\CLSID", ""), GuidToString(entry.clsid));
        }
      }
      const std::vector<std::u16string> rights = Rights(account_);
      EXPECT_EQ(rights.size(), c.appIdsWritten ? 1u : 0u);
      if (!rights.empty()) {
        EXPECT_EQ(rights[0], u"SeBatchLogonRight");
      }
    }
  }
  int cases_ = 0;
};

using TaskRegistrationDeparture = TaskRegistration;

TEST_F(TaskRegistration, RegisterServerExRegistersEveryAppIdOrUnregisters) {
  Check({
      {"flag 0 unregisters", kRegistered, FALSE, kSurrogate, kPassword, S_OK, 0, false},
      {"the whole registration", kNothing, TRUE, kSurrogate, kPassword, S_OK, 6, true},
  });
}

// Each class's secret is stored before its AppID's values are written, so
// the class whose secret fails keeps its AppID as it was; a text that would
// have to be cut or altered is refused.
TEST_F(TaskRegistrationDeparture, RegisterServerExStopsAtTheFirstFailureBeforeItsAppIdAndCutsNoText) {
  const std::string longText(261, 'x');
  Check({
      {"a secret store that fails at the third class", kThirdSecretBlocked, TRUE, kSurrogate, kPassword, kStoreStatus, 2,
       false},
      {"a surrogate path longer than 260 bytes", kNothing, TRUE, std::u16string(longText.begin(), longText.end()),
       kPassword, E_INVALIDARG, 0, false},
      {"a password the ANSI page cannot hold", kNothing, TRUE, kSurrogate, u"\u4E00", E_INVALIDARG, 0, false},
  });
}

TEST_F(TaskModule, RegisterServerKeepsASurrogateThatRegisterServerExNamed) {
  const std::u16string account(account_.begin(), account_.end());
  ASSERT_EQ(registerEx_(TRUE, u"/opt/brossel", account.c_str(), u"pw"), S_OK);
  ASSERT_EQ(Entry<PlainFunction>("DllRegisterServer")(), S_OK);
  EXPECT_EQ(ClassesValue(AppIdKey(CLSID_DeployAll), "DllSurrogate"), "/opt/brossel");
  ASSERT_EQ(Entry<PlainFunction>("DllUnregisterServer")(), S_OK);
  ASSERT_EQ(Entry<PlainFunction>("DllRegisterServer")(), S_OK);
  // Alone, it names the default surrogate.
  EXPECT_EQ(ClassesValue(AppIdKey(CLSID_DeployAll), "DllSurrogate"), "");
  EXPECT_EQ(ClassesValue(AppIdKey(CLSID_DeployAll), "RunAs"), "<none>");
}

}  // namespace
