// What the fuzz targets share: a scratch data root of the process's own, the
// registration lists, and a loopback peer that answers one connection with
// the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A fresh directory named by TARNHOLD_ROOT for the life of the process,
// removed at exit. Made on the first call.
const std::string& ScratchRoot();

// Reads the storage, index and schedule class lists once, in the scratch
// root; 0.
int ReadRegistrations();

// Writes the bytes to a file of that name under the scratch root; the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// A listening socket on 127.0.0.1. Serve starts a thread that accepts one
// connection, sends the bytes, ends its sending side and reads until the
// client closes; Finish waits for it. A client that never connects or never
// closes is given up after a few seconds.
class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t Port() const { return port_; }
  void Serve(const uint8_t* data, size_t size);
  void Finish();

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The process's one peer, made on the first call in the scratch root.
LoopbackPeer& Peer();

}  // namespace fuzz
