/*
 * Checks the Windows Sockets calls over real loopback connections, comparing both their results
 * and the error number left for WSAGetLastError. The tests on the Sockets fixture find the layer
 * started, and sockets put in open_ are closed for them; the startup test uses no fixture because
 * it needs the layer not yet started. A test that depends on HttpTimeout stores it before creating
 * its socket, since socket() reads the setting at that moment. Timing tests accept a range, so
 * that a slow machine passes while a wrong bound still fails.
 */
#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tests/loopback.h"
#include "platform/net/tests/settings.h"
#include "platform/net/tests/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A bound of one second was reached: not before, and not much later.
void ExpectAboutOneSecond(Clock::time_point start) {
  const double waited = SecondsSince(start);
  // The lower limit leaves room for rounding in timers. The upper one is far below the default of
  // 60 seconds, so a setting that was ignored would show.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
}

TEST_F(Sockets, HttpTimeoutSettingIsBoundedWithSixtyAsDefault) {
  EXPECT_EQ(HttpTimeoutSeconds(), 60u);  // no value at all
  const struct {
    DWORD stored;
    // 1 and 3600 are the ends of the accepted range. Values outside it are not clamped but
    // replaced by the default: 3601 gives 60, not 3600.
    DWORD used;
  } table[] = {{1, 1}, {30, 30}, {3600, 3600}, {0, 60}, {3601, 60}, {0xFFFFFFFF, 60}};
  for (const auto& row : table) {
    ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", row.stored));
    EXPECT_EQ(HttpTimeoutSeconds(), row.used) << row.stored;
  }
  ASSERT_TRUE(testsettings::SetString(u"HttpTimeout", "5"));  // not a REG_DWORD
  EXPECT_EQ(HttpTimeoutSeconds(), 60u);
}

TEST_F(Sockets, NewSocketsCarryTheBoundInMilliseconds) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 7));
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  open_.push_back(s);
  // The one setting bounds both directions: 7 seconds read back as 7000 ms for receive and for
  // send.
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    DWORD ms = 0;
    int size = sizeof ms;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &size), 0);
    EXPECT_EQ(ms, 7000u);
  }
  // Starting from 1 shows that the call really writes the 0.
  DWORD pending = 1;
  int size = sizeof pending;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size), 0);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(getsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&pending), &size), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

// The rows run on one socket and build on each other: the refused 0 must leave the 1 set by the
// row before it. 3600001 is accepted but cut to 3600000, the longest bound.
TEST_F(Sockets, SetsockoptChangesTheBoundButNeverTakesItAway) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  open_.push_back(s);
  const struct {
    DWORD set;
    int result;
    DWORD read;  // the receive bound afterwards, to the system's tick
  } table[] = {{250, 0, 250}, {1, 0, 1}, {0, SOCKET_ERROR, 1}, {3600001, 0, 3600000}};
  for (const auto& row : table) {
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&row.set), sizeof row.set),
              row.result)
        << row.set;
    if (row.result) {
      EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
    DWORD ms = 0;
    int size = sizeof ms;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), &size), 0);
    // The system keeps the bound in its own ticks.
    EXPECT_GE(ms, row.read) << row.set;
    // Rounding up to a tick may add a little: with ticks of 4 ms, 250 reads back as 252 and 1 as
    // 4.
    EXPECT_LT(ms, row.read + 20) << row.set;
  }
  const DWORD one = 1;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<const char*>(&one), sizeof one), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(Sockets, AShorterReceiveBoundEndsAReceiveSooner) {
  // The socket starts with 30 seconds, so ending in under 3 shows that the 300 ms set afterwards
  // took effect.
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 30));
  int peer = -1;
  SOCKET s = Pair(&peer);
  const DWORD bound = 300;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound), 0);
  char byte = 0;
  const auto start = Clock::now();
  EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  const double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 3.0);
  loopback::Close(peer);
}

TEST_F(Sockets, ConnectToAFullBacklogEndsWithTimedOut) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  uint16_t port = 0;
  const int listener = loopback::Listen(0, &port);
  ASSERT_GE(listener, 0);
  // Nothing is accepted: these fill the queue, and later handshakes are
  // left unanswered.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) fillers.push_back(loopback::ConnectNoWait(port));
  // Gives the system time to queue the fillers before the measured connect starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const auto start = Clock::now();
  int error = 0;
  // The returned socket can be ignored because Connected has already put it in open_.
  Connected(port, &error);
  EXPECT_EQ(error, WSAETIMEDOUT);
  ExpectAboutOneSecond(start);
  for (int fd : fillers) loopback::Close(fd);
  loopback::Close(listener);
}

