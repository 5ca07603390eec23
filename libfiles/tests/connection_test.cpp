// The connection against the scripted peer: what real servers will not do.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "libfiles/base64.h"
#include "libfiles/httpcodes.h"
#include "libfiles/tests/hostilepeer.h"
#include "libfiles/tests/httptest.h"
#include "libfiles/tests/scriptedpeer.h"
#include "platform/net/tests/loopback.h"
#include "platform/net/tests/settings.h"

namespace {

using Connection = HttpTest;

std::string Ok(const std::string& body = "", const std::vector<std::string>& more = {}) {
  std::vector<std::string> headers = more;
  headers.push_back("Content-Length: " + std::to_string(body.size()));
  return HttpReply("HTTP/1.1 200 OK", headers, body);
}

PeerReply Reply(const std::string& bytes, bool closeAfter = false) { return PeerReply{bytes, closeAfter}; }

// The exchange succeeded with the status, or failed with the error.
void ExpectOutcome(const Exchange& e, bool ok, WORD status, HRESULT error, const std::string& name) {
  EXPECT_EQ(e.ok, ok) << name;
  if (ok) {
    EXPECT_EQ(e.status, status) << name;
  } else {
    EXPECT_EQ(e.error, DWORD(error)) << name;
  }
}

// The requests the peer has received in all, once a late one had time to
// arrive.
size_t RequestsSeen(const ScriptedPeer& peer) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  size_t count = 0;
  for (const auto& r : peer.Requests()) count += r.size();
  return count;
}

TEST_F(Connection, OneRequestGoesOutInTheFileSystemsForm) {
  ScriptedPeer peer({{Reply(Ok("hello"))}});
  auto c = ConnectionTo(peer.Port());
  const Exchange e = Get(*c, "/dir/index/server.inf");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(e.reason, "OK");
  EXPECT_EQ(e.body, "hello");
  const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0][0], "GET /dir/index/server.inf HTTP/1.0\r\n"
                                   "Accept: */*\r\n"
                                   "Connection: Keep-Alive\r\n"
                                   "Host: " + host + "\r\n"
                                   "Pragma: no-cache\r\n"
                                   "User-Agent: HTTPVFS/2.0\r\n"
                                   "\r\n");
  EXPECT_EQ(c->GetSavedRequest(), peer.Requests()[0][0].substr(0, peer.Requests()[0][0].size() - 2));
}

// Each call sequence ends with a call that the state machine refuses.
TEST_F(Connection, StateMachineRefusesCallsOutOfOrder) {
  enum Call { Send, Response, Body };
  const struct {
    const char* name;
    std::vector<Call> calls;
    HRESULT refusal;
  } table[] = {
      {"response before any request", {Response}, HTTP_E_STATE_RESPONSE_FIRST},
      {"body before any request", {Body}, HTTP_E_STATE_BODY_FIRST},
      {"two requests in a row", {Send, Send}, HTTP_E_STATE_RESPONSE_UNREAD},
      {"body straight after the request", {Send, Body}, HTTP_E_STATE_HEADERS_UNREAD},
      {"two responses", {Send, Response, Response}, HTTP_E_STATE_RESPONSE_AGAIN},
      {"response after a body", {Send, Response, Body, Response}, HTTP_E_STATE_BODY_RUNNING},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(Ok("abc"))}});
    auto c = ConnectionTo(peer.Port());
    bool result = true;
    for (size_t i = 0; i < row.calls.size(); ++i) {
      WORD status = 0;
      std::string body;
      DWORD count = 0;
      switch (row.calls[i]) {
        case Send: result = c->SendRequest("/"); break;
        case Response: result = c->ReadResponse(&status); break;
        case Body: result = c->ReadBody(body, &count, 1); break;
      }
      if (i + 1 < row.calls.size()) {
        ASSERT_TRUE(result) << row.name << " call " << i;
      }
    }
    EXPECT_FALSE(result) << row.name;
    EXPECT_EQ(c->GetLastError(), DWORD(row.refusal)) << row.name;
  }
}

TEST_F(Connection, RefusedCallLeavesTheStateAsItWas) {
  ScriptedPeer peer({{Reply(Ok("abc"))}});
  auto c = ConnectionTo(peer.Port());
  ASSERT_TRUE(c->SendRequest("/"));
  EXPECT_FALSE(c->SendRequest("/"));
  WORD status = 0;
  ASSERT_TRUE(c->ReadResponse(&status));
  EXPECT_EQ(status, 200);
  std::string body;
  DWORD count = 0;
  ASSERT_TRUE(c->ReadBody(body, &count, 0));  // no receive at all
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(c->ReadBody(body, &count, 100));
  EXPECT_EQ(body, "abc");
  // The body is done: a further read succeeds at once with nothing.
  ASSERT_TRUE(c->ReadBody(body, &count, 100));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(peer.Requests()[0].size(), 1u);
}

