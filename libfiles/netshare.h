// The log-on to a network share with an explicit account: a Windows network
// connection, or, for an NDS account ("object|tree|server"), a NetWare
// directory log-in. The object keeps the name it connected and the text of
// the last result for the caller's messages; the password goes straight to
// the network call and is never kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libfiles/netware.h"
#include "platform/types/hresult.h"

// True when the text holds at least two vertical bars: object before the
// first, tree between the first and the second, server all after the second
// (further bars stay in it). False, with the outputs untouched, otherwise.
bool SplitNdsAccount(const char* userName, std::string* object, std::string* tree, std::string* server);

// Results of a NetWare log-in: kNetWareFacility | |code|.
constexpr uint32_t kNetWareFacility = 0x80048000u;

class CNetShareConnection {
 public:
  CNetShareConnection() = default;
  virtual ~CNetShareConnection();
  CNetShareConnection(const CNetShareConnection&) = delete;
  CNetShareConnection& operator=(const CNetShareConnection&) = delete;

  // Remote name: \\server\share[\path], the backslashes optional. User
  // name: a Windows account ("user" or "domain\user"), an NDS account, or
  // empty for the process's own (S_OK, nothing connected). E_POINTER for a
  // null text. The connection is tried on the share root, then on the name
  // as given, then on the share root as "server\user"; the failure answered
  // is the first attempt's. The object holds one connection: disconnect
  // before connecting again.
  HRESULT Connect(const char* remoteName, const char* userName, const char* password);
  // Ends the NetWare log-in, or cancels the Windows connection (its answer
  // is ignored; the connected name stays). Always S_OK.
  HRESULT Disconnect();

  const std::string& ConnectedName() const { return connectedName_; }
  const std::string& ResultText() const { return resultText_; }
  const std::string& ProviderName() const { return providerName_; }
  const CNetWareClient* NetWareClient() const { return netware_.get(); }

 private:
  HRESULT ConnectNetWare(const std::string& object, const std::string& tree, const std::string& server,
                         const char* password);
  HRESULT ConnectWindows(const char* remoteName, const char* userName, const char* password);
  // The system's text for a Win32 code, when it has one, as the result text.
  void TakeSystemText(DWORD code);

  std::unique_ptr<CNetWareClient> netware_;
  std::string connectedName_;
  std::string resultText_;
  std::string providerName_;
};
