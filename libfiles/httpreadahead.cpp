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
      states_(requests_.size(), State::Waiting),
      bodies_(requests_.size()),
      digests_(requests_.size()) {}

CHttpReadAhead::~CHttpReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool CHttpReadAhead::Start() {
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    return false;
  }
  return true;
}

size_t CHttpReadAhead::Sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

size_t CHttpReadAhead::Kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

void CHttpReadAhead::Drop(size_t index) {
  if (states_[index] == State::Ready) held_ -= bodies_[index].size();
  std::string().swap(bodies_[index]);
  // A request under way finds its file given up when it ends.
  states_[index] = State::Gone;
}

bool CHttpReadAhead::Take(const std::string& text, std::string* body, BYTE* md5, bool* digested) {
  *digested = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // Anywhere after the files taken: those the caller passed over are given
  // up, so that the fetching goes on from here.
  const size_t end = requests_.size();
  size_t found = taken_;
  while (found < end && requests_[found].text != text) ++found;
  if (found == end) return false;
  for (size_t i = taken_; i < found; ++i) Drop(i);
  taken_ = found + 1;
  changed_.notify_all();
  changed_.wait(lock, [&] {
    return states_[found] == State::Ready || states_[found] == State::Failed || (ended_ && next_ <= found);
  });
  const bool ready = states_[found] == State::Ready;
  if (ready) {
    held_ -= bodies_[found].size();
    *body = std::move(bodies_[found]);
    std::string().swap(bodies_[found]);
    *digested = digests_[found].known;
    std::memcpy(md5, digests_[found].md5, sizeof digests_[found].md5);
  }
  states_[found] = State::Gone;
  changed_.notify_all();
  return ready;
}

void CHttpReadAhead::Run() {
  std::unique_ptr<CHttpConnection> connection(new (std::nothrow) CHttpConnection());
  const bool ready = connection && connection->SetRequestMethod("GET") && connection->SetHttpVersion(1, 0) &&
                     connection->SetServerAddress(peer_.address.c_str()) && connection->SetServerPort(peer_.port) &&
                     connection->SetBufferSize(peer_.bufferSize) && connection->SetProxyInUse(false) &&
                     connection->SetSendServerCredentials(false);
  std::unique_lock<std::mutex> lock(mutex_);
  while (ready) {
    changed_.wait(lock, [&] {
      return stopping_ || next_ >= requests_.size() || (next_ < taken_ + kReadAheadFiles && held_ < kReadAheadBytes);
    });
    if (stopping_ || next_ >= requests_.size()) break;
    const size_t index = next_;
    if (states_[index] == State::Gone) {
      ++next_;
      continue;
    }
    states_[index] = State::Fetching;
    ++sent_;
    lock.unlock();
    std::string body;
    const Outcome outcome = Fetch(connection.get(), requests_[index], &body);
    Digest digest;
    if (outcome == Outcome::Kept) digest.known = DigestOf(body, digest.md5);
    lock.lock();
    ++next_;
    if (states_[index] != State::Gone) {
      if (outcome == Outcome::Kept) {
        held_ += body.size();
        bodies_[index] = std::move(body);
        digests_[index] = digest;
        states_[index] = State::Ready;
        ++kept_;
      } else {
        states_[index] = State::Failed;
      }
    }
    changed_.notify_all();
    if (outcome == Outcome::Stop) break;
  }
  ended_ = true;
  changed_.notify_all();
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