TEST_F(Connection, KeepAliveFollowsVersionConnectionAndProxyConnection) {
  const struct {
    const char* version;
    const char* connection;       // null: no such header
    const char* proxyConnection;  // null: no such header
    bool kept;
  } table[] = {
      {"1.0", nullptr, nullptr, false},
      {"1.1", nullptr, nullptr, true},
      {"1.0", "Keep-Alive", nullptr, true},
      {"1.0", "keep-alive", nullptr, true},
      {"1.1", "Close", nullptr, false},
      {"1.1", "CLOSE", nullptr, false},
      {"1.0", "Upgrade", nullptr, false},
      {"1.1", "Upgrade", nullptr, true},
      {"1.0", nullptr, "Keep-Alive", true},
      {"1.1", nullptr, "close", false},
      {"1.0", "Keep-Alive", "Close", false},
      {"1.1", "Close", "Keep-Alive", false},
      {"1.0", "Upgrade", "Keep-Alive", true},
  };
  for (const auto& row : table) {
    std::vector<std::string> headers{"Content-Length: 2"};
    if (row.connection) headers.push_back(std::string("Connection: ") + row.connection);
    if (row.proxyConnection) headers.push_back(std::string("Proxy-Connection: ") + row.proxyConnection);
    const std::string first = HttpReply(std::string("HTTP/") + row.version + " 200 OK", headers, "ab");
    ScriptedPeer peer({{Reply(first), Reply(Ok("2nd"))}, {Reply(Ok("2nd"))}});
    auto c = ConnectionTo(peer.Port());
    const std::string label = std::string(row.version) + " " + (row.connection ? row.connection : "-") + " " +
                              (row.proxyConnection ? row.proxyConnection : "-");
    ASSERT_TRUE(Get(*c, "/1").ok) << label;
    const Exchange second = Get(*c, "/2");
    ASSERT_TRUE(second.ok) << label;
    EXPECT_EQ(second.body, "2nd");
    EXPECT_EQ(peer.Connections(), row.kept ? 1 : 2) << label;
  }
}

TEST_F(Connection, UnreadBodyIsReadOffOnlyWhenSmallerThanTheBufferSize) {
  const struct {
    const char* name;
    int length;  // -1: no Content-Length
    bool kept;
  } table[] = {
      {"nothing left", 0, true},
      {"5000 left", 5000, true},
      {"20000 left", 20000, false},
      {"no length", -1, false},
  };
  for (const auto& row : table) {
    std::vector<std::string> headers;
    if (row.length >= 0) headers.push_back("Content-Length: " + std::to_string(row.length));
    const std::string first =
        HttpReply("HTTP/1.1 200 OK", headers, std::string(row.length >= 0 ? size_t(row.length) : 100, 'x'));
    ScriptedPeer peer({{Reply(first), Reply(Ok("2nd"))}, {Reply(Ok("2nd"))}});
    auto c = ConnectionTo(peer.Port());
    ASSERT_TRUE(Get(*c, "/1", false).ok) << row.name;
    const Exchange second = Get(*c, "/2");
    ASSERT_TRUE(second.ok) << row.name << std::hex << second.error;
    EXPECT_EQ(second.body, "2nd") << row.name;
    EXPECT_EQ(peer.Connections(), row.kept ? 1 : 2) << row.name;
  }
}

TEST_F(Connection, EveryStatusOfThreeHundredOrMoreOpensANewConnection) {
  const std::string redirect = HttpReply("HTTP/1.1 302 Found", {"Location: /b", "Content-Length: 0"});
  ScriptedPeer peer({{Reply(redirect), Reply(Ok())}, {Reply(Ok("b"))}});
  auto c = ConnectionTo(peer.Port());
  EXPECT_EQ(Get(*c, "/a").status, 302);
  EXPECT_EQ(Get(*c, "/b").body, "b");
  EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(Connection, StatusLinesAreReadOrRefused) {
  const struct {
    std::string line;
    bool ok;
    WORD status;
    std::string reason;
    std::string version;
  } table[] = {
      {"HTTP/1.1 200 OK", true, 200, "OK", "1.1"},
      {"HTTP/1.1 200", true, 200, "", "1.1"},
      {"HTTP/1.1 200 ", true, 200, "", "1.1"},
      {"HTTP/1.0 404 Not Found", true, 404, "Not Found", "1.0"},
      {"HTTP/1.1  203  Two  blanks", true, 203, "Two  blanks", "1.1"},
      {"HTTP/1.1\t201\tTabbed", true, 201, "Tabbed", "1.1"},
      {"XXXXX9 200 OK", true, 200, "OK", "9"},  // the first five characters are not looked at
      {"HTTP/ 200 OK", false, 0, "", ""},
      {"HTTP/1.1 abc OK", false, 0, "", ""},
      {"HTTP/1.1 0 OK", false, 0, "", ""},
      {"HTTP/1.1 70000 Big", false, 0, "", ""},
      {"HTTP", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(row.line + "\r\nContent-Length: 0\r\n\r\n")}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/");
    EXPECT_EQ(e.ok, row.ok) << row.line;
    if (row.ok) {
      EXPECT_EQ(e.status, row.status) << row.line;
      EXPECT_EQ(e.reason, row.reason) << row.line;
    } else {
      EXPECT_EQ(e.error, DWORD(HTTP_E_BAD_RESPONSE)) << row.line;
    }
  }
}

TEST_F(Connection, ResponseHeadersAreFoundInAnyCaseAndRepeatedNamesKeptInOrder) {
  const std::string reply =
      "HTTP/1.1 401 Unauthorized\r\n"
      "www-authenticate: Negotiate\r\n"
      "X-Folded: first\r\n"
      " continued\r\n"
      "WWW-Authenticate:Basic realm=\"lib\"\r\n"
      "content-length: 3\r\n"
      "\r\nabc";
  ScriptedPeer peer({{Reply(reply)}});
  auto c = ConnectionTo(peer.Port());  // no server account: the 401 is final
  const Exchange e = Get(*c, "/");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.body, "abc");
  CHttpHeaderList headers;
  ASSERT_TRUE(c->GetResponseHeaders(headers));
  std::string value;
  EXPECT_TRUE(headers.Find("Content-Length", value));
  EXPECT_EQ(value, "3");
  std::vector<std::string> offers;
  std::vector<std::string> names;
  headers.ForEach([&](const std::string& name, const std::string& v) {
    names.push_back(name);
    if (CompareNoCase(name, "WWW-Authenticate") == 0) offers.push_back(v);
  });
  EXPECT_EQ(offers, (std::vector<std::string>{"Negotiate", "Basic realm=\"lib\""}));
  // A continuation line is a header of its own.
  EXPECT_NE(std::find(names.begin(), names.end(), " continued"), names.end());
}

