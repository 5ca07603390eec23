/*
 * Delivers messages into per-recipient spool directories and reads them back. NetMessageBufferSend
 * turns the caller's buffer into text and picks the way: NetMessageDeliver for this computer, the
 * host daemon for another or for a spool this process cannot write. NetMessageDeliver validates,
 * and WriteMessage stores each message under a hidden name before renaming it. NetMessageSpoolRead
 * lists the finished files, sorts them by name and parses each one. Writers and readers share no
 * lock: they rely on the rename and on unlink succeeding for one reader only.
 */
#include "platform/netmsg/lmmsg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

constexpr size_t kMaxSenderName = 256;
// A message file: the three header lines and the text, whose UTF-8 form
// takes at most three bytes per UTF-16 unit.
constexpr size_t kMaxHeaderLine = 512;
// With the 1048576 byte limit this is 524288 * 3 + 3 * 512 = 1574400 bytes. ReadMessageFile
// refuses a larger file before it sets memory aside for it.
constexpr off_t kMaxMessageFile = off_t(kNetMessageMaxBytes) / 2 * 3 + 3 * kMaxHeaderLine;

// Tells apart messages that one process stamps with the same nanosecond; atomic because threads
// may send at once.
std::atomic<unsigned> g_sequence{0};

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  // Takes over the descriptor. A negative one is allowed, so the result of a failed open can be
  // wrapped first and tested afterwards.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsSpoolFileName(const char* name) {
  // <20 digits>-<digits>-<digits>.msg
  size_t i = 0;
  // The scan cannot run past the end of a short name: the NUL is no digit and ends it. Temporary
  // names start with a dot and fail at the first character.
  for (; i < 20; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  for (int part = 0; part < 2; ++part) {
    if (name[i++] != '-') return false;
    const size_t start = i;
    while (name[i] >= '0' && name[i] <= '9') ++i;
    // Ten digits hold the largest 32-bit number, 4294967295, so each process id and sequence
    // number fits.
    if (i == start || i - start > 10) return false;
  }
  return std::strcmp(name + i, ".msg") == 0;
}

// One clock reading gives both the date in the message and the number in its file name, so the two
// agree.
std::string UtcNow(long long* nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Opens (making it when `create`) a directory below `parent` that must be a
// real directory, not a link to one elsewhere; -1 with *error set.
int OpenSpoolDirectory(int parent, const char* name, bool create, DWORD* error) {
  const bool made = create && mkdirat(parent, name, 0700) == 0;
  // EEXIST is no error: the directory may be there from before, or another sender may have made it
  // just now.
  if (create && !made && errno != EEXIST) {
    *error = Win32ErrorFromErrno(errno);
    return -1;
  }
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link or a plain file in the directory's place gives ERROR_PATH_NOT_FOUND, so
  // NetMessageSpoolRead does not take it for a spool that does not exist yet.
  if (fd < 0) *error = errno == ELOOP || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
  if (made) GiveToDataRootOwner(fd);
  return fd;
}

// The recipient's spool directory; `create` makes what is missing.
int OpenRecipientSpool(const std::string& name, bool create, DWORD* error) {
  const std::string root = ComputerDataRoot();
  if (create && !EnsureDirectory(root)) {
    *error = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  const Descriptor rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (rootFd.get() < 0) {
    *error = Win32ErrorFromErrno(errno);
    return -1;
  }
  const Descriptor spool(OpenSpoolDirectory(rootFd.get(), "netmsg", create, error));
  if (spool.get() < 0) return -1;
  // Each level is opened relative to the descriptor above it, not by a full path. The upper two
  // close on return; the one returned belongs to the caller.
  return OpenSpoolDirectory(spool.get(), name.c_str(), create, error);
}

// 0 or the Win32 error of writing every byte and flushing them to the disk.
DWORD WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part: if 4096 of 10000 bytes went out, the next round starts at 4096
    // with 5904 left. A call interrupted by a signal is repeated.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Win32ErrorFromErrno(errno);
    if (n == 0) return ERROR_DISK_FULL;
    done += size_t(n);
  }
  // The data is flushed before WriteMessage renames the file, so the final name is not given to a
  // message whose flush failed.
  return fsync(fd) == 0 ? NO_ERROR : Win32ErrorFromErrno(errno);
}

