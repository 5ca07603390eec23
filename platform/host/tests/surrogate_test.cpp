// The surrogate host brossel under an AppID with "DllSurrogate" and
// "RunAs": the four checks of run-as, its process and its end.
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/tests/hostfixture.h"
#include "platform/host/tests/hosttest.h"
#include "platform/netapi/lmaccess.h"
#include "platform/secrets/lsa.h"
#include "platform/win32/accounts.h"

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using namespace hosttest;

// The one answer an activator gets whichever check of run-as failed.
constexpr HRESULT CO_E_RUNAS_LOGON_FAILURE = HRESULT(0x8000401Au);
constexpr char16_t kPassword[] = u"Svc-Secret-1";

// Registers the in-process test server so that activating it leads from its class to its AppID and
// from there to a surrogate run as svcacct. The tests then compare three views of that process:
// the pid it reports itself, the daemon's list and the system's.
class HostSurrogate : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(1);
    const std::u16string classKey = u"Software\\Classes\\CLSID\\" + Braced(CLSID_HostTestInproc);
    // The class names the AppID, and the AppID's key holds the surrogate and the account; without
    // this link the RunAs value would not apply to the class.
    SetText(A(), classKey, u"AppID", Braced(APPID_HostTestSurrogate));
    SetText(A(), classKey + u"\\InprocServer32", nullptr, Wide(TEST_INPROC_PATH));
    SetText(A(), AppKey(), u"DllSurrogate", u"");
    SetText(A(), AppKey(), u"RunAs", u"svcacct");
    On(A());
    // svcacct stands for nobody; the registration's work is done by hand.
    std::u16string name = u"svcacct", password = kPassword, comment = u"", unix = u"nobody";
    USER_INFO_HOST info{name.data(), password.data(), comment.data(), 0, FALSE, unix.data()};
    ASSERT_EQ(NetUserAdd(nullptr, USER_INFO_LEVEL_HOST, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
    // One of the conditions of run-as; the test of failed checks revokes it and expects the
    // activation to fail.
    ASSERT_EQ(Tool(A(), HOSTCTL_PATH " right grant svcacct SeBatchLogonRight").exitCode, 0);
    // The stored password must match the one the account was made with, or the logon is refused.
    StoreSecret(kPassword);
  }

  static std::u16string AppKey() { return u"Software\\Classes\\AppID\\" + Braced(APPID_HostTestSurrogate); }

  // "SCM:{AppID}" with its NUL, the password with its own.
  static void StoreSecret(const std::u16string& password) {
    std::u16string key = u"SCM:" + Braced(APPID_HostTestSurrogate);
    key.push_back(u'\0');
    std::u16string data = password;
    // Pushed into the string so that size() counts the NUL and the length passed on includes it: a
    // password of 12 characters is stored as 13, or 26 bytes.
    data.push_back(u'\0');
    LSA_HANDLE policy = nullptr;
    ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
    LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
    LSA_UNICODE_STRING d{USHORT(data.size() * 2), USHORT(data.size() * 2), data.data()};
    ASSERT_EQ(LsaStorePrivateData(policy, &k, &d), STATUS_SUCCESS);
    LsaClose(policy);
  }

  static HRESULT Create(IHostTestObject** object) {
    MULTI_QI qi{&IID_IHostTestObject, nullptr, S_OK};
    // CLSCTX_LOCAL_SERVER alone rules out loading the library into this process, so the object has
    // to come from a surrogate.
    const HRESULT hr = CoCreateInstanceEx(CLSID_HostTestInproc, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi);
    *object = static_cast<IHostTestObject*>(qi.pItf);
    // The call as a whole can fail, and so can the single interface; the result of the call goes
    // first.
    return FAILED(hr) ? hr : qi.hr;
  }

  // The surrogates hostctl ps lists for the AppID.
  std::vector<pid_t> Surrogates() {
    std::vector<pid_t> pids;
    std::istringstream lines(Tool(A(), HOSTCTL_PATH " ps").out);
    std::string line;
    // The tabs on both sides tie the match to whole columns, so only a surrogate of exactly this
    // AppID counts.
    const std::string tag = "\tsurrogate\t" + Narrow(Braced(APPID_HostTestSurrogate)) + "\t";
    while (std::getline(lines, line)) {
      if (line.find(tag) != std::string::npos) pids.push_back(pid_t(std::stol(line)));
    }
    return pids;
  }

  static LONG PidOf(IHostTestObject* object) {
    // If the call fails, the pid stays 0, which is no surrogate's. The caller string is allocated
    // for the receiver and freed here.
    LONG pid = 0, uid = 0;
    BSTR caller = nullptr;
    DWORD transport = 0;
    EXPECT_EQ(object->Who(&pid, &uid, &caller, &transport), S_OK);
    SysFreeString(caller);
    return pid;
  }
};