TEST_F(Connection, CloseWhileHeadersAreAwaitedOrMidBodyFails) {
  const struct {
    const char* name;
    std::string reply;
  } table[] = {
      {"no byte at all", ""},
      {"inside the status line", "HTTP/1.1 200 O"},
      {"inside the headers", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"},
      {"mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(row.reply, true)}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/");
    EXPECT_FALSE(e.ok) << row.name;
    EXPECT_EQ(e.error, DWORD(HTTP_E_CLOSED)) << row.name;
  }
}

TEST_F(Connection, BodyWithoutLengthEndsWhenTheServerCloses) {
  ScriptedPeer peer({{Reply("HTTP/1.0 200 OK\r\n\r\n" + std::string(10000, 'z'), true)}});
  auto c = ConnectionTo(peer.Port());
  const Exchange e = Get(*c, "/");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.body, std::string(10000, 'z'));
}

// The body read into the caller's buffer gives the same pieces and the same
// outcome as the body read into a text.
TEST_F(Connection, ABodyReadIntoABufferComesInTheSamePiecesAsIntoAText) {
  const std::string body = "0123456789abcdefghijklmnopqrstuvwxyz";
  const struct {
    const char* name;
    std::string reply;
    DWORD piece;
    std::vector<DWORD> counts;  // what each read gives; the last one fails when !ok
    bool ok;
  } table[] = {
      {"known length, pieces of 10", HttpReply("HTTP/1.1 200 OK", {"Content-Length: 36"}, body), 10, {10, 10, 10, 6},
       true},
      {"known length, exact pieces", HttpReply("HTTP/1.1 200 OK", {"Content-Length: 36"}, body), 12, {12, 12, 12, 0},
       true},
      {"a shorter length ends the body", HttpReply("HTTP/1.1 200 OK", {"Content-Length: 15"}, body), 10, {10, 5}, true},
      {"no length, until the close", "HTTP/1.0 200 OK\r\n\r\n" + body, 16, {16, 16, 4}, true},
      {"cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n" + body, 16, {16, 16, 4}, false},
  };
  for (const auto& row : table) {
    for (const bool intoBuffer : {false, true}) {
      const std::string label = std::string(row.name) + (intoBuffer ? " (buffer)" : " (text)");
      ScriptedPeer peer({{Reply(row.reply, true)}});
      auto c = ConnectionTo(peer.Port());
      WORD status = 0;
      ASSERT_TRUE(c->SendRequest("/") && c->ReadResponse(&status)) << label;
      std::string received;
      for (size_t i = 0; i < row.counts.size(); ++i) {
        DWORD count = 0;
        bool read = false;
        if (intoBuffer) {
          std::vector<char> buffer(row.piece, '#');
          read = c->ReadBodyTo(buffer.data(), row.piece, &count);
          if (read) received.append(buffer.data(), count);
        } else {
          std::string piece;
          read = c->ReadBody(piece, &count, row.piece);
          if (read) {
            received += piece;
            EXPECT_EQ(piece.size(), count) << label;
          }
        }
        const bool last = i + 1 == row.counts.size();
        if (last && !row.ok) {
          EXPECT_FALSE(read) << label;
          EXPECT_EQ(c->GetLastError(), DWORD(HTTP_E_CLOSED)) << label;
        } else {
          ASSERT_TRUE(read) << label << " read " << i;
          EXPECT_EQ(count, row.counts[i]) << label << " read " << i;
        }
      }
      if (row.ok) {
        EXPECT_EQ(received, body.substr(0, received.size())) << label;
      }
    }
  }
}

TEST_F(Connection, ABodyReadIntoABufferIsRefusedWithoutOne) {
  ScriptedPeer peer({{Reply(Ok("abc"))}});
  auto c = ConnectionTo(peer.Port());
  WORD status = 0;
  ASSERT_TRUE(c->SendRequest("/") && c->ReadResponse(&status));
  DWORD count = 7;
  EXPECT_FALSE(c->ReadBodyTo(nullptr, 3, &count));
  EXPECT_EQ(c->GetLastError(), DWORD(E_INVALIDARG));
  char buffer[3];
  EXPECT_FALSE(c->ReadBodyTo(buffer, 3, nullptr));
  EXPECT_EQ(c->GetLastError(), DWORD(E_INVALIDARG));
}

