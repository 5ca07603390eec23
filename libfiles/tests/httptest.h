// What the HTTP client's tests share: a fresh data root per test, the
// request headers the file system gives the connection, and one exchange as
// a result to compare.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libfiles/httpconnection.h"
#include "platform/registry/tests/fresh_root.h"

// The header list of a direct request (proxy false) or of one through a
// proxy.
CHttpHeaderList FileSystemHeaders(const std::string& host, bool proxy = false);

// A connection to 127.0.0.1:port configured as the file system configures
// it, with the headers of a direct request to that address.
std::unique_ptr<CHttpConnection> ConnectionTo(uint16_t port);

// The server account, sent to the server from now on.
void GiveServerAccount(CHttpConnection& connection, const char* user, const char* password);
// The proxy account, with a proxy in use.
void GiveProxyAccount(CHttpConnection& connection, const char* user, const char* password);

struct Exchange {
  bool ok = false;
  DWORD error = 0;  // the last error when not ok
  WORD status = 0;
  std::string body;
  std::string reason;
};

// SendRequest, ReadResponse and (when readBody) ReadBody until the body is
// complete.
Exchange Get(CHttpConnection& connection, const std::string& path, bool readBody = true);

// The value of a header line in a request text, or "" when absent.
std::string RequestHeader(const std::string& request, const std::string& name);

// Everything the connection keeps or hands out, the error records of the
// library's stack and every file under the data root must be free of each
// of the forms of a secret; `step` names the check in failures.
void ExpectNoSecret(CHttpConnection& c, const std::string& root, const std::vector<std::string>& forms,
                    const char* step);

class HttpTest : public FreshRoot {};
