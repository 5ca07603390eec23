// The call layer's inside: the event loop thread, the server threads, the
// connections and the conversions between values and the wire.
#pragma once

#include <capnp/capability.h>
#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>
#include <kj/async.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call.capnp.h"
#include "platform/rpc/proxystub.h"
#include "platform/rpc/rpc.h"

namespace rpc {

using rpcwire::ComObject;
using rpcwire::Endpoint;
using rpcwire::Session;
using rpcwire::Value;

// ---- Threads ----------------------------------------------------------------------

// The process's one event loop, on a thread of its own. Everything of Cap'n
// Proto lives and runs there.
class Loop {
 public:
  // Starts the thread on first use; null once RpcShutdown stopped it.
  static Loop* Get();
  static void Stop();

  // Runs fn on the loop thread and returns when it has run (at once on the
  // loop thread itself); false when the loop is gone.
  template <typename F>
  bool Run(F&& fn) {
    if (OnLoopThread()) {
      fn();
      return true;
    }
    try {
      executor_->executeSync(std::forward<F>(fn));
      return true;
    } catch (...) {
      return false;
    }
  }
  bool OnLoopThread() const { return std::this_thread::get_id() == threadId_; }

  kj::AsyncIoProvider& Io() { return *io_->provider; }
  kj::LowLevelAsyncIoProvider& LowLevel() { return *io_->lowLevelProvider; }
  kj::Timer& Timer() { return io_->provider->getTimer(); }
  kj::TaskSet& Tasks() { return *tasks_; }

 private:
  Loop() = default;
  void Main(std::promise<void>* started);

  kj::AsyncIoContext* io_ = nullptr;  // made on the loop thread
  kj::Own<const kj::Executor> executor_;
  kj::TaskSet* tasks_ = nullptr;
  kj::Own<kj::CrossThreadPromiseFulfiller<void>> stop_;
  std::thread::id threadId_;
  std::thread thread_;
};

// A call one thread waits for; whoever completes it wakes that thread.
struct CallSlot {
  std::condition_variable cond;
  bool done = false;
  HRESULT status = S_OK;  // the call's own failure, or S_OK
  HRESULT result = S_OK;  // the method's HRESULT
};

// The bounded pool of server threads that run incoming calls. A thread that
// waits for a call of its own runs queued calls while every server thread
// is busy, so callbacks into the process are served during its wait.
class Pool {
 public:
  static Pool& Get();
  static constexpr size_t kMaxThreads = 32;

  void Push(std::function<void()> job);
  void Wait(CallSlot& slot);
  void Complete(CallSlot& slot, HRESULT status, HRESULT result);
  // Lets the queued calls run, then joins the server threads, so none is
  // still ending (and freeing what it holds) while the process exits. A
  // thread that is still busy after a few seconds is left to run on.
  void Stop();

 private:
  void Worker();
  // Runs the first queued job without the lock.
  void RunNext(std::unique_lock<std::mutex>& guard);
  bool Saturated() const { return idle_ == 0 && threads_ >= kMaxThreads; }

  std::mutex lock_;
  std::condition_variable jobReady_;
  std::deque<std::function<void()>> jobs_;
  std::vector<CallSlot*> waiters_;
  std::condition_variable threadEnded_;
  std::vector<std::thread> workers_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// ---- Connections --------------------------------------------------------------------

class Connection;
class ComObjectServer;

// What every thread may read of a connection.
struct ConnectionState {
  std::atomic<bool> dead{false};
};

// A byte stream whose reads can be failed from our side: Cap'n Proto then
// ends the connection with that exception, tells the peer (an Abort
// message) and fails every call on it.
class GuardedStream final : public kj::AsyncIoStream {
 public:
  explicit GuardedStream(kj::Own<kj::AsyncIoStream> inner) : inner_(kj::mv(inner)) {}
  void Poison(kj::Exception reason);

  kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override;
  kj::Promise<void> write(const void* buffer, size_t size) override { return inner_->write(buffer, size); }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    return inner_->write(pieces);
  }
  kj::Promise<void> whenWriteDisconnected() override { return inner_->whenWriteDisconnected(); }
  void shutdownWrite() override { inner_->shutdownWrite(); }
  void abortRead() override { inner_->abortRead(); }
  void getsockopt(int level, int option, void* value, kj::uint* length) override {
    inner_->getsockopt(level, option, value, length);
  }
  void setsockopt(int level, int option, const void* value, kj::uint length) override {
    inner_->setsockopt(level, option, value, length);
  }
  kj::Maybe<int> getFd() const override { return inner_->getFd(); }

