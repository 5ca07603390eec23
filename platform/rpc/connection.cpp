// Connections and the objects served on them: the bootstrap Endpoint, the
// Session that hello gives, and one ComObject per exported COM object; the
// calls a proxy makes, and activation at an endpoint.
#include <fcntl.h>
#include <kj/debug.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <set>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/rpc/internal.h"
#include "platform/rpc/transport.h"

namespace rpc {

// ---- Failures carried as exceptions -----------------------------------------------------

kj::Exception HrException(HRESULT hr, const char* why) {
  // The HRESULT travels inside the description as eight hex digits, so E_ACCESSDENIED with
  // "refused by hello" reads "hr=0x80070005 refused by hello". The code stands in front of the
  // text, so a long reason that overflows the buffer loses its own tail and not the code.
  char text[160];
  std::snprintf(text, sizeof text, "hr=0x%08" PRIX32 " %s", uint32_t(hr), why);
  return kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__, kj::heapString(text));
}

// Searches the whole description rather than its start, because text can be put before it on the
// way, as Cap'n Proto does for exceptions of the other side. Returns false and leaves *hr
// untouched when there is no code, so callers must then pick one themselves.
bool HrOf(const kj::Exception& e, HRESULT* hr) {
  const char* text = e.getDescription().cStr();
  const char* at = std::strstr(text, "hr=0x");
  unsigned value = 0;
  if (!at || std::sscanf(at, "hr=0x%8X", &value) != 1) return false;
  *hr = HRESULT(value);
  return true;
}

namespace {

// Everything this process has open, for the counts and the shutdown.
std::set<Connection*>& LiveConnections() {
  // Allocated once and not deleted, here and in the accessors below, so that no destructor touches
  // connections or promises while the process exits.
  static auto* set = new std::set<Connection*>;
  return *set;
}
std::map<std::u16string, kj::Own<Connection>>& ClientConnections() {
  static auto* map = new std::map<std::u16string, kj::Own<Connection>>;
  return *map;
}
// Dials in progress, keyed as ClientConnections is. ConnectTo adds an entry, and the first waiter
// to resume removes it.
std::map<std::u16string, kj::ForkedPromise<void>>& PendingConnections() {
  static auto* map = new std::map<std::u16string, kj::ForkedPromise<void>>;
  return *map;
}
// Holds the owning reference of each served connection from ServeConnection until Died takes it
// out.
std::vector<kj::Own<Connection>>& ServedConnections() {
  static auto* list = new std::vector<kj::Own<Connection>>;
  return *list;
}
// Remote objects whose deletion found no loop to run on. The deleter in MakeRemoteRef runs on
// whatever thread drops the last reference, so this list, unlike the ones above, is guarded by a
// lock.
std::vector<RemoteObject*>& Orphans() {
  static auto* list = new std::vector<RemoteObject*>;
  return *list;
}
std::mutex g_orphanLock;

// Atomics, because the setters at the end run on the threads of their callers while the loop
// thread and the server threads read these.
std::atomic<bool> g_relay{false};
std::atomic<RpcRelayedSession> g_relayedSession{nullptr};
std::atomic<RpcSessionAccount> g_sessionAccount{nullptr};
std::atomic<RpcActivationHandler> g_activation{nullptr};
std::atomic<void*> g_activationContext{nullptr};

constexpr size_t kFrameSlack = 4096;

// Limits for messages that arrive. The traversal limit counts words of 8 bytes, so a frame limit
// of 1 MiB becomes 131072 words; the nesting limit bounds the recursion that a deeply nested
// message could cause.
capnp::ReaderOptions ReaderLimits() {
  capnp::ReaderOptions options;
  options.traversalLimitInWords = RpcCurrentSettings().maxFrameBytes / sizeof(capnp::word);
  options.nestingLimit = 64;
  return options;
}

// Tests a finished message before it is sent, with slack for what surrounds the counted body. With
// a limit of 1048576 bytes, a body of 130560 words (1044480 bytes) plus 4096 just fits; one word
// more is too large.
bool TooLarge(capnp::MessageSize size) {
  return size.wordCount * sizeof(capnp::word) + kFrameSlack > RpcCurrentSettings().maxFrameBytes;
}

// Takes the last reference of a connection out of the code that runs on it.
void DropLater(kj::Own<Connection> connection) {
  if (!connection) return;
  // Died runs as a task of the connection itself, and destroying the connection there would
  // destroy the running task. evalLater moves the last release to a later turn of the loop, when
  // that task has returned.
  Loop::Get()->Tasks().add(kj::evalLater([c = kj::mv(connection)]() mutable { c = nullptr; }));
}

void SetGuid(capnp::Data::Builder target, REFGUID guid);

// The IServerSecurity of the call being served.
class CallContext final : public CountedObject<IServerSecurity> {
 public:
  explicit CallContext(const COM_CALLER& caller)
      : caller_(caller), principal_(caller.computer + u"\\" + caller.account) {}
  // Each output is optional and is skipped when its pointer is null. The level is the one the call
  // carried; the other answers are fixed.
  HRESULT QueryBlanket(DWORD* authnService, DWORD* authzService, OLECHAR** serverPrincipal, DWORD* authnLevel,
                       DWORD* impLevel, void** privileges, DWORD* capabilities) override {
    if (authnService) *authnService = RPC_C_AUTHN_WINNT;
    if (authzService) *authzService = RPC_C_AUTHZ_NONE;
    if (serverPrincipal) *serverPrincipal = nullptr;
    if (authnLevel) *authnLevel = caller_.authnLevel;
    if (impLevel) *impLevel = RPC_C_IMP_LEVEL_IDENTIFY;
    // Lends a pointer into this context and makes no copy, so the text is valid while the context
    // lives. It is built once in the constructor for that reason.
    if (privileges) *privileges = const_cast<char16_t*>(principal_.c_str());
    if (capabilities) *capabilities = EOAC_NONE;
    return S_OK;
  }
  HRESULT GetCaller(COM_CALLER* caller) override {
    if (!caller) return E_POINTER;
    *caller = caller_;
    return S_OK;
  }

