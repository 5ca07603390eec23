// Unix sockets under <root>/run for this computer, TCP with mutual TLS 1.3
// between computers; the hosts table; the computer's certificate.
#include "platform/rpc/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <kj/compat/tls.h>
#include <kj/debug.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace rpc {
namespace {

// Connects this process with others and hands each stream on with an identity for its peer.
// Inbound, RpcServeLocal and RpcServeNetwork run the Listen functions on the loop thread,
// AcceptLoop keeps an accept pending on each receiver, and Accepted passes the stream to
// ServeConnection, for TLS after the handshake and the hosts table check. Outbound, Dial picks
// DialUnix or DialTls by the endpoint's prefix and yields a Dialed. The listeners and the TLS
// identity belong to the loop thread and take no lock; the local endpoint's text is read from
// other threads and is guarded by g_endpointLock.
constexpr HRESULT SEC_E_NO_CREDENTIALS = MakeHr(0x8009030Eu);
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_FOUND = 1168;
// 1,048,576 bytes, the bound ReadSmallFile applies to each PEM file.
constexpr size_t kMaxPemBytes = 1u << 20;

// Loop-thread state.
struct Listeners {
  // Wraps each pending accept and retry delay, so that one cancel() ends them all before the
  // receivers they use are destroyed.
  kj::Canceler canceler;
  bool stopping = false;
  std::vector<kj::Own<kj::ConnectionReceiver>> receivers;
  std::string socketPath;
  bool network = false;
};
Listeners& TheListeners() {
  // Never deleted, so no destructor runs at exit while the loop may still use it.
  static auto* listeners = new Listeners;  // made and used on the loop thread
  return *listeners;
}

// Guards g_localEndpoint, which the loop thread writes and RpcLocalEndpoint reads from whichever
// thread calls it.
std::mutex g_endpointLock;
std::u16string g_localEndpoint;

std::string Narrow(const std::u16string& s) {
  std::string out;
  Utf16ToUtf8(s, &out);
  return out;
}

// A Unix socket address for path; a path longer than sun_path holds goes
// through the magic link of an open descriptor of its directory, which
// *dirfd then holds until the caller closes it.
bool UnixAddress(const std::string& path, sockaddr_un* addr, socklen_t* length, int* dirfd) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  *dirfd = -1;
  std::string target = path;
  // Equality already counts as too long, since the terminating NUL needs a byte of sun_path too.
  if (target.size() >= sizeof addr->sun_path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    const int d = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    // With descriptor 7, a long path ending in /p123 becomes /proc/self/fd/7/p123, 20 bytes. The
    // link works only while d is open, so the caller must keep it until bind or connect has run.
    target = "/proc/self/fd/" + std::to_string(d) + path.substr(slash);
    if (target.size() >= sizeof addr->sun_path) {
      close(d);
      return false;
    }
    *dirfd = d;
  }
  // The size + 1 copies the NUL as well, and the length below counts it.
  std::memcpy(addr->sun_path, target.c_str(), target.size() + 1);
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + target.size() + 1);
  return true;
}

COM_CALLER LocalPeer(int fd) {
  COM_CALLER peer;
  peer.transport = COM_TRANSPORT_LOCAL;
  ucred cred{};
  socklen_t size = sizeof cred;
  // The kernel supplies these credentials, so the peer cannot choose them. If they cannot be read,
  // uid, gid, pid and account keep the values a new COM_CALLER has.
  if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
    peer.uid = LONG(cred.uid);
    peer.gid = LONG(cred.gid);
    peer.pid = LONG(cred.pid);
    peer.account = AccountOfUid(cred.uid);
  }
  // A Unix socket's peer runs on this same computer, so its name needs no lookup.
  peer.computer = ThisComputer();
  return peer;
}

int FdOf(const kj::AsyncIoStream& stream) {
  KJ_IF_MAYBE(fd, stream.getFd()) { return *fd; }
  // -1 stands for a stream without a descriptor; LocalPeer and Accepted both test for it.
  return -1;
}

bool ReadSmallFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty or oversized file counts as not read, yet out keeps the content; the caller's wiping
  // of the key covers that case too.
  return !out->empty() && out->size() <= kMaxPemBytes;
}