TEST_F(Connection, OverlongLinesAndHeadsAreRefused) {
  std::string manyLines;
  for (int i = 0; i < 20; ++i) manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(4000, 'f') + "\r\n";
  const struct {
    const char* name;
    std::string reply;
    bool ok;
  } table[] = {
      {"status line over 8 KiB", "HTTP/1.1 200 " + std::string(8200, 'r') + "\r\n\r\n", false},
      {"header line over 8 KiB", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(8200, 'v') + "\r\n\r\n", false},
      {"header line of 8 KiB with its CR LF", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(8192 - 10, 'v') +
                                                   "\r\nContent-Length: 0\r\n\r\n",
       true},
      {"line without CR LF", "HTTP/1.1 200 OK\n" + std::string(9000, 'n'), false},
      {"head over 64 KiB", "HTTP/1.1 200 OK\r\n" + manyLines + "\r\n", false},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(row.reply)}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/");
    EXPECT_EQ(e.ok, row.ok) << row.name;
    if (!row.ok) {
      EXPECT_EQ(e.error, DWORD(HTTP_E_BAD_RESPONSE)) << row.name;
    }
  }
}

TEST_F(Connection, BodyFramingIsCheckedBeforeTheBodyIsRead) {
  const struct {
    const char* name;
    std::vector<std::string> headers;
    bool ok;
    std::string body;  // what the whole read gives when ok
  } table[] = {
      {"chunked", {"Transfer-Encoding: chunked"}, false, ""},
      {"gzip then chunked", {"Transfer-Encoding: gzip", "Transfer-Encoding: chunked"}, false, ""},
      {"identity", {"Transfer-Encoding: identity", "Content-Length: 4"}, true, "body"},
      {"length with leading blanks", {"Content-Length:    4"}, true, "body"},
      {"largest length", {"Content-Length: 4294967294"}, true, ""},
      {"length 0xFFFFFFFF", {"Content-Length: 4294967295"}, false, ""},
      {"overflowing length", {"Content-Length: 184467440737095516160"}, false, ""},
      {"length without digits", {"Content-Length: many"}, true, "body"},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(HttpReply("HTTP/1.0 200 OK", row.headers, "body"), true)}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/", row.body == "body");
    EXPECT_EQ(e.ok, row.ok) << row.name;
    if (!row.ok) {
      EXPECT_EQ(e.error, DWORD(HTTP_E_BAD_RESPONSE)) << row.name;
    }
    if (row.ok) {
      EXPECT_EQ(e.body, row.body) << row.name;
    }
  }
}

// A departure from the first "Content-Length" winning: a body framed two
// ways is read by neither; the same length twice is one.
TEST_F(Connection, DepartureLengthsThatDifferRefuseTheResponseInsteadOfTheFirstWinning) {
  const struct {
    const char* name;
    std::vector<std::string> headers;
    bool ok;
  } table[] = {
      {"two lengths that differ", {"Content-Length: 2", "Content-Length: 4"}, false},
      {"two equal lengths", {"Content-Length: 4", "content-length:  4"}, true},
      {"a list of lengths that differ", {"Content-Length: 4, 2"}, false},
      {"a list of equal lengths", {"Content-Length: 4,4"}, true},
      {"a length and one without digits", {"Content-Length: 4", "Content-Length: many"}, false},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(HttpReply("HTTP/1.0 200 OK", row.headers, "body"), true)}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/");
    EXPECT_EQ(e.ok, row.ok) << row.name;
    EXPECT_EQ(e.ok ? e.body : std::to_string(e.error), row.ok ? "body" : std::to_string(DWORD(HTTP_E_BAD_RESPONSE)))
        << row.name;
  }
}

// Interim answers before the response are passed over, a few at most; a
// flood of them is refused, never read as the body.
TEST_F(Connection, InterimAnswersArePassedOverAFewTimesAtMost) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string processing = "HTTP/1.1 102 Processing\r\nX-Step: 1\r\n\r\n";
  const struct {
    const char* name;
    std::string before;
    bool ok;
  } table[] = {
      {"none", "", true},
      {"one", interim, true},
      {"four, with headers", interim + processing + interim + processing, true},
      {"five", interim + interim + interim + interim + interim, false},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(row.before + Ok("body"), true)}});
    auto c = ConnectionTo(peer.Port());
    const Exchange e = Get(*c, "/");
    ExpectOutcome(e, row.ok, 200, HTTP_E_BAD_RESPONSE, row.name);
    if (row.ok) {
      EXPECT_EQ(e.body, "body") << row.name;
    }
  }
  // A peer that sends nothing but interim answers.
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += interim;
  ScriptedPeer peer({{Reply(flood)}});
  auto c = ConnectionTo(peer.Port());
  const Exchange e = Get(*c, "/");
  ExpectOutcome(e, false, 0, HTTP_E_BAD_RESPONSE, "flood");
  EXPECT_EQ(e.body, "");
}

// The response's body read whole within a bound (none: the setting's), a
// piece of 4096 at a time: the bytes it gave, and the error that ended it
// (0 when the body was complete).
struct BoundedRead {
  std::string body;
  DWORD error = 0;
};
BoundedRead ReadBounded(CHttpConnection& c, const uint64_t* bound) {
  BoundedRead out;
  WORD status = 0;
  if (!c.SendRequest("/") || !c.ReadResponse(&status) || (bound && !c.LimitBody(*bound))) {
    out.error = c.GetLastError();
    return out;
  }
  for (;;) {
    char piece[4096];
    DWORD got = 0;
    if (!c.ReadBodyTo(piece, sizeof piece, &got)) {
      out.error = c.GetLastError();
      return out;
    }
    out.body.append(piece, got);
    if (got < sizeof piece) return out;
  }
}