// Unlike the full backlog, a closed port answers at once, so no short bound is needed here.
TEST_F(Sockets, ConnectToAClosedPortIsRefused) {
  int error = 0;
  Connected(loopback::FreePort(), &error);
  EXPECT_EQ(error, WSAECONNREFUSED);
}

TEST_F(Sockets, SilentPeerMakesRecvTimeOut) {
  // This must come before Pair, which creates the socket and thereby fixes its bound.
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  int peer = -1;
  SOCKET s = Pair(&peer);
  char buffer[16];
  const auto start = Clock::now();
  EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  ExpectAboutOneSecond(start);
  loopback::Close(peer);
}

// Writing to a connection the peer has closed would by default raise SIGPIPE and end the whole
// test program. Reaching the assertions after the loop is therefore part of the check.
TEST_F(Sockets, SendToAClosedPeerFailsWithoutKillingTheProcess) {
  int peer = -1;
  SOCKET s = Pair(&peer);
  loopback::Close(peer);

  // The first sends may still be taken; the peer's reset then fails one.
  const std::string piece(4096, 'x');
  int result = 0;
  // At most 50 sends with 10 ms between them give the reset about half a second to arrive.
  for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i) {
    result = send(s, piece.data(), int(piece.size()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(result, SOCKET_ERROR);
  const int reported = WSAGetLastError();
  EXPECT_TRUE(reported == WSAECONNRESET || reported == WSAESHUTDOWN) << reported;
}

TEST_F(Sockets, OneSendHandsOverMoreThanTheSystemTakesAtOnce) {
  int peer = -1;
  SOCKET s = Pair(&peer);

  // 24 << 20 is 25165824 bytes, meant to exceed what the socket buffers hold. The reader must run
  // in its own thread, or send would fill the buffers and wait until its bound ran out.
  std::string big(24 << 20, '\0');
  // i * 7 alone repeats every 256 bytes, so a lost or doubled block of 4096 could go unseen. The
  // added i >> 12 shifts each block by one: byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 12));
  std::string received;
  // Asking for one byte more than was sent would reveal surplus data, and makes the reader wait
  // for the end of the connection.
  std::thread reader([&] { received = loopback::ReadAll(peer, big.size() + 1, 5000); });
  EXPECT_EQ(send(s, big.data(), int(big.size()), 0), int(big.size()));
  closesocket(s);
  // The socket is already closed. Left in the list, its number would be closed again by TearDown,
  // perhaps after being given to another descriptor.
  open_.clear();
  reader.join();
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(received == big);
  loopback::Close(peer);
}

TEST_F(Sockets, RecvGivesWhatArrivedAndZeroAtTheEnd) {
  int peer = -1;
  SOCKET s = Pair(&peer);
  ASSERT_TRUE(loopback::WriteAll(peer, "hello"));
  loopback::Close(peer);

  std::string got;
  // Three bytes can't hold "hello", so at least two receives are needed, such as "hel" and "lo".
  // Data sent before the close must still arrive before the 0.
  char buffer[3];
  int n = 0;
  while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) got.append(buffer, size_t(n));
  EXPECT_EQ(n, 0);
  // A receive that reports the end is a success and leaves the error number at 0.
  EXPECT_EQ(WSAGetLastError(), 0);
  EXPECT_EQ(got, "hello");
}

TEST_F(Sockets, HostNamesAndDottedAddressesResolve) {
  for (const char* name : {"127.0.0.1", "localhost"}) {
    hostent* host = gethostbyname(name);
    ASSERT_NE(host, nullptr) << name;
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    // The address is in network order, so the first byte in memory is 127 on any machine.
    const auto* bytes = reinterpret_cast<const BYTE*>(host->h_addr_list[0]);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(host->h_addr_list[1], nullptr);
  }
  EXPECT_EQ(gethostbyname(nullptr), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(Sockets, BadArgumentsAreRefused) {
  EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  char c = 0;
  EXPECT_EQ(recv(INVALID_SOCKET, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(send(INVALID_SOCKET, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// Relies on the startup count being 0 when it begins, which holds as long as each fixture pairs
// its startup with a cleanup. The refused version 1.0 must not count, while the two accepted
// startups need two cleanups before calls are refused again.
TEST(SocketsStartup, CallsBeforeStartupAreRefused) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(gethostbyname("127.0.0.1"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
