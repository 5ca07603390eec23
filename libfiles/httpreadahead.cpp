#include "libfiles/httpreadahead.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "libfiles/httpconnection.h"
#include "platform/com/comptr.h"
#include "storage/util/md5.h"

namespace {

constexpr DWORD kTimedOut = 10060;

bool DigestOf(const std::string& body, BYTE* md5) {
  auto* made = new (std::nothrow) CMd5Digest;
  if (!made) return false;
  auto digest = ComPtr<IMd5Digest>::Adopt(made);
  ULONG written = 0;
  return SUCCEEDED(digest->Init()) &&
         (body.empty() || SUCCEEDED(digest->Update(reinterpret_cast<const BYTE*>(body.data()), ULONG(body.size())))) &&
         SUCCEEDED(digest->Final(md5, 16, &written)) && written == 16;
}

}  // namespace

CHttpReadAhead::CHttpReadAhead(ReadAheadPeer peer, std::vector<ReadAheadRequest> requests)
    : peer_(std::move(peer)),
      requests_(std::move(requests)),
      gone_(requests_.size(), false),
      // One connection, which takes the requests in the caller's order.
      ahead_(1, kReadAheadFiles, [this]() -> CWorkAhead<Fetched>::Worker {
        std::shared_ptr<CHttpConnection> connection(new (std::nothrow) CHttpConnection());
        const bool ready = connection && connection->SetRequestMethod("GET") && connection->SetHttpVersion(1, 0) &&
                           connection->SetServerAddress(peer_.address.c_str()) &&
                           connection->SetServerPort(peer_.port) && connection->SetBufferSize(peer_.bufferSize) &&
                           connection->SetProxyInUse(false) && connection->SetSendServerCredentials(false);
        if (!ready) return nullptr;
        return [this, connection](Fetched& fetched) { FetchOne(connection.get(), fetched); };
      }) {}

CHttpReadAhead::~CHttpReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  ahead_.Stop();
}

bool CHttpReadAhead::Start() {
  QueueAhead();
  return ahead_.Start();
}

size_t CHttpReadAhead::Sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

size_t CHttpReadAhead::Kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

void CHttpReadAhead::QueueAhead() {
  while (queued_ < requests_.size()) {
    Fetched fetched;
    fetched.index = queued_;
    if (!ahead_.Queue(std::move(fetched))) break;
    ++queued_;
  }
}

bool CHttpReadAhead::Take(const std::string& text, std::string* body, BYTE* md5, bool* digested) {
  *digested = false;
  // Anywhere after the files taken: those the caller passed over are given
  // up, so that the fetching goes on from here.
  const size_t end = requests_.size();
  size_t found = taken_;
  while (found < end && requests_[found].text != text) ++found;
  if (found == end) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = taken_; i < found; ++i) gone_[i] = true;
  }
  changed_.notify_all();
  bool ready = false;
  while (taken_ <= found) {
    QueueAhead();
    Fetched fetched;
    const bool done = ahead_.Take(&fetched);
    ++taken_;
    if (!done || !fetched.kept) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= fetched.body.size();
    }
    changed_.notify_all();
    if (fetched.index != found) continue;
    *body = std::move(fetched.body);
    *digested = fetched.digested;
    std::memcpy(md5, fetched.md5, sizeof fetched.md5);
    ready = true;
  }
  QueueAhead();
  return ready;
}

void CHttpReadAhead::FetchOne(CHttpConnection* connection, Fetched& fetched) {
  const size_t index = fetched.index;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // No more is held than the bound until the caller takes some; a file
    // given up is not fetched.
    changed_.wait(lock, [&] { return stopping_ || stopped_ || gone_[index] || held_ < kReadAheadBytes; });
    if (stopping_ || stopped_ || gone_[index]) return;
    ++sent_;
  }
  std::string body;
  const Outcome outcome = Fetch(connection, requests_[index], &body);
  BYTE md5[16] = {};
  const bool digested = outcome == Outcome::Kept && DigestOf(body, md5);
  std::lock_guard<std::mutex> lock(mutex_);
  // After a failure of the connection, or an answer that asks for an
  // account, nothing more is fetched.
  if (outcome == Outcome::Stop) stopped_ = true;
  // A file given up while it was fetched is dropped.
  if (outcome != Outcome::Kept || gone_[index]) return;
  held_ += body.size();
  fetched.body = std::move(body);
  fetched.kept = true;
  fetched.digested = digested;
  std::memcpy(fetched.md5, md5, sizeof md5);
  ++kept_;
}

CHttpReadAhead::Outcome CHttpReadAhead::Fetch(CHttpConnection* connection, const ReadAheadRequest& request,
                                              std::string* body) {
  if (!connection->SetTls(request.tls, request.verifyName.c_str(), request.tlsPort) ||
      !connection->SetRequestHeaders(request.headers))
    return Outcome::Stop;
  WORD status = 0;
  bool answered = connection->SendRequest(request.path.c_str()) && connection->ReadResponse(&status);
  if (!answered && (connection->GetLastError() & 0xFFFFu) != kTimedOut) {
    // A kept-alive connection the server closed meanwhile: once more on a
    // new one. A server that ran out of time had its one attempt.
    connection->ResetConnection();
    answered = connection->SendRequest(request.path.c_str()) && connection->ReadResponse(&status);
  }
  if (!answered) {
    connection->ResetConnection();
    return Outcome::Stop;
  }
  std::string length;
  char* end = nullptr;
  const unsigned long long size =
      connection->ResponseHeaders().Find("Content-Length", length) ? std::strtoull(length.c_str(), &end, 10) : 0;
  const bool sized = !length.empty() && end && *end == '\0' && length[0] >= '0' && length[0] <= '9';
  if (status != 200 || !sized || size > kReadAheadLargestBody) {
    connection->ResetConnection();
    // The open that asks for an account, or a server in trouble, is the
    // caller's from here on.
    return status == 401 || status == 407 || status >= 500 ? Outcome::Stop : Outcome::Refused;
  }
  try {
    body->reserve(size_t(size));
  } catch (const std::bad_alloc&) {
    connection->ResetConnection();
    return Outcome::Stop;
  }
  DWORD got = 0;
  body->resize(size_t(size));
  // The body is as long as its length says, within the read-ahead's own
  // bound rather than the one of files read without a size.
  if (!connection->LimitBody(size) || !connection->ReadBodyTo(body->data(), DWORD(size), &got) || got != size) {
    connection->ResetConnection();
    return Outcome::Stop;
  }
  return Outcome::Kept;
}