// The computer's TLS identity: its certificate and key, and the
// installation's CA, under <root>/tls. One context serves both sides.
struct TlsIdentity {
  kj::TlsKeypair keypair;
  kj::TlsCertificate ca;
  kj::Own<kj::TlsContext> context;
};
TlsIdentity* g_tls = nullptr;  // loop thread

kj::TlsContext* TlsContextOf(HRESULT* hr) {
  // Only a successful load is cached. After a failure g_tls stays null and the next call reads the
  // files again, so certificates installed later are found without a restart.
  if (g_tls) return g_tls->context.get();
  const std::string dir = ComputerDataPath("tls");
  std::string cert, key, ca;
  const bool read = ReadSmallFile(dir + "/cert.pem", &cert) && ReadSmallFile(dir + "/key.pem", &key) &&
                    ReadSmallFile(dir + "/ca.pem", &ca);
  TlsIdentity* made = nullptr;
  if (read) {
    // kj throws on a malformed PEM or a key it cannot use; catching it here makes bad files and
    // absent files end in the same HRESULT.
    KJ_IF_MAYBE(e, kj::runCatchingExceptions([&] {
                  made = new TlsIdentity{{kj::TlsPrivateKey(key), kj::TlsCertificate(cert)}, kj::TlsCertificate(ca), {}};
                  kj::TlsContext::Options options;
                  // Only the installation's own CA vouches for peers; with the system's store, a
                  // certificate from a public authority would pass as well.
                  options.useSystemTrustStore = false;
                  // Makes the accepting side demand a certificate from the dialing side, which is
                  // what makes the TLS mutual.
                  options.verifyClients = true;
                  options.trustedCertificates = kj::arrayPtr(&made->ca, 1);
                  // The version after the last one this library's enumeration
                  // names (TLS 1.2) also takes TLS 1.2 away: TLS 1.3 only.
                  options.minVersion = static_cast<kj::TlsVersion>(static_cast<int>(kj::TlsVersion::TLS_1_2) + 1);
                  options.defaultKeypair = made->keypair;
                  // acceptTimeout needs a timer to run on. It ends a handshake that a connected
                  // peer never completes.
                  options.timer = Loop::Get()->Timer();
                  options.acceptTimeout = RpcCurrentSettings().connectTimeoutSeconds * kj::SECONDS;
                  made->context = kj::heap<kj::TlsContext>(kj::mv(options));
                })) {
      delete made;
      made = nullptr;
    }
  }
  // Overwrites the key's text in memory whether or not the identity was built, for example when
  // key.pem was read but ca.pem was missing.
  if (!key.empty()) SecureZeroMemory(key.data(), key.size());
  if (!made) {
    *hr = SEC_E_NO_CREDENTIALS;
    return nullptr;
  }
  g_tls = made;
  return g_tls->context.get();
}

void Accepted(kj::Own<kj::AsyncIoStream> stream, bool tls);

void AcceptLoop(kj::ConnectionReceiver* receiver, bool tls) {
  auto& listeners = TheListeners();
  // The callbacks hold a bare receiver pointer. It stays good because the receivers live on the
  // heap, where growth of the vector does not move them, and CancelListeners cancels before it
  // clears them.
  Loop::Get()->Tasks().add(listeners.canceler.wrap(receiver->accept())
                               .then(
                                   [receiver, tls](kj::Own<kj::AsyncIoStream> stream) {
                                     Accepted(kj::mv(stream), tls);
                                     // Arms the next accept as a new task, so the chain continues
                                     // without recursion on the stack.
                                     AcceptLoop(receiver, tls);
                                   },
                                   [receiver, tls](kj::Exception&& e) {
                                     // Out of descriptors and the like: try again shortly;
                                     // a cancelled listener stops.
                                     (void)e;
                                     // Cancellation and a failed accept both arrive as exceptions;
                                     // this flag tells them apart.
                                     if (TheListeners().stopping) return;
                                     // The 100 ms pause keeps a lasting error, such as no free
                                     // descriptors, from spinning the loop. The delay is wrapped
                                     // too, so cancelling ends it, and the empty handler drops
                                     // that exception.
                                     Loop::Get()->Tasks().add(
                                         TheListeners()
                                             .canceler.wrap(Loop::Get()->Timer().afterDelay(100 * kj::MILLISECONDS))
                                             .then([receiver, tls] { AcceptLoop(receiver, tls); },
                                                   [](kj::Exception&&) {}));
                                   }));
}

