/*
 * Builds client messages as raw byte strings, runs them through a real server-side connection, and
 * decodes what comes back. The builders' outputs are meant to be appended to one another: Hello
 * uses question ids 0 and 1, and later calls target the answer to an earlier question by its id. A
 * whole session can therefore be written before any reply arrives. FeedServer takes such a string
 * and returns the server's bytes, which ParseServerMessages splits into replies to be looked up by
 * question id.
 */
#include "platform/rpc/testing/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <capnp/rpc.capnp.h>
#include <capnp/serialize.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/rpc/internal.h"

namespace rpctesting {
namespace {

std::string Bytes(capnp::MessageBuilder& message) {
  // The flat form starts with the segment table, so each string carries its own length and several
  // can be joined into one stream.
  auto words = capnp::messageToFlatArray(message);
  auto bytes = words.asBytes();
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.size());
}

// A call on what question `on` answers, through the pointer `field` of its results.
capnp::rpc::Call::Builder NewCall(capnp::MallocMessageBuilder& message, uint32_t question, uint32_t on, int field,
                                  uint64_t interfaceId, uint16_t method) {
  // The returned builder points into message, which must outlive it.
  auto call = message.initRoot<capnp::rpc::Message>().initCall();
  call.setQuestionId(question);
  auto answer = call.initTarget().initPromisedAnswer();
  answer.setQuestionId(on);
  // A negative field adds no transform, so the call goes to the answer itself, as Hello needs for
  // the bootstrap capability. Field 0 follows the first pointer of the answer's result struct
  // instead.
  if (field >= 0) answer.initTransform(1)[0].setGetPointerField(uint16_t(field));
  call.setInterfaceId(interfaceId);
  call.setMethodId(method);
  return call;
}

// Writes a whole GUID from out.begin() without checking the size, so callers must allocate 16
// bytes first.
void SetGuid(capnp::Data::Builder out, REFGUID g) { rpc::GuidToBytes(g, out.begin()); }

}  // namespace

RpcValue PlainCopy(const RpcValue& v) {
  RpcValue copy;
  // RpcValue is move-only, hence the copy field by field. An interface value keeps its kind and
  // IID, but its object stays null, so no reference is taken or released.
  copy.kind = v.kind;
  copy.number = v.number;
  copy.real = v.real;
  copy.guid = v.guid;
  copy.isNull = v.isNull;
  copy.text = v.text;
  copy.bytes = v.bytes;
  return copy;
}

std::string Hello(uint32_t version, const std::string& principal) {
  capnp::MallocMessageBuilder bootstrap;
  bootstrap.initRoot<capnp::rpc::Message>().initBootstrap().setQuestionId(0);
  capnp::MallocMessageBuilder hello;
  auto call = NewCall(hello, 1, 0, -1, capnp::typeId<rpcwire::Endpoint>(), 0);
  auto params = call.initParams().getContent().initAs<rpcwire::Endpoint::HelloParams>();
  params.setVersion(version);
  params.setPrincipal(principal);
  return Bytes(bootstrap) + Bytes(hello);
}

std::string GetClassObject(uint32_t question, REFCLSID clsid, REFIID iid) {
  capnp::MallocMessageBuilder message;
  auto call = NewCall(message, question, 1, 0, capnp::typeId<rpcwire::Session>(), 0);
  auto params = call.initParams().getContent().initAs<rpcwire::Session::GetClassObjectParams>();
  SetGuid(params.initClsid(16), clsid);
  SetGuid(params.initIid(16), iid);
  params.setLevel(RPC_C_AUTHN_LEVEL_CONNECT);
  return Bytes(message);
}

std::string Invoke(uint32_t question, uint32_t on, REFIID iid, uint16_t method, const RpcValues& args,
                   uint32_t level) {
  capnp::MallocMessageBuilder message;
  auto call = NewCall(message, question, on, 0, capnp::typeId<rpcwire::ComObject>(), 0);
  auto params = call.initParams().getContent().initAs<rpcwire::ComObject::InvokeParams>();
  SetGuid(params.initIid(16), iid);
  params.setMethod(method);
  params.setLevel(level);
  rpc::Outgoing outgoing;
  for (const auto& v : args) outgoing.values.push_back(PlainCopy(v));
  // One hint per value: the two lists run in parallel.
  outgoing.hints.resize(outgoing.values.size());
  rpc::ToWire(nullptr, outgoing, params.initArgs(capnp::uint(outgoing.values.size())));
  return Bytes(message);
}

std::string HeaderClaiming(uint32_t words) {
  // Only the header is produced, with no body after it. The size is little-endian: 258 words
  // (0x102) gives the bytes 02 01 00 00.
  std::string header(8, '\0');
  // One segment (the count is segments - 1), then its size in words.
  for (int i = 0; i < 4; ++i) header[4 + i] = char((words >> (8 * i)) & 0xFF);
  return header;
}

const Reply* Replies::Find(uint32_t question) const {
  // The first match wins. The pointer leads into returns and is valid only while that vector is
  // unchanged.
  for (const auto& r : returns) {
    if (r.question == question) return &r;
  }
  return nullptr;
}

