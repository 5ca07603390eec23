// Files and directories on the native file system, in Windows' terms.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/win32/crtstat.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/internal.h"
#include "platform/win32/securityapi.h"

using namespace win32_internal;

namespace {

// The masks overlap: GENERIC_ALL is in each of these, so it counts as reading, writing, deleting
// and changing attributes at once, and GENERIC_EXECUTE counts as reading.
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
// kWriteRights without FILE_APPEND_DATA. The difference tells a handle that may write anywhere
// from one that may only append, and TRUNCATE_EXISTING demands a right from this narrower set.
constexpr DWORD kWriteDataRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;
constexpr DWORD kDeleteRights = DELETE | GENERIC_ALL;
constexpr DWORD kAttributeRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES;
constexpr unsigned kShareAll = kShareRead | kShareWrite | kShareDelete;

// What a file handle stands for, and the owner of its descriptor. OpenResolved fills it in step by
// step, so an error return on the way destroys it and closes whatever it had opened.
struct FileObject : Object {
  FileObject() : Object(ObjectKind::File) {}
  ~FileObject() override {
    // The name goes while the descriptor is still open, so the share-mode marks, which last as
    // long as the open file, still stand at that moment. A failure has nobody to be reported to
    // and is dropped.
    if (deleteOnClose) unlink(native.c_str());
    if (fd >= 0) close(fd);
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd = -1;
  // The rights the caller asked for, which the calls below test instead of the descriptor's own.
  // The descriptor may allow more: a GENERIC_WRITE open normally gets O_RDWR, yet ReadFile on it
  // must fail.
  bool read = false;
  bool write = false;
  // Separate from write because FILE_WRITE_ATTRIBUTES alone permits SetFileTime without permitting
  // WriteFile.
  bool setTimes = false;
  bool directory = false;
  bool deleteOnClose = false;
  std::string native;
};

using FilePtr = std::shared_ptr<FileObject>;

// Null for a handle that is not a file's. The shared pointer keeps the object, and with it the
// descriptor, alive until the calling function is done, even if the handle is closed on another
// thread meanwhile.
FilePtr FileOf(HANDLE handle) { return LookupAs<FileObject>(handle, ObjectKind::File); }

// Translates access into the rights an open claims. GENERIC_READ | DELETE gives kShareRead |
// kShareDelete, while FILE_READ_ATTRIBUTES alone gives 0, an open that claims no right.
unsigned ShareRightsOf(DWORD access) {
  return ((access & kReadRights) ? kShareRead : 0u) | ((access & kWriteRights) ? kShareWrite : 0u) |
         ((access & kDeleteRights) ? kShareDelete : 0u);
}

// Only the owner's bit counts: mode 0464 is read-only although the group may write.
bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Opens `path` for reading as well where the file allows it, so that the
// descriptor can carry the share-mode marks.
int OpenData(const std::string& path, bool write, int extra, mode_t mode) {
  const int base = O_CLOEXEC | O_NOCTTY | extra;
  int fd = open(path.c_str(), base | (write ? O_RDWR : O_RDONLY), mode);
  // A file this account may write but not read refuses O_RDWR with EACCES, and is then opened for
  // writing alone. A failure leaves errno for the caller to translate.
  if (fd < 0 && errno == EACCES && write) fd = open(path.c_str(), base | O_WRONLY, mode);
  return fd;
}

// The defaults let internal callers leave out the tail: CopyResolved names four values and gets
// createMode 0666.
struct OpenRequest {
  DWORD access = 0;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = 0;
  mode_t createMode = 0666;  // the permissions of a file it creates, before READONLY
};

// Opens a resolved path as CreateFile does. 0 or a Win32 error; *existed
// tells whether the file was there before.
DWORD OpenResolved(const Resolved& r, const OpenRequest& q, FilePtr* out, bool* existed) {
  // The dispositions run from 1 to 5 without a gap, so two comparisons reject whatever is not one
  // of them.
  if (q.disposition < CREATE_NEW || q.disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  const bool wantWrite = (q.access & kWriteRights) != 0;
  const bool truncate = q.disposition == CREATE_ALWAYS || q.disposition == TRUNCATE_EXISTING;
  if (q.disposition == TRUNCATE_EXISTING && !(q.access & kWriteDataRights)) return ERROR_INVALID_PARAMETER;
  if (q.flags & FILE_FLAG_OVERLAPPED) return ERROR_INVALID_PARAMETER;
  if (!r.parentFound) return ERROR_PATH_NOT_FOUND;

  auto file = std::make_shared<FileObject>();
  file->native = r.native;
  struct stat st {};
  // Prefers the status taken during name resolution and asks the file system only when there is
  // none. Both follow links, so a link to a directory counts as a directory.
  const bool directory =
      r.found && (r.looked ? r.exists && S_ISDIR(r.st.st_mode) : stat(r.native.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  if (directory) {
    if (q.disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    if (!(q.flags & FILE_FLAG_BACKUP_SEMANTICS) || truncate) return ERROR_ACCESS_DENIED;
    file->fd = open(r.native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->fd < 0) return ErrorFromErrno(errno);
    // read and write stay false, so the data calls, SetEndOfFile and FlushFileBuffers refuse this
    // handle. The return below comes before ClaimShareMode, so a directory carries no share-mode
    // marks.
    file->directory = true;
    file->setTimes = (q.access & kAttributeRights) != 0;
    *existed = true;
    *out = std::move(file);
    return NO_ERROR;
  }

  const bool create = q.disposition == CREATE_NEW || q.disposition == CREATE_ALWAYS || q.disposition == OPEN_ALWAYS;
  const bool openExisting = q.disposition != CREATE_NEW;
  // Attributes and flags share one DWORD. READONLY shapes only a file created here: 0666 & 0444
  // gives 0444. The creating descriptor can still write, since the mode is checked at later opens.
  const mode_t mode = (q.flags & FILE_ATTRIBUTE_READONLY) ? (q.createMode & 0444) : q.createMode;
  // FILE_APPEND_DATA without a right to write data makes the kernel put each write at the end.
  // GENERIC_WRITE beside it removes the restriction, and then the file pointer decides.
  const int append = (q.access & FILE_APPEND_DATA) && !(q.access & kWriteDataRights) ? O_APPEND : 0;
  int fd = -1;
  *existed = false;
  // An existing file is opened as it is; a missing one created exclusively,
  // so that "existed" stays true to what happened.
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    if (openExisting) {
      fd = OpenData(r.native, wantWrite, append | O_NONBLOCK, 0);
      if (fd >= 0) {
        *existed = true;
        break;
      }
      // Only a missing file may go on to be created, and only for a disposition that creates. For
      // OPEN_EXISTING and TRUNCATE_EXISTING the open's own error is the answer.
      if (errno != ENOENT || !create) return ErrorFromErrno(errno, false, !r.parentFound);
    }
    fd = OpenData(r.native, wantWrite, append | O_CREAT | O_EXCL, mode);
    // EEXIST after ENOENT means that someone else created the file in between, so the next turn
    // opens it as existing. For CREATE_NEW the same EEXIST is the result.
    if (fd < 0 && !(errno == EEXIST && openExisting)) return ErrorFromErrno(errno);
  }
  // The limit of four turns ends the loop where it could not settle: a link whose target is gone
  // gives ENOENT when opened and EEXIST when created exclusively, each time.
  if (fd < 0) return ERROR_GEN_FAILURE;
  // From here the object owns the descriptor, so each error return below closes it.
  file->fd = fd;
  // The descriptor was opened without waiting (a FIFO must not hang us);
  // of the flags F_SETFL sets, only O_APPEND stays.
  fcntl(fd, F_SETFL, append);
  // Asks the descriptor and not the path, so the checks below concern the file that was opened
  // even if the name has since passed to another one.
  if (fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Checked here because the kernel lets a privileged account write a file without its write bits.
  // A file created by this call is exempt, otherwise creating one with READONLY for writing would
  // fail.
  if (*existed && ReadOnlyMode(st.st_mode) && (wantWrite || truncate || (q.access & kDeleteRights))) {
    return ERROR_ACCESS_DENIED;
  }
  // Pipes and devices get no share-mode marks, which are locks on byte offsets of a regular file.
  if (S_ISREG(st.st_mode)) {
    unsigned share = 0;
    if (q.share & FILE_SHARE_READ) share |= kShareRead;
    if (q.share & FILE_SHARE_WRITE) share |= kShareWrite;
    if (q.share & FILE_SHARE_DELETE) share |= kShareDelete;
    if (const DWORD error = ClaimShareMode(fd, ShareRightsOf(q.access), share)) return error;
  }
  // Truncation waits for the READONLY check and the share claim, so an open refused by either
  // leaves the old contents as they were. O_TRUNC in the open itself would destroy them first.
  if (*existed && truncate && ftruncate(fd, 0) != 0) return ErrorFromErrno(errno);
  file->read = (q.access & kReadRights) != 0;
  file->write = wantWrite;
  file->setTimes = (q.access & kAttributeRights) != 0;
  // Set as the last field, so that an open that fails earlier does not delete the file when its
  // object is destroyed.
  file->deleteOnClose = (q.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  *out = std::move(file);
  return NO_ERROR;
}

template <typename C>
HANDLE CreateFileImpl(const C* name, DWORD access, DWORD share, const SECURITY_ATTRIBUTES* security, DWORD disposition,
                      DWORD flags) {
  mode_t createMode = 0666;
  if (security && !DescriptorFileMode(security->lpSecurityDescriptor, &createMode))
    return Fail(ERROR_INVALID_SECURITY_DESCR, INVALID_HANDLE_VALUE);
  Resolved r;
  if (const DWORD error = ResolveName(name, &r)) return Fail(error, INVALID_HANDLE_VALUE);
  FilePtr file;
  bool existed = false;
  if (const DWORD error = OpenResolved(r, {access, share, disposition, flags, createMode}, &file, &existed)) {
    return Fail(error, INVALID_HANDLE_VALUE);
  }
  // CREATE_ALWAYS and OPEN_ALWAYS succeed whether or not the file was there, and the last error is
  // how the caller learns which. It is set after the handle is issued so that nothing here
  // overwrites it.
  const bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  HANDLE handle = IssueHandle(std::move(file));
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return handle;
}

// Holds a file as a deleting open would, so that deleting or renaming it is
// refused while it is open elsewhere without FILE_SHARE_DELETE. An empty
// hold (fd -1) for links, directories and files this account cannot read.
class DeleteHold {
 public:
  DWORD Take(const std::string& native) {
    struct stat st {};
    // lstat, because deleting or renaming a link concerns the link: the open state of its target
    // must not stand in the way.
    if (lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return NO_ERROR;
    return Hold(native);
  }
  // The same for a resolved path, from the look its resolution made.
  DWORD Take(const Resolved& r) {
    if (!r.looked) return Take(r.native);
    if (r.link || !r.exists || !S_ISREG(r.st.st_mode)) return NO_ERROR;
    return Hold(r.native);
  }
  ~DeleteHold() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  DWORD Hold(const std::string& native) {
    fd_ = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // Being unable to open the file is no reason to refuse: deleting or renaming needs rights on
    // the directory, not on the file, and the later call reports its own error.
    if (fd_ < 0) return NO_ERROR;
    // Claims the right to delete while sharing every right itself, so it clashes only with an open
    // that withheld FILE_SHARE_DELETE. The claim lasts until the destructor closes the descriptor.
    return ClaimShareMode(fd_, kShareDelete, kShareAll);
  }

  int fd_ = -1;
};

// Makes a changed directory entry durable as far as the system allows; failures are not reported.
// An empty string stands for the root.
void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Compares without following links, so a link and its target are two files. False when either path
// cannot be looked up.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies the bytes of one open file into another.
DWORD CopyData(int from, int to) {
  char buffer[65536];
  for (;;) {
    size_t got = 0, put = 0;
    if (const int err = ReadFully(from, buffer, sizeof buffer, &got)) return ErrorFromErrno(err);
    if (got == 0) return NO_ERROR;
    // WriteFully either writes all of the chunk or returns an error, so put needs no check.
    if (const int err = WriteFully(to, buffer, got, &put)) return ErrorFromErrno(err);
  }
}

DWORD CopyResolved(const Resolved& from, const Resolved& to, bool failIfExists) {
  if (!from.found) return MissingError(from);
  FilePtr source, target;
  bool existed = false;
  // Sharing only reading keeps writers away while the bytes are copied. The target below is opened
  // sharing nothing, so nobody else opens it half written.
  if (const DWORD error = OpenResolved(from, {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0}, &source, &existed)) {
    return error;
  }
  const OpenRequest write{GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0};
  if (const DWORD error = OpenResolved(to, write, &target, &existed)) return error;
  struct stat st {};
  DWORD error = CopyData(source->fd, target->fd);
  if (!error && fstat(source->fd, &st) != 0) error = ErrorFromErrno(errno);
  if (error) {
    // existed now speaks of the target, as the second open overwrote it. A partial file made by
    // this call is removed when target is destroyed; a file that was there before stays, already
    // truncated.
    target->deleteOnClose = !existed;
    return error;
  }
  // The times are set after the data, since each write would move the write time again.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(target->fd, times);
  // The copy takes the source's permissions (a program stays runnable) and
  // its READONLY attribute.
  const mode_t permissions = st.st_mode & 0777;
  // A source without the owner's write bit loses the others too: 0575 becomes 0555. Working on the
  // descriptor lets this succeed although the copy may end up read-only.
  fchmod(target->fd, ReadOnlyMode(st.st_mode) ? (permissions & ~mode_t{0222}) : (permissions | S_IWUSR));
  return NO_ERROR;
}

template <typename C>
BOOL DeleteFileImpl(const C* name) {
  Resolved r;
  if (const DWORD error = ResolveExisting(name, &r)) return Fail(error, FALSE);
  struct stat st {};
  if (r.isRoot || lstat(r.native.c_str(), &st) != 0) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // A link is exempt from the READONLY test, as its own mode bits say nothing about its target. It
  // is removed itself, even when it leads to a directory.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode))) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  // Must live until after the unlink: its claim is what keeps out an open that would refuse the
  // deletion.
  DeleteHold hold;
  if (const DWORD error = hold.Take(r.native)) return Fail(error, FALSE);
  if (unlink(r.native.c_str()) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

DWORD MoveResolved(const Resolved& from, const Resolved& to, DWORD flags) {
  if (!from.found) return MissingError(from);
  if (from.isRoot || to.isRoot) return ERROR_ACCESS_DENIED;
  if (!to.parentFound) return ERROR_PATH_NOT_FOUND;
  // Both last until the function returns, so their claims cover the rename. The second is filled
  // only when another file is about to be replaced.
  DeleteHold sourceHold, targetHold;
  if (const DWORD error = sourceHold.Take(from)) return error;
  std::string target = to.native;
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (to.found) {
    if (SameFile(from.native, to.native)) {
      // The same file under another case of its name: a rename to that case.
      if (to.leafExact && from.native == to.native) return NO_ERROR;
      // Moving a.txt to A.TXT resolves the target to the existing a.txt, so the name as the caller
      // spelled it has to be put back here. Otherwise the file would be renamed to itself and keep
      // its case.
      target = JoinNative(to.parent, to.asked);
    } else {
      if (!replace) return ERROR_ALREADY_EXISTS;
      struct stat st {};
      if (lstat(to.native.c_str(), &st) == 0 &&
          (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode)))) {
        return ERROR_ACCESS_DENIED;
      }
      if (const DWORD error = targetHold.Take(to.native)) return error;
    }
  }
  // RENAME_NOREPLACE makes the test for an existing target part of the rename, so a file that
  // appeared after the resolution gives EEXIST. A change of case takes the plain rename, as its
  // target was already found to be the same file.
  int rc = replace || target != to.native
               ? rename(from.native.c_str(), target.c_str())
               : renameat2(AT_FDCWD, from.native.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  // EINVAL is how a file system without support for the flag answers.
  if (rc != 0 && errno == EINVAL && !replace) rc = rename(from.native.c_str(), target.c_str());
  if (rc != 0) {
    const int err = errno;
    if (err == EEXIST) return ERROR_ALREADY_EXISTS;
    // The target is a directory that a rename cannot replace, which Windows reports as denied
    // access.
    if (err == ENOTEMPTY || err == EISDIR) return ERROR_ACCESS_DENIED;
    if (err != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED)) return ErrorFromErrno(err);
    struct stat st {};
    // Only a regular file can be moved by copying its bytes; directories, links and devices stay
    // where they are.
    if (lstat(from.native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_NOT_SAME_DEVICE;
    Resolved copyTo = to;
    copyTo.native = target;
    if (const DWORD error = CopyResolved(from, copyTo, !replace)) return error;
    if (unlink(from.native.c_str()) != 0) return ErrorFromErrno(errno);
  }
  // A rename changes two directories. The new entry is flushed before the removal of the old one.
  if (flags & MOVEFILE_WRITE_THROUGH) {
    SyncDirectory(to.parent);
    SyncDirectory(from.parent);
  }
  return NO_ERROR;
}

template <typename C>
BOOL MoveFileExImpl(const C* from, const C* to, DWORD flags) {
  // A null target has a meaning only together with MOVEFILE_DELAY_UNTIL_REBOOT, which is refused
  // as well.
  if (!to || (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Resolved source, target;
  if (const DWORD error = ResolveName(from, &source)) return Fail(error, FALSE);
  if (const DWORD error = ResolveName(to, &target)) return Fail(error, FALSE);
  const DWORD error = MoveResolved(source, target, flags);
  return error ? Fail(error, FALSE) : TRUE;
}

template <typename C>
BOOL CopyFileImpl(const C* from, const C* to, BOOL failIfExists) {
  Resolved source, target;
  if (const DWORD error = ResolveName(from, &source)) return Fail(error, FALSE);
  if (const DWORD error = ResolveName(to, &target)) return Fail(error, FALSE);
  struct stat st {};
  // stat follows links, so a link to a directory is refused like the directory itself. A missing
  // source falls through, and CopyResolved finds the fitting error.
  if (source.found && stat(source.native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  const DWORD error = CopyResolved(source, target, failIfExists != FALSE);
  return error ? Fail(error, FALSE) : TRUE;
}

template <typename C>
BOOL CreateDirectoryImpl(const C* name) {
  Resolved r;
  if (const DWORD error = ResolveName(name, &r)) return Fail(error, FALSE);
  if (r.found) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (!r.parentFound) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  // The name may have appeared since it was resolved, so mkdir's own failure still has to be
  // translated. The process's umask narrows 0777.
  if (mkdir(r.native.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno, true), FALSE);
  return TRUE;
}

template <typename C>
BOOL RemoveDirectoryImpl(const C* name) {
  Resolved r;
  if (const DWORD error = ResolveExisting(name, &r)) return Fail(error, FALSE);
  if (r.isRoot) return Fail(ERROR_ACCESS_DENIED, FALSE);
  struct stat st {};
  // A link to a directory is not a directory to lstat and gives ERROR_DIRECTORY, so neither the
  // link nor its target is touched.
  if (lstat(r.native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  if (rmdir(r.native.c_str()) != 0) {
    // POSIX allows rmdir to report a directory with entries as EEXIST instead of ENOTEMPTY.
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

template <typename C>
DWORD GetFileAttributesImpl(const C* name) {
  Resolved r;
  if (const DWORD error = ResolveExisting(name, &r)) return Fail(error, INVALID_FILE_ATTRIBUTES);
  FileFacts facts;
  if (!FactsOfPath(r.native, &facts)) return Fail(ErrorFromErrno(errno), INVALID_FILE_ATTRIBUTES);
  return facts.attributes;
}

template <typename C>
BOOL SetFileAttributesImpl(const C* name, DWORD attributes) {
  Resolved r;
  if (const DWORD error = ResolveExisting(name, &r)) return Fail(error, FALSE);
  struct stat st {};
  if (stat(r.native.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  if (S_ISDIR(st.st_mode)) return TRUE;
  // Setting READONLY turns 0664 into 0444, and clearing it afterwards gives 0644: the group's
  // write bit does not come back. The mask below drops the file type but keeps the set-id and
  // sticky bits.
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
  if (chmod(r.native.c_str(), mode & 07777) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

// Serves paths and descriptors alike: a null path means the descriptor, which statx takes through
// an empty name with AT_EMPTY_PATH. On false, *out is untouched and errno tells why.
bool Facts(int fd, const char* path, FileFacts* out) {
  struct statx sx {};
  const int flags = path ? 0 : AT_EMPTY_PATH;
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(path ? AT_FDCWD : fd, path ? path : "", flags, mask, &sx) != 0) {
    // A link whose target is gone is described as the link itself.
    if (!path || errno != ENOENT || statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return false;
  }
  out->directory = S_ISDIR(sx.stx_mode);
  out->size = out->directory ? 0 : sx.stx_size;
  out->access = FileTimeFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  out->write = FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // A file system that keeps no birth time leaves the bit out of stx_mask, and stx_btime must not
  // be used then.
  out->creation = (sx.stx_mask & STATX_BTIME) ? FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                              : out->write;
  out->attributes = 0;
  if (out->directory) out->attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (ReadOnlyMode(sx.stx_mode)) out->attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL is valid only alone, so it is given when no other attribute applies.
  if (out->attributes == 0) out->attributes = FILE_ATTRIBUTE_NORMAL;
  return true;
}

}  // namespace

namespace win32_internal {

bool FactsOfPath(const std::string& native, FileFacts* out) { return Facts(-1, native.c_str(), out); }
bool FactsOfDescriptor(int fd, FileFacts* out) { return Facts(fd, nullptr, out); }

}  // namespace win32_internal

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE) {
  return CreateFileImpl(name, access, share, security, disposition, flags);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE) {
  return CreateFileImpl(name, access, share, security, disposition, flags);
}

namespace {

// The file of a ReadFile or WriteFile call, or null with the last error set.
FilePtr DataFile(HANDLE handle, const void* buffer, DWORD size, LPOVERLAPPED overlapped, bool writing) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FilePtr());
  // A null buffer is accepted for a transfer of 0 bytes. An OVERLAPPED is refused since these
  // calls finish before they return.
  if (overlapped || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER, FilePtr());
  if (file->directory) return Fail(ERROR_INVALID_FUNCTION, FilePtr());
  if (!(writing ? file->write : file->read)) return Fail(ERROR_ACCESS_DENIED, FilePtr());
  return file;
}

}  // namespace

namespace win32_internal {

// Repeats short reads until the buffer is full or the file ends; the end is no error and shows
// only as *done below size. Returns an errno value, with *done counting what arrived before the
// failure.
int ReadFully(int fd, void* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteFully(int fd, const void* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = write(fd, static_cast<const char*>(buffer) + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace win32_internal

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  const FilePtr file = DataFile(handle, buffer, toRead, overlapped, false);
  if (!file) return FALSE;
  size_t done = 0;
  const int err = ReadFully(file->fd, buffer, toRead, &done);
  // Stored on failure too, so the caller learns how much was read before the error.
  if (read) *read = static_cast<DWORD>(done);
  return err ? Fail(ErrorFromErrno(err), FALSE) : TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  const FilePtr file = DataFile(handle, buffer, toWrite, overlapped, true);
  if (!file) return FALSE;
  size_t done = 0;
  const int err = WriteFully(file->fd, buffer, toWrite, &done);
  if (written) *written = static_cast<DWORD>(done);
  return err ? Fail(ErrorFromErrno(err), FALSE) : TRUE;
}

namespace {

// Moves the file pointer; 0 or a Win32 error.
DWORD Seek(const FilePtr& file, int64_t distance, DWORD method, int64_t* position) {
  int64_t base = 0;
  switch (method) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      // Fails on a pipe, where lseek gives -1; the test of base after the switch turns that into
      // the error.
      base = lseek(file->fd, 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat st {};
      if (fstat(file->fd, &st) != 0) return ErrorFromErrno(errno);
      base = st.st_size;
      break;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
  if (base < 0) return ErrorFromErrno(errno);
  // The first test avoids signed overflow by subtracting: base + distance is computed only once it
  // is known to fit. base is not negative here, so a negative distance cannot overflow. A position
  // past the end of the file is allowed.
  if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) return ERROR_NEGATIVE_SEEK;
  const off_t at = lseek(file->fd, base + distance, SEEK_SET);
  if (at < 0) return ErrorFromErrno(errno);
  *position = at;
  return NO_ERROR;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  // With a high half the low one is taken as unsigned bits: high 1 and low -1 make 0x1FFFFFFFF.
  // Without it the distance keeps its sign, so -10 from FILE_END is ten bytes before the end.
  const int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh))
                                                            << 32) |
                                                           static_cast<uint32_t>(distance))
                                    : static_cast<int64_t>(distance);
  int64_t position = 0;
  if (!distanceHigh) {
    // Without the high half the new position must fit 32 bits.
    int64_t before = 0;
    // Remembers the old position, because whether the new one fits is known only after the move,
    // which must then be undone.
    if (Seek(file, 0, FILE_CURRENT, &before) != NO_ERROR) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    if (const DWORD error = Seek(file, move, method, &position)) return Fail(error, INVALID_SET_FILE_POINTER);
    if (position > 0xFFFFFFFFLL) {
      lseek(file->fd, before, SEEK_SET);
      return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
  } else if (const DWORD error = Seek(file, move, method, &position)) {
    return Fail(error, INVALID_SET_FILE_POINTER);
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  // The low half of a valid position may be 0xFFFFFFFF, the same as INVALID_SET_FILE_POINTER. A
  // last error of NO_ERROR is what tells the two apart.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  int64_t position = 0;
  if (const DWORD error = Seek(file, distance.QuadPart, method, &position)) return Fail(error, FALSE);
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  struct stat st {};
  if (fstat(file->fd, &st) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  size->QuadPart = file->directory ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  // A size of 5368709120 bytes (0x140000000) gives 1 here and 0x40000000 as the result. The last
  // error is cleared for the same reason as in SetFilePointer.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE handle) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!file->write) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const off_t at = lseek(file->fd, 0, SEEK_CUR);
  // ftruncate works both ways: a position past the end lengthens the file with zero bytes.
  if (at < 0 || ftruncate(file->fd, at) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!file->write) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (fsync(file->fd) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  FileFacts facts;
  if (!FactsOfDescriptor(file->fd, &facts)) return Fail(ErrorFromErrno(errno), FALSE);
  if (creation) *creation = facts.creation;
  if (access) *access = facts.access;
  if (write) *write = facts.write;
  return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  const FilePtr file = FileOf(handle);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!file->setTimes) return Fail(ERROR_ACCESS_DENIED, FALSE);
  auto pick = [](const FILETIME* t) {
    // UTIME_OMIT makes futimens leave that one time alone, so either can be changed without
    // reading the other first.
    if (!t || FileTimeTicks(*t) == 0) return timespec{0, UTIME_OMIT};
    return UnixFromFileTime(*t);
  };
  const timespec times[2] = {pick(access), pick(write)};
  if (futimens(file->fd, times) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) { return DeleteFileImpl(name); }
BOOL DeleteFileW(LPCWSTR name) { return DeleteFileImpl(name); }
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) { return MoveFileExImpl(from, to, flags); }
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return MoveFileExImpl(from, to, flags); }
// Without MOVEFILE_REPLACE_EXISTING, a different file already at the target stops the move.
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExImpl(from, to, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExImpl(from, to, MOVEFILE_COPY_ALLOWED); }
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) { return CopyFileImpl(from, to, failIfExists); }
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) { return CopyFileImpl(from, to, failIfExists); }
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) { return CreateDirectoryImpl(name); }
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) { return CreateDirectoryImpl(name); }
BOOL RemoveDirectoryA(LPCSTR name) { return RemoveDirectoryImpl(name); }
BOOL RemoveDirectoryW(LPCWSTR name) { return RemoveDirectoryImpl(name); }
DWORD GetFileAttributesA(LPCSTR name) { return GetFileAttributesImpl(name); }
DWORD GetFileAttributesW(LPCWSTR name) { return GetFileAttributesImpl(name); }
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) { return SetFileAttributesImpl(name, attributes); }
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) { return SetFileAttributesImpl(name, attributes); }

int _stat(const char* path, struct _stat* buffer) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    errno = ENOENT;
    return -1;
  };
  if (!path || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  // Caught before parsing, because the native file system would accept these characters in a name.
  if (std::strpbrk(path, "*?")) return fail(ERROR_INVALID_NAME);
  if (path[0] && path[1] == ':' && !path[2]) return fail(ERROR_FILE_NOT_FOUND);  // a bare drive
  std::u16string wide;
  if (!WidenName(path, &wide)) return fail(GetLastError());
  WinPath parsed;
  if (const DWORD error = ParsePath(wide, {}, &parsed)) return fail(error);
  Resolved r;
  if (const DWORD error = Resolve(parsed, &r)) return fail(error);
  if (!r.found) return fail(MissingError(r));
  // Windows' run time looks the name up as a directory entry: a final
  // separator finds none, and a share's root is known only with one.
  if (parsed.kind != RootKind::Native &&
      (r.isRoot ? parsed.kind == RootKind::Unc && !parsed.trailing : parsed.trailing)) {
    return fail(ERROR_FILE_NOT_FOUND);
  }
  FileFacts facts;
  if (!FactsOfPath(r.native, &facts)) return fail(ErrorFromErrno(errno));
  unsigned mode = facts.directory ? (_S_IFDIR | _S_IEXEC) : _S_IFREG;
  mode |= _S_IREAD;
  if (!(facts.attributes & FILE_ATTRIBUTE_READONLY)) mode |= _S_IWRITE;
  if (!facts.directory) {
    // A dot in a directory's name does no harm: /a.b/tool yields ".b/tool", which equals none of
    // the program extensions.
    const size_t dot = r.native.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : r.native.substr(dot);
    for (const char* program : {".exe", ".com", ".bat", ".cmd"})
      if (SameNoCaseUtf8(extension, program)) mode |= _S_IEXEC;
  }
  // Copies the owner's three bits down to the group and the others. A writable text file goes from
  // 0600 to 0666, a read-only .exe from 0500 to 0555 and a writable directory from 0700 to 0777.
  mode |= (mode & 0700) >> 3 | (mode & 0700) >> 6;
  *buffer = {};
  // Counts from A, so C: gives 2.
  buffer->st_dev = buffer->st_rdev = parsed.kind == RootKind::Drive ? unsigned(parsed.drive - u'A') : 0u;
  buffer->st_mode = static_cast<unsigned short>(mode);
  buffer->st_nlink = 1;
  buffer->st_size = static_cast<long long>(facts.size);
  buffer->st_atim = UnixFromFileTime(facts.access);
  buffer->st_mtim = UnixFromFileTime(facts.write);
  // st_ctim holds the creation time, as on Windows, and not the Unix time of the last status
  // change.
  buffer->st_ctim = UnixFromFileTime(facts.creation);
  return 0;
}

int _fstat(int fd, struct _stat* buffer) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  struct stat st {};
  FileFacts facts;
  // Both calls are needed: FileFacts tells only directories from the rest, while st_mode also
  // tells pipes and devices apart.
  if (fstat(fd, &st) != 0 || !FactsOfDescriptor(fd, &facts)) {
    // Kept aside because the calls that follow may change errno.
    const int error = errno;
    SetLastError(ErrorFromErrno(error));
    errno = error;
    return -1;
  }
  unsigned mode = S_ISDIR(st.st_mode) ? (_S_IFDIR | _S_IEXEC)
                  : S_ISREG(st.st_mode) ? _S_IFREG
                  : S_ISFIFO(st.st_mode) ? _S_IFIFO
                                         : _S_IFCHR;
  mode |= _S_IREAD;
  if (!(facts.attributes & FILE_ATTRIBUTE_READONLY)) mode |= _S_IWRITE;
  // The same spreading as in _stat, but a descriptor has no name to judge by, so only a directory
  // gets the execute bits.
  mode |= (mode & 0700) >> 3 | (mode & 0700) >> 6;
  *buffer = {};
  buffer->st_mode = static_cast<unsigned short>(mode);
  buffer->st_nlink = 1;
  buffer->st_size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
  buffer->st_atim = UnixFromFileTime(facts.access);
  buffer->st_mtim = UnixFromFileTime(facts.write);
  buffer->st_ctim = UnixFromFileTime(facts.creation);
  return 0;
}

int _fileno(FILE* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  return fileno(stream);
}