// A body stops at its bound: the size its file is given, else the
// "HttpMaxMetaBytes" setting. Nothing past the bound is handed out, and a
// body without end is not read much past it.
TEST_F(Connection, ABodyStopsAtItsBound) {
  const std::string endless(16384, 'e');
  const struct {
    const char* name;
    std::string head;
    size_t body;   // bytes sent after the head; 0: without end
    uint64_t bound;  // 0: the setting's
    size_t read;   // bytes handed out (at most, for a body refused)
    bool ok;
  } table[] = {
      {"no length, without end", "HTTP/1.0 200 OK\r\n\r\n", 0, 1000, 1000, false},
      {"no length, as long as the bound", "HTTP/1.0 200 OK\r\n\r\n", 1000, 1000, 1000, true},
      {"no length, one byte more", "HTTP/1.0 200 OK\r\n\r\n", 1001, 1000, 1000, false},
      {"a length past the bound", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n", 5000, 1000, 0, false},
      {"a length at the bound", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", 1000, 1000, 1000, true},
      {"the setting, without end", "HTTP/1.0 200 OK\r\n\r\n", 0, 0, 65536, false},
      {"the setting, a length past it", "HTTP/1.0 200 OK\r\nContent-Length: 65537\r\n\r\n", 65537, 0, 0,
       false},
  };
  ASSERT_TRUE(testsettings::SetDword(u"HttpMaxMetaBytes", 65536));
  for (const auto& row : table) {
    HostilePeer peer([&](int fd) {
      if (!peer.Send(fd, row.head)) return;
      if (row.body == 0) {
        peer.SendEndlessly(fd, endless, uint64_t(1) << 32);
      } else {
        peer.Send(fd, std::string(row.body, 'b'));
      }
    });
    auto c = ConnectionTo(peer.Port());
    const BoundedRead read = ReadBounded(*c, row.bound ? &row.bound : nullptr);
    EXPECT_EQ(read.error, row.ok ? 0u : DWORD(HTTP_E_TOO_LONG)) << row.name;
    if (row.ok) {
      EXPECT_EQ(read.body.size(), row.read) << row.name;
    } else {
      EXPECT_LE(read.body.size(), row.read) << row.name;
    }
    c.reset();  // the peer sees the connection end
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A head dripped a byte at a time, each well within "HttpTimeout", still
// fails once "HttpTimeout" has passed since its read began: interim
// answers take from the same time.
TEST_F(Connection, AHeadDrippedPastHttpTimeoutFailsAtItsDeadline) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  for (const std::string prefix : {"", "HTTP/1.1 100 Continue\r\n\r\n"}) {
    HostilePeer peer([&](int fd) { peer.Drip(fd, prefix + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 150); });
    auto c = ConnectionTo(peer.Port());
    ASSERT_TRUE(c->SendRequest("/"));
    WORD status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->ReadResponse(&status)) << prefix;
    const double waited = SecondsSince(start);
    EXPECT_EQ(c->GetLastError(), DWORD(WSAETIMEDOUT)) << prefix;
    EXPECT_GE(waited, 0.9) << prefix;
    EXPECT_LT(waited, 3.0) << prefix;
    c.reset();
  }
}

// A body is given "HttpTimeout" and its size at "HttpMinRate" from the
// time its head was read: its length, else the bound its reader names.
TEST_F(Connection, ABodyDrippedPastItsDeadlineFails) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  ASSERT_TRUE(testsettings::SetDword(u"HttpMinRate", 1000));
  const struct {
    const char* name;
    std::string head;
    size_t body;      // bytes dripped, one every 150 ms
    uint64_t bound;   // 0: none named
    double deadline;  // seconds; 0: the body comes in time
  } table[] = {
      {"a length of 100", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", 100, 0, 1.1},
      {"no length, a bound of 400", "HTTP/1.0 200 OK\r\n\r\n", 100, 400, 1.4},
      {"a length of 4, in time", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n", 4, 0, 0},
  };
  for (const auto& row : table) {
    HostilePeer peer([&](int fd) {
      if (peer.Send(fd, row.head)) peer.Drip(fd, std::string(row.body, 'd'), 150);
    });
    auto c = ConnectionTo(peer.Port());
    WORD status = 0;
    ASSERT_TRUE(c->SendRequest("/") && c->ReadResponse(&status)) << row.name;
    const auto start = std::chrono::steady_clock::now();
    if (row.bound) {
      ASSERT_TRUE(c->LimitBody(row.bound)) << row.name;
    }
    std::string body;
    bool ok = true;
    for (;;) {
      char piece[64];
      DWORD got = 0;
      ok = c->ReadBodyTo(piece, sizeof piece, &got);
      if (!ok) break;
      body.append(piece, got);
      if (got < sizeof piece) break;
    }
    const double waited = SecondsSince(start);
    if (row.deadline == 0) {
      EXPECT_TRUE(ok) << row.name;
      EXPECT_EQ(body, std::string(row.body, 'd')) << row.name;
    } else {
      EXPECT_FALSE(ok) << row.name;
      EXPECT_EQ(c->GetLastError(), DWORD(WSAETIMEDOUT)) << row.name;
      EXPECT_GE(waited, row.deadline - 0.2) << row.name;
      EXPECT_LT(waited, row.deadline + 2.0) << row.name;
    }
    c.reset();
  }
}

TEST_F(Connection, NoContentAndNotModifiedHaveEmptyBodiesOnAKeptConnection) {
  for (const char* status : {"HTTP/1.1 204 No Content", "HTTP/1.1 304 Not Modified"}) {
    // No Content-Length: the body would otherwise run until a close.
    ScriptedPeer peer({{Reply(HttpReply(status, {})), Reply(Ok("next"))}, {Reply(Ok("next"))}});
    auto c = ConnectionTo(peer.Port());
    const Exchange first = Get(*c, "/");
    ASSERT_TRUE(first.ok) << status;
    EXPECT_EQ(first.body, "");
    // 304 is a status of 300 or more, so the next request connects anew.
    EXPECT_EQ(Get(*c, "/").body, "next");
  }
}

TEST_F(Connection, LineBreaksInTheRequestFailBeforeAnythingIsSent) {
  const struct {
    const char* name;
    const char* method;
    std::string path;
    std::string headerName;
    std::string headerValue;
  } table[] = {
      {"Host value", "GET", "/", "Host", "a\r\nX-Evil: 1"},
      {"header value with LF", "GET", "/", "User-Agent", "x\ny"},
      {"header value with NUL", "GET", "/", "User-Agent", std::string("x\0y", 3)},
      {"header name", "GET", "/", "X-A\r\nX-Evil", "1"},
      {"path", "GET", "/a\r\nX-Evil: 1", "Accept", "*/*"},
      {"method", "GET /x HTTP/1.0\r\n\r\nGET", "/", "Accept", "*/*"},
  };
  for (const auto& row : table) {
    ScriptedPeer peer({{Reply(Ok())}});
    auto c = ConnectionTo(peer.Port());
    CHttpHeaderList headers = FileSystemHeaders("127.0.0.1");
    headers.Remove(row.headerName);
    headers.Add(row.headerName, row.headerValue);
    c->SetRequestHeaders(headers);
    c->SetRequestMethod(row.method);
    EXPECT_FALSE(c->SendRequest(row.path.c_str())) << row.name;
    EXPECT_EQ(c->GetLastError(), DWORD(E_INVALIDARG)) << row.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(peer.BytesReceived(), 0u) << row.name;
    EXPECT_EQ(peer.Connections(), 0) << row.name;
  }
}

TEST_F(Connection, SilentServerTimesOutAndTheNextRequestStartsOver) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  ScriptedPeer peer({{}, {Reply(Ok("late"))}});
  auto c = ConnectionTo(peer.Port());
  const auto start = std::chrono::steady_clock::now();
  const Exchange e = Get(*c, "/");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(WSAETIMEDOUT));
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  // After a failure the next request starts from Idle on a new connection.
  const Exchange retry = Get(*c, "/");
  ASSERT_TRUE(retry.ok) << std::hex << retry.error;
  EXPECT_EQ(retry.body, "late");
  EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(Connection, RefusedConnectionGivesTheWinsockNumber) {
  auto c = ConnectionTo(loopback::FreePort());
  EXPECT_FALSE(c->SendRequest("/"));
  EXPECT_EQ(c->GetLastError(), DWORD(WSAECONNREFUSED));
}

TEST_F(Connection, ServerAddressAndPortChangesForceANewConnection) {
  ScriptedPeer peer({{Reply(Ok("1")), Reply(Ok("2")), Reply(Ok("x"))}, {Reply(Ok("3"))}});
  auto c = ConnectionTo(peer.Port());
  ASSERT_TRUE(Get(*c, "/").ok);
  c->SetServerAddress("127.0.0.1");  // the same text
  c->SetServerPort(peer.Port());
  ASSERT_TRUE(Get(*c, "/").ok);
  EXPECT_EQ(peer.Connections(), 1);
  c->SetServerAddress("localhost");  // another text for the same peer
  EXPECT_EQ(Get(*c, "/").body, "3");
  EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(Connection, EmptyServerAddressIsTakenFromTheUrlOrTheHostHeader) {
  ScriptedPeer peer({{Reply(Ok("url"))}, {Reply(Ok("host"))}});
  const std::string port = std::to_string(peer.Port());
  CHttpConnection byUrl;
  byUrl.SetRequestHeaders(FileSystemHeaders("ignored:1", true));
  EXPECT_EQ(Get(byUrl, "http://127.0.0.1:" + port + "/index/db.inf").body, "url");
  CHttpConnection byHost;
  byHost.SetRequestHeaders(FileSystemHeaders("127.0.0.1:" + port));
  EXPECT_EQ(Get(byHost, "/index/db.inf").body, "host");
  ASSERT_EQ(peer.Connections(), 2);
  EXPECT_EQ(peer.Requests()[0][0].rfind("GET http://127.0.0.1:" + port + "/index/db.inf HTTP/1.0\r\n", 0), 0u);
}

TEST_F(Connection, ReasonPhraseIsCutToTheBuffer) {
  ScriptedPeer peer({{Reply(HttpReply("HTTP/1.1 200 Fine Thanks", {"Content-Length: 0"}))}});
  auto c = ConnectionTo(peer.Port());
  ASSERT_TRUE(Get(*c, "/").ok);
  char small[5];
  ASSERT_TRUE(c->GetReasonPhrase(small, sizeof small));
  EXPECT_STREQ(small, "Fine");
  EXPECT_FALSE(c->GetReasonPhrase(nullptr, 10));
  EXPECT_EQ(c->GetLastError(), DWORD(E_INVALIDARG));
}

// ---- Authentication against the scripted peer ----

std::string Challenge(const char* status, const std::vector<std::string>& offers) {
  std::vector<std::string> headers = offers;
  headers.push_back("Content-Length: 0");
  return HttpReply(status, headers);
}

TEST_F(Connection, BasicChallengeIsAnsweredOnANewConnectionAndTheLineStays) {
  ScriptedPeer peer({{Reply(Challenge("HTTP/1.1 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"lib\""}))},
                     {Reply(Ok("in")), Reply(Ok("again"))}});
  auto c = ConnectionTo(peer.Port());
  GiveServerAccount(*c, "Aladdin", "open sesame");
  const Exchange e = Get(*c, "/");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 200);
  EXPECT_EQ(Get(*c, "/").body, "again");
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestHeader(requests[0][0], "Authorization"), "");
  EXPECT_EQ(RequestHeader(requests[1][0], "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(RequestHeader(requests[1][1], "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // The line closes the request, after the saved lines.
  EXPECT_EQ(requests[1][0], c->GetSavedRequest() + "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST_F(Connection, ServerChallengeOutcomes) {
  const struct {
    const char* name;
    std::vector<std::string> offers;
    const char* user;
    bool sendCredentials;
    bool ok;
    HRESULT error;
    WORD status;
    int connections;
  } table[] = {
      {"credentials not to be sent: 401 is final", {"WWW-Authenticate: Basic realm=\"r\""}, "u", false, true, 0, 401, 1},
      {"no WWW-Authenticate", {}, "u", true, false, HTTP_E_SERVER_SCHEME, 0, 2},
      {"only another scheme", {"WWW-Authenticate: Negotiate"}, "u", true, false, HTTP_E_SERVER_SCHEME, 0, 1},
      {"empty user name", {"WWW-Authenticate: Basic realm=\"r\""}, "", true, false, HTTP_E_SERVER_TOKEN, 0, 2},
      {"answered twice is final", {"WWW-Authenticate: Basic realm=\"r\""}, "u", true, true, 0, 401, 2},
  };
  for (const auto& row : table) {
    const std::string challenge = Challenge("HTTP/1.1 401 Unauthorized", row.offers);
    ScriptedPeer peer({{Reply(challenge)}, {Reply(challenge)}});
    auto c = ConnectionTo(peer.Port());
    c->SetSendServerCredentials(row.sendCredentials);
    c->SetUserName(row.user);
    c->SetPassword("pw");
    ExpectOutcome(Get(*c, "/"), row.ok, row.status, row.error, row.name);
    // Nothing is sent on a connection whose token could not be built.
    EXPECT_EQ(RequestsSeen(peer), row.ok && row.sendCredentials ? 2u : 1u) << row.name;
    EXPECT_EQ(peer.Connections(), row.connections) << row.name;
    for (const auto& r : peer.Requests()) {
      if (!row.sendCredentials && !r.empty()) {
        EXPECT_EQ(RequestHeader(r[0], "Authorization"), "") << row.name;
      }
    }
  }
}

// The connection as the file system sets it up for a proxy.
std::unique_ptr<CHttpConnection> ProxiedConnection(uint16_t proxyPort) {
  auto c = ConnectionTo(proxyPort);
  c->SetRequestHeaders(FileSystemHeaders("lib.example", true));
  GiveProxyAccount(*c, "proxyuser", "proxypass");
  return c;
}

TEST_F(Connection, ProxyChallengeIsAnsweredWithTheWholeUrlAndTheHeadersInOrder) {
  const std::string challenge = Challenge("HTTP/1.0 407 Proxy Authentication Required",
                                          {"Proxy-Authenticate: Basic realm=\"proxy\""});
  ScriptedPeer peer({{Reply(challenge)}, {Reply(Ok("through")), Reply(Ok("kept"))}});
  auto c = ProxiedConnection(peer.Port());
  const Exchange e = Get(*c, "http://lib.example/index/db.inf");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.body, "through");
  EXPECT_EQ(Get(*c, "http://lib.example/index/db2.inf").body, "kept");
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string token = Base64Encode("proxyuser:proxypass");
  EXPECT_EQ(requests[1][0], "GET http://lib.example/index/db.inf HTTP/1.0\r\n"
                            "Accept: */*\r\n"
                            "Host: lib.example\r\n"
                            "Pragma: no-cache\r\n"
                            "Proxy-Connection: Keep-Alive\r\n"
                            "User-Agent: HTTPVFS/2.0\r\n"
                            "Proxy-Authorization: Basic " + token + "\r\n"
                            "\r\n");
  EXPECT_EQ(RequestHeader(requests[0][0], "Proxy-Authorization"), "");
  EXPECT_EQ(RequestHeader(requests[1][1], "Proxy-Authorization"), "Basic " + token);
}

TEST_F(Connection, ProxyChallengeOutcomes) {
  const struct {
    const char* name;
    std::vector<std::string> offers;
    bool proxyInUse;
    const char* user;
    bool ok;
    HRESULT error;
    WORD status;
    int requests;
  } table[] = {
      {"no proxy in use: 407 is final", {"Proxy-Authenticate: Basic realm=\"p\""}, false, "u", true, 0, 407, 1},
      {"no Proxy-Authenticate: sent once more", {}, true, "u", true, 0, 407, 2},
      {"unsupported scheme", {"Proxy-Authenticate: Negotiate"}, true, "u", false, HTTP_E_PROXY_SCHEME, 0, 1},
      {"empty proxy user name", {"Proxy-Authenticate: Basic realm=\"p\""}, true, "", false, HTTP_E_PROXY_TOKEN, 0, 1},
  };
  for (const auto& row : table) {
    const std::string challenge = Challenge("HTTP/1.0 407 Proxy Authentication Required", row.offers);
    ScriptedPeer peer({{Reply(challenge)}, {Reply(challenge)}});
    auto c = ProxiedConnection(peer.Port());
    c->SetProxyInUse(row.proxyInUse);
    c->SetProxyUserName(row.user);
    ExpectOutcome(Get(*c, "http://lib.example/"), row.ok, row.status, row.error, row.name);
    EXPECT_EQ(RequestsSeen(peer), size_t(row.requests)) << row.name;
    for (const auto& r : peer.Requests()) {
      for (const auto& request : r) EXPECT_EQ(RequestHeader(request, "Proxy-Authorization"), "") << row.name;
    }
  }
}

TEST_F(Connection, AfterAProxyAnswerTheServerChallengeCarriesBothLines) {
  const std::string proxyChallenge =
      Challenge("HTTP/1.0 407 Proxy Authentication Required", {"Proxy-Authenticate: Basic realm=\"p\""});
  const std::string serverChallenge = Challenge("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"s\""});
  ScriptedPeer peer({{Reply(proxyChallenge)}, {Reply(serverChallenge)}, {Reply(Ok("both"))}});
  auto c = ProxiedConnection(peer.Port());
  GiveServerAccount(*c, "server", "secret");
  const Exchange e = Get(*c, "http://lib.example/");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.body, "both");
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string last = requests[2][0];
  const size_t server = last.find("Authorization: Basic " + Base64Encode("server:secret"));
  const size_t proxy = last.find("Proxy-Authorization: Basic " + Base64Encode("proxyuser:proxypass"));
  ASSERT_NE(server, std::string::npos);
  ASSERT_NE(proxy, std::string::npos);
  EXPECT_LT(server, proxy);  // the server line first, then the proxy line
}

