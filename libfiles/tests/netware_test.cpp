// The NetWare log-in against a stand-in for the client libraries that the
// module table gives for the four library names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "libfiles/netshare.h"
#include "platform/wnet/testing/sharefixture.h"

namespace {

constexpr char kSentinel[] = "Sentinel-Pw-0b4e";
constexpr const char* kLibraries[] = {"CLXWIN32.DLL", "CALWIN32.DLL", "NETWIN32.DLL", "LOCWIN32.DLL"};

// What the loader was asked, in order. The libraries are handed out as
// numbered stand-in handles so that each one is told apart when it is
// freed, even though the four names reach one shared object.
struct LoaderRecord {
  std::vector<std::string> loads;     // "load X", "free X"
  std::vector<std::string> resolved;  // "LIBRARY:name"
  std::vector<std::pair<std::string, HMODULE>> modules;
  std::string failLoad;
  std::string missingEntry;
};
LoaderRecord* g_loader = nullptr;

HMODULE RecordedLoad(LPCSTR name) {
  g_loader->loads.push_back(std::string("load ") + name);
  if (g_loader->failLoad == name) return nullptr;
  const HMODULE real = LoadLibraryA(name);
  if (!real) return nullptr;
  g_loader->modules.emplace_back(name, real);
  return reinterpret_cast<HMODULE>(g_loader->modules.size());
}

FARPROC RecordedFind(HMODULE module, LPCSTR name) {
  const auto& [library, real] = g_loader->modules.at(reinterpret_cast<uintptr_t>(module) - 1);
  g_loader->resolved.push_back(library + ":" + name);
  return g_loader->missingEntry == name ? nullptr : GetProcAddress(real, name);
}

BOOL RecordedFree(HMODULE module) {
  const auto& [library, real] = g_loader->modules.at(reinterpret_cast<uintptr_t>(module) - 1);
  g_loader->loads.push_back("free " + library);
  return FreeLibrary(real);
}

constexpr NetWareLoaderCalls kRecordedLoader = {RecordedLoad, RecordedFind, RecordedFree};

const std::vector<std::string> kLoadOrder = {"load NETWIN32.DLL", "load LOCWIN32.DLL", "load CLXWIN32.DLL",
                                             "load CALWIN32.DLL"};
const std::vector<std::string> kFreeOrder = {"free LOCWIN32.DLL", "free NETWIN32.DLL", "free CALWIN32.DLL",
                                             "free CLXWIN32.DLL"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The entry points as the Part orders their resolution: "CALWIN32.DLL"'s
// first two, "CLXWIN32.DLL", "CALWIN32.DLL"'s last two, "LOCWIN32.DLL",
// "NETWIN32.DLL", each library's names in the order of its table row.
std::vector<std::string> ResolutionOrder() {
  std::vector<std::string> order;
  const auto add = [&](const char* library, std::initializer_list<const char*> names) {
    for (const char* name : names) order.push_back(std::string(library) + ":" + name);
  };
  add("CALWIN32.DLL", {"NWCallsInit", "NWCallsTerm"});
  add("CLXWIN32.DLL", {"NWCLXInit", "NWCLXTerm", "NWCCCloseConn", "NWCCOpenConnByName"});
  add("CALWIN32.DLL", {"NWLoginToFileServer", "NWLogoutFromFileServer"});
  add("LOCWIN32.DLL", {"NWLsetlocale", "NWLlocaleconv", "NWInitUnicodeTables", "NWFreeUnicodeTables"});
  add("NETWIN32.DLL",
      {"NWDSLogin", "NWDSLogout", "NWDSCreateContextHandle", "NWDSFreeContext", "NWDSAuthenticateConn",
       "NWDSGetContext", "NWDSSetContext", "NWNetInit", "NWNetTerm", "NWDSOpenConnToNDSServer",
       "NWDSCanDSAuthenticate", "NWDSFreeFilter", "NWDSFreeBuf", "NWDSCloseIteration", "NWDSItrDestroy",
       "NWDSGetObjectName", "NWDSGetObjectCount", "NWDSSearch", "NWDSItrGetNext", "NWDSItrCreateSearch",
       "NWDSPutFilter", "NWDSAddFilterToken", "NWDSInitBuf", "NWDSAllocBuf", "NWDSAllocFilter",
       "NWDSDuplicateContextHandle", "NWDSWhoAmI"});
  return order;
}

constexpr char kLoadCalls[] = "NWCallsInit NWLsetlocale(0,) NWLlocaleconv NWInitUnicodeTables(1,850) NWCLXInit NWNetInit";
constexpr char kLoginCalls[] =
    "NWDSCreateContextHandle NWDSGetContext(7,1) NWDSSetContext(7,1,0x5) NWDSSetContext(7,11,CORP) "
    "NWDSSetContext(7,3,[Root]) NWDSLogin(7,0,admin,password-ok,0) NWDSOpenConnToNDSServer(7,FS1|B) "
    "NWDSAuthenticateConn(7,9)";
constexpr char kNdsUser[] = "admin|CORP|FS1|B";

// The successful sequence up to and including the n-th call of that name.
std::string CallsThrough(const std::string& call, int occurrence) {
  const std::string all = std::string(kLoadCalls) + " " + kLoginCalls;
  size_t at = std::string::npos;
  for (size_t from = 0; occurrence > 0; --occurrence, from = at + 1) {
    at = all.find(call, from);
    if (at == std::string::npos) return "<no such call>";
  }
  return all.substr(0, all.find(' ', at));
}

class NetWareLogIn : public ShareFixture {
 public:
  void SetUp() override {
    ShareFixture::SetUp();
    for (const char* library : kLibraries) ASSERT_EQ(Win32SetModuleEntry(library, FAKE_NETWARE_PATH), NO_ERROR);
    fake_ = dlopen(FAKE_NETWARE_PATH, RTLD_NOW);
    ASSERT_NE(fake_, nullptr);
    reset_ = reinterpret_cast<void (*)()>(dlsym(fake_, "FakeNetWareReset"));
    fail_ = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(fake_, "FakeNetWareFail"));
    expect_ = reinterpret_cast<void (*)(const char*)>(dlsym(fake_, "FakeNetWareExpectPassword"));
    log_ = reinterpret_cast<const char* (*)()>(dlsym(fake_, "FakeNetWareLog"));
    ASSERT_TRUE(reset_ && fail_ && expect_ && log_);
    reset_();
    expect_(kSentinel);
    g_loader = &record_;
    SetNetWareLoaderCalls(&kRecordedLoader);
  }
  void TearDown() override {
    SetNetWareLoaderCalls(nullptr);
    g_loader = nullptr;
    for (const char* library : kLibraries) Win32SetModuleEntry(library, nullptr);
    if (fake_) dlclose(fake_);
    ShareFixture::TearDown();
  }

 protected:
  std::string Log() const { return log_(); }

  LoaderRecord record_;
  void* fake_ = nullptr;
  void (*reset_)() = nullptr;
  void (*fail_)(const char*, int, int) = nullptr;
  void (*expect_)(const char*) = nullptr;
  const char* (*log_)() = nullptr;
};

TEST_F(NetWareLogIn, TheWholeSequenceOnce) {
  CNetShareConnection connection;
  ASSERT_EQ(connection.Connect("\\\\FS1\\VOL1", kNdsUser, kSentinel), S_OK);
  EXPECT_EQ(connection.ResultText(), "The operation completed successfully.\r\n");
  EXPECT_EQ(record_.loads, kLoadOrder);
  EXPECT_EQ(record_.resolved, ResolutionOrder());
  EXPECT_EQ(Log(), std::string(kLoadCalls) + " " + kLoginCalls);
  const CNetWareClient* client = connection.NetWareClient();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->Loaded());
  EXPECT_EQ(client->CallsInitialised() + client->ConnectionLayerInitialised() + client->DirectoryLayerInitialised() +
                client->ContextCreated() + client->DirectoryLoggedIn() + client->ConnectionOpen(),
            6u);
  EXPECT_EQ(client->FileServerLoggedIn(), 0u);
  EXPECT_TRUE(Calls().empty());  // no Windows connection was tried

