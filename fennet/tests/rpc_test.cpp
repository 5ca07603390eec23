// Calls between real processes: the test server is started for each test
// in its own data root; the test is the client.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>

#include "fennet/tests/rpcfixture.h"
#include "fennet/tests/rpctestobjects.h"
#include "platform/rpc/proxystub.h"
#include "platform/rpc/testing/wire.h"
#include "platform/testing/freshprocess.h"
#include "storage/arrays/arrays.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/streams/streams.h"

namespace {

using namespace rpctest;

[[maybe_unused]] const int g_storage = ReadStorageRegistrations();

using RpcMarshalling = RpcFixture;
using RpcLifetime = RpcFixture;
using RpcCalls = RpcFixture;
using RpcAccess = RpcFixture;
using RpcHostile = RpcFixture;
using RpcBounds = RpcFixture;

BSTR NewBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

// A CMemBuff of n bytes, each its index's low byte.
ComPtr<IUnknown> MemBuffOf(size_t n) {
  ComPtr<IoutStream> out;
  EXPECT_EQ(CreateMemBuff(IID_IoutStream, out.PutVoid()), S_OK);
  std::vector<BYTE> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = BYTE(i);
  EXPECT_EQ(out->Write(bytes.data(), ULONG(n), nullptr), S_OK);
  ComPtr<IUnknown> unknown;
  out.As(&unknown);
  return unknown;
}

// Arrays of arrays, depth levels in all (the outer one counts).
ComPtr<IUnknown> NestedArrays(int depth) {
  ComPtr<IUnkArray> inner;
  for (int level = 0; level < depth; ++level) {
    ComPtr<IUnkArray> outer;
    EXPECT_EQ(CreateRegisteredInstance(CLSID_CUnkArray, IID_IUnkArray, outer.PutVoid()), S_OK);
    if (inner) {
      ComPtr<IUnknown> item;
      inner.As(&item);
      ULONG index = 0;
      EXPECT_EQ(outer->Add(item.Get(), &index), S_OK);
    }
    inner = outer;
  }
  ComPtr<IUnknown> unknown;
  inner.As(&unknown);
  return unknown;
}

// ---- Every payload type -----------------------------------------------------------------

TEST_F(RpcMarshalling, EveryPayloadType) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  const size_t limit = RpcMaxBlockBytes();

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"numbers of every width and a float",
       [&] {
         BYTE a;
         SHORT b;
         LONG c;
         LONGLONG d;
         float e;
         ASSERT_EQ(echo->Numbers(0xFE, -2, -70000, -5000000000LL, 1.5f, &a, &b, &c, &d, &e), S_OK);
         EXPECT_EQ(a, 0xFF);
         EXPECT_EQ(b, -1);
         EXPECT_EQ(c, -69999);
         EXPECT_EQ(d, -4999999999LL);
         EXPECT_EQ(e, 2.5f);
         ASSERT_EQ(echo->Numbers(0xFF, 0x7FFF, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFFLL, -1.0f, &a, &b, &c, &d, &e), S_OK);
         EXPECT_EQ(a, 0);
         EXPECT_EQ(b, SHORT(0x8000));
         EXPECT_EQ(c, LONG(0x80000000u));
         EXPECT_EQ(uint64_t(d), 0x8000000000000000ull);
         EXPECT_EQ(e, 0.0f);
       }},
      {"a GUID crosses as its 16 stored bytes",
       [&] {
         const GUID g = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
         const std::string wire = rpctesting::WireBytesOf(RpcValue::Guid(g));
         EXPECT_EQ(wire, std::string("\xD1\x85\x80\xD9\x86\x75\xD3\x11\xB0\x8A\x00\x10\x5A\x30\x5A\x2B", 16));
         GUID back{};
         ASSERT_EQ(echo->EchoGuid(g, &back), S_OK);
         EXPECT_TRUE(IsEqualGUID(back, g));
       }},
      {"a null and an empty BSTR stay apart",
       [&] {
         BSTR echoed = reinterpret_cast<BSTR>(1);
         BOOL wasNull = FALSE;
         ASSERT_EQ(echo->EchoText(nullptr, &echoed, &wasNull), S_OK);
         EXPECT_TRUE(wasNull);
         EXPECT_EQ(echoed, nullptr);
         BSTR empty = SysAllocString(u"");
         ASSERT_EQ(echo->EchoText(empty, &echoed, &wasNull), S_OK);
         EXPECT_FALSE(wasNull);
         ASSERT_NE(echoed, nullptr);
         EXPECT_EQ(SysStringLen(echoed), 0u);
         EXPECT_EQ(rpctesting::WireBytesOf(RpcValue::Bstr(u"", 0)), std::string());
         SysFreeString(echoed);
         SysFreeString(empty);
       }},
      {"a character beyond the BMP",
       [&] {
         const std::u16string text = u"a\U0001F600z";
         BSTR in = NewBstr(text);
         BSTR echoed = nullptr;
         BOOL wasNull = TRUE;
         ASSERT_EQ(echo->EchoText(in, &echoed, &wasNull), S_OK);
         EXPECT_EQ(std::u16string(echoed, SysStringLen(echoed)), text);
         EXPECT_EQ(rpctesting::WireBytesOf(RpcValue::Bstr(text.data(), text.size())),
                   std::string("a\0\x3D\xD8\x00\xDEz\0", 8));
         SysFreeString(in);
         SysFreeString(echoed);
       }},
      {"byte blocks of 0 bytes and of the limit",
       [&] {
         ULONG sum = 1;
         ASSERT_EQ(echo->EchoBytes(nullptr, 0, &sum), S_OK);
         EXPECT_EQ(sum, 0u);
         std::vector<BYTE> big(limit, 1);
         ASSERT_EQ(echo->EchoBytes(big.data(), ULONG(big.size()), &sum), S_OK);
         EXPECT_EQ(sum, ULONG(limit));
         std::vector<BYTE> filled(limit, 0xEE);
         ULONG count = 0;
         ASSERT_EQ(echo->FillBytes(filled.data(), ULONG(limit), ULONG(limit), &count), S_OK);
         EXPECT_EQ(count, ULONG(limit));
         EXPECT_EQ(filled[limit - 1], BYTE(limit - 1));
         ASSERT_EQ(echo->FillBytes(filled.data(), ULONG(limit), 3, &count), S_OK);
         EXPECT_EQ(count, 3u);
         // One byte more is refused before it is sent, and the proxy goes on.
         big.push_back(1);
         EXPECT_EQ(echo->EchoBytes(big.data(), ULONG(big.size()), &sum), HR_RPC_X_BAD_STUB_DATA);
         EXPECT_EQ(echo->EchoBytes(big.data(), 1, &sum), S_OK);
       }},
      {"an interface pointer out, and back in as the same object",
       [&] {
         ComPtr<IRpcTestEcho> made, other;
         ASSERT_EQ(echo->MakeObject(made.Put()), S_OK);
         ASSERT_NE(made.Get(), nullptr);
         ASSERT_EQ(made->MakeObject(other.Put()), S_OK);
         BOOL same = FALSE;
         ASSERT_EQ(echo->IsMadeObject(made.Get(), &same), S_OK);
         EXPECT_TRUE(same);
         ASSERT_EQ(echo->IsMadeObject(other.Get(), &same), S_OK);
         EXPECT_FALSE(same);
         ComPtr<IRpcTestEcho> asked;
         ASSERT_EQ(made.As(&asked), S_OK);
         EXPECT_EQ(asked->Touch(), S_OK);
       }},
      {"a CMemBuff of 5000 bytes by value",
       [&] {
         ComPtr<IUnknown> buffer = MemBuffOf(5000);
         ComPtr<IUnknown> back;
         ASSERT_EQ(echo->EchoObject(buffer.Get(), back.Put()), S_OK);
         ASSERT_NE(back.Get(), nullptr);
         EXPECT_NE(back.Get(), buffer.Get());
         ComPtr<IinStream> in;
         ASSERT_EQ(back.As(&in), S_OK);
         std::vector<BYTE> bytes(5000);
         ULONG read = 0;
         ASSERT_EQ(in->Read(bytes.data(), 5000, &read), S_OK);
         EXPECT_EQ(read, 5000u);
         EXPECT_EQ(bytes[4999], BYTE(4999));
         ComPtr<IUnknown> none;
         ASSERT_EQ(echo->EchoObject(nullptr, none.Put()), S_OK);
         EXPECT_EQ(none.Get(), nullptr);
       }},
      {"a stream of the server: typed writes, then reads through another interface",
       [&] {
         ComPtr<IoutStream> out;
         ASSERT_EQ(echo->CreateStream(IID_IoutStream, out.PutVoid()), S_OK);
         const GUID g = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
         const BYTE raw[3] = {7, 8, 9};
         ULONG written = 0;
         ASSERT_EQ(out->Write(raw, 3, &written), S_OK);
         EXPECT_EQ(written, 3u);
         EXPECT_EQ(out->WriteU32(0xA1B2C3D4u), S_OK);
         EXPECT_EQ(out->WriteS16(-2), S_OK);
         EXPECT_EQ(out->WriteString08("narrow"), S_OK);
         EXPECT_EQ(out->WriteString16(u"wide \U0001F600"), S_OK);
         EXPECT_EQ(out->WriteGUID(&g), S_OK);
         EXPECT_EQ(out->WriteString08("too long"), S_OK);
         ComPtr<IinStream> in;
         ASSERT_EQ(out.As(&in), S_OK);
         BYTE back[3] = {};
         ULONG read = 0;
         ASSERT_EQ(in->Read(back, 3, &read), S_OK);
         EXPECT_EQ(read, 3u);
         EXPECT_EQ(back[2], 9);
         DWORD u32 = 0;
         SHORT s16 = 0;
         ASSERT_EQ(in->ReadU32(&u32), S_OK);
         ASSERT_EQ(in->ReadS16(&s16), S_OK);
         EXPECT_EQ(u32, 0xA1B2C3D4u);
         EXPECT_EQ(s16, -2);
         char narrow[16];
         ASSERT_EQ(in->ReadString08(narrow, sizeof narrow), S_OK);
         EXPECT_STREQ(narrow, "narrow");
         WCHAR wide[16];
         ASSERT_EQ(in->ReadString16(wide, 16), S_OK);
         EXPECT_EQ(std::u16string(wide), u"wide \U0001F600");
         GUID readGuid{};
         ASSERT_EQ(in->ReadGUID(&readGuid), S_OK);
         EXPECT_TRUE(IsEqualGUID(readGuid, g));
         char small[4] = {'x', 'x', 'x', 'x'};
         EXPECT_TRUE(FAILED(in->ReadString08(small, sizeof small)));  // a text that does not fit
         EXPECT_EQ(small[0], 'x');                                     // copies nothing
       }},
      {"an interface the object lacks, and an unregistered one",
       [&] {
         ComPtr<IoutStream> stream;
         EXPECT_EQ(echo.As(&stream), E_NOINTERFACE);
         ComPtr<IUnknown> none;
         EXPECT_EQ(echo->QueryInterface(MakeGuid("{0D1B2C3A-0000-4000-8000-00000000BEEF}"), none.PutVoid()),
                   E_NOINTERFACE);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// ---- Lifetime ------------------------------------------------------------------------------

TEST_F(RpcLifetime, ReferencesEndWithTheirHoldersAndConnections) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a released proxy brings the server's object count back to zero",
       [&] {
         Server& s = Start({"--name", "released"});
         ComPtr<IRpcTestEcho> echo, made;
         ASSERT_EQ(Create(echo.Put()), S_OK);
         ASSERT_EQ(echo->MakeObject(made.Put()), S_OK);
         EXPECT_EQ(Counts(s).objects, 2u);
         made.Reset();
         echo.Reset();
         EXPECT_TRUE(WaitUntil([&] { return Counts(s).objects == 0; }, std::chrono::seconds(1)));
       }},
      {"a client killed with SIGKILL releases its references within 1 s",
       [&] {
         Server& s = Start({"--name", "killed-client"});
         int input = -1, output = -1;
         const pid_t child = Spawn(TEST_CLIENT_PATH, {"hold", Narrow(s.endpoint)}, clientRoot_, &input, &output);
         const std::string said = ReadLine(output, std::chrono::seconds(60));
         close(output);
         close(input);
         ASSERT_EQ(said.rfind("holding", 0), 0u) << said;
         EXPECT_EQ(Counts(s).objects, 1u);
         kill(child, SIGKILL);
         waitpid(child, nullptr, 0);
         const auto killed = std::chrono::steady_clock::now();
         EXPECT_TRUE(WaitUntil([&] { return Counts(s).objects == 0; }, std::chrono::seconds(1)));
         EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
       }},
      {"a server killed during a call fails that call and every later one at once",
       [&] {
         Server& s = Start({"--name", "killed-server"});
         ComPtr<IRpcTestEcho> echo, made;
         ASSERT_EQ(Create(echo.Put()), S_OK);
         ASSERT_EQ(echo->MakeObject(made.Put()), S_OK);
         std::atomic<HRESULT> during{S_OK};
         std::atomic<bool> returned{false};
         std::thread caller([&] {
           during = echo->Wait(30000);
           returned = true;
         });
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         Kill(s);
         const auto killed = std::chrono::steady_clock::now();
         EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, std::chrono::seconds(1)));
         caller.join();
         EXPECT_EQ(during.load(), RPC_E_DISCONNECTED);
         const auto before = std::chrono::steady_clock::now();
         EXPECT_EQ(echo->Touch(), RPC_E_DISCONNECTED);
         EXPECT_EQ(made->Touch(), RPC_E_DISCONNECTED);
         EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
         EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// ---- Calls ---------------------------------------------------------------------------------

TEST_F(RpcCalls, CallbackIntoTheClientDuringACall) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  auto* callback = new CRpcTestCallback;
  LONG answer = 0;
  ASSERT_EQ(echo->CallBack(callback, 41, &answer), S_OK);
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(callback->calls.load(), 1);
  callback->Release();
}