void Accepted(kj::Own<kj::AsyncIoStream> stream, bool tls) {
  const int fd = FdOf(*stream);
  if (!tls) {
    ServeConnection(kj::mv(stream), LocalPeer(fd));
    return;
  }
  sockaddr_in from{};
  socklen_t size = sizeof from;
  // The hosts table holds IPv4 addresses only, so a peer without one could not be matched later.
  // Returning destroys the stream, which closes the connection.
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&from), &size) != 0 || from.sin_family != AF_INET) return;
  const uint32_t address = from.sin_addr.s_addr;
  HRESULT hr = S_OK;
  kj::TlsContext* context = TlsContextOf(&hr);
  if (!context) return;
  kj::AuthenticatedStream plain{kj::mv(stream), kj::UnknownPeerIdentity::newInstance()};
  // The handshake runs as a task of its own, so a slow peer does not hold up the next accept.
  Loop::Get()->Tasks().add(context->wrapServer(kj::mv(plain))
                               .then(
                                   [address](kj::AuthenticatedStream secured) {
                                     auto& identity = kj::downcast<kj::TlsPeerIdentity>(*secured.peerIdentity);
                                     if (!identity.hasCertificate()) return;
                                     // The peer is the computer its certificate names, and the
                                     // hosts table must give that name for the address it came from.
                                     const std::u16string name = Utf8ToUtf16OrEmpty(identity.getCommonName().cStr());
                                     // Several names may share one address, so each is compared.
                                     // If none matches, the lambda ends and the stream closes with
                                     // no call served.
                                     for (const auto& listed : HostNamesOf(address)) {
                                       if (SameComputerName(listed, name)) {
                                         COM_CALLER peer;
                                         peer.transport = COM_TRANSPORT_TLS;
                                         // Takes the name as the hosts table spells it, not as the
                                         // certificate does.
                                         peer.computer = listed;
                                         ServeConnection(kj::mv(secured.stream), peer);
                                         return;
                                       }
                                     }
                                   },
                                   [](kj::Exception&&) {}));
}

kj::Promise<Dialed> DialUnix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "no socket");
  sockaddr_un addr;
  socklen_t length = 0;
  int dirfd = -1;
  if (!UnixAddress(path, &addr, &length, &dirfd)) {
    close(fd);
    return HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "no such endpoint");
  }
  // evalNow turns a throw into a rejected promise, so the close of dirfd below runs either way. kj
  // owns fd from this call on, so it is not closed here.
  auto connecting = kj::evalNow([&] {
    return Loop::Get()->LowLevel().wrapConnectingSocketFd(fd, reinterpret_cast<sockaddr*>(&addr), length,
                                                          kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP);
  });
  // The connect has already been issued with the address, so the directory link has done its work.
  if (dirfd >= 0) close(dirfd);
  return connecting.then([](kj::Own<kj::AsyncIoStream> stream) {
    Dialed dialed;
    // On the dialing side these are the credentials of the listening process, so the caller learns
    // which account serves the endpoint.
    dialed.peer = LocalPeer(FdOf(*stream));
    dialed.stream = kj::mv(stream);
    return dialed;
  });
}

kj::Promise<Dialed> DialTls(const std::u16string& name) {
  HostAddress server;
  // Both lookups that can refuse the call come before the socket is made, so these returns have
  // nothing to close.
  if (!LookupHost(name, &server)) {
    return HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "a computer the hosts table does not list");
  }
  HRESULT hr = S_OK;
  kj::TlsContext* context = TlsContextOf(&hr);
  if (!context) return HrException(hr, "no certificate of this computer");
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "no socket");
  // Calls leave from this computer's own address, which the peer checks
  // against its hosts table.
  HostAddress own;
  // The port stays 0, so the kernel picks a free one and only the address is fixed. If the table
  // does not list this computer, the socket stays unbound and the kernel chooses the address too.
  if (LookupHost(ThisComputer(), &own)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = own.address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "cannot use this computer's address");
    }
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = server.address;
  remote.sin_port = htons(server.port);
  auto connecting = kj::evalNow([&] {
    return Loop::Get()->LowLevel().wrapConnectingSocketFd(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote,
                                                          kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP);
  });
  const std::string host = Narrow(name);
  return connecting
      .then([context, host](kj::Own<kj::AsyncIoStream> stream) {
        // wrapClient checks the server's certificate against host, so a certificate that the same
        // CA issued to another computer is refused.
        return context->wrapClient(kj::mv(stream), host).catch_([](kj::Exception&&) -> kj::Own<kj::AsyncIoStream> {
          throw HrException(E_ACCESSDENIED, "TLS refused the peer or this computer");
        });
      })
      .then([name](kj::Own<kj::AsyncIoStream> stream) {
        Dialed dialed;
        dialed.stream = kj::mv(stream);
        dialed.peer.transport = COM_TRANSPORT_TLS;
        // The name that was dialed can stand as the peer's identity because the handshake has just
        // verified it.
        dialed.peer.computer = name;
        return dialed;
      });
}