DWORD WriteMessage(const std::string& recipient, const std::string& from, const std::string& text) {
  DWORD error = NO_ERROR;
  const Descriptor dir(OpenRecipientSpool(recipient, true, &error));
  if (dir.get() < 0) return error;
  long long stamp = 0;
  const std::string date = UtcNow(&stamp);
  char name[64];
  // The time is padded to 20 digits so that sorting the names as text sorts them by time; without
  // the zeros a shorter number could come after a longer one.
  std::snprintf(name, sizeof name, "%020lld-%d-%u.msg", stamp, int(getpid()), g_sequence.fetch_add(1));
  // The leading dot keeps NetMessageSpoolRead from reading the unfinished file or counting it as
  // skipped.
  const std::string temporary = std::string(".") + name + ".tmp";
  const std::string content = "From: " + from + "\nTo: " + recipient + "\nDate: " + date + "\n\n" + text;
  // O_EXCL makes a name already in use an error instead of writing over another message.
  const int fd = openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  GiveToDataRootOwner(fd);
  error = WriteAll(fd, content);
  // Closed by hand because close can still report a failed write, and that must stop the rename.
  // The first error is the one kept.
  if (close(fd) != 0 && error == NO_ERROR) error = Win32ErrorFromErrno(errno);
  if (error == NO_ERROR && renameat(dir.get(), temporary.c_str(), dir.get(), name) != 0) {
    error = Win32ErrorFromErrno(errno);
  }
  // After a failed write, close or rename the temporary file is removed, so failures do not pile
  // up in the spool.
  if (error != NO_ERROR) unlinkat(dir.get(), temporary.c_str(), 0);
  return error;
}

// One header line "<label>: <value>\n" at `pos`; false when it is not there.
bool ReadHeader(const std::string& content, size_t* pos, const char* label, std::string* value) {
  // For "From: PC1\n" at 0 the line end is at 9, value becomes "PC1" and *pos moves to 10, the
  // start of the next header. On false both stay unchanged.
  const size_t end = content.find('\n', *pos);
  if (end == std::string::npos || end - *pos > kMaxHeaderLine) return false;
  const std::string line = content.substr(*pos, end - *pos);
  const std::string prefix = std::string(label) + ": ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  *value = line.substr(prefix.size());
  *pos = end + 1;
  return true;
}

// Reads and parses one message file; false when it is not a message.
bool ReadMessageFile(int dir, const char* name, SpooledNetMessage* message) {
  const Descriptor fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Only a regular file within the size limit is read, and a link in the file's place is not
  // followed.
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxMessageFile) {
    return false;
  }
  std::string content(size_t(st.st_size), '\0');
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // An end of file before the size fstat gave means the file shrank meanwhile, so it is not
    // taken for a message.
    if (n <= 0) return false;
    done += size_t(n);
  }
  size_t pos = 0;
  // The headers must come in the order WriteMessage puts them, followed by an empty line.
  // Everything after that line is the text, line breaks included, and it may be empty.
  if (!ReadHeader(content, &pos, "From", &message->from) || !ReadHeader(content, &pos, "To", &message->to) ||
      !ReadHeader(content, &pos, "Date", &message->date) || pos >= content.size() || content[pos] != '\n') {
    return false;
  }
  message->text = content.substr(pos + 1);
  return true;
}

}  // namespace

bool NetMessageSpoolName(std::u16string_view name, std::string* spoolName) {
  // The name becomes a directory in the spool, so "." and ".." would lead to the spool itself or
  // its parent. The characters allowed below leave out "/", so a name stays a single path part.
  if (name.empty() || name.size() > kNetMessageMaxName || name == u"." || name == u"..") return false;
  std::string out;
  for (const char16_t c : name) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !digit && c != u'-' && c != u'_' && c != u'.' && c != u'$') return false;
    // All characters that get here are ASCII, so the cast loses nothing. "Bob" and "BOB" share one
    // spool.
    out += c >= u'a' && c <= u'z' ? char(c - u'a' + 'A') : char(c);
  }
  *spoolName = out;
  return true;
}