 private:
  // Private, so that a context ends through Release and cannot be deleted directly or put on the
  // stack.
  ~CallContext() override = default;
  const COM_CALLER caller_;
  const std::u16string principal_;
};

// Runs fn with the caller's call context on the thread.
template <typename F>
void WithCallContext(const COM_CALLER& caller, F&& fn) {
  auto* context = new CallContext(caller);
  // The previous context is kept and put back afterwards, so that a call served inside another on
  // the same thread leaves the outer caller in place.
  IServerSecurity* previous = CoSwapCallContext(context);
  fn();
  // The swap comes before the Release; the other way round the thread could for a moment point at
  // a freed context.
  CoSwapCallContext(previous);
  context->Release();
}

// Runs job on a server thread; the promise resolves on the loop thread.
kj::Promise<void> OnPool(std::function<void()> job) {
  // The job ends on a server thread but the promise belongs to the loop, hence the cross-thread
  // fulfiller. Jobs hand back their results through shared state they capture: it is written
  // before fulfill and read in the continuation, so it needs no lock.
  auto paf = kj::newPromiseAndCrossThreadFulfiller<void>();
  // kj::Own can only be moved. The shared pointer around it keeps the lambda below copyable.
  auto fulfiller = std::make_shared<kj::Own<kj::CrossThreadPromiseFulfiller<void>>>(kj::mv(paf.fulfiller));
  Pool::Get().Push([job = std::move(job), fulfiller] {
    job();
    (*fulfiller)->fulfill();
  });
  return kj::mv(paf.promise);
}

// What a server thread hands to the loop thread. status tells whether the call as such worked,
// result is what the method returned; a method that answers E_FAIL has status S_OK and result
// E_FAIL.
struct Reply {
  HRESULT status = S_OK;
  HRESULT result = S_OK;
  Outgoing outgoing;
};

// One incoming call on a server thread: the access check, then the stub.
void ServeCall(Reply& reply, const COM_CALLER& caller, IUnknown* identity, const IID& iid, uint16_t method,
               Incoming& incoming) {
  // Access is checked before the arguments are turned into values, so a refused caller sets off no
  // further work. The refusal goes into result and not into status, so the connection stays usable
  // for other calls.
  if (FAILED(CoCheckCallAccess(&caller))) {
    reply.result = E_ACCESSDENIED;
    return;
  }
  RpcValues args;
  const HRESULT made = Finish(incoming, &args);
  if (FAILED(made)) {
    reply.result = made;
    return;
  }
  RpcValues outputs;
  WithCallContext(caller, [&] {
    // Method numbers are vtable slots: 0 to 2 belong to IUnknown, and an interface's own methods
    // start at 3.
    if (method == 0) {
      // QueryInterface: the identity asked for one IID.
      RpcReader reader(&args);
      const GUID asked = reader.Guid();
      if (!reader.End()) {
        reply.status = HR_RPC_X_BAD_STUB_DATA;
        return;
      }
      void* p = nullptr;
      reply.result = identity->QueryInterface(asked, &p);
      // The new pointer is given back at once, since the reply carries just the HRESULT. The
      // exported object keeps its own reference to the identity.
      if (p) static_cast<IUnknown*>(p)->Release();
    } else if (method < 3) {
      reply.status = RPC_E_INVALIDMETHOD;  // AddRef and Release never cross
    } else if (IRpcProxyStubFactory* factory = FactoryFor(iid)) {
      // Invoke reports two outcomes: bad arguments and the like as its return value, the method's
      // own HRESULT through the last parameter.
      reply.status = factory->Invoke(iid, identity, method, &args, &outputs, &reply.result);
      factory->Release();
    } else {
      reply.result = E_NOINTERFACE;
    }
  });
  // A call that failed as such sends no outputs, so they are released here on the server thread. A
  // failed result with a good status keeps its outputs.
  if (FAILED(reply.status)) outputs.clear();
  reply.outgoing = Prepare(std::move(outputs));
}

// ---- The servers of a connection ---------------------------------------------------------

// A class object that comes from a server of this computer on behalf of a
// caller of another one, through the host daemon.
kj::Promise<void> ForwardClassObject(const std::u16string& endpoint, const COM_CALLER& caller, REFCLSID clsid,
                                     REFIID iid, uint32_t level, Session::GetClassObjectResults::Builder results) {
  // The continuations below run after this function has returned, when the references may no
  // longer be valid, so they capture copies.
  const GUID c = clsid, i = iid;
  // A caller that is an account of this computer (by a log-on session)
  // is vouched for as such, not taken for the daemon's own account.
  std::u16string principal = caller.computer + u"\\" + caller.account;
  // The second line is the mark that hello looks for on a local connection. For an account anna on
  // this computer PC1 the principal is "PC1\anna", a line feed and "session"; without the mark
  // hello would ignore a principal that names its own computer.
  if (SameComputerName(caller.computer, ThisComputer())) principal += u"\nsession";
  return ConnectTo(endpoint, principal)
      .then([c, i, level, results](kj::Own<Connection> conn) mutable -> kj::Promise<void> {
        KJ_IF_MAYBE(session, conn->session) {
          auto request = session->getClassObjectRequest();
          // The two IDs go out as 16 raw bytes, the length that GuidFromBytes expects on the other
          // side.
          SetGuid(request.initClsid(16), c);
          SetGuid(request.initIid(16), i);
          request.setLevel(level);
          return request.send()
              .then([results](capnp::Response<Session::GetClassObjectResults> response) mutable {
                results.setResult(response.getResult());
                // The capability is passed on as it is, so later calls on the object travel
                // through this process to its server.
                if (response.hasObject()) results.setObject(response.getObject());
              })
              .attach(kj::mv(conn));
        }
        results.setResult(uint32_t(RPC_E_DISCONNECTED));
        return kj::READY_NOW;
      })
      .catch_([results](kj::Exception&& e) mutable {
        HRESULT hr;
        // Failures become a result code instead of a broken promise, so the caller learns the
        // reason, such as a refused hello, as an HRESULT.
        if (!HrOf(e, &hr)) hr = HresultFromException(e);
        results.setResult(uint32_t(hr));
      });
}

class SessionServer final : public Session::Server {
 public:
  // Takes a counted reference, because a session can be held and called apart from the code that
  // made it, and its continuations use the connection.
  explicit SessionServer(Connection& connection) : connection_(kj::addRef(connection)) {}

 protected:
  kj::Promise<void> getClassObject(GetClassObjectContext context) override {
    auto params = context.getParams();
    GUID clsid, iid;
    // A GUID of another length cannot come from a proper client, so the whole connection is
    // faulted and not just this call.
    if (!GuidFromBytes(params.getClsid(), &clsid) || !GuidFromBytes(params.getIid(), &iid)) {
      connection_->Fault("an activation that breaks its form");
      context.getResults().setResult(uint32_t(HR_RPC_X_BAD_STUB_DATA));
      return kj::READY_NOW;
    }
    // A copy with the level of this one call. The server thread works on the copy and leaves the
    // connection to the loop thread.
    COM_CALLER caller = connection_->peer;
    caller.authnLevel = params.getLevel();
    auto reply = std::make_shared<Reply>();
    auto forward = std::make_shared<std::u16string>();
    return OnPool([reply, forward, caller, clsid, iid] {
             if (FAILED(CoCheckCallAccess(&caller))) {
               reply->result = E_ACCESSDENIED;
               return;
             }
             IUnknown* object = nullptr;
             reply->result = CoGetPublishedClassObject(clsid, iid, reinterpret_cast<void**>(&object));
             // A class of a server of this computer, for a caller of another.
             if (reply->result == REGDB_E_CLASSNOTREG && caller.transport == COM_TRANSPORT_TLS) {
               if (RpcActivationHandler handler = g_activation.load()) {
                 // The handler finds which local server has the class and writes its endpoint into
                 // forward. A failure clears the endpoint again, because the continuation takes a
                 // non-empty one as the order to forward.
                 reply->result = handler(g_activationContext.load(), &caller, clsid, forward.get());
                 if (FAILED(reply->result)) forward->clear();
               }
             }
             RpcValues values;
             // Packs the object as a one-element value list, so that Prepare treats it as it would
             // the output of a method. The continuation reads it back as values[0] and hints[0].
             values.push_back(RpcValue::Interface(iid, SUCCEEDED(reply->result) ? object : nullptr));
             if (object) object->Release();
             reply->outgoing = Prepare(std::move(values));
           })
        .then([this, context, reply, forward, caller, clsid, iid]() mutable -> kj::Promise<void> {
          auto results = context.getResults();
          if (!forward->empty())
            return ForwardClassObject(*forward, caller, clsid, iid, caller.authnLevel, results);
          results.setResult(uint32_t(reply->result));
          if (FAILED(reply->result) || !reply->outgoing.values[0].object) return kj::READY_NOW;
          ComObject::Client client = nullptr;
          // Exporting changes the connection's table of objects, so it waits until control is back
          // on the loop thread.
          const HRESULT hr = ExportObject(*connection_, reply->outgoing.hints[0], &client);
          if (FAILED(hr)) {
            results.setResult(uint32_t(hr));
            return kj::READY_NOW;
          }
          results.setObject(kj::mv(client));
          return kj::READY_NOW;
        });
  }