  const std::string before = Log();
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_EQ(Log().substr(before.size()),
            " NWCCCloseConn(9) NWDSLogout(7) NWDSFreeContext(7) NWNetTerm NWCLXTerm NWFreeUnicodeTables NWCallsTerm");
  EXPECT_EQ(record_.loads, Joined(kLoadOrder, kFreeOrder));
  EXPECT_EQ(connection.NetWareClient(), nullptr);
  EXPECT_EQ(connection.Disconnect(), S_OK);
  EXPECT_EQ(record_.loads.size(), 8u);
}

TEST_F(NetWareLogIn, AMissingEntryPointFreesTheLibraries) {
  for (const char* missing : {"NWCallsInit", "NWLsetlocale", "NWDSWhoAmI"}) {
    SCOPED_TRACE(missing);
    record_ = {};
    record_.missingEntry = missing;
    reset_();
    CNetShareConnection connection;
    EXPECT_EQ(connection.Connect("\\\\FS1\\VOL1", kNdsUser, kSentinel), MakeHr(0x8004845Au));
    EXPECT_EQ(connection.ResultText(), "Novell return code : 1114 (0x45a)\r\n");
    EXPECT_EQ(record_.loads, Joined(kLoadOrder, kFreeOrder));
    ASSERT_FALSE(record_.resolved.empty());
    EXPECT_EQ(record_.resolved.back().substr(record_.resolved.back().find(':') + 1), missing);
    const std::vector<std::string> order = ResolutionOrder();
    EXPECT_TRUE(std::equal(record_.resolved.begin(), record_.resolved.end(), order.begin()));
    EXPECT_EQ(Log(), "");
    ASSERT_NE(connection.NetWareClient(), nullptr);
    EXPECT_FALSE(connection.NetWareClient()->Loaded());
    EXPECT_EQ(connection.Disconnect(), S_OK);
    EXPECT_EQ(record_.loads.size(), 8u);  // nothing more to free
  }
}

