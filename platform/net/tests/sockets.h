// The fixture of the tests that use the socket layer: a fresh data root,
// Windows Sockets started, and loopback connections closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/net/tests/loopback.h"
#include "platform/net/winsock.h"
#include "platform/registry/tests/fresh_root.h"

class Sockets : public FreshRoot {
 protected:
  void SetUp() override {
    FreshRoot::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override {
    for (SOCKET s : open_) closesocket(s);
    loopback::Close(listener_);
    WSACleanup();
    FreshRoot::TearDown();
  }

  // A socket connected to 127.0.0.1:port; the WSAE number of a failed
  // connect goes to *error.
  SOCKET Connected(uint16_t port, int* error = nullptr) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    open_.push_back(s);
    hostent* host = gethostbyname("127.0.0.1");
    EXPECT_NE(host, nullptr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    const int result = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (error) *error = result == 0 ? 0 : WSAGetLastError();
    return s;
  }

  // A socket connected to a loopback listener, and the listener's side of
  // the connection in *peer.
  SOCKET Pair(int* peer) {
    uint16_t port = 0;
    listener_ = loopback::Listen(4, &port);
    EXPECT_GE(listener_, 0);
    int error = -1;
    SOCKET s = Connected(port, &error);
    EXPECT_EQ(error, 0);
    *peer = loopback::Accept(listener_, 2000);
    EXPECT_GE(*peer, 0);
    return s;
  }

  std::vector<SOCKET> open_;
  int listener_ = -1;
};