  kj::Promise<void> relay(RelayContext context) override {
    auto results = context.getResults();
    COM_CALLER caller = connection_->peer;
    caller.authnLevel = context.getParams().getLevel();
    std::u16string name;
    const auto text = context.getParams().getComputer();
    // A name that is not valid UTF-8 becomes empty and is refused below with E_INVALIDARG.
    if (!Utf8ToUtf16(std::string(text.cStr(), text.size()), &name)) name.clear();
    // Only the host daemon relays, and only for the accounts of its own
    // computer: a call never travels on past a second computer.
    if (!g_relay.load() || caller.transport != COM_TRANSPORT_LOCAL) {
      results.setResult(uint32_t(E_ACCESSDENIED));
      return kj::READY_NOW;
    }
    // The name becomes part of the endpoint "tls:NAME", so separators that could change its
    // meaning are refused: "PC2" passes, "PC2:99" and "a/b" do not. Naming this computer is
    // refused as well, since nothing would need relaying.
    if (name.empty() || SameComputerName(name, ThisComputer()) || name.find_first_of(u"\\/:") != std::u16string::npos) {
      results.setResult(uint32_t(E_INVALIDARG));
      return kj::READY_NOW;
    }
    auto allowed = std::make_shared<HRESULT>(S_OK);
    auto token = std::make_shared<std::u16string>();
    // The access check and the hook run on a server thread, so a slow one does not hold up the
    // loop. The hook is asked after the check has passed, and an empty token means the plain
    // account name is used.
    return OnPool([caller, allowed, token, name] {
             *allowed = CoCheckCallAccess(&caller);
             if (const RpcRelayedSession relayed = g_relayedSession.load(); relayed && SUCCEEDED(*allowed))
               *token = relayed(caller, name);
           })
        .then([caller, allowed, token, name, results]() mutable -> kj::Promise<void> {
          if (FAILED(*allowed)) {
            results.setResult(uint32_t(*allowed));
            return kj::READY_NOW;
          }
          std::u16string principal = ThisComputer() + u"\\" + caller.account;
          // The token goes on a second line, where hello of the other computer splits it off:
          // "PC1\anna", a line feed, then the token.
          if (!token->empty()) principal += u"\n" + *token;
          return ConnectTo(u"tls:" + name, principal)
              .then([results](kj::Own<Connection> conn) mutable {
                KJ_IF_MAYBE(session, conn->session) {
                  results.setResult(uint32_t(S_OK));
                  // Hands out the other computer's session itself. What the caller then asks of it
                  // passes through this process and is not seen by this class.
                  results.setSession(*session);
                } else {
                  results.setResult(uint32_t(RPC_E_DISCONNECTED));
                }
              })
              .catch_([results](kj::Exception&& e) mutable {
                HRESULT hr;
                if (!HrOf(e, &hr)) hr = HresultFromException(e);
                results.setResult(uint32_t(hr));
              });
        });
  }

  kj::Promise<void> counts(CountsContext context) override {
    COM_CALLER caller = connection_->peer;
    caller.authnLevel = context.getParams().getLevel();
    auto allowed = std::make_shared<HRESULT>(S_OK);
    // The check runs on a server thread, but the numbers are read after it on the loop thread,
    // where the table of exports is changed.
    return OnPool([caller, allowed] { *allowed = CoCheckCallAccess(&caller); }).then([this, context, allowed]() mutable {
      auto results = context.getResults();
      results.setResult(uint32_t(*allowed));
      if (FAILED(*allowed)) return;
      results.setObjects(ExportedObjectCount().load());
      results.setConnectionObjects(uint32_t(connection_->exports.size()));
      results.setConnections(ServedConnectionCount().load());
    });
  }

 private:
  kj::Own<Connection> connection_;
};

class EndpointServer final : public Endpoint::Server {
 public:
  // A plain reference is enough: the connection owns its RPC system, which owns this object. A
  // counted one would make a cycle and keep the connection alive.
  explicit EndpointServer(Connection& connection) : connection_(connection) {}