TEST_F(NetWareLogIn, AMissingLibraryFreesThoseLoaded) {
  record_.failLoad = "CLXWIN32.DLL";
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\FS1\\VOL1", kNdsUser, kSentinel), MakeHr(0x8004845Au));
  EXPECT_EQ(record_.loads, (std::vector<std::string>{"load NETWIN32.DLL", "load LOCWIN32.DLL", "load CLXWIN32.DLL",
                                                     "free LOCWIN32.DLL", "free NETWIN32.DLL"}));
  EXPECT_TRUE(record_.resolved.empty());
}

TEST_F(NetWareLogIn, ALibraryThatLacksAnEntryPoint) {
  SetNetWareLoaderCalls(nullptr);  // the system's loader, on the real shared objects
  ASSERT_EQ(Win32SetModuleEntry("NETWIN32.DLL", FAKE_NETWARE_PARTIAL_PATH), NO_ERROR);
  CNetShareConnection connection;
  EXPECT_EQ(connection.Connect("\\\\FS1\\VOL1", kNdsUser, kSentinel), MakeHr(0x8004845Au));
  EXPECT_EQ(connection.ResultText(), "Novell return code : 1114 (0x45a)\r\n");
  EXPECT_EQ(Log(), "");
}

// A failure injected at each call: the answer, then exactly the steps done
// undone by Logout and Unload.
TEST_F(NetWareLogIn, AFailureAtEachCallIsUndoneExactly) {
  const std::string terms = "NWNetTerm NWCLXTerm NWFreeUnicodeTables NWCallsTerm";
  struct Case {
    const char* call;
    int occurrence;
    int code;
    HRESULT hr;
    const char* text;
    std::string undo;
  } cases[] = {
      {"NWCallsInit", 1, 0x8801, MakeHr(0x80048801u), "Novell return code : 34817 (0x8801)\r\n", ""},
      // The Unicode tables: the calls layer ends at once, nothing is left.
      {"NWInitUnicodeTables", 1, 0x8802, MakeHr(0x80048802u), "Novell return code : 34818 (0x8802)\r\n", ""},
      {"NWCLXInit", 1, 0x8803, MakeHr(0x80048803u), "Novell return code : 34819 (0x8803)\r\n",
       "NWFreeUnicodeTables NWCallsTerm"},
      {"NWNetInit", 1, 0x8804, MakeHr(0x80048804u), "Novell return code : 34820 (0x8804)\r\n",
       "NWCLXTerm NWFreeUnicodeTables NWCallsTerm"},
      {"NWDSCreateContextHandle", 1, 0x8805, MakeHr(0x80048805u), "Novell return code : 34821 (0x8805)\r\n", terms},
      {"NWDSGetContext", 1, 0x8806, MakeHr(0x80048806u), "Novell return code : 34822 (0x8806)\r\n",
       "NWDSFreeContext(7) " + terms},
      {"NWDSSetContext", 1, 0x8807, MakeHr(0x80048807u), "Novell return code : 34823 (0x8807)\r\n",
       "NWDSFreeContext(7) " + terms},
      {"NWDSSetContext", 2, 0x8808, MakeHr(0x80048808u), "Novell return code : 34824 (0x8808)\r\n",
       "NWDSFreeContext(7) " + terms},
      {"NWDSSetContext", 3, 0x8809, MakeHr(0x80048809u), "Novell return code : 34825 (0x8809)\r\n",
       "NWDSFreeContext(7) " + terms},
      // A negative code: its absolute value in the result, its 32 bits in the text.
      {"NWDSLogin", 1, -601, MakeHr(0x80048259u), "Novell return code : -601 (0xfffffda7)\r\n",
       "NWDSFreeContext(7) " + terms},
      {"NWDSOpenConnToNDSServer", 1, 0x880A, MakeHr(0x8004880Au), "Novell return code : 34826 (0x880a)\r\n",
       "NWDSLogout(7) NWDSFreeContext(7) " + terms},
      {"NWDSAuthenticateConn", 1, 0x880B, MakeHr(0x8004880Bu), "Novell return code : 34827 (0x880b)\r\n",
       "NWCCCloseConn(9) NWDSLogout(7) NWDSFreeContext(7) " + terms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.occurrence));
    record_ = {};
    reset_();
    expect_(kSentinel);
    fail_(c.call, c.occurrence, c.code);
    CNetShareConnection connection;
    EXPECT_EQ(connection.Connect("\\\\FS1\\VOL1", kNdsUser, kSentinel), c.hr);
    EXPECT_EQ(connection.ResultText(), c.text);
    ASSERT_NE(connection.NetWareClient(), nullptr);
    // The calls until the failure are the sequence's own; only a failure of
    // the Unicode tables ends the calls layer at once.
    const std::string done = Log();
    const std::string expected = CallsThrough(c.call, c.occurrence);
    EXPECT_EQ(done, std::string(c.call) == "NWInitUnicodeTables" ? expected + " NWCallsTerm" : expected);
    EXPECT_EQ(record_.loads, kLoadOrder);
    EXPECT_EQ(connection.Disconnect(), S_OK);
    const std::string undone = Log().substr(done.size());
    EXPECT_EQ(undone, c.undo.empty() ? "" : " " + c.undo);
    EXPECT_EQ(record_.loads, Joined(kLoadOrder, kFreeOrder));
  }
}