Replies ParseServerMessages(const std::string& bytes) {
  Replies replies;
  size_t at = 0;
  while (at + 8 <= bytes.size() && !replies.aborted) {
    const size_t left = (bytes.size() - at) / sizeof(capnp::word);
    // The bytes are copied because the reader needs word-aligned memory, which a position inside a
    // string does not promise. A partial word at the end is left out: 20 bytes give 2 words.
    kj::Array<capnp::word> words = kj::heapArray<capnp::word>(left);
    std::memcpy(words.begin(), bytes.data() + at, left * sizeof(capnp::word));
    size_t expected = 0;
    try {
      expected = capnp::expectedSizeInWordsFromPrefix(words);
    } catch (...) {
      break;
    }
    // The last message is cut short; the replies gathered before it are kept.
    if (expected > left) break;
    capnp::FlatArrayMessageReader reader(words.slice(0, expected));
    auto message = reader.getRoot<capnp::rpc::Message>();
    if (message.isReturn()) {
      auto ret = message.getReturn();
      Reply reply;
      reply.question = ret.getAnswerId();
      if (ret.isException()) {
        reply.exception = true;
        reply.reason = ret.getException().getReason();
      } else if (ret.isResults()) {
        // Every result struct of the schema begins with its 32-bit result.
        auto content = ret.getResults().getContent();
        // A null or capability content leaves result at 0.
        if (content.getPointerType() == capnp::PointerType::STRUCT) {
          auto results = content.getAs<rpcwire::ComObject::InvokeResults>();
          reply.result = results.getResult();
          // Only an invoke's results hold a list there; others hold a capability.
          try {
            for (auto v : results.getOutputs()) {
              if (v.which() != rpcwire::Value::BSTR) continue;
              auto bytes = v.getBstr();
              std::u16string text;
              // Units are little-endian byte pairs, and an odd last byte is dropped: 5 bytes give
              // 2 units.
              for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
              reply.texts.push_back(text);
            }
          } catch (const kj::Exception&) {
            // Reading a capability as a list throws; the reply is still recorded, with its result
            // and no texts.
            reply.texts.clear();
          }
        }
      }
      replies.returns.push_back(reply);
    } else if (message.isAbort()) {
      replies.aborted = true;
      replies.abortReason = message.getAbort().getReason();
    }
    at += expected * sizeof(capnp::word);
  }
  return replies;
}

std::string WireBytesOf(const RpcValue& value) {
  capnp::MallocMessageBuilder message;
  auto list = message.initRoot<rpcwire::ComObject::InvokeParams>().initArgs(1);
  rpc::Outgoing outgoing;
  outgoing.values.push_back(PlainCopy(value));
  outgoing.hints.resize(1);
  // Empty also comes back for a kind without a Data field and for empty data, so callers can't
  // tell these apart from a failure.
  if (FAILED(rpc::ToWire(nullptr, outgoing, list))) return {};
  capnp::Data::Reader data;
  auto v = list.asReader()[0];
  switch (v.which()) {
    case rpcwire::Value::GUID:
      data = v.getGuid();
      break;
    case rpcwire::Value::BSTR:
      data = v.getBstr();
      break;
    case rpcwire::Value::BYTES:
      data = v.getBytes();
      break;
    default:
      return {};
  }
  return std::string(reinterpret_cast<const char*>(data.begin()), data.size());
}

std::string FeedServer(const std::string& bytes, unsigned seconds) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  rpc::Loop* loop = rpc::Loop::Get();
  if (!loop) {
    // No stream has taken over the server's end yet, so both are closed here.
    close(pair[0]);
    close(pair[1]);
    return {};
  }
  const int serverFd = pair[0];
  // The stream has to be made on the loop's own thread. It then owns serverFd, so this function
  // closes only its own end.
  loop->Run([serverFd] {
    auto stream = rpc::Loop::Get()->LowLevel().wrapSocketFd(serverFd, kj::LowLevelAsyncIoProvider::TAKE_OWNERSHIP);
    COM_CALLER peer;
    peer.transport = COM_TRANSPORT_LOCAL;
    peer.uid = LONG(getuid());
    peer.gid = LONG(getgid());
    peer.pid = LONG(getpid());
    peer.computer = rpc::ThisComputer();
    peer.account = rpc::AccountOfUid(getuid());
    rpc::ServeConnection(kj::mv(stream), peer);
  });
  const int fd = pair[1];
  std::string written;
  size_t sent = 0;
  bool shut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Sending and receiving share one loop, so a server whose replies fill the socket buffer can't
  // block against a client that is still writing.
  for (;;) {
    if (!shut && sent == bytes.size()) {
      // Closing only the write side shows the server the end of input while its remaining replies
      // can still be read.
      shutdown(fd, SHUT_WR);
      shut = true;
    }
    // Once everything is sent, asking for POLLOUT would wake the loop with nothing to do.
    pollfd p{fd, short(POLLIN | (shut ? 0 : POLLOUT)), 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
    if (p.revents & POLLOUT) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += size_t(n);
      // A failed send counts as finished, so the loop stops writing but still collects what the
      // server wrote before it closed.
      if (n < 0 && errno != EAGAIN) sent = bytes.size();
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
      if (n > 0) written.append(buffer, size_t(n));
    }
  }
  close(fd);
  return written;
}

}  // namespace rpctesting