 private:
  kj::Own<kj::AsyncIoStream> inner_;
  kj::Canceler canceler_;
  kj::Maybe<kj::Exception> poison_;
};

// One two-party connection, client or server side; on the loop thread.
class Connection final : public kj::Refcounted, private kj::TaskSet::ErrorHandler {
 public:
  enum class Side { kClient, kServer };
  // peer: who is at the other end, as the transport names it.
  Connection(Side side, kj::Own<kj::AsyncIoStream> stream, COM_CALLER peer);
  ~Connection() noexcept(false);

  // Ends the connection because of what the peer sent: its calls fail with
  // bad stub data, on both sides.
  void Fault(const char* why);
  // Ends the connection as a disconnection (the process shuts down).
  void Close();
  bool Dead() const { return state->dead.load(); }
  // The account a TLS peer vouched for in hello.
  void SetAccount(std::u16string account) { peer.account = std::move(account); }

  const Side side;
  COM_CALLER peer;
  std::shared_ptr<ConnectionState> state = std::make_shared<ConnectionState>();
  kj::TaskSet tasks{*this};
  // The objects this process exports on the connection, by identity.
  std::map<IUnknown*, ComObjectServer*> exports;
  uint32_t callsInFlight = 0;
  bool helloDone = false;
  // Client side: the session that hello gave.
  kj::Maybe<Session::Client> session;
  std::u16string endpointKey;  // client side: the endpoint it serves

  Endpoint::Client Bootstrap();

 private:
  void taskFailed(kj::Exception&& exception) override;
  void Died();

  GuardedStream stream_;
  capnp::TwoPartyVatNetwork network_;
  kj::Own<capnp::RpcSystem<capnp::rpc::twoparty::VatId>> rpc_;
};

// An object of another process that this process holds capabilities to;
// destroyed on the loop thread.
struct RemoteObject {
  ComObject::Client client;
  kj::Own<Connection> connection;
  std::shared_ptr<ConnectionState> state;
};
using RemoteRef = std::shared_ptr<RemoteObject>;
// Takes a loop-thread object into a reference any thread may drop.
RemoteRef MakeRemoteRef(ComObject::Client client, Connection& connection);

// A COM object this process exports on one connection.
class ComObjectServer final : public ComObject::Server {
 public:
  ComObjectServer(Connection& connection, IUnknown* identity);
  ~ComObjectServer() noexcept(false);
  ComObject::Client Self() { return thisCap(); }
  IUnknown* Identity() const { return identity_; }
  void Orphan() { connection_ = nullptr; }

 protected:
  kj::Promise<void> invoke(InvokeContext context) override;