HRESULT ListenLocal(const std::string& name) {
  auto& listeners = TheListeners();
  // A process has one local socket. A later call succeeds at once and keeps the first name, even
  // if it asks for another.
  if (!listeners.socketPath.empty()) return S_OK;
  const std::string dir = ComputerDataPath("run");
  if (!EnsureDirectory(dir, 0755)) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  const std::string path = dir + "/" + name;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  sockaddr_un addr;
  socklen_t length = 0;
  int dirfd = -1;
  if (!UnixAddress(path, &addr, &length, &dirfd)) {
    close(fd);
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  int result = bind(fd, reinterpret_cast<sockaddr*>(&addr), length);
  if (result != 0 && errno == EADDRINUSE) {
    // A socket file nobody listens on is what a server that ended left.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A refused connect means that the file exists but nobody listens. A connect that succeeds, or
    // fails in another way, leaves the file alone.
    const bool stale = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), length) != 0 &&
                       errno == ECONNREFUSED;
    if (probe >= 0) close(probe);
    if (stale) {
      // bind does not reuse an existing socket file, so the stale one has to go before the second
      // try.
      unlink(path.c_str());
      result = bind(fd, reinterpret_cast<sockaddr*>(&addr), length);
    } else {
      // The probe and its close may have changed errno; this puts back the reason that is reported
      // below.
      errno = EADDRINUSE;
    }
  }
  // Saved before close(dirfd), which could overwrite it.
  const int bindError = errno;
  if (dirfd >= 0) close(dirfd);
  if (result != 0) {
    close(fd);
    // A name in use gets its own code, so a caller can tell that another server holds it from
    // other failures.
    return bindError == EADDRINUSE ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
                                   : HRESULT_FROM_WIN32(Win32ErrorFromErrno(bindError));
  }
  // Anyone of this computer may connect; the access policy decides.
  if (chmod(path.c_str(), 0666) != 0 || listen(fd, 128) != 0) {
    // Saved first because close and unlink may change errno. The socket file is this call's own by
    // now, so it is removed as well.
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
  }
  listeners.receivers.push_back(
      Loop::Get()->LowLevel().wrapListenSocketFd(fd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP));
  AcceptLoop(listeners.receivers.back().get(), false);
  // Set only once everything has succeeded: it marks the socket as served and tells
  // CancelListeners which file to remove.
  listeners.socketPath = path;
  std::lock_guard<std::mutex> guard(g_endpointLock);
  g_localEndpoint = u"unix:" + Utf8ToUtf16OrEmpty(path);
  return S_OK;
}

HRESULT ListenNetwork() {
  auto& listeners = TheListeners();
  if (listeners.network) return S_OK;
  HostAddress own;
  if (!LookupHost(ThisComputer(), &own)) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  HRESULT hr = S_OK;
  // The identity is loaded before the socket is made, so a computer without a certificate opens no
  // port.
  if (!TlsContextOf(&hr)) return hr;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
  const int on = 1;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Binds the address the hosts table gives for this computer, not every interface.
  addr.sin_addr.s_addr = own.address;
  addr.sin_port = htons(own.port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    const int err = errno;
    close(fd);
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
  }
  listeners.receivers.push_back(
      Loop::Get()->LowLevel().wrapListenSocketFd(fd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP));
  AcceptLoop(listeners.receivers.back().get(), true);
  listeners.network = true;
  return S_OK;
}

}  // namespace

bool ParseHostAddress(const std::string& text, HostAddress* out) {
  std::string address = text;
  uint32_t port = kRpcDefaultPort;
  if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    // Five digits at most keep stoul within range, and the digit test rules out the signs and
    // spaces it would accept. "70000" passes here and fails the range test below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = uint32_t(std::stoul(digits));
    if (port == 0 || port > 65535) return false;
  }
  in_addr parsed{};
  // inet_pton takes only the full dotted form and asks no name server, so "10.1.2" and
  // "host.example" both fail.
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  // out is written only after every check has passed. The address is in network byte order, ready
  // for sin_addr; the port is in host order and needs htons.
  out->address = parsed.s_addr;
  out->port = uint16_t(port);
  return true;
}