 protected:
  kj::Promise<void> hello(HelloContext context) override {
    auto params = context.getParams();
    auto results = context.getResults();
    // Versions must match exactly. A refusal leaves helloDone false, so the timer set in
    // ServeConnection still closes the connection unless a good hello follows.
    if (params.getVersion() != kRpcVersion) {
      results.setResult(uint32_t(E_INVALIDARG));
      return kj::READY_NOW;
    }
    if (connection_.peer.transport == COM_TRANSPORT_TLS) {
      // The calling computer vouches for its account: "COMPUTER\account",
      // COMPUTER the name its certificate holds.
      std::u16string principal;
      const auto text = params.getPrincipal();
      if (!Utf8ToUtf16(std::string(text.cStr(), text.size()), &principal)) principal.clear();
      // A log-on session of this computer that the caller's daemon presents.
      std::u16string token;
      // Splits at the first line feed: "PC1\anna", a line feed and "T1" give the principal
      // "PC1\anna" and the token "T1".
      if (const size_t line = principal.find(u'\n'); line != std::u16string::npos) {
        token = principal.substr(line + 1);
        principal.resize(line);
      }
      // There must be a backslash with an account behind it, and the part before it must be the
      // computer already known for this connection. "PC1\" fails because 3 + 1 reaches its size of
      // 4; text that was not UTF-8 is empty by now and fails for lack of a backslash.
      const size_t slash = principal.find(u'\\');
      if (slash == std::u16string::npos || slash + 1 >= principal.size() ||
          !SameComputerName(principal.substr(0, slash), connection_.peer.computer)) {
        results.setResult(uint32_t(E_ACCESSDENIED));
        return kj::READY_NOW;
      }
      if (!token.empty()) {
        std::u16string account;
        const RpcSessionAccount resolve = g_sessionAccount.load();
        // A token counts only if the hook resolves it to an account; with no hook set, or with an
        // empty account, the caller is refused instead of falling back to the name it gave.
        if (!resolve || !resolve(connection_.peer.computer, token, &account) || account.empty()) {
          results.setResult(uint32_t(E_ACCESSDENIED));
          return kj::READY_NOW;
        }
        // From here on the caller counts as an account of this computer, which ForwardClassObject
        // recognizes by the computer name. The transport stays TLS.
        connection_.peer.computer = ThisComputer();
        connection_.SetAccount(account);
      } else {
        connection_.SetAccount(principal.substr(slash + 1));
      }
    } else if (connection_.peer.transport == COM_TRANSPORT_LOCAL) {
      // An account of another computer: only this computer's host daemon
      // vouches for one, for the calls it passes on. Any other local caller
      // is the account of its socket, whatever it says.
      std::u16string principal;
      const auto text = params.getPrincipal();
      // Unlike on TLS, a principal that cannot be read or is not accepted is no error here; the
      // caller just stays the account of its socket.
      if (!Utf8ToUtf16(std::string(text.cStr(), text.size()), &principal)) principal.clear();
      // An account of this computer that another computer's caller holds
      // by a log-on session comes marked so.
      bool session = false;
      if (const size_t line = principal.find(u'\n'); line != std::u16string::npos) {
        session = principal.substr(line + 1) == u"session";
        principal.resize(line);
      }
      const size_t slash = principal.find(u'\\');
      // The cheap tests come first, since RpcIsHostDaemon opens a file. On PC1 the daemon can
      // present "PC2\bob" as it stands, but "PC1\bob" only with the session mark.
      if (slash != std::u16string::npos && slash > 0 && slash + 1 < principal.size() &&
          (session || !SameComputerName(principal.substr(0, slash), ThisComputer())) &&
          RpcIsHostDaemon(&connection_.peer)) {
        // Starts from a fresh COM_CALLER, so nothing of the daemon's own identity carries over.
        // The RELAY transport also keeps this caller from using relay and from passing as the
        // daemon, which both ask for LOCAL.
        COM_CALLER vouched;
        vouched.transport = COM_TRANSPORT_RELAY;
        vouched.computer = principal.substr(0, slash);
        vouched.account = principal.substr(slash + 1);
        connection_.peer = vouched;
      }
    }
    // Set just on the successful path; the timer in ServeConnection closes a connection that has
    // not come this far in time.
    connection_.helloDone = true;
    results.setResult(uint32_t(S_OK));
    results.setSession(kj::heap<SessionServer>(connection_));
    return kj::READY_NOW;
  }

 private:
  Connection& connection_;
};

}  // namespace

// Folds ASCII letters and nothing else: "pc-1" equals "PC-1", while an accented letter must match
// exactly. Two empty names are not equal, so a missing name cannot match another missing one.
bool SameComputerName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// ---- GuardedStream ---------------------------------------------------------------------------

void GuardedStream::Poison(kj::Exception reason) {
  // The first reason wins; a Close after a Fault does not hide why the stream ended.
  if (poison_ != nullptr) return;
  poison_ = kj::cp(reason);
  // Ends a read that is already waiting. The reason is stored before this, so a read started as a
  // consequence of the cancel fails too.
  canceler_.cancel(reason);
}

kj::Promise<size_t> GuardedStream::tryRead(void* buffer, size_t minBytes, size_t maxBytes) {
  KJ_IF_MAYBE(e, poison_) { return kj::cp(*e); }
  // Wrapped, so that Poison can break off a read that would otherwise wait until the other side
  // sends something.
  return canceler_.wrap(inner_->tryRead(buffer, minBytes, maxBytes));
}

// ---- Connection ------------------------------------------------------------------------------

Connection::Connection(Side side, kj::Own<kj::AsyncIoStream> stream, COM_CALLER peer)
    : side(side),
      peer(std::move(peer)),
      stream_(kj::mv(stream)),
      network_(stream_, side == Side::kServer ? capnp::rpc::twoparty::Side::SERVER : capnp::rpc::twoparty::Side::CLIENT,
               ReaderLimits()) {
  if (side == Side::kServer) {
    // Only a server offers an object at the start, the Endpoint that clients get through
    // Bootstrap. A client side has nothing to offer until it passes an object in a call.
    rpc_ = kj::heap(capnp::makeRpcServer(network_, kj::heap<EndpointServer>(*this)));
    ServedConnectionCount()++;
  } else {
    rpc_ = kj::heap(capnp::makeRpcClient(network_));
  }
  // Calls received but not yet answered are held to a few frames' worth.
  rpc_->setFlowLimit(4 * (RpcCurrentSettings().maxFrameBytes / sizeof(capnp::word)));
  LiveConnections().insert(this);
  // The way to Died, whether the other side left or Fault or Close poisoned the stream. The plain
  // this is enough because tasks is a member, and its promises end with the connection.
  tasks.add(network_.onDisconnect().then([this] { Died(); }));
}

Connection::~Connection() noexcept(false) {
  LiveConnections().erase(this);
  // Servers of exported objects can outlive the connection and hold a plain pointer to it, so each
  // is told before the connection goes.
  for (auto& [identity, server] : exports) server->Orphan();
  if (side == Side::kServer) ServedConnectionCount()--;
}

void Connection::Fault(const char* why) {
  // Marked dead before the stream is broken, so new calls are refused at once, from other threads
  // too, as they share state. Nothing is freed here, so a caller may go on using the connection in
  // the same step; Died cleans up later.
  state->dead = true;
  stream_.Poison(HrException(HR_RPC_X_BAD_STUB_DATA, why));
}

void Connection::Close() {
  state->dead = true;
  // The DISCONNECTED type carries no "hr=" code, so HresultFromException turns it into
  // RPC_E_DISCONNECTED, where Fault yields the bad-data code.
  stream_.Poison(kj::Exception(kj::Exception::Type::DISCONNECTED, __FILE__, __LINE__, kj::heapString("closed")));
}

// Nobody waits for the connection's background tasks, so there is no one to tell of a failure.
void Connection::taskFailed(kj::Exception&&) {}

void Connection::Died() {
  state->dead = true;
  if (side == Side::kServer) {
    auto& served = ServedConnections();
    for (auto it = served.begin(); it != served.end(); ++it) {
      if (it->get() == this) {
        // Moved out before the erase; otherwise erasing the entry could destroy the connection in
        // the middle of its own task.
        DropLater(kj::mv(*it));
        served.erase(it);
        break;
      }
    }
  } else if (auto it = ClientConnections().find(endpointKey); it != ClientConnections().end() && it->second.get() == this) {
    // Reached only if the entry is this very connection. ConnectTo may already have replaced a
    // dead one under the same key, and the new one must stay.
    DropLater(kj::mv(it->second));
    ClientConnections().erase(it);
  }
}

Endpoint::Client Connection::Bootstrap() {
  capnp::MallocMessageBuilder message(8);
  auto vat = message.initRoot<capnp::rpc::twoparty::VatId>();
  // Names the side that is asked, not the one asking, so a client writes SERVER here.
  vat.setSide(capnp::rpc::twoparty::Side::SERVER);
  return rpc_->bootstrap(vat).castAs<Endpoint>();
}

// ---- Exported objects -----------------------------------------------------------------------

ComObjectServer::ComObjectServer(Connection& connection, IUnknown* identity)
    : connection_(&connection), identity_(identity) {
  // This reference lasts as long as the server object. Calls in progress take their own, so an
  // object survives a client that lets go during a call.
  identity_->AddRef();
  ExportedObjectCount()++;
}