// ---- The tunnel and TLS against the scripted peer ----

TEST_F(Connection, TunnelIsAskedForAndARefusalIsTheResponse) {
  const std::string challenge = Challenge("HTTP/1.0 407 Proxy Authentication Required",
                                          {"Proxy-Authenticate: Basic realm=\"proxy\""});
  const std::string refusal = HttpReply("HTTP/1.0 403 Forbidden", {"Content-Length: 6"}, "denied");
  ScriptedPeer peer({{Reply(challenge)}, {Reply(refusal)}, {Reply(refusal)}});
  auto c = ConnectionTo(peer.Port());
  c->SetRequestHeaders(FileSystemHeaders("lib.example:8443"));
  GiveProxyAccount(*c, "proxyuser", "proxypass");
  c->SetTls(true, "lib.example", 8443);
  const Exchange e = Get(*c, "/index/db.inf");
  ASSERT_TRUE(e.ok) << std::hex << e.error;
  EXPECT_EQ(e.status, 403);
  EXPECT_EQ(e.reason, "Forbidden");
  EXPECT_EQ(e.body, "denied");
  // The refused tunnel is not kept: the next request asks again.
  EXPECT_EQ(Get(*c, "/index/db.inf").status, 403);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string connect =
      "CONNECT lib.example:8443 HTTP/1.0\r\n"
      "Host: lib.example:8443\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "User-Agent: HTTPVFS/2.0\r\n";
  EXPECT_EQ(requests[0][0], connect + "\r\n");
  const std::string line = "Proxy-Authorization: Basic " + Base64Encode("proxyuser:proxypass") + "\r\n";
  EXPECT_EQ(requests[1][0], connect + line + "\r\n");
  EXPECT_EQ(requests[2][0], connect + line + "\r\n");
  for (const auto& r : requests) EXPECT_EQ(r.size(), 1u);  // no request went to the proxy in clear
}