bool LookupHost(const std::u16string& name, HostAddress* out) {
  std::string value;
  // A listed name with a malformed value gives the same false as a name that is not listed.
  return !name.empty() && ComputerTableLookup(ComputerTable::Hosts, Narrow(name), &value) &&
         ParseHostAddress(value, out);
}

std::vector<std::u16string> HostNamesOf(uint32_t address) {
  std::vector<std::u16string> names;
  for (const auto& entry : ComputerTableRead(ComputerTable::Hosts)) {
    HostAddress parsed;
    // The port is ignored, since a peer dials from a port the kernel picked. Malformed entries are
    // skipped and do not fail the lookup.
    if (ParseHostAddress(entry.value, &parsed) && parsed.address == address)
      names.push_back(Utf8ToUtf16OrEmpty(entry.name));
  }
  return names;
}

kj::Promise<Dialed> Dial(const std::u16string& endpoint) {
  // rfind with position 0 tests only the start of the string, so it works as a prefix test;
  // "unix:" has 5 characters and "tls:" has 4.
  if (endpoint.rfind(u"unix:", 0) == 0) return DialUnix(Narrow(endpoint.substr(5)));
  if (endpoint.rfind(u"tls:", 0) == 0) return DialTls(endpoint.substr(4));
  return HrException(E_INVALIDARG, "an endpoint of an unknown kind");
}

HRESULT HresultOfDialFailure(const kj::Exception& e) {
  const char* text = e.getDescription().cStr();
  // Goes by the words in the description alone, with upper and lower case distinct; a text with
  // none of them counts as a server that cannot be reached.
  if (std::strstr(text, "OpenSSL") || std::strstr(text, "alert") || std::strstr(text, "certificate"))
    return E_ACCESSDENIED;
  return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
}

void CancelListeners() {
  auto& listeners = TheListeners();
  // Set before the cancel, so the error handlers that run afterwards see it and do not start
  // another accept.
  listeners.stopping = true;
  listeners.canceler.cancel("the process stops serving");
  // Comes after the cancel because a pending accept still uses its receiver.
  listeners.receivers.clear();
  // Without this the socket file would remain and the next server of that name would have to probe
  // it.
  if (!listeners.socketPath.empty()) unlink(listeners.socketPath.c_str());
  listeners.socketPath.clear();
  listeners.network = false;
  std::lock_guard<std::mutex> guard(g_endpointLock);
  g_localEndpoint.clear();
}

}  // namespace rpc

using namespace rpc;

HRESULT RpcServeLocal(const char* name) {
  // Without a name the process id makes one: process 4321 listens on p4321.
  std::string chosen = name ? name : std::string("p").append(std::to_string(getpid()));
  // The name becomes a file directly under the run folder, so whatever would lead elsewhere or
  // name a folder is refused.
  if (chosen.empty() || chosen == "." || chosen == ".." || chosen.find('/') != std::string::npos) return E_INVALIDARG;
  Loop* loop = Loop::Get();
  if (!loop) return RPC_E_DISCONNECTED;
  HRESULT hr = E_UNEXPECTED;
  // The lambda captures hr and chosen by reference, so this relies on Run not returning before the
  // work is done.
  if (!loop->Run([&] { hr = ListenLocal(chosen); })) return RPC_E_DISCONNECTED;
  return hr;
}

HRESULT RpcServeNetwork() {
  Loop* loop = Loop::Get();
  if (!loop) return RPC_E_DISCONNECTED;
  HRESULT hr = E_UNEXPECTED;
  // False from Run means that the work was not carried out, which is reported apart from a failure
  // of ListenNetwork itself.
  if (!loop->Run([&] { hr = ListenNetwork(); })) return RPC_E_DISCONNECTED;
  return hr;
}

std::u16string RpcLocalEndpoint() {
  // Returns a copy made under the lock. It is empty before RpcServeLocal has succeeded and again
  // after CancelListeners.
  std::lock_guard<std::mutex> guard(g_endpointLock);
  return g_localEndpoint;
}