// Answers value by calling the server back value times, one level deeper
// each: every level holds a server thread on each side while it waits.
class CRecursingCallback final : public IRpcTestCallback, public CObjectBase {
 public:
  explicit CRecursingCallback(IRpcTestEcho* echo) : echo_(echo) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRpcTestCallback>(this, riid); }
  HRESULT Answer(LONG value, LONG* answer) override {
    if (value <= 0) {
      *answer = 0;
      return S_OK;
    }
    LONG inner = 0;
    const HRESULT hr = echo_->CallBack(this, value - 1, &inner);
    *answer = inner + 1;
    return hr;
  }

 private:
  ComPtr<IRpcTestEcho> echo_;
};

TEST_F(RpcCalls, CallbacksNestDeeperThanThePoolOfServerThreads) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  auto* callback = new CRecursingCallback(echo.Get());
  LONG answer = 0;
  const LONG depth = 40;  // past the 32 server threads of each side
  ASSERT_EQ(echo->CallBack(callback, depth, &answer), S_OK);
  EXPECT_EQ(answer, depth);
  callback->Release();
}

TEST_F(RpcCalls, SixteenThreadsGetTheirOwnReplies) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        BYTE a;
        SHORT b;
        LONG c;
        LONGLONG d;
        float e;
        const LONG mine = t * 100000 + i;
        if (echo->Numbers(BYTE(t), SHORT(i), mine, mine, 0, &a, &b, &c, &d, &e) != S_OK || c != mine + 1 ||
            d != mine + 1 || a != BYTE(t + 1))
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The call layer reads its settings once per process, so the bound is set
// before a process of its own makes its first call.
TEST_F(RpcCalls, AServerThatNeverAnswersTimesOut) {
  if (!testsupport::InFreshProcess()) {
    EXPECT_TRUE(testsupport::PassesInFreshProcess("RpcCalls.AServerThatNeverAnswersTimesOut"));
    return;
  }
  SetSetting(u"RpcTimeout", 2);
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(echo->Wait(60000), RPC_E_TIMEOUT);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(3));
  // The connection itself is sound.
  EXPECT_EQ(echo->Touch(), S_OK);
  Kill(*servers_.back());
}

