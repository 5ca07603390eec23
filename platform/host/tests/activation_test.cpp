// Activation of a LocalServer32 program by the daemons, here and from A to
// B, and the principal B's daemon vouches for.
#include <sys/socket.h>
#include <sys/un.h>

#include <poll.h>

#include "platform/com/comptr.h"
#include "platform/host/tests/hostfixture.h"
#include "platform/host/tests/hosttest.h"
#include "platform/rpc/testing/wire.h"
#include "platform/wnet/wnet.h"

namespace {

using namespace hosttest;

// Activates one local server class through CoCreateInstanceEx and checks, from what the returned
// object and the daemon's process list say, which process answered and for whom. The tests make
// their computers, write the class registration into the registry, and only then call On(A()) to
// act as a client on A. That order matters, because SetText and SetNumber leave the test process
// on the computer they wrote to, through TARNHOLD_ROOT. The pid that Who returns is then matched
// against the output of the ps tool.
class HostActivation : public HostFixture {
 protected:
  // The test program as the LocalServer32 of its class on a computer.
  void RegisterServer(const Computer& c, const std::string& options = "") {
    const std::u16string key = u"Software\\Classes\\CLSID\\" + Braced(CLSID_HostTestServer);
    // The null name writes the key's default value. The quotes close before the options, so a
    // caller's options must bring their own leading space, as " --never-register" does.
    SetText(c, key + u"\\LocalServer32", nullptr, Wide("\"" TEST_SERVER_PATH "\"" + options));
  }

  static HRESULT Create(IHostTestObject** object, const char16_t* computer = nullptr) {
    COSERVERINFO info{0, const_cast<OLECHAR*>(computer), nullptr, 0};
    MULTI_QI qi{&IID_IHostTestObject, nullptr, S_OK};
    // Without a computer the server info is null, and the activation stays on the computer the
    // process is On().
    const HRESULT hr = CoCreateInstanceEx(CLSID_HostTestServer, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                          computer ? &info : nullptr, 1, &qi);
    *object = static_cast<IHostTestObject*>(qi.pItf);
    // The failure of the call itself comes first: qi.hr starts as S_OK and would hide it if the
    // call failed before filling it in.
    return FAILED(hr) ? hr : qi.hr;
  }

