// The HTTP response parser: a loopback peer answers one GET with the input's
// bytes; the client reads the status line, the headers, the body length and
// the body, then looks at the authentication headers.
#include <string>

#include "libfiles/httpconnection.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoopbackPeer& peer = fuzz::Peer();
  peer.Serve(data, size);
  {
    CHttpConnection connection;
    connection.SetServerAddress("127.0.0.1");
    connection.SetServerPort(peer.Port());
    WORD status = 0;
    if (connection.SendRequest("/index/db.inf") && connection.ReadResponse(&status)) {
      char reason[64];
      connection.GetReasonPhrase(reason, sizeof reason);
      CHttpHeaderList headers;
      connection.GetResponseHeaders(headers);
      for (const char* name : {"WWW-Authenticate", "Proxy-Authenticate"}) {
        std::string token;
        if (headers.SelectAuthScheme(name) == HTTP_AUTH_NTLM) headers.GetSchemeToken(name, "NTLM", token);
      }
      std::string body;
      DWORD count = 0;
      // The body in pieces until it ends, fails or passes 1 MiB.
      for (DWORD total = 0; total < (1u << 20); total += count) {
        if (!connection.ReadBody(body, &count, 64 * 1024) || count < 64 * 1024) break;
      }
    }
  }
  peer.Finish();
  return 0;
}