NET_API_STATUS NetMessageDeliver(std::u16string_view messageName, std::u16string_view from, std::u16string_view text) {
  std::string recipient;
  if (!NetMessageSpoolName(messageName, &recipient)) return NERR_NameNotFound;
  // Counted as two bytes a unit: 524288 units are just allowed.
  if (from.empty() || from.size() > kMaxSenderName || text.size() * 2 > kNetMessageMaxBytes)
    return ERROR_INVALID_PARAMETER;
  // A line break in the sender would end the From line early, and ReadMessageFile would then not
  // find the To line where it must be.
  for (const char16_t c : from) {
    if (c < 0x20 || c == 0x7F) return ERROR_INVALID_PARAMETER;
  }
  return WriteMessage(recipient, Utf16ToUtf8Replacing(from), Utf16ToUtf8Replacing(text));
}

NET_API_STATUS NetMessageBufferSend(LPCWSTR serverName, LPCWSTR messageName, LPCWSTR fromName, LPBYTE buffer,
                                    DWORD bufferLength) {
  std::string recipient;
  if (!messageName || !NetMessageSpoolName(messageName, &recipient)) return NERR_NameNotFound;
  // UTF-16 takes two bytes a unit, so 7 bytes cannot be a text. The limit is checked before the
  // buffer is copied.
  if ((!buffer && bufferLength) || bufferLength % 2 || bufferLength > kNetMessageMaxBytes) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::u16string from = fromName && *fromName ? std::u16string(fromName) : ThisComputerName();
  std::u16string text(bufferLength / 2, u'\0');
  // Copied by bytes because an LPBYTE need not be aligned for 16-bit units.
  if (bufferLength) std::memcpy(text.data(), buffer, bufferLength);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (!IsThisComputer(serverName)) {
    std::u16string bare = serverName;
    while (!bare.empty() && bare.front() == u'\\') bare.erase(0, 1);
    auto* remote = HostLinkProvider<NetMessageRemote>("TarnholdNetMessageRemote");
    return remote ? remote->Send(bare.c_str(), messageName, from, text) : ERROR_BAD_NETPATH;
  }
  const NET_API_STATUS status = NetMessageDeliver(messageName, from, text);
  // The daemon is tried only when the delivery failed and the data root belongs to someone else;
  // any other failure goes straight back to the caller.
  if (status == NERR_Success || !DataRootIsAnothers()) return status;
  // A spool this process cannot write: the host daemon delivers.
  auto* remote = HostLinkProvider<NetMessageRemote>("TarnholdNetMessageRemote");
  // Without a provider the caller gets the error of the local attempt, which tells more than a
  // missing link would.
  return remote ? remote->Send(nullptr, messageName, from, text) : status;
}

DWORD NetMessageSpoolRead(std::u16string_view recipient, bool take, std::vector<SpooledNetMessage>* messages,
                          size_t* skipped) {
  messages->clear();
  if (skipped) *skipped = 0;
  std::string name;
  if (!NetMessageSpoolName(recipient, &name)) return NERR_NameNotFound;
  DWORD error = NO_ERROR;
  const Descriptor dir(OpenRecipientSpool(name, false, &error));
  if (dir.get() < 0) return error == ERROR_FILE_NOT_FOUND ? NO_ERROR : error;
  // closedir also closes the descriptor it was given, so the listing gets a copy and dir stays
  // open for reading and removing the files below.
  DIR* listing = fdopendir(dup(dir.get()));
  if (!listing) return Win32ErrorFromErrno(errno);
  std::vector<std::string> files;
  // Names are collected before any file is opened or removed, so the listing is not changed by
  // this call while it is being walked.
  while (const dirent* entry = readdir(listing)) {
    if (IsSpoolFileName(entry->d_name)) {
      files.emplace_back(entry->d_name);
    } else if (skipped && entry->d_name[0] != '.') {
      ++*skipped;
    }
  }
  closedir(listing);
  // readdir promises no order. The names start with the time in fixed width, so text order puts
  // the oldest first.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    SpooledNetMessage message;
    if (!ReadMessageFile(dir.get(), file.c_str(), &message)) {
      // A file with a proper name but unreadable content stays in the spool even when take is set,
      // and is counted again on the next read.
      if (skipped) ++*skipped;
      continue;
    }
    // Another reader that took the message first has it.
    if (take && unlinkat(dir.get(), file.c_str(), 0) != 0) continue;
    messages->push_back(std::move(message));
  }
  return NO_ERROR;
}