  struct Seen {
    LONG pid = 0, uid = 0;
    std::string caller;
    DWORD transport = 0;
  };
  static Seen Who(IHostTestObject* object) {
    Seen s;
    BSTR caller = nullptr;
    // EXPECT, because gtest's ASSERT macros return without a value and this function has one to
    // return. After a failed call the caller goes on with whatever Seen then holds.
    EXPECT_EQ(object->Who(&s.pid, &s.uid, &caller, &s.transport), S_OK);
    if (caller) s.caller = Narrow(caller);
    SysFreeString(caller);
    return s;
  }
};

TEST_F(HostActivation, TheFirstActivationStartsTheProgramAndASecondClientSharesIt) {
  MakeComputers(1);
  RegisterServer(A());
  On(A());
  ComPtr<IHostTestObject> first;
  ASSERT_EQ(Create(first.Put()), S_OK);
  const Seen seen = Who(first.Get());
  EXPECT_NE(seen.pid, LONG(getpid()));
  EXPECT_EQ(seen.transport, DWORD(COM_TRANSPORT_LOCAL));
  EXPECT_EQ(seen.caller, "A\\root");
  // Another process is served by the same program.
  const ToolRun second = Tool(A(), PROBE_PATH " activate '" + Narrow(Braced(CLSID_HostTestServer)) + "'");
  ASSERT_EQ(second.exitCode, 0) << second.out;
  // rfind from position 0 is a starts-with test, and the space after the pid keeps 12 from
  // matching 123.
  EXPECT_EQ(second.out.rfind(std::to_string(seen.pid) + " ", 0), 0u) << second.out;
  const ToolRun ps = Tool(A(), HOSTCTL_PATH " ps");
  EXPECT_NE(ps.out.find(std::to_string(seen.pid) + "\tserver\t" + Narrow(Braced(CLSID_HostTestServer))),
            std::string::npos)
      << ps.out;
}

TEST_F(HostActivation, FromAToBWithThePrincipalAVouchesFor) {
  MakeComputers(2);
  RegisterServer(B());
  On(A());
  ComPtr<IHostTestObject> object;
  // Starting a program on B is for B's Administrators.
  EXPECT_EQ(Create(object.Put(), u"B"), E_ACCESSDENIED);
  // Tool sets TARNHOLD_ROOT for the child process alone, so the test process stays on A while the
  // group changes on B.
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  ASSERT_EQ(Create(object.Put(), u"B"), S_OK);
  const Seen seen = Who(object.Get());
  // B's daemon passed the call on for A's root, as A's daemon vouched.
  EXPECT_EQ(seen.caller, "A\\root");
  EXPECT_EQ(seen.transport, DWORD(COM_TRANSPORT_RELAY));
  LONG echoed = 0;
  EXPECT_EQ(object->Echo(41, &echoed), S_OK);
  EXPECT_EQ(echoed, 42);
  // A second activation from A reaches the same program.
  ComPtr<IHostTestObject> again;
  // The name now has leading backslashes and a small b. The equal pid below shows that this
  // spelling leads to the same computer and program.
  ASSERT_EQ(Create(again.Put(), u"\\\\b"), S_OK);
  EXPECT_EQ(Who(again.Get()).pid, seen.pid);

  // A process of B that says it is A's root is still itself to the server.
  const std::string endpoint = B().root + "/run/p" + std::to_string(seen.pid);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, because the copy below takes size() + 1 bytes to include the terminating zero.
  ASSERT_LT(endpoint.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, endpoint.c_str(), endpoint.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The Hello claims A's root. All messages go out in one send without waiting for answers, and
  // the reply to Invoke is found later by its first argument, 3.
  const std::string bytes = rpctesting::Hello(kRpcVersion, "A\\root") +
                            rpctesting::GetClassObject(2, CLSID_HostTestServer, IID_IHostTestObject) +
                            rpctesting::Invoke(3, 2, IID_IHostTestObject, 3, {});
  // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a SIGPIPE
  // that would end the test process.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A reply may arrive in pieces, so everything received so far is parsed again on each round. The
  // 50 ms poll lets the 10 second limit be checked even when nothing arrives.
  while (std::chrono::steady_clock::now() < end && !rpctesting::ParseServerMessages(got).Find(3)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  close(fd);
  const rpctesting::Replies replies = rpctesting::ParseServerMessages(got);
  const rpctesting::Reply* reply = replies.Find(3);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->texts.size(), 1u) << reply->reason;
  // The test process connected straight to a socket under B's root, so it counts as B's root
  // whatever its Hello said.
  EXPECT_EQ(Narrow(reply->texts[0]), "B\\root");
}

// A caller of A that holds a log-on session of B's account bob starts
// B's program as bob, without "RunAs"; with "RunAs" "Interactive User" it
// runs as whoever is logged on at B, and as nobody when nobody is.
TEST_F(HostActivation, AsTheSessionsAccountOrTheInteractiveUser) {
  MakeComputers(2);
  RegisterServer(B());
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " account add bob", "Bobs-Secret-1\n").exitCode, 0);
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators bob").exitCode, 0);
  // Carol is not made an Administrator: the right to activate comes from bob's session, even when
  // the program later runs as carol.
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " account add carol", "Carols-Secret-1\n").exitCode, 0);
  On(A());
  NETRESOURCEW resource{};
  resource.dwType = RESOURCETYPE_DISK;
  // A string of its own, because lpRemoteName points to characters that are not const.
  std::u16string share = u"\\\\B\\C$";
  resource.lpRemoteName = share.data();
  ASSERT_EQ(WNetAddConnection2W(&resource, u"Bobs-Secret-1", u"bob", 0), 0u);
  const std::string serverTag = "\tserver\t" + Narrow(Braced(CLSID_HostTestServer)) + "\t";
  {
    ComPtr<IHostTestObject> object;
    ASSERT_EQ(Create(object.Put(), u"B"), S_OK);
    const Seen seen = Who(object.Get());
    EXPECT_EQ(seen.caller, "B\\bob");
    const ToolRun ps = Tool(B(), HOSTCTL_PATH " ps");
    EXPECT_NE(ps.out.find(std::to_string(seen.pid) + serverTag + "bob\t"), std::string::npos) << ps.out;
    kill(seen.pid, SIGTERM);
    // The old program must have left the list first, or the check below that no server is listed
    // could find bob's.
    ASSERT_TRUE(WaitUntil([&] { return Tool(B(), HOSTCTL_PATH " ps").out.find(serverTag) == std::string::npos; },
                          std::chrono::seconds(10)));
  }
  const std::u16string classKey = u"Software\\Classes\\CLSID\\" + Braced(CLSID_HostTestServer);
  SetText(B(), classKey, u"AppID", Braced(APPID_HostTestServer));
  // Written in small letters, so the activation below also depends on the value being matched
  // without regard to case.
  SetText(B(), u"Software\\Classes\\AppID\\" + Braced(APPID_HostTestServer), u"RunAs", u"interactive user");
  // SetText moved the process to B, so it has to return to A before activating.
  On(A());
  ComPtr<IHostTestObject> object;
  EXPECT_EQ(Create(object.Put(), u"B"), HRESULT(0x8000401Au));  // CO_E_RUNAS_LOGON_FAILURE
  // The refused activation must not leave a program behind under some other account.
  EXPECT_EQ(Tool(B(), HOSTCTL_PATH " ps").out.find(serverTag), std::string::npos);
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " logon carol").exitCode, 0);
  On(A());
  ASSERT_EQ(Create(object.Put(), u"B"), S_OK);
  const Seen seen = Who(object.Get());
  const ToolRun ps = Tool(B(), HOSTCTL_PATH " ps");
  EXPECT_NE(ps.out.find(std::to_string(seen.pid) + serverTag + "carol\t"), std::string::npos) << ps.out;
  WNetResetConnections();
}