ComObjectServer::~ComObjectServer() noexcept(false) {
  if (connection_) {
    auto it = connection_->exports.find(identity_);
    // Erases the entry only if it still points here, because the same identity may have been
    // exported again with a new server object.
    if (it != connection_->exports.end() && it->second == this) connection_->exports.erase(it);
  }
  ExportedObjectCount()--;
  // The object's last reference may run its code: not on the loop thread.
  IUnknown* identity = identity_;
  Pool::Get().Push([identity] { identity->Release(); });
}

kj::Promise<void> ComObjectServer::invoke(InvokeContext context) {
  // The pointer is null once the connection is gone, which a call that arrives late can find.
  if (!connection_ || connection_->Dead()) {
    context.getResults().setResult(uint32_t(RPC_E_DISCONNECTED));
    return kj::READY_NOW;
  }
  Connection& conn = *connection_;
  // Over the limit a call is refused and not queued, so a client that floods the connection cannot
  // fill the server threads' queue without bound.
  if (conn.callsInFlight >= kRpcMaxCallsInFlight) {
    context.getResults().setResult(uint32_t(HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY)));
    return kj::READY_NOW;
  }
  GUID iid{};
  uint16_t method = 0;
  COM_CALLER caller = conn.peer;
  kj::Promise<Incoming> args = nullptr;
  // Readers throw on malformed messages, so the reading is gathered in one guarded block. An IID
  // of the wrong length throws by hand to take the same way out.
  KJ_IF_MAYBE(e, kj::runCatchingExceptions([&] {
                auto params = context.getParams();
                if (!GuidFromBytes(params.getIid(), &iid)) throw KJ_EXCEPTION(FAILED, "an IID of another length");
                method = params.getMethod();
                caller.authnLevel = params.getLevel();
                args = FromWire(&conn, params.getArgs());
              })) {
    conn.Fault("a call that breaks its form");
    context.getResults().setResult(uint32_t(HR_RPC_X_BAD_STUB_DATA));
    return kj::READY_NOW;
  }
  // Counted after the last early return; from here on the deferred step at the end takes the call
  // off again, even if the client cancels it.
  ++conn.callsInFlight;
  auto own = kj::addRef(conn);
  Connection* counted = own.get();
  IUnknown* identity = identity_;
  // Taken on the loop thread before anything can wait. The matching Release goes to a server
  // thread, as it may be the last one and run the object's code.
  identity->AddRef();
  auto reply = std::make_shared<Reply>();
  return args
      .then(
          [reply, caller, identity, iid, method](Incoming in) {
            auto incoming = std::make_shared<Incoming>(kj::mv(in));
            return OnPool([reply, caller, identity, iid, method, incoming] {
              ServeCall(*reply, caller, identity, iid, method, *incoming);
              // The arguments are emptied while still on the server thread, because releasing an
              // interface in them can run code of the object.
              incoming->values.clear();
              incoming->imports.clear();
            });
          },
          [reply](kj::Exception&&) { reply->status = HR_RPC_X_BAD_STUB_DATA; })
      .then([context, reply, conn = own.get()]() mutable {
        auto results = context.getResults();
        // Bad data means the two sides disagree on the method's form, so the connection ends.
        // Other failures of the call are just reported.
        if (reply->status == HR_RPC_X_BAD_STUB_DATA) {
          results.setResult(uint32_t(HR_RPC_X_BAD_STUB_DATA));
          conn->Fault("values of another kind than the method takes");
          return;
        }
        if (FAILED(reply->status)) {
          results.setResult(uint32_t(reply->status));
          return;
        }
        results.setResult(uint32_t(reply->result));
        // Runs on the loop thread, since ToWire may export objects on the connection. A failed
        // result still gets its outputs written.
        auto list = results.initOutputs(capnp::uint(reply->outgoing.values.size()));
        HRESULT hr = ToWire(conn, reply->outgoing, list);
        if (SUCCEEDED(hr) && TooLarge(results.asReader().totalSize())) hr = HR_RPC_X_BAD_STUB_DATA;
        if (FAILED(hr)) {
          results.setResult(uint32_t(hr));
          // Takes a half-written or oversized list out of the reply, so that the error code goes
          // back alone.
          results.disownOutputs();
        }
      })
      // The connection outlives the count's end (attachments go last first).
      .attach(kj::mv(own), kj::defer([counted, identity] {
                // Runs when the promise is destroyed, be it finished, failed or cancelled, and
                // before the reference above is dropped, so counted is still valid.
                --counted->callsInFlight;
                Pool::Get().Push([identity] { identity->Release(); });
              }));
}

RemoteRef MakeRemoteRef(ComObject::Client client, Connection& connection) {
  // state is kept beside the connection so that any thread can ask whether the connection is dead
  // without touching the connection itself.
  auto* remote = new RemoteObject{kj::mv(client), kj::addRef(connection), connection.state};
  // Capabilities and connections belong to the loop thread, but the last reference can go on
  // another one, so the deletion is sent to the loop.
  return RemoteRef(remote, [](RemoteObject* r) {
    Loop* loop = Loop::Get();
    if (loop && loop->Run([r] { delete r; })) return;
    std::lock_guard<std::mutex> guard(g_orphanLock);
    Orphans().push_back(r);  // the loop is gone; its objects stay as they are
  });
}

// ---- Calls ---------------------------------------------------------------------------------

HRESULT HresultFromException(const kj::Exception& e) {
  HRESULT hr;
  // A code carried in the text is more exact than the exception's type, so it is tried first.
  if (HrOf(e, &hr)) return hr;
  switch (e.getType()) {
    case kj::Exception::Type::DISCONNECTED:
      return RPC_E_DISCONNECTED;
    case kj::Exception::Type::OVERLOADED:
      return HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY);
    case kj::Exception::Type::UNIMPLEMENTED:
      return E_NOTIMPL;
    default:
      // A message a reader refused, on either side.
      return HR_RPC_X_BAD_STUB_DATA;
  }
}

namespace {

// Split as in Reply: {RPC_E_TIMEOUT, S_OK} means no answer came, {S_OK, E_FAIL} means the method
// ran and failed.
struct Status {
  HRESULT status;
  HRESULT result;
};

// Completes slot when the call ends, however it ends.
kj::Promise<void> Deliver(kj::Promise<Status> call, std::shared_ptr<CallSlot> slot, uint32_t seconds) {
  // The timeout is a value like a reply, so whichever ends first wins the exclusiveJoin below and
  // the other is cancelled.
  auto timeout = Loop::Get()->Timer().afterDelay(seconds * kj::SECONDS).then([] { return Status{RPC_E_TIMEOUT, S_OK}; });
  // The object attached at the end completes the slot once more when the promise is destroyed.
  // That wakes the waiting thread when the loop drops the task unfinished; after a normal end it
  // is a second call, so Complete has to keep the first outcome.
  return call.catch_([](kj::Exception&& e) { return Status{HresultFromException(e), S_OK}; })
      .exclusiveJoin(kj::mv(timeout))
      .then([slot](Status s) { Pool::Get().Complete(*slot, s.status, s.result); })
      .attach(kj::defer([slot] { Pool::Get().Complete(*slot, RPC_E_DISCONNECTED, S_OK); }));
}

}  // namespace

