#include "libfiles/tests/httptest.h"

#include <filesystem>

#include "libfiles/liberrors.h"
#include "libfiles/tests/peers.h"
#include "platform/testing/files.h"

CHttpHeaderList FileSystemHeaders(const std::string& host, bool proxy) {
  CHttpHeaderList headers;
  headers.Add("User-Agent", "HTTPVFS/2.0");
  headers.Add("Accept", "*/*");
  headers.Add("Pragma", "no-cache");
  headers.Add("Host", host);
  headers.Add(proxy ? "Proxy-Connection" : "Connection", "Keep-Alive");
  return headers;
}

std::unique_ptr<CHttpConnection> ConnectionTo(uint16_t port) {
  auto connection = std::make_unique<CHttpConnection>();
  connection->SetServerAddress("127.0.0.1");
  connection->SetServerPort(port);
  connection->SetBufferSize(10240);
  connection->SetRequestHeaders(FileSystemHeaders("127.0.0.1:" + std::to_string(port)));
  return connection;
}

void GiveServerAccount(CHttpConnection& connection, const char* user, const char* password) {
  connection.SetSendServerCredentials(true);
  connection.SetUserName(user);
  connection.SetPassword(password);
}

void GiveProxyAccount(CHttpConnection& connection, const char* user, const char* password) {
  connection.SetProxyInUse(true);
  connection.SetProxyUserName(user);
  connection.SetProxyPassword(password);
}

Exchange Get(CHttpConnection& connection, const std::string& path, bool readBody) {
  Exchange out;
  if (!connection.SendRequest(path.c_str()) || !connection.ReadResponse(&out.status)) {
    out.error = connection.GetLastError();
    return out;
  }
  char reason[256];
  connection.GetReasonPhrase(reason, sizeof reason);
  out.reason = reason;
  if (readBody) {
    std::string piece;
    DWORD count = 0;
    do {
      if (!connection.ReadBody(piece, &count, 4096)) {
        out.error = connection.GetLastError();
        return out;
      }
      out.body += piece;
    } while (count == 4096);
  }
  out.ok = true;
  return out;
}

std::string RequestHeader(const std::string& request, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = request.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

void ExpectNoSecret(CHttpConnection& c, const std::string& root, const std::vector<std::string>& forms,
                    const char* step) {
  std::vector<std::string> texts{c.GetSavedRequest()};
  char reason[512];
  c.GetReasonPhrase(reason, sizeof reason);
  texts.emplace_back(reason);
  CHttpHeaderList headers;
  c.GetResponseHeaders(headers);
  headers.Serialize(texts.emplace_back());
  texts.push_back(std::to_string(c.GetLastError()));
  CErrorStack& stack = LibraryErrorStack();
  for (ULONG i = 0; i < stack.GetCount(); ++i) {
    for (const std::string& insert : stack.GetAt(i).inserts) texts.push_back(insert);
  }
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.is_regular_file()) texts.push_back(testsupport::ReadWholeFile(file.path().string()));
  }
  EXPECT_EQ(c.GetSavedRequest().find("Authorization"), std::string::npos) << step;
  for (const std::string& text : texts) {
    for (const std::string& form : forms) EXPECT_EQ(text.find(form), std::string::npos) << step << ": " << form;
  }
}