TEST_F(HostSurrogate, TheRightSecretStartsOneSurrogateAndCallsWork) {
  ComPtr<IHostTestObject> object;
  ASSERT_EQ(Create(object.Put()), S_OK);
  const std::vector<pid_t> pids = Surrogates();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(PidOf(object.Get()), LONG(pids[0]));
  LONG echoed = 0;
  EXPECT_EQ(object->Echo(9, &echoed), S_OK);
  // The server adds one to what it gets, so 10 for 9 shows that the answer was made there and is
  // not just the argument handed back.
  EXPECT_EQ(echoed, 10);
  // The same activator shares it.
  ComPtr<IHostTestObject> second;
  ASSERT_EQ(Create(second.Put()), S_OK);
  EXPECT_EQ(PidOf(second.Get()), LONG(pids[0]));
  EXPECT_EQ(Surrogates().size(), 1u);
  // Without root the process cannot be run as another Unix user, so these checks would not hold.
  if (geteuid() == 0) {
    // Run as the Unix user the account stands for.
    EXPECT_EQ(UidOf(pids[0]), 65534);
    // It serves its activator (root here), root and the daemon; nobody else.
    const std::string endpoint = "unix:" + A().root + "/run/p" + std::to_string(pids[0]);
    // The surrogate's socket carries its pid in its name, so the probe can go to it directly, past
    // the daemon. 0x80070005 is E_ACCESSDENIED.
    const std::string clsid = Narrow(Braced(CLSID_HostTestInproc));
    EXPECT_EQ(Tool(A(), PROBE_PATH " class-at '" + endpoint + "' '" + clsid + "'", "", "nobody").out, "0x80070005\n");
    EXPECT_EQ(Tool(A(), PROBE_PATH " class-at '" + endpoint + "' '" + clsid + "'").out, "0x00000000\n");
  }
}

TEST_F(HostSurrogate, EachFailedCheckOfRunAsStartsNothing) {
  const std::string loose = Scratch() + "/loose-brossel";
  std::filesystem::copy_file(BROSSEL_PATH, loose);
  chmod(loose.c_str(), 0775);
  // Each case breaks one condition, expects the failure and repairs it, so that the next case
  // fails for its own reason alone.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> mend;
  };
  const Case cases[] = {
      {"a wrong secret", [] { StoreSecret(u"not the password"); }, [] { StoreSecret(kPassword); }},
      {"no SeBatchLogonRight",
       [&] { ASSERT_EQ(Tool(A(), HOSTCTL_PATH " right revoke svcacct SeBatchLogonRight").exitCode, 0); },
       [&] { ASSERT_EQ(Tool(A(), HOSTCTL_PATH " right grant svcacct SeBatchLogonRight").exitCode, 0); }},
      {"a disabled account",
       [] {
         USER_INFO_1008 flags{UF_ACCOUNTDISABLE};
         ASSERT_EQ(NetUserSetInfo(nullptr, u"svcacct", 1008, reinterpret_cast<LPBYTE>(&flags), nullptr), NERR_Success);
       },
       [] {
         // Writing the flags as 0 clears the disabled bit again.
         USER_INFO_1008 flags{0};
         ASSERT_EQ(NetUserSetInfo(nullptr, u"svcacct", 1008, reinterpret_cast<LPBYTE>(&flags), nullptr), NERR_Success);
       }},
      {"a group-writable program", [&] { SetText(A(), AppKey(), u"DllSurrogate", Wide(loose)); },
       [&] { SetText(A(), AppKey(), u"DllSurrogate", u""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    On(A());
    ComPtr<IHostTestObject> object;
    // EXPECT and not ASSERT here and below: a failed check must not leave the loop before mend has
    // run.
    EXPECT_EQ(Create(object.Put()), CO_E_RUNAS_LOGON_FAILURE);
    EXPECT_TRUE(Surrogates().empty());
    c.mend();
  }
  // Mended, it runs.
  On(A());
  // The same activation succeeds once all is repaired, which shows that the failures came from the
  // spoiled conditions.
  ComPtr<IHostTestObject> object;
  EXPECT_EQ(Create(object.Put()), S_OK);
}

TEST_F(HostSurrogate, TheLastReleaseEndsTheSurrogate) {
  ComPtr<IHostTestObject> object;
  ASSERT_EQ(Create(object.Put()), S_OK);
  // Asked while the object is still held; after the release nobody is left to answer.
  const pid_t pid = pid_t(PidOf(object.Get()));
  // Gives up the only reference this process holds.
  object = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }, std::chrono::seconds(2)));
  // The process may be gone a moment before the daemon drops it from its list, so each has its own
  // wait.
  EXPECT_TRUE(WaitUntil([&] { return Surrogates().empty(); }, std::chrono::seconds(2)));
}