void StartInvoke(RemoteRef remote, const IID& iid, ULONG method, DWORD level, Outgoing* args,
                 std::shared_ptr<CallSlot> slot, std::shared_ptr<Incoming> outputs) {
  Connection& conn = *remote->connection;
  if (conn.Dead()) {
    // The early exits complete the slot themselves, because Deliver, which does so otherwise, has
    // not been set up yet; without this the caller would wait for nothing.
    Pool::Get().Complete(*slot, RPC_E_DISCONNECTED, S_OK);
    return;
  }
  auto request = remote->client.invokeRequest();
  SetGuid(request.initIid(16), iid);
  request.setMethod(uint16_t(method));
  request.setLevel(level);
  // args lives on the stack of the waiting caller. It is read here and not captured by a
  // continuation, which could still run after a timeout has let that caller go.
  HRESULT hr = ToWire(&conn, *args, request.initArgs(capnp::uint(args->values.size())));
  if (SUCCEEDED(hr) && TooLarge(request.asReader().totalSize())) hr = HR_RPC_X_BAD_STUB_DATA;
  if (FAILED(hr)) {
    Pool::Get().Complete(*slot, hr, S_OK);
    return;
  }
  Connection* c = &conn;
  // Capturing remote keeps the connection alive, which is what makes the plain pointer c usable in
  // these continuations.
  auto call = request.send().then([remote, outputs, c](capnp::Response<ComObject::InvokeResults> response) {
    kj::Promise<Incoming> converted = nullptr;
    HRESULT result = S_OK;
    KJ_IF_MAYBE(e, kj::runCatchingExceptions([&] {
                  result = HRESULT(response.getResult());
                  converted = FromWire(c, response.getOutputs());
                })) {
      c->Fault("a reply that breaks its form");
      return kj::Promise<Status>(Status{HR_RPC_X_BAD_STUB_DATA, S_OK});
    }
    // outputs is filled on the loop thread before Deliver completes the slot, and the calling
    // thread reads it after its wait, so it needs no lock.
    return converted.then(
        [outputs, result](Incoming in) {
          *outputs = kj::mv(in);
          return Status{S_OK, result};
        },
        [c](kj::Exception&&) {
          c->Fault("a reply that breaks its form");
          return Status{HR_RPC_X_BAD_STUB_DATA, S_OK};
        });
  });
  // A call that fails with the connection (never a reply) leaves it dead
  // before the caller hears of it, so every later call answers
  // RPC_E_DISCONNECTED at once.
  auto state = remote->state;
  auto ended = call.catch_([state](kj::Exception&& e) -> kj::Promise<Status> {
    state->dead = true;
    return Status{HresultFromException(e), S_OK};
  });
  // The attached reference keeps the proxy's target until the task ends, even if the caller lets
  // go of the proxy after a timeout.
  Loop::Get()->Tasks().add(Deliver(kj::mv(ended), slot, RpcCurrentSettings().callTimeoutSeconds).attach(kj::mv(remote)));
}

// ---- Serving and connecting -----------------------------------------------------------------

void ServeConnection(kj::Own<kj::AsyncIoStream> stream, COM_CALLER peer) {
  auto conn = kj::refcounted<Connection>(Connection::Side::kServer, kj::mv(stream), std::move(peer));
  Connection* c = conn.get();
  // A caller says hello first, and in time.
  c->tasks.add(Loop::Get()->Timer().afterDelay(kRpcHelloSeconds * kj::SECONDS).then([c] {
    if (!c->helloDone) c->Close();
  }));
  ServedConnections().push_back(kj::mv(conn));
}

// Uses the effective user, for example "PC1\anna". A server on the same computer goes by the
// socket instead.
std::u16string OwnPrincipal() { return ThisComputer() + u"\\" + AccountOfUid(geteuid()); }

namespace {

kj::Promise<kj::Own<Connection>> NewClientConnection(const std::u16string& endpoint, const std::u16string& key,
                                                     const std::u16string& who) {
  return Dial(endpoint).then([key, who](Dialed dialed) {
    auto conn = kj::refcounted<Connection>(Connection::Side::kClient, kj::mv(dialed.stream), dialed.peer);
    // Must equal the key used in ClientConnections, or Died would not find the entry.
    conn->endpointKey = key;
    auto request = conn->Bootstrap().helloRequest();
    request.setVersion(kRpcVersion);
    std::string principal;
    Utf16ToUtf8(who, &principal);
    request.setPrincipal(principal);
    // conn moves into the continuation, as nothing else owns it yet while hello is under way.
    return request.send().then([conn = kj::mv(conn)](capnp::Response<Endpoint::HelloResults> response) mutable {
      const HRESULT hr = HRESULT(response.getResult());
      // Puts the server's code in the text, where ConnectTo finds it with HrOf, so a caller sees
      // E_ACCESSDENIED and not a general connection failure.
      if (FAILED(hr)) throw HrException(hr, "refused by hello");
      conn->session = response.getSession();
      return kj::mv(conn);
    });
  });
}

}  // namespace

kj::Promise<kj::Own<Connection>> ConnectTo(const std::u16string& endpoint) { return ConnectTo(endpoint, OwnPrincipal()); }

kj::Promise<kj::Own<Connection>> ConnectTo(const std::u16string& target, const std::u16string& principal) {
  // One connection per endpoint and principal.
  const std::u16string endpoint = target + u"\n" + principal;
  auto& clients = ClientConnections();
  if (auto it = clients.find(endpoint); it != clients.end()) {
    if (!it->second->Dead()) return kj::addRef(*it->second);
    // A dead connection can still be listed until Died has run. It is dropped here so that a new
    // dial can take its place.
    clients.erase(it);
  }
  auto& pending = PendingConnections();
  auto it = pending.find(endpoint);
  if (it == pending.end()) {
    // One connection per endpoint, however many callers wait for it.
    const uint32_t seconds = RpcCurrentSettings().connectTimeoutSeconds;
    auto timeout = Loop::Get()->Timer().afterDelay(seconds * kj::SECONDS).then([]() -> kj::Own<Connection> {
      throw HrException(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "no connection in time");
    });
    auto made = NewClientConnection(target, endpoint, principal)
                    .exclusiveJoin(kj::mv(timeout))
                    .then([endpoint](kj::Own<Connection> conn) { ClientConnections()[endpoint] = kj::mv(conn); },
                          [](kj::Exception&& e) {
                            HRESULT hr;
                            if (!HrOf(e, &hr)) hr = HresultOfDialFailure(e);
                            // Every failure leaves here with a code in its text, so the waiters
                            // need not know whether dialing, hello or the timer failed.
                            throw HrException(hr, "no connection");
                          });
    // The fork lets each waiting caller take a branch of the one dial. The promise carries no
    // value; the connection is fetched from the map.
    it = pending.emplace(endpoint, made.fork()).first;
  }
  return it->second.addBranch().then(
      [endpoint]() -> kj::Promise<kj::Own<Connection>> {
        PendingConnections().erase(endpoint);
        // Looked up again and tested, because the connection can end between the dial's success
        // and this branch's turn.
        auto found = ClientConnections().find(endpoint);
        if (found == ClientConnections().end() || found->second->Dead())
          return HrException(RPC_E_DISCONNECTED, "the connection ended");
        return kj::addRef(*found->second);
      },
      [endpoint](kj::Exception&& e) -> kj::Promise<kj::Own<Connection>> {
        PendingConnections().erase(endpoint);
        return kj::mv(e);
      });
}

