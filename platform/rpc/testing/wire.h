// For tests: raw messages of the call protocol as a client sends them,
// including those a proper client never sends, and what a server wrote
// back. The same messages seed the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rpc/rpc.h"
#include "platform/rpc/rpcvalue.h"

namespace rpctesting {

// Question 0 asks for the bootstrap Endpoint, question 1 says hello on it,
// as the principal given.
std::string Hello(uint32_t version = kRpcVersion, const std::string& principal = "TEST\\test");
// A getClassObject on the session that question 1 answers.
std::string GetClassObject(uint32_t question, REFCLSID clsid, REFIID iid);
// An invoke on the object that question `on` answers (a getClassObject).
std::string Invoke(uint32_t question, uint32_t on, REFIID iid, uint16_t method, const RpcValues& args,
                   uint32_t level = RPC_C_AUTHN_LEVEL_CONNECT);
// A message header that announces `words` words of one segment.
std::string HeaderClaiming(uint32_t words);

struct Reply {
  uint32_t question = 0;
  bool exception = false;
  uint32_t result = 0;  // the result word of the answer's results
  std::vector<std::u16string> texts;  // the BSTRs among an invoke's outputs
  std::string reason;                 // an exception's
};
struct Replies {
  std::vector<Reply> returns;
  bool aborted = false;
  std::string abortReason;
  const Reply* Find(uint32_t question) const;
};
// The messages in bytes a server wrote, as far as they are whole.
Replies ParseServerMessages(const std::string& bytes);

// A copy of a value that holds no interface pointer.
RpcValue PlainCopy(const RpcValue& value);

// The bytes a value's Data field carries on the wire (GUID, text, block).
std::string WireBytesOf(const RpcValue& value);

// Writes a whole client session into a server-side connection of this
// process, over a socket pair whose peer is this process, and waits until
// the server has closed it or `seconds` passed. Gives what the server wrote.
std::string FeedServer(const std::string& bytes, unsigned seconds);

}  // namespace rpctesting