TEST_F(Connection, TlsHandshakeWithASilentPeerTimesOut) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  ScriptedPeer peer(PeerScript(1));
  auto c = ConnectionTo(peer.Port());
  c->SetTls(true, "localhost", peer.Port());
  const Exchange e = Get(*c, "/");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(WSAETIMEDOUT));
}

TEST_F(Connection, TlsHandshakeWithAPlainPeerIsAnIllegalMessage) {
  uint16_t port = 0;
  const int listener = loopback::Listen(4, &port);
  ASSERT_GE(listener, 0);
  std::thread plain([&] {
    const int fd = loopback::Accept(listener, 5000);
    loopback::ReadFor(fd, 200);
    loopback::WriteAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    loopback::Close(fd);
  });
  auto c = ConnectionTo(port);
  c->SetTls(true, "localhost", port);
  const Exchange e = Get(*c, "/");
  plain.join();
  loopback::Close(listener);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, DWORD(SEC_E_ILLEGAL_MESSAGE));
}

TEST_F(Connection, TlsNameWithALineBreakIsRefused) {
  CHttpConnection c;
  EXPECT_FALSE(c.SetTls(true, "a\r\nX-Evil: 1", 443));
  EXPECT_EQ(c.GetLastError(), DWORD(E_INVALIDARG));
}

}  // namespace