namespace {

struct SessionAt {
  kj::Own<Connection> connection;  // where what comes arrives
  Session::Client session;
};

// The session of an endpoint: a server's own, or for "host:NAME" the
// session of NAME's host daemon that this computer's daemon relays.
kj::Promise<SessionAt> SessionOf(const std::u16string& endpoint) {
  // rfind from position 0 tests for the prefix and nothing further in. "host:PC2" gives "PC2" from
  // index 5; anything else is an endpoint to connect to directly.
  if (endpoint.rfind(u"host:", 0) != 0) {
    return ConnectTo(endpoint).then([](kj::Own<Connection> conn) -> SessionAt {
      KJ_IF_MAYBE(session, conn->session) {
        // session points into *conn, so the capability is copied before conn is moved.
        Session::Client s = *session;
        return SessionAt{kj::mv(conn), kj::mv(s)};
      }
      throw HrException(RPC_E_DISCONNECTED, "no session");
    });
  }
  std::string name;
  Utf16ToUtf8(endpoint.substr(5), &name);
  return ConnectTo(RpcHostDaemonEndpoint()).then([name](kj::Own<Connection> conn) -> kj::Promise<SessionAt> {
    KJ_IF_MAYBE(session, conn->session) {
      auto request = session->relayRequest();
      request.setComputer(name);
      request.setLevel(RPC_C_AUTHN_LEVEL_CONNECT);
      return request.send().then(
          [conn = kj::mv(conn)](capnp::Response<Session::RelayResults> response) mutable -> SessionAt {
            const HRESULT hr = HRESULT(response.getResult());
            if (FAILED(hr)) throw HrException(hr, "refused by the relay");
            // The connection stays the one to the daemon, even though the session is another
            // computer's, because objects it gives arrive over that connection.
            return SessionAt{kj::mv(conn), response.getSession()};
          });
    }
    return HrException(RPC_E_DISCONNECTED, "no session");
  });
}

// Runs on the loop thread and returns at once. Its strings and GUIDs come by value, since the work
// goes on after the caller's statement has ended.
void StartGetClassObject(std::u16string endpoint, GUID clsid, GUID iid, std::shared_ptr<CallSlot> slot,
                         std::shared_ptr<Incoming> got) {
  auto call = SessionOf(endpoint).then([clsid, iid, got](SessionAt at) -> kj::Promise<Status> {
    kj::Own<Connection> conn = kj::mv(at.connection);
    {
      Session::Client* session = &at.session;
      auto request = session->getClassObjectRequest();
      SetGuid(request.initClsid(16), clsid);
      SetGuid(request.initIid(16), iid);
      request.setLevel(RPC_C_AUTHN_LEVEL_CONNECT);
      return request.send().then(
          [conn = kj::mv(conn), iid, got](capnp::Response<Session::GetClassObjectResults> response) mutable
          -> kj::Promise<Status> {
            const HRESULT result = HRESULT(response.getResult());
            // The server's refusal is a result and not a failed call, so status stays S_OK.
            if (FAILED(result)) return Status{S_OK, result};
            if (!response.hasObject()) return Status{S_OK, E_NOINTERFACE};
            // Builds by hand what FromWire makes of a reply with one interface: a value marked as
            // not null and its object in imports[0]. Finish then turns both into a proxy on the
            // calling thread.
            got->values.push_back(RpcValue::Interface(iid, nullptr));
            got->values[0].isNull = false;
            got->imports.resize(1);
            return ImportObject(*conn, response.getObject(), &got->imports[0])
                .then([result] { return Status{S_OK, result}; })
                .attach(kj::mv(conn));
          })
          .attach(kj::mv(at.session));
    }
  });
  // The wait covers connecting and the call, so the two limits add up: 30 seconds to connect and
  // 60 for the call give 90.
  Loop::Get()->Tasks().add(Deliver(kj::mv(call), slot, RpcCurrentSettings().callTimeoutSeconds +
                                                           RpcCurrentSettings().connectTimeoutSeconds));
}

void StartCounts(std::u16string endpoint, std::shared_ptr<CallSlot> slot, std::shared_ptr<RpcObjectCounts> counts) {
  auto call = ConnectTo(endpoint).then([counts](kj::Own<Connection> conn) -> kj::Promise<Status> {
    KJ_IF_MAYBE(session, conn->session) {
      auto request = session->countsRequest();
      request.setLevel(RPC_C_AUTHN_LEVEL_CONNECT);
      return request.send().then([counts](capnp::Response<Session::CountsResults> response) {
        // The numbers are copied whatever the result says; RpcQueryCounts hands them out only if
        // it is a success.
        counts->objects = response.getObjects();
        counts->connectionObjects = response.getConnectionObjects();
        counts->connections = response.getConnections();
        return Status{S_OK, HRESULT(response.getResult())};
      }).attach(kj::mv(conn));
    }
    return Status{RPC_E_DISCONNECTED, S_OK};
  });
  Loop::Get()->Tasks().add(Deliver(kj::mv(call), slot, RpcCurrentSettings().callTimeoutSeconds +
                                                           RpcCurrentSettings().connectTimeoutSeconds));
}

// The target must already be 16 bytes long, as GuidToBytes gets just its start; the callers use
// init with 16.
void SetGuid(capnp::Data::Builder target, REFGUID guid) { GuidToBytes(guid, target.begin()); }

// Waits for a call of the calling thread (never the loop thread).
template <typename Start>
HRESULT RunCall(Start&& start, CallSlot& slot) {
  Loop* loop = Loop::Get();
  if (!loop) return RPC_E_DISCONNECTED;
  // The loop thread is the one that completes the slot, so waiting on it would block for good.
  if (loop->OnLoopThread()) return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;
  if (!loop->Run(std::forward<Start>(start))) return RPC_E_DISCONNECTED;
  Pool::Get().Wait(slot);
  // Tells whether the call came through. What the method returned is in slot.result, which callers
  // look at separately.
  return slot.status;
}

}  // namespace

HRESULT InvokeRemote(const RemoteRef& remote, REFIID iid, ULONG method, DWORD level, RpcValues* in, RpcValues* out,
                     HRESULT* result) {
  *result = S_OK;
  out->clear();
  // A shortcut that needs no trip to the loop. The connection can still die after it, which
  // StartInvoke tests again.
  if (remote->state->dead) return RPC_E_DISCONNECTED;
  Outgoing args = Prepare(std::move(*in));
  // Slot and outputs are shared and not on the stack, because a call that timed out may hold them
  // after this function has returned.
  auto slot = std::make_shared<CallSlot>();
  auto outputs = std::make_shared<Incoming>();
  const IID id = iid;
  HRESULT hr = RunCall([&] { StartInvoke(remote, id, method, level, &args, slot, outputs); }, *slot);
  if (FAILED(hr)) return hr;
  // Done on the calling thread, as in ServeCall on the serving side. *result is set only after it
  // succeeds, so it stays S_OK when the function itself fails.
  hr = Finish(*outputs, out);
  if (FAILED(hr)) return hr;
  *result = slot->result;
  return S_OK;
}