 private:
  Connection* connection_;
  IUnknown* identity_;
};

// The servers of this process's exported objects, to know them again when
// they come back; loop thread only.
capnp::CapabilityServerSet<ComObject>& ServerSetOf();
// The capability for an interface value on a connection: a proxy's own
// capability, the object's existing export, or a new one (at most
// kRpcMaxExportsPerConnection).
HRESULT ExportObject(Connection& connection, struct ExportHint& hint, ComObject::Client* out);

// Every live exported object of the process.
std::atomic<uint32_t>& ExportedObjectCount();
std::atomic<uint32_t>& ServedConnectionCount();

// ---- Values on the wire --------------------------------------------------------------

// What a sending thread found out about an interface value before the
// loop thread puts it on the wire: its identity, and the remote object when
// it is one of our proxies.
struct ExportHint {
  IUnknown* identity = nullptr;  // counted
  RemoteRef remote;
  ExportHint() = default;
  ExportHint(ExportHint&& o) noexcept : identity(o.identity), remote(std::move(o.remote)) { o.identity = nullptr; }
  ExportHint& operator=(ExportHint&& o) noexcept;
  ~ExportHint();
};
struct Outgoing {
  RpcValues values;
  std::vector<ExportHint> hints;  // one per value (empty for values that are no interface)
};
// On the sending thread: the identities and proxies of the interface values.
Outgoing Prepare(RpcValues values);
// On the loop thread: fills a wire list; S_OK, RPC_S_OUT_OF_RESOURCES when
// the connection exports too many objects, or bad stub data for a block
// over the bound. Without a connection, interface values must be null.
HRESULT ToWire(Connection* connection, Outgoing& outgoing, capnp::List<Value>::Builder list);
capnp::Orphan<capnp::List<Value>> NewWireList(capnp::Orphanage orphanage, size_t count);

// Values as they came off the wire: interface values not yet made into
// pointers (that happens off the loop thread, where proxies are made).
struct Imported {
  IUnknown* local = nullptr;  // counted: an object of this process came back
  RemoteRef remote;
  Imported() = default;
  Imported(Imported&& o) noexcept : local(o.local), remote(std::move(o.remote)) { o.local = nullptr; }
  ~Imported();
};
struct Incoming {
  RpcValues values;
  std::vector<Imported> imports;  // parallel to values
};
// On the loop thread; throws for values that break the wire form (a GUID
// that is not 16 bytes, a block over the bound, ...). Without a connection,
// interface values must be null.
kj::Promise<Incoming> FromWire(Connection* connection, capnp::List<Value>::Reader list);
// On the loop thread: what a received capability stands for, an object of
// this process or a remote one.
kj::Promise<void> ImportObject(Connection& connection, ComObject::Client client, struct Imported* into);
// On the consuming thread: makes every interface value its pointer; a
// remote object gets a proxy at the default blanket. E_NOINTERFACE when no
// registered module carries an interface that came.
HRESULT Finish(Incoming& incoming, RpcValues* out);

// GUIDs in their stored byte order.
void GuidToBytes(REFGUID guid, kj::byte out[16]);
bool GuidFromBytes(capnp::Data::Reader bytes, GUID* out);

// ---- Proxies ---------------------------------------------------------------------------

// A proxy: the identity of one remote object in this process, with its
// blanket and one interface proxy per interface asked for.
IUnknown* NewProxy(RemoteRef remote, REFIID knownIid, HRESULT* hr);
// The remote object of one of our proxies (null for anything else).
RemoteRef RemoteOf(IUnknown* object);

// The proxy/stub factory registered for an interface (counted), or null.
IRpcProxyStubFactory* FactoryFor(REFIID iid);

// ---- Calls -------------------------------------------------------------------------------

constexpr HRESULT RPC_E_CANTCALLOUT_ININPUTSYNCCALL = MakeHr(0x8001010Du);

// A proxy's call: waits on the calling thread, serving queued calls while
// the server threads are all busy.
HRESULT InvokeRemote(const RemoteRef& remote, REFIID iid, ULONG method, DWORD level, RpcValues* in, RpcValues* out,
                     HRESULT* result);
// Starts a call on the loop thread; completes slot (and fills *outputs).
void StartInvoke(RemoteRef remote, const IID& iid, ULONG method, DWORD level, Outgoing* args,
                 std::shared_ptr<CallSlot> slot, std::shared_ptr<Incoming> outputs);
// An exception that carries the HRESULT a caller is to see, and that
// HRESULT read back.
kj::Exception HrException(HRESULT hr, const char* why);
bool HrOf(const kj::Exception& e, HRESULT* hr);
// The HRESULT for an exception that ended a call.
HRESULT HresultFromException(const kj::Exception& e);

// A connection to an endpoint, made or kept; on the loop thread. The
// principal is what hello says: this process's own account, or the caller
// of another computer that the host daemon vouches for.
kj::Promise<kj::Own<Connection>> ConnectTo(const std::u16string& endpoint, const std::u16string& principal);
kj::Promise<kj::Own<Connection>> ConnectTo(const std::u16string& endpoint);
// "COMPUTER\account" of this process.
std::u16string OwnPrincipal();
// Accepts connections on a listening socket: local (Unix) or TLS.
void AcceptLoop(kj::Own<kj::ConnectionReceiver> receiver, bool tls);
void ServeConnection(kj::Own<kj::AsyncIoStream> stream, COM_CALLER peer);

// Computer names compare without regard to ASCII case.
bool SameComputerName(const std::u16string& a, const std::u16string& b);
// The account name of a uid ("#uid" when it has none).
std::u16string AccountOfUid(uint32_t uid);
std::u16string ThisComputer();

}  // namespace rpc