TEST_F(HostActivation, AProgramThatNeverRegistersGivesServerExecFailure) {
  MakeComputers(1);
  // A timeout of 2 lets the activation give up well within the 15 seconds allowed below.
  SetNumber(A(), u"Software\\Veltra\\Tarnhold", u"ActivationTimeout", 2);
  RegisterServer(A(), " --never-register");
  On(A());
  ComPtr<IHostTestObject> object;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Create(object.Put()), HRESULT(0x80080005u));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // And it was ended.
  EXPECT_TRUE(WaitUntil([&] { return Tool(A(), HOSTCTL_PATH " ps").out.find("\tserver\t") == std::string::npos; },
                        std::chrono::seconds(5)));
}

TEST_F(HostActivation, TheServiceOfItsAppIdIsStartedAndServesTheClass) {
  MakeComputers(1);
  const std::u16string classKey = u"Software\\Classes\\CLSID\\" + Braced(CLSID_HostTestServer);
  SetText(A(), classKey, u"AppID", Braced(APPID_HostTestServer));
  // The lookup takes two steps: the class names its AppID, and the AppID's LocalService names the
  // service record written below.
  SetText(A(), u"Software\\Classes\\AppID\\" + Braced(APPID_HostTestServer), u"LocalService", u"TestServer");
  // A program of its own too, which the service comes before.
  RegisterServer(A(), " --never-register");
  const std::u16string record = u"SYSTEM\\CurrentControlSet\\Services\\TestServer";
  SetText(A(), record, u"ImagePath", Wide("\"" TEST_SERVER_PATH "\" --service"));
  // Start 3 is a demand start, so the service runs because of the activation and not because the
  // daemon came up. Type 0x10 is a service in a process of its own.
  SetNumber(A(), record, u"Start", 3);
  SetNumber(A(), record, u"Type", 0x10);
  On(A());
  ComPtr<IHostTestObject> object;
  ASSERT_EQ(Create(object.Put()), S_OK);
  const Seen seen = Who(object.Get());
  const ToolRun ps = Tool(A(), HOSTCTL_PATH " ps");
  EXPECT_NE(ps.out.find(std::to_string(seen.pid) + "\tservice\tTestServer\t"), std::string::npos) << ps.out;
  // The class's own program would never register, so a server entry here would mean it had been
  // started beside or before the service.
  EXPECT_EQ(ps.out.find("\tserver\t"), std::string::npos) << ps.out;
  EXPECT_NE(Tool(A(), HOSTCTL_PATH " service query TestServer").out.find("TestServer: RUNNING"), std::string::npos);
}

TEST_F(HostActivation, AProgramOthersCouldChangeNeverRuns) {
  MakeComputers(1);
  const std::string loose = Scratch() + "/loose-server";
  std::filesystem::copy_file(TEST_SERVER_PATH, loose);
  // Mode 0757 keeps the file executable and adds write permission for others, so that permission
  // is what the refusal is about. chmod sets the mode exactly, without the umask.
  chmod(loose.c_str(), 0757);
  // Written directly, since RegisterServer would name the original program and not the loose copy.
  SetText(A(), u"Software\\Classes\\CLSID\\" + Braced(CLSID_HostTestServer) + u"\\LocalServer32", nullptr,
          Wide(loose));
  On(A());
  ComPtr<IHostTestObject> object;
  EXPECT_EQ(Create(object.Put()), E_ACCESSDENIED);
  EXPECT_EQ(Tool(A(), HOSTCTL_PATH " ps").out.find("\tserver\t"), std::string::npos);
}

}  // namespace