TEST_F(RpcBounds, TenThousandExportsPerConnection) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  // The echo object is one export of the connection; 9 999 more fill it.
  std::vector<ComPtr<IRpcTestEcho>> held(kRpcMaxExportsPerConnection - 1);
  for (auto& h : held) ASSERT_EQ(echo->MakeObject(h.Put()), S_OK);
  ComPtr<IRpcTestEcho> one;
  EXPECT_EQ(echo->MakeObject(one.Put()), HRESULT_FROM_WIN32(RPC_S_OUT_OF_RESOURCES));
  EXPECT_EQ(one.Get(), nullptr);
  held.back().Reset();
  EXPECT_TRUE(WaitUntil([&] { return Counts(*servers_.back()).objects < kRpcMaxExportsPerConnection; },
                        std::chrono::seconds(2)));
  EXPECT_EQ(echo->MakeObject(one.Put()), S_OK);
}

TEST_F(RpcBounds, TwoHundredFiftySixCallsInFlightPerConnection) {
  Start();
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  // More calls at once than a connection takes (the server runs 32 at a
  // time, 2 s each): the ones past the bound are refused at once, the
  // others run.
  std::atomic<int> busy{0}, done{0};
  std::vector<std::thread> callers;
  for (uint32_t i = 0; i < kRpcMaxCallsInFlight + 8; ++i) {
    callers.emplace_back([&] {
      const HRESULT hr = echo->Wait(2000);
      if (hr == HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY)) ++busy;
      if (hr == S_OK) ++done;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_GE(busy.load(), 8);
  EXPECT_EQ(busy.load() + done.load(), int(kRpcMaxCallsInFlight + 8));
}

// ---- Access --------------------------------------------------------------------------------

TEST_F(RpcAccess, PoliciesAndBlankets) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a refused uid gets E_ACCESSDENIED and the method does not run",
       [&] {
         Server& s = Start({"--name", "deny", "--deny-file"});
         ComPtr<IRpcTestEcho> echo;
         ASSERT_EQ(Create(echo.Put()), S_OK);
         std::ofstream(s.root + "/deny-uids") << getuid() << "\n";
         EXPECT_EQ(echo->Touch(), E_ACCESSDENIED);
         EXPECT_FALSE(std::filesystem::exists(s.root + "/touched"));
         // A refused method with outputs brings none, and the connection stays.
         LONG uid = 0;
         BSTR account = nullptr;
         DWORD level = 0;
         EXPECT_EQ(echo->Caller(&uid, &account, &level), E_ACCESSDENIED);
         EXPECT_EQ(account, nullptr);
         std::filesystem::remove(s.root + "/deny-uids");
         EXPECT_EQ(echo->Touch(), S_OK);
         EXPECT_TRUE(std::filesystem::exists(s.root + "/touched"));
       }},
      {"a method that demands packet privacy refuses a default proxy",
       [&] {
         Start({"--name", "privacy"});
         ComPtr<IRpcTestEcho> echo;
         ASSERT_EQ(Create(echo.Put()), S_OK);
         DWORD level = 0;
         ASSERT_EQ(CoQueryProxyBlanket(echo.Get(), nullptr, nullptr, nullptr, &level, nullptr, nullptr, nullptr), S_OK);
         EXPECT_EQ(level, RPC_C_AUTHN_LEVEL_CONNECT);
         EXPECT_EQ(echo->Private(), E_ACCESSDENIED);
         EXPECT_EQ(CoSetProxyBlanket(echo.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, 7,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
                   E_INVALIDARG);
         ASSERT_EQ(CoSetProxyBlanket(echo.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                     RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
                   S_OK);
         EXPECT_EQ(echo->Private(), S_OK);
         LONG uid = -2;
         BSTR account = nullptr;
         ASSERT_EQ(echo->Caller(&uid, &account, &level), S_OK);
         EXPECT_EQ(uid, LONG(getuid()));
         EXPECT_EQ(level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
         SysFreeString(account);
         // A local object is no proxy.
         auto* local = new CRpcTestCallback;
         EXPECT_EQ(CoSetProxyBlanket(local, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, 6, 3, nullptr, 0),
                   E_NOINTERFACE);
         local->Release();
       }},
      {"a CoCopyProxy copy keeps a level of its own",
       [&] {
         Start({"--name", "copy"});
         ComPtr<IRpcTestEcho> echo;
         ASSERT_EQ(Create(echo.Put()), S_OK);
         ComPtr<IUnknown> copied;
         ASSERT_EQ(CoCopyProxy(echo.Get(), copied.Put()), S_OK);
         ComPtr<IRpcTestEcho> copy;
         ASSERT_EQ(copied.As(&copy), S_OK);
         ASSERT_EQ(CoSetProxyBlanket(copy.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                     RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
                   S_OK);
         EXPECT_EQ(copy->Private(), S_OK);
         EXPECT_EQ(echo->Private(), E_ACCESSDENIED);
         DWORD level = 0;
         ASSERT_EQ(CoQueryProxyBlanket(echo.Get(), nullptr, nullptr, nullptr, &level, nullptr, nullptr, nullptr), S_OK);
         EXPECT_EQ(level, RPC_C_AUTHN_LEVEL_CONNECT);
       }},
      {"a child switched to nobody is uid 65534 and refused by the default rule",
       [&] {
         if (getuid() != 0) GTEST_SKIP() << "needs root";
         const std::string record = NewRoot() + "/callers";
         Server& s = Start({"--name", "nobody", "--record", record});
         // The account reaches the server's socket, and has a root of its own.
         chmod(s.root.c_str(), 0755);
         chmod((s.root + "/run").c_str(), 0755);
         chmod(record.substr(0, record.rfind('/')).c_str(), 0777);
         const std::string own = NewRoot();
         ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
         const ToolRun run = RunTool("TARNHOLD_ROOT='" + own + "' '" TEST_CLIENT_PATH "' nobody '" + Narrow(s.endpoint) +
                                     "' '" FENNET_PATH "'");
         EXPECT_NE(run.out.find("uid 65534 hr 0x80070005"), std::string::npos) << run.out;
         std::ifstream in(record);
         std::string line, all;
         while (std::getline(in, line)) all += line + "\n";
         EXPECT_NE(all.find("65534 65534 "), std::string::npos) << all;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// ---- Hostile input --------------------------------------------------------------------------

int ConnectRaw(const std::u16string& endpoint) {
  const std::string path = Narrow(endpoint).substr(5);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes bytes (and then ends the sending side when asked) and reads what
// comes back until the server closes, the question is answered, or the time
// is up. *closed says whether it closed.
std::string Exchange(int fd, const std::string& bytes, uint32_t question, std::chrono::milliseconds within,
                     bool* closed, bool endSending = false) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  if (endSending) shutdown(fd, SHUT_WR);
  std::string got;
  *closed = false;
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (question && rpctesting::ParseServerMessages(got).Find(question)) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    got.append(buffer, size_t(n));
  }
  return got;
}

TEST_F(RpcHostile, EveryInputEndsInItsCodeOrAClosedConnection) {
  Server& s = Start();
  const std::string hello = rpctesting::Hello();
  const std::string activate = rpctesting::GetClassObject(2, CLSID_RpcTestEcho, IID_IRpcTestEcho);
  auto invoke = [](uint16_t method, RpcValues args, REFIID iid = IID_IRpcTestEcho) {
    return rpctesting::Invoke(3, 2, iid, method, args);
  };
  auto values = [](auto... v) {
    RpcValues list;
    (list.push_back(std::move(v)), ...);
    return list;
  };
  std::string truncated = hello.substr(0, hello.size() - 20);
  std::string frameOver = rpctesting::HeaderClaiming(RpcCurrentSettings().maxFrameBytes / 8 + 1);
  constexpr uint16_t kEchoGuid = 4, kEchoObject = 8, kNearby = 16;
  std::vector<uint8_t> form = {1, 2, 3, 4};

  struct Case {
    const char* name;
    std::string bytes;
    uint32_t question;  // whose answer is looked at; 0: the connection must close
    HRESULT result;
  };
  const Case cases[] = {
      {"a message over RpcMaxFrame", frameOver + std::string(64, '\0'), 0, S_OK},
      {"a truncated message", truncated, 0, S_OK},
      {"garbage after hello", hello + std::string(64, '\xFF'), 0, S_OK},
      {"a value of the wrong kind", hello + activate + invoke(kEchoGuid, values(RpcValue::Number(RpcKind::kN32, 7))),
       3, HR_RPC_X_BAD_STUB_DATA},
      {"an unknown method ordinal", hello + activate + invoke(999, {}), 3, RPC_E_INVALIDMETHOD},
      {"a method that never crosses", hello + activate + invoke(kNearby, {}), 3, RPC_E_INVALIDMETHOD},
      {"an IID the object lacks", hello + activate + invoke(3, {}, IID_IoutStream), 3, E_NOINTERFACE},
      {"a by-value object of a class the server lacks",
       hello + activate +
           invoke(kEchoObject, values(RpcValue::ByValue(MakeGuid("{3C57D70D-0D3B-4A1B-AA28-968551AABD39}"), form))),
       3, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ConnectRaw(s.endpoint);
    ASSERT_GE(fd, 0);
    bool closed = false;
    const std::string got = Exchange(fd, c.bytes, c.question, std::chrono::seconds(8), &closed, c.question == 0);
    const rpctesting::Replies replies = rpctesting::ParseServerMessages(got);
    if (c.question == 0) {
      EXPECT_TRUE(closed);
      EXPECT_FALSE(replies.Find(1) && !replies.aborted) << "a broken session went on";
    } else {
      const rpctesting::Reply* reply = replies.Find(c.question);
      if (c.result == HR_RPC_X_BAD_STUB_DATA) {
        // Ends the connection: the answer or the abort carries the code.
        EXPECT_TRUE(replies.aborted || (reply && uint32_t(reply->result) == uint32_t(c.result)));
        Exchange(fd, "", 0, std::chrono::seconds(3), &closed);
        EXPECT_TRUE(closed || replies.aborted);
      } else {
        ASSERT_NE(reply, nullptr);
        EXPECT_FALSE(reply->exception);
        EXPECT_EQ(HRESULT(reply->result), c.result);
      }
    }
    close(fd);
    EXPECT_EQ(kill(s.pid, 0), 0) << "the server is gone";
  }

  // Through a proper client: nesting past 16 levels, and a class the server lacks.
  ComPtr<IRpcTestEcho> echo;
  ASSERT_EQ(Create(echo.Put()), S_OK);
  ComPtr<IUnknown> back;
  EXPECT_EQ(echo->EchoObject(NestedArrays(16).Get(), back.Put()), S_OK);
  EXPECT_NE(back.Get(), nullptr);
  EXPECT_EQ(echo->EchoObject(NestedArrays(17).Get(), back.Put()), HR_RPC_X_BAD_STUB_DATA);
  // The refusal ends the connection: a call that was on its way when the
  // end arrived fails with the refusal's code, and every call after it
  // answers RPC_E_DISCONNECTED.
  const HRESULT next = echo->Touch();
  EXPECT_TRUE(next == RPC_E_DISCONNECTED || next == HR_RPC_X_BAD_STUB_DATA) << std::hex << next;
  EXPECT_EQ(echo->Touch(), RPC_E_DISCONNECTED);
  ComPtr<IRpcTestEcho> again;
  ASSERT_EQ(Create(again.Put()), S_OK);
  EXPECT_EQ(again->Touch(), S_OK);

  // No hello for 5 s.
  const int fd = ConnectRaw(s.endpoint);
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  Exchange(fd, "", 0, std::chrono::seconds(8), &closed);
  EXPECT_TRUE(closed);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_LT(waited, std::chrono::milliseconds(7000));
  close(fd);
  EXPECT_EQ(kill(s.pid, 0), 0);
}

}  // namespace