// A surrogate ends soon after its last object goes; an activation that
// comes at that moment, from any of several threads, gets one that serves.
TEST_F(HostSurrogate, ActivationsRightAfterTheLastReleaseAlwaysReachAServingSurrogate) {
  constexpr int kThreads = 2, kRounds = 8;
  std::atomic<int> failures{0};
  std::atomic<HRESULT> first{S_OK};
  // Checked before each round, so a slow machine makes fewer than the 16 activations instead of
  // running on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        // Declared inside the loop, so the object is released at the end of each round and the
        // next activation follows at once, often just as the surrogate is about to end.
        ComPtr<IHostTestObject> object;
        HRESULT hr = Create(object.Put());
        LONG echoed = 0;
        if (SUCCEEDED(hr)) hr = object->Echo(round, &echoed);
        // echoed starts at 0 and round + 1 is at least 1, so an answer that was never written
        // cannot pass.
        if (FAILED(hr) || echoed != round + 1) {
          HRESULT none = S_OK;
          // Stores the code only while it is still S_OK, so the first failure of either thread is
          // kept. A call that succeeds with a wrong number is recorded as E_UNEXPECTED.
          first.compare_exchange_strong(none, FAILED(hr) ? hr : E_UNEXPECTED);
          ++failures;
        }
      }
    });
  }
  // The counters are read after both threads have ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << "first failure 0x" << std::hex << unsigned(first.load()) << "\n"
                                << ReadFile(A().log);
}

// Retiring is for the surrogate itself: an Administrator that is not that
// process is refused, and the surrogate is still handed out.
TEST_F(HostSurrogate, OnlyTheSurrogateItselfMayRetire) {
  ComPtr<IHostTestObject> object;
  ASSERT_EQ(Create(object.Put()), S_OK);
  // The object is held through the whole test, so the surrogate has no reason of its own to end.
  const LONG pid = PidOf(object.Get());
  ComPtr<IHostControl> control;
  ASSERT_EQ(HostDaemonObject(nullptr, IID_IHostControl, reinterpret_cast<void**>(control.Put())), S_OK);
  EXPECT_EQ(control->Retire(60000), E_ACCESSDENIED);
  ComPtr<IHostTestObject> second;
  ASSERT_EQ(Create(second.Put()), S_OK);
  // The same pid shows that the refused call did not take the surrogate out of use.
  EXPECT_EQ(PidOf(second.Get()), pid);
}

TEST_F(HostSurrogate, AKilledSurrogateDisconnectsItsClientsAndTheNextActivationStartsAnother) {
  ComPtr<IHostTestObject> object;
  ASSERT_EQ(Create(object.Put()), S_OK);
  const pid_t pid = pid_t(PidOf(object.Get()));
  kill(pid, SIGKILL);
  LONG echoed = 0;
  // The broken connection may be noticed a moment after the kill, so calls are repeated until one
  // says so; after that the object must stay disconnected.
  EXPECT_TRUE(WaitUntil([&] { return object->Echo(1, &echoed) == RPC_E_DISCONNECTED; }, std::chrono::seconds(2)));
  EXPECT_EQ(object->Echo(1, &echoed), RPC_E_DISCONNECTED);
  ComPtr<IHostTestObject> fresh;
  // Repeated because the daemon may not have noticed the death yet.
  ASSERT_TRUE(WaitUntil([&] { return Create(fresh.Put()) == S_OK; }, std::chrono::seconds(5)));
  EXPECT_NE(PidOf(fresh.Get()), LONG(pid));
}

}  // namespace
