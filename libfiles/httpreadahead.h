// Reading ahead over HTTP: the bodies of the files a caller is about to
// open, fetched in the caller's order on a connection of their own while
// the caller works on the ones before them.
//
// Only a plain answer is kept: status 200 with a "Content-Length" of at most
// kReadAheadLargestBody bytes, read whole. Whatever else comes (another
// status, a failure, a longer or unsized body) leaves the file to the
// caller's own open, which meets the server as it would have without a
// read-ahead; the MD5 of a kept body is taken on the fetching thread too.
// After a failure of the connection itself, or an answer that asks for an
// account, nothing more is fetched. Nothing here pushes a record, and the
// caller's connection is never touched.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libfiles/httpheaders.h"
#include "platform/types/types.h"
#include "storage/util/workahead.h"

class CHttpConnection;

// The largest body kept in memory, and the limits of what is held at once.
constexpr uint32_t kReadAheadLargestBody = 1u << 20;
constexpr size_t kReadAheadFiles = 64;
constexpr size_t kReadAheadBytes = size_t(16) << 20;

// One request as the caller's first pass would send it.
struct ReadAheadRequest {
  std::string text;  // the locator text the caller opens it by
  std::string path;  // the request target
  CHttpHeaderList headers;
  bool tls = false;
  std::string verifyName;
  WORD tlsPort = 0;
};

// Where the requests go and how the connection is set up.
struct ReadAheadPeer {
  std::string address;
  WORD port = 80;
  DWORD bufferSize = 10240;
};

class CHttpReadAhead {
 public:
  CHttpReadAhead(ReadAheadPeer peer, std::vector<ReadAheadRequest> requests);
  // Stops the fetching: a request under way is finished first.
  ~CHttpReadAhead();
  CHttpReadAhead(const CHttpReadAhead&) = delete;
  CHttpReadAhead& operator=(const CHttpReadAhead&) = delete;

  // False when no thread could be made.
  bool Start();
  // The body of the file opened by text, when it is listed after the last
  // one taken and came as a plain answer, with its MD5 (*digested false when it could
  // not be taken); the files before it in the order are given up. False
  // leaves the open to the caller.
  bool Take(const std::string& text, std::string* body, BYTE* md5, bool* digested);

  // What the fetching did, for the tests: requests sent, bodies kept.
  size_t Sent() const;
  size_t Kept() const;

 private:
  enum class Outcome { Kept, Refused, Stop };

  // One file's fetch, done on the fetching thread in the caller's order.
  struct Fetched {
    size_t index = 0;  // in the requests
    bool kept = false;
    std::string body;
    BYTE md5[16] = {};
    bool digested = false;
  };

  void FetchOne(CHttpConnection* connection, Fetched& fetched);
  Outcome Fetch(CHttpConnection* connection, const ReadAheadRequest& request, std::string* body);
  // Queues the files after those queued while there is room.
  void QueueAhead();

  const ReadAheadPeer peer_;
  const std::vector<ReadAheadRequest> requests_;
  // Under the lock.
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // bytes given back, a file given up, or stopping
  std::vector<bool> gone_;           // given up before it was fetched
  size_t held_ = 0;                  // bytes of kept bodies not yet taken
  size_t sent_ = 0, kept_ = 0;
  bool stopping_ = false, stopped_ = false;  // the destructor, a fetch that ended the fetching
  // The caller's own.
  size_t queued_ = 0;  // the files before this one are queued
  size_t taken_ = 0;   // the files before this one are taken or given up
  // Last, so that its thread stops before what it uses goes.
  CWorkAhead<Fetched> ahead_;
};