void ShutdownOnLoop() {
  // Listeners go first, so that no new connection comes in while the present ones are closed.
  CancelListeners();
  // A copy, since a connection that is destroyed takes itself out of the set and would upset a
  // walk over it.
  std::vector<Connection*> live(LiveConnections().begin(), LiveConnections().end());
  for (Connection* c : live) c->Close();
  PendingConnections().clear();
}

}  // namespace rpc

using namespace rpc;

HRESULT RpcGetClassObjectAt(const OLECHAR* endpoint, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!endpoint || !endpoint[0]) return E_INVALIDARG;
  auto slot = std::make_shared<CallSlot>();
  auto got = std::make_shared<Incoming>();
  const std::u16string key(endpoint);
  const GUID c = clsid, i = riid;
  HRESULT hr = RunCall([&] { StartGetClassObject(key, c, i, slot, got); }, *slot);
  if (FAILED(hr)) return hr;
  // Two stages of failure: above, the endpoint could not be asked; here it was asked and refused.
  if (FAILED(slot->result)) return slot->result;
  RpcValues values;
  hr = Finish(*got, &values);
  if (FAILED(hr)) return hr;
  if (values.empty() || !values[0].object) return E_NOINTERFACE;
  *ppv = values[0].TakeObject();
  return S_OK;
}

HRESULT RpcQueryCounts(const OLECHAR* endpoint, RpcObjectCounts* counts) {
  if (!counts || !endpoint || !endpoint[0]) return E_INVALIDARG;
  auto slot = std::make_shared<CallSlot>();
  auto got = std::make_shared<RpcObjectCounts>();
  const std::u16string key(endpoint);
  HRESULT hr = RunCall([&] { StartCounts(key, slot, got); }, *slot);
  if (FAILED(hr)) return hr;
  // The caller's counts stay untouched unless the server allowed the question.
  if (SUCCEEDED(slot->result)) *counts = *got;
  return slot->result;
}

namespace {

HRESULT PublishHook() { return RpcServeLocal(nullptr); }

HRESULT ClassObjectHook(const OLECHAR* endpoint, REFCLSID clsid, REFIID riid, void** ppv) {
  return RpcGetClassObjectAt(endpoint, clsid, riid, ppv);
}

const ComRemoteHooks kHooks{PublishHook, ClassObjectHook};

// Sets the hooks while the program's static objects are built and takes them back at exit, so that
// COM does not keep a pointer to functions that are going away.
struct HookRegistration {
  HookRegistration() { CoSetRemoteHooks(&kHooks); }
  ~HookRegistration() { CoSetRemoteHooks(nullptr); }
} g_hookRegistration;

}  // namespace

// ---- The host daemon's part -------------------------------------------------------------

std::u16string RpcHostDaemonEndpoint() {
  std::u16string path;
  Utf8ToUtf16(ComputerDataPath("run/hostd.sock"), &path);
  return u"unix:" + path;
}

std::string RpcHostDaemonPidFile() { return ComputerDataPath("run/hostd.pid"); }

bool RpcIsHostDaemon(const COM_CALLER* caller) {
  if (!caller || caller->transport != COM_TRANSPORT_LOCAL || caller->pid <= 0) return false;
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = open(RpcHostDaemonPidFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char text[32] = {};
  // Reads at most 31 bytes into a zeroed buffer of 32, so the text is terminated for strtol.
  const bool read = fstat(fd, &st) == 0 && ::read(fd, text, sizeof text - 1) > 0;
  close(fd);
  // The file must be a regular one that neither group nor others can write: mode 0644 passes, 0664
  // does not.
  if (!read || !S_ISREG(st.st_mode) || (st.st_mode & 022) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  // The owner of the file must also be the user of the caller. A file of uid 0 that holds "4711"
  // fits a caller with uid 0 and pid 4711 and no other; strtol stops at a line feed after the
  // number.
  return LONG(st.st_uid) == caller->uid && std::strtol(text, nullptr, 10) == caller->pid;
}

void RpcEnableRelay() { g_relay = true; }

void RpcSetSessionHooks(RpcRelayedSession relayed, RpcSessionAccount resolve) {
  g_relayedSession = relayed;
  g_sessionAccount = resolve;
}

void RpcSetActivationHandler(RpcActivationHandler handler, void* context) {
  // The context is stored before the handler, and getClassObject loads the handler first, so a
  // thread that sees a newly set handler also sees its context.
  g_activationContext = context;
  g_activation = handler;
}

HRESULT RpcEndpointPeer(const OLECHAR* endpoint, COM_CALLER* peer) {
  if (!endpoint || !peer) return E_INVALIDARG;
  auto slot = std::make_shared<CallSlot>();
  auto got = std::make_shared<COM_CALLER>();
  const std::u16string key(endpoint);
  HRESULT hr = RunCall(
      [&] {
        auto call = ConnectTo(key).then([got](kj::Own<Connection> conn) {
          *got = conn->peer;
          return Status{S_OK, S_OK};
        });
        // Only the connect limit applies, as nothing is called beyond the hello. An open
        // connection to the endpoint is used again.
        Loop::Get()->Tasks().add(Deliver(kj::mv(call), slot, RpcCurrentSettings().connectTimeoutSeconds));
      },
      *slot);
  if (SUCCEEDED(hr)) *peer = *got;
  return hr;
}

bool RpcProxyConnected(IUnknown* object) {
  RemoteRef remote = RemoteOf(object);
  // An object that is no proxy has no connection to lose and counts as connected. A true answer
  // holds for the moment; the next call can still fail.
  return !remote || !remote->state->dead.load();
}

bool RpcSameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  RemoteRef ra = RemoteOf(a), rb = RemoteOf(b);
  if (!ra || !rb) {
    // One proxy and one local object are taken as different.
    if (ra || rb) return false;
    void* ia = nullptr;
    void* ib = nullptr;
    // For two local objects COM's identity rule decides: asking one object for IUnknown gives the
    // same pointer each time, whichever interface is asked.
    a->QueryInterface(IID_IUnknown, &ia);
    b->QueryInterface(IID_IUnknown, &ib);
    const bool same = ia && ia == ib;
    if (ia) static_cast<IUnknown*>(ia)->Release();
    if (ib) static_cast<IUnknown*>(ib)->Release();
    return same;
  }
  if (ra == rb) return true;
  Loop* loop = Loop::Get();
  bool same = false;
  if (loop) {
    loop->Run([&] {
      // Two proxies are the same if their capabilities share one hook on one connection. This is
      // read on the loop thread, where capabilities belong; one object reached over two
      // connections counts as two, and without a loop the answer is false.
      same = ra->connection.get() == rb->connection.get() &&
             capnp::ClientHook::from(kj::cp(ra->client)).get() == capnp::ClientHook::from(kj::cp(rb->client)).get();
    });
  }
  return same;
}