TEST_F(NetWareLogIn, EmptyPartsOfTheAccountAreBadData) {
  for (const char* user : {"|CORP|FS1", "admin||FS1", "admin|CORP|"}) {
    SCOPED_TRACE(user);
    record_ = {};
    reset_();
    CNetShareConnection connection;
    EXPECT_EQ(connection.Connect("\\\\FS1\\VOL1", user, kSentinel), MakeHr(0x8004800Du));
    EXPECT_EQ(connection.ResultText(), "Novell return code : 13 (0xd)\r\n");
    EXPECT_EQ(Log(), kLoadCalls);
    EXPECT_EQ(connection.Disconnect(), S_OK);
    EXPECT_EQ(Log(), std::string(kLoadCalls) + " NWNetTerm NWCLXTerm NWFreeUnicodeTables NWCallsTerm");
  }
}

TEST_F(NetWareLogIn, TheClientItself) {
  CNetWareClient client;
  EXPECT_EQ(client.Login("CORP", "FS1", "admin", kSentinel, TRUE), kNetWareBadData);  // nothing loaded
  ASSERT_EQ(client.LoadNetWareClient(), 0);
  EXPECT_EQ(client.LoadNetWareClient(), 0);  // already loaded: nothing again
  EXPECT_EQ(record_.loads, kLoadOrder);
  EXPECT_EQ(client.Login("CORP", "FS1", "admin", kSentinel, FALSE), kNetWareNotSupported);
  EXPECT_EQ(client.Login("CORP", "FS1", "admin", "other", TRUE), 0);
  EXPECT_NE(Log().find("NWDSLogin(7,0,admin,password-wrong,0)"), std::string::npos);
  client.Logout();
  client.Logout();  // nothing left to undo
  client.Unload();
  client.Unload();
  EXPECT_EQ(Log(), std::string(kLoadCalls) +
                       " NWDSCreateContextHandle NWDSGetContext(7,1) NWDSSetContext(7,1,0x5) "
                       "NWDSSetContext(7,11,CORP) NWDSSetContext(7,3,[Root]) NWDSLogin(7,0,admin,password-wrong,0) "
                       "NWDSOpenConnToNDSServer(7,FS1) NWDSAuthenticateConn(7,9) NWCCCloseConn(9) NWDSLogout(7) "
                       "NWDSFreeContext(7) NWNetTerm NWCLXTerm NWFreeUnicodeTables NWCallsTerm");
  EXPECT_FALSE(client.Loaded());
}

}  // namespace
