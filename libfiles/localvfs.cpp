/*
 * Serves files below one root directory through COM interfaces: a locator becomes text, the text
 * becomes a path under the root, and before a file is opened, changed or removed the links along
 * that path are checked too. Connect has to come first, because it records the root's resolved
 * place and identity that the link check compares with. Files and enumerators handed out hold a
 * reference on the file system that made them. Failures go on the library's error stack with their
 * Win32 code, while the caller often gets a broader one. The later code is about durability:
 * WriteFileInPlace writes a copy and moves it over the target, flushing at once or leaving that to
 * the thread's DeferredFlush, and CWriteBehind flushes early from a thread of its own.
 */
#include "libfiles/localvfs.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "libfiles/durable.h"
#include "libfiles/liberrors.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/win32/durablefile.h"
#include "platform/win32/win32.h"
#include "storage/com/classreg.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringdata.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

namespace {

constexpr size_t kMaxPath = MAX_PATH;  // 260 bytes

// Reads the thread's last error, so it must be called straight after the call that failed, before
// anything else can set that error.
HRESULT LastWin32Hr() { return HRESULT_FROM_WIN32(GetLastError()); }

// Passes on what Push returns, so a caller can record and return in one statement; callers that
// answer with a broader code ignore the result.
HRESULT Record(HRESULT hr, DWORD event, const char* insert1 = nullptr, const char* insert2 = nullptr) {
  return LibraryErrorStack().Push(hr, event, 1, insert1, insert2);
}


// Whether a UNC path names a separator after its share, as the scan
// "\\%*[^\]\%*[^\]%[\]" tells: a server and a share, each not empty, and a
// backslash after each.
bool UncSeparatorAfterShare(const std::string& path) {
  // For "\\srv\pub\" the separators are found at 5 and 9, which gives true. "\\srv\pub" has none
  // after the share, and in "\\srv\\x" the share is empty, so both give false.
  if (path.compare(0, 2, "\\\\") != 0) return false;
  const size_t server = path.find('\\', 2);
  if (server == std::string::npos || server == 2) return false;
  const size_t share = path.find('\\', server + 1);
  return share != std::string::npos && share > server + 1;
}

// Every `from` of a text turned into `to`, passing over the second byte of
// each double-byte character of the ANSI code page.
void TurnSeparators(std::string* text, char from, char to) {
  // In code page 932 the bytes 0x83 0x5C are one character whose second byte equals a backslash; a
  // plain byte replacement would destroy it. A lead byte that ends the text has no partner and is
  // compared like any other byte.
  for (size_t i = 0; i < text->size(); ++i) {
    char& c = (*text)[i];
    // No page has a lead byte below 0x80.
    if (BYTE(c) >= 0x80 && IsDBCSLeadByteEx(CP_ACP, BYTE(c)) && i + 1 < text->size()) {
      ++i;
    } else if (c == from) {
      c = to;
    }
  }
}

// Reads up to the first null byte, so a null inside a std::string hides what follows it;
// NativePathOfText looks for one before it calls this.
bool AsciiText(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

// The locator's text: string data or a native string, never a translatable
// string.
HRESULT LocatorText(IUnknown* locator, std::string* text) {
  return StringObjectText(locator, text, StringObjects::kNoTranslatable);
}

// A locator is a path below the root: empty, or beginning with one
// separator, with no "." or ".." part, no drive and none of the characters
// Windows refuses in names.
bool SafeLocatorText(const std::string& text) { return IsRelativeLocation(text); }

// Either separator divides, and empty parts are dropped: "/a//b\c" gives a, b and c. An empty text
// or "/" gives no parts, which StaysInsideRoot treats as the root itself.
std::vector<std::string> Parts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The place of `native` with its links resolved, from that of the directory
// it lies in, when it is one name below it and that name is no link (what
// realpath would give, without a readlink for each component). False when
// realpath must decide.
bool ExtendResolved(const std::string& dirNative, const std::string& dirResolved, const std::string& native,
                    bool link, std::string* resolved) {
  // With dirNative "/srv/lib", dirResolved "/data/lib" and native "/srv/lib/a.cab", start is 9,
  // the name is "a.cab" and the result "/data/lib/a.cab". Either directory being empty means its
  // place is not known, and the caller must resolve in full.
  if (dirNative.empty() || dirResolved.empty()) return false;
  // A directory that already ends in its separator, such as "/", needs no further byte before the
  // name.
  const size_t start = dirNative.back() == '/' ? dirNative.size() : dirNative.size() + 1;
  if (native.size() <= start || native.compare(0, dirNative.size(), dirNative) != 0 ||
      native[start - 1] != '/') {
    return false;
  }
  const std::string name = native.substr(start);
  if (name == "." || name == ".." || name.find('/') != std::string::npos || link) return false;
  *resolved = dirResolved == "/" ? "/" + name : dirResolved + "/" + name;
  return resolved->size() < kWin32NativePathLimit;
}

// The byte after the root must be a separator, or "/data/lib2" would count as lying within
// "/data/lib". The root "/" is a case of its own because it already ends in one.
bool Within(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

// What both kinds of file share: the handle, the file system that opened
// it (held alive) and the path used in records.
class CVFSFileBase : public CObjectBase {
 public:
  // Takes over the handle, which is closed by Close or by the destructor, whichever comes first.
  CVFSFileBase(HANDLE handle, IUnknown* owner, std::string path)
      : handle_(handle), owner_(owner), path_(std::move(path)) {
    owner_->AddRef();
  }
  ~CVFSFileBase() override {
    CloseFile();
    owner_->Release();
  }

 protected:
  // open_ makes sure the handle is closed once: a second Close gets VFS_E_CLOSED, and the
  // destructor's call after an explicit Close does nothing. Closing a handle twice could close
  // another file that has since been given the same value.
  HRESULT CloseFile() {
    if (!open_) return VFS_E_CLOSED;
    CloseHandle(handle_);
    open_ = false;
    return S_OK;
  }

  HANDLE handle_;
  IUnknown* owner_;
  std::string path_;
  bool open_ = true;
};

class CVFSInFile final : public IByteReader, public CVFSFileBase {
 public:
  using CVFSFileBase::CVFSFileBase;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteReader>(this, riid); }

  // The count is cleared before anything can fail. With 40 bytes left, a read of 100 gives
  // VFS_S_SHORT_READ and a count of 40, and the next gives the same code and 0; this is how the
  // end of the file shows.
  HRESULT Read(BYTE* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!open_) return VFS_E_CLOSED;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, size, &got, nullptr)) {
      Record(LastWin32Hr(), EV_VFS_CANNOT_READ, path_.c_str());
      return VFS_E_READ;
    }
    if (read) *read = got;
    return got == size ? S_OK : VFS_S_SHORT_READ;
  }
  HRESULT Close() override { return CloseFile(); }
};

// The writer also offers IVFSDurableFile, which FlushVFSFile asks for, so that code holding only a
// writer can have it flushed.
class CVFSOutFile final : public IByteWriter, public IVFSDurableFile, public CVFSFileBase {
 public:
  using CVFSFileBase::CVFSFileBase;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteWriter, IVFSDurableFile>(this, riid); }

  // Has to be called before Close, since a closed file answers VFS_E_CLOSED.
  HRESULT FlushFile() override {
    if (!open_) return VFS_E_CLOSED;
    if (!FlushFileBuffers(handle_)) {
      Record(LastWin32Hr(), EV_VFS_CANNOT_WRITE, path_.c_str());
      return VFS_E_WRITE;
    }
    return S_OK;
  }

  HRESULT Write(const BYTE* data, ULONG size) override {
    if (!open_) return VFS_E_CLOSED;
    DWORD written = 0;
    if (!WriteFile(handle_, data, size, &written, nullptr) || written != size) {
      Record(LastWin32Hr(), EV_VFS_CANNOT_WRITE, path_.c_str());
      return VFS_E_WRITE;
    }
    return S_OK;
  }
  HRESULT Close() override { return CloseFile(); }
};

// The files of one directory, each named by the directory's locator
// followed by the file's name; directories are passed over.
class CVFSDirEnum final : public IVFSEnum, public CObjectBase {
 public:
  CVFSDirEnum(CLocalVFS* owner, std::string directoryText)
      : owner_(owner), directoryText_(std::move(directoryText)) {
    // Names are the directory's locator followed by the file's name.
    if (directoryText_.empty() || (directoryText_.back() != '/' && directoryText_.back() != '\\'))
      directoryText_ += '/';
    // The owner is needed after OpenDirectory has returned, because NextFile resolves the
    // directory through it when the first file is asked for.
    static_cast<IWVFS*>(owner_)->AddRef();
  }
  ~CVFSDirEnum() override {
    Reset();
    static_cast<IWVFS*>(owner_)->Release();
  }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IVFSEnum>(this, riid); }

  // The slots are all cleared first, so those from the returned count on are null. S_FALSE tells
  // that fewer than count were given; items may be null only when count is 0.
  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!items && count) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) items[i] = nullptr;
    ULONG given = 0;
    std::string name;
    while (given < count && NextFile(&name)) {
      if (FAILED(CreateLocator((directoryText_ + name).c_str(), &items[given]))) break;
      ++given;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    std::string name;
    ULONG skipped = 0;
    while (skipped < count && NextFile(&name)) ++skipped;
    return skipped == count ? S_OK : S_FALSE;
  }
  // Clearing started_ lets the next NextFile begin a new search, which sees the directory as it is
  // then. The destructor uses this to end a search still open.
  HRESULT Reset() override {
    if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
    search_ = INVALID_HANDLE_VALUE;
    started_ = false;
    return S_OK;
  }
  HRESULT Clone(IVFSEnum**) override { return E_NOTIMPL; }

 private:
  // Three states are kept in search_ and started_: no search and not started means the search is
  // to be opened now; an open search gives the next entry; no search but started means the end was
  // reached or opening failed, and that lasts until Reset.
  bool NextFile(std::string* name) {
    WIN32_FIND_DATAA data{};
    for (;;) {
      if (search_ == INVALID_HANDLE_VALUE) {
        if (started_) return false;
        started_ = true;
        // The directory is looked up here and not in OpenDirectory, so a missing directory shows
        // as an enumeration without files and not as a failure to open.
        std::string path;
        ComPtr<IUnknown> locator;
        if (FAILED(CreateLocator(directoryText_.c_str(), locator.Put())) ||
            FAILED(owner_->ResolveLocator(locator.Get(), &path)))
          return false;
        const char sep = owner_->Separator();
        if (!path.empty() && path.back() != sep) path += sep;
        search_ = FindFirstFileA((path + "*.*").c_str(), &data);
        if (search_ == INVALID_HANDLE_VALUE) return false;
      } else if (!FindNextFileA(search_, &data)) {
        FindClose(search_);
        search_ = INVALID_HANDLE_VALUE;
        return false;
      }
      // The entries "." and ".." are directories and drop out here as well.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *name = data.cFileName;
        return true;
      }
    }
  }

  CLocalVFS* owner_;
  std::string directoryText_;
  HANDLE search_ = INVALID_HANDLE_VALUE;
  bool started_ = false;
};

}  // namespace

HRESULT LocatorTextOf(IUnknown* locator, std::string* text) {
  if (!text) return E_INVALIDARG;
  return LocatorText(locator, text);
}

namespace {

// A local file system's path in ASCII is the text its GetNativePath gives,
// without the string object between: S_OK with it, S_FALSE for a path in
// other characters (the string object then decides), or the failure.
HRESULT AsciiNativePath(const CLocalVFS& local, const std::string& text, std::string* path) {
  // The resolved path is tested, not the text, so a root in other characters sends each of its
  // locators the longer way. path is written only when S_OK is returned.
  std::string resolved;
  const HRESULT hr = local.ResolveText(text, &resolved);
  if (FAILED(hr)) return hr;
  if (!AsciiText(resolved.c_str())) return S_FALSE;
  *path = std::move(resolved);
  return S_OK;
}

}  // namespace

// A CLocalVFS is asked directly, which saves creating string objects; another implementation, or a
// path not in ASCII, goes through GetNativePath. The connection is checked here because
// ResolveText does not look at it.
HRESULT NativePathOf(IRVFS* vfs, IUnknown* locator, std::string* path) {
  if (!vfs) return E_UNEXPECTED;
  if (auto* local = dynamic_cast<CLocalVFS*>(vfs)) {
    if (!local->Connected()) return VFS_E_NOT_CONNECTED;
    std::string text;
    HRESULT hr = LocatorText(locator, &text);
    if (SUCCEEDED(hr)) hr = AsciiNativePath(*local, text, path);
    if (hr != S_FALSE) return hr;
  }
  ComPtr<IUnknown> native;
  HRESULT hr = vfs->GetNativePath(locator, IID_IRStringData, native.Put());
  if (SUCCEEDED(hr)) hr = LocatorTextOf(native.Get(), path);
  return hr;
}

// made receives only a failure to create the locator, so the caller can tell that from a failure
// to find the path, which leaves S_OK in it.
HRESULT NativePathOfText(IRVFS* vfs, const std::string& text, std::string* path, HRESULT* made) {
  if (made) *made = S_OK;
  if (!vfs) return E_UNEXPECTED;
  // The text of a locator of ASCII text is that text, read at once when
  // it fits the reader's buffer of 512 bytes.
  auto* local = dynamic_cast<CLocalVFS*>(vfs);
  if (local && local->Connected() && text.size() < 512 && text.find('\0') == std::string::npos &&
      AsciiText(text.c_str())) {
    const HRESULT hr = AsciiNativePath(*local, text, path);
    if (hr != S_FALSE) return hr;
  }
  ComPtr<IUnknown> locator;
  const HRESULT hr = CreateLocator(text.c_str(), locator.Put());
  if (FAILED(hr) && made) *made = hr;
  return FAILED(hr) ? hr : NativePathOf(vfs, locator.Get(), path);
}

// The text is not checked here, as GetNativePath also uses this to wrap a finished path;
// ResolveText does the checking. A null text becomes an empty one, which names the root.
HRESULT CreateLocator(const char* text, IUnknown** locator) {
  if (!locator) return E_INVALIDARG;
  *locator = nullptr;
  ComPtr<IWNativeString08> string;
  HRESULT hr = CreateRegisteredInstance(CLSID_CMBCSNativeString, IID_IWNativeString08, string.PutVoid());
  if (SUCCEEDED(hr)) hr = string->SetString(text ? text : "", 0);
  if (SUCCEEDED(hr)) hr = string->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(locator));
  return hr;
}

// "/srv/lib" is native and gets forward slashes, while "C:\Lib" and "//srv/pub" are not and get
// backslashes. native_ is computed from root_, so root_ must stay declared before it.
CVFSBase::CVFSBase(const char* root)
    : root_(root ? root : ""), native_(root_.size() >= 1 && root_[0] == '/' && root_.compare(0, 2, "//") != 0) {}

HRESULT CVFSBase::RefuseLocator(const std::string& text) {
  // Nothing outside the root is ever touched.
  return Record(VFS_E_INVALID_NAME, EV_VFS_CANNOT_OPEN, text.c_str(), "");
}

// Judges the text alone; callers that go on to touch the file call StaysInsideRoot next. textOut
// is written only on success.
HRESULT CVFSBase::ResolveLocator(IUnknown* locator, std::string* path, std::string* textOut) const {
  std::string text;
  HRESULT hr = LocatorText(locator, &text);
  if (FAILED(hr)) return hr;
  hr = ResolveText(text, path);
  if (SUCCEEDED(hr) && textOut) *textOut = text;
  return hr;
}

// Joins the text check and the link check for the calls that change something. unreadable is the
// caller's own code for a locator that yields no text.
HRESULT CVFSBase::ResolveInside(IUnknown* locator, HRESULT unreadable, bool lastMayBeLink, std::string* path,
                                std::string* text) const {
  if (FAILED(LocatorText(locator, text))) return unreadable;
  HRESULT hr = ResolveText(*text, path);
  if (FAILED(hr)) return hr;
  return StaysInsideRoot(*text, lastMayBeLink) ? S_OK : RefuseLocator(*text);
}

HRESULT CVFSBase::ResolveText(const std::string& text, std::string* path) const {
  if (!SafeLocatorText(text)) return RefuseLocator(text);
  // The limit leaves a byte for the terminating null: with a root of 20 bytes a text of 239 passes
  // (259 in all) and one of 240 is refused.
  if (root_.size() + text.size() >= kMaxPath) return Record(VFS_E_PATH_TOO_LONG, EV_VFS_PATH_TOO_LONG, root_.c_str());
  // No separator is put between the two: "C:\Lib" and "/sub/a.cab" give "C:\Lib/sub/a.cab", which
  // the turn below makes "C:\Lib\sub\a.cab". The root's own separators are turned with the rest.
  std::string joined = root_ + text;
  if (native_) {
    TurnSeparators(&joined, '\\', '/');
  } else {
    TurnSeparators(&joined, '/', '\\');
  }
  *path = joined;
  return S_OK;
}

bool CVFSBase::StaysInsideRoot(const std::string& text, bool lastMayBeLink) const {
  return StaysInsideRoot(text, lastMayBeLink, nullptr);
}

// Walks down from the root one part at a time and requires the resolved place of each to lie
// within realRoot_. With the root at "/data/lib" and "/sub/x" asked for, a "sub" linked to
// "/data/lib/other" passes, and one linked to "/etc" is refused at the first step, before x is
// looked at.
bool CVFSBase::StaysInsideRoot(const std::string& text, bool lastMayBeLink, bool* lastAbsent) const {
  if (lastAbsent) *lastAbsent = false;
  // realRoot_ is empty until VerifyRoot has succeeded, and then nothing can be said to lie within
  // it.
  if (realRoot_.empty()) return false;
  const std::vector<std::string> parts = Parts(text);
  std::string path = root_;
  // The last place checked, natively and with its links resolved: at first
  // the root, while its path still leads to the directory connected to.
  std::string previousNative, previousResolved;
  // If the directory at the root's path is no longer the one connected to, both previous values
  // stay empty. ExtendResolved then declines, and the first part is resolved in full and compared
  // with the place recorded at Connect.
  Win32FileIdentity rootNow;
  if (!rootNative_.empty() && Win32GetFileIdentity(rootNative_, &rootNow) == NO_ERROR && rootNow == rootIdentity_) {
    previousNative = rootNative_;
    previousResolved = realRoot_;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    // Delete, RemoveDirectory and Rename act on a link itself and not on what it leads to, so for
    // them only the directories above the last name matter.
    if (i + 1 == parts.size() && lastMayBeLink) break;
    if (path.empty() || path.back() != Separator()) path += Separator();
    path += parts[i];
    std::string native;
    NativePathFacts facts;
    // Nothing exists from here on, unless it is a link that dangles.
    if (Win32NativePathA(path.c_str(), &native, &facts) != 0) return true;
    // Below a missing part there can be no link to follow, so the walk ends. lastAbsent is set
    // only when the missing part is the last one, the case in which an open would report the file
    // and not its path as missing.
    if (!facts.exists && !facts.link) {
      if (lastAbsent) *lastAbsent = i + 1 == parts.size();
      return true;
    }
    std::string resolved;
    // The cheap way comes first; a link, or a part whose directory has no known place, takes the
    // full resolution.
    if (!ExtendResolved(previousNative, previousResolved, native, facts.link, &resolved) &&
        Win32ResolveLinks(native, &resolved) != NO_ERROR) {
      return !Win32IsSymbolicLink(native);  // a dangling link leads nowhere known
    }
    // Tested at each part and not just at the end, so a path that leaves the root and comes back
    // through another link is refused too.
    if (!Within(resolved, realRoot_)) return false;
    previousNative = std::move(native);
    previousResolved = std::move(resolved);
  }
  return true;
}

HRESULT CVFSBase::VerifyRoot() {
  // A root too long is kept as it is and refused here.
  if (root_.size() > kMaxPath) return Record(VFS_E_NOT_FOUND, EV_VFS_PATH_TOO_LONG, root_.c_str());
  std::string copy = root_;
  if (copy.rfind("\\\\", 0) == 0) {
    // \\server\share\Lib\ is looked up as \\server\share\Lib, and
    // \\server\share as \\server\share\ (the form its root is known by).
    if (copy.back() == '\\') copy.pop_back();
    if (!UncSeparatorAfterShare(copy)) copy += '\\';
  }
  struct _stat st {};
  if (_stat(copy.c_str(), &st) != 0) return Record(LastWin32Hr(), EV_VFS_CANNOT_VERIFY, copy.c_str());
  if ((st.st_mode & _S_IFMT) != _S_IFDIR) return Record(VFS_E_NOT_FOUND, EV_VFS_NOT_A_DIRECTORY, copy.c_str());
  std::string native;
  if (const DWORD error = Win32NativePathA(copy.c_str(), &native))
    return Record(HRESULT_FROM_WIN32(error), EV_VFS_CANNOT_VERIFY, copy.c_str());
  std::string resolved;
  // When the links cannot be resolved the native path stands in as the real root. rootNative_ is
  // filled only if the identity could be read too, and while it is empty StaysInsideRoot has no
  // known place to start from.
  const bool real = Win32ResolveLinks(native, &resolved) == NO_ERROR;
  realRoot_ = real ? resolved : native;
  rootNative_.clear();
  if (real && Win32GetFileIdentity(native, &rootIdentity_) == NO_ERROR) rootNative_ = native;
  return S_OK;
}

CLocalVFS::~CLocalVFS() { connected_ = false; }

// A second call neither verifies the root again nor renews its recorded identity; Disconnect
// followed by Connect does both.
HRESULT CLocalVFS::Connect() {
  if (connected_) return VFS_S_ALREADY_CONNECTED;
  HRESULT hr = VerifyRoot();
  if (SUCCEEDED(hr)) {
    connected_ = true;
    // Without it a flush opens the root then (and sees only the failures
    // met after that).
    std::string native;
    if (Win32NativePathA(root_.c_str(), &native) == 0) rootDirectory_.OpenDirectory(native);
  }
  return hr;
}

// Files already handed out keep their own handles and can still be read, written and closed.
HRESULT CLocalVFS::Disconnect() {
  const bool was = connected_;
  connected_ = false;
  rootDirectory_.Close();
  return was ? S_OK : VFS_E_NOT_CONNECTED;
}

HRESULT CLocalVFS::OpenRead(REFIID, IUnknown* locator, REFIID riid, void** out) {
  if (!connected_) return Record(VFS_E_NOT_CONNECTED, EV_VFS_NOT_CONNECTED);
  std::string text;
  if (FAILED(LocatorText(locator, &text))) return E_NOINTERFACE;
  if (out) *out = nullptr;
  std::string path;
  HRESULT hr = ResolveLocator(locator, &path, &text);
  if (FAILED(hr)) return hr;
  bool absent = false;
  if (!StaysInsideRoot(text, false, &absent)) return RefuseLocator(text);
  // Without out the call only asks whether the path exists, and a directory counts as well as a
  // file.
  if (!out) {
    struct _stat st {};
    return _stat(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != 0 ? S_OK : VFS_E_NOT_FOUND;
  }
  // A file the check has just found missing in its directory is not looked
  // up again: the open would fail as a missing file does.
  if (absent) SetLastError(ERROR_FILE_NOT_FOUND);
  HANDLE file = absent ? INVALID_HANDLE_VALUE
                       : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Record(LastWin32Hr(), EV_VFS_CANNOT_OPEN, path.c_str(), "");
    return VFS_E_CANNOT_OPEN;
  }
  // The file object owns the handle from its construction on. The creator's reference is dropped
  // after QueryInterface, so when riid is refused nobody holds the object and its destructor
  // closes the handle.
  return ComGuard([&] {
    auto* f = new CVFSInFile(file, static_cast<IWVFS*>(this), path);
    hr = f->QueryInterface(riid, out);
    f->Release();
    return hr;
  });
}

HRESULT CLocalVFS::OpenWrite(REFIID, IUnknown* locator, BOOL createNew, REFIID riid, void** out) {
  if (out) *out = nullptr;
  if (!connected_) return VFS_E_NOT_CONNECTED;
  if (!out) return E_INVALIDARG;
  std::string text, path;
  // The last name is checked as well, because opening a link for writing would write to the file
  // it leads to.
  HRESULT hr = ResolveInside(locator, E_INVALIDARG, false, &path, &text);
  if (FAILED(hr)) return hr;
  // Share mode 0 keeps others from opening the file until it is closed. With createNew an existing
  // file makes the call fail; without it the file is emptied.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, createNew ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Record(LastWin32Hr(), EV_VFS_CANNOT_CREATE, path.c_str(), "");
    return VFS_E_CANNOT_OPEN;
  }
  return ComGuard([&] {
    auto* f = new CVFSOutFile(file, static_cast<IWVFS*>(this), path);
    hr = f->QueryInterface(riid, out);
    f->Release();
    return hr;
  });
}

HRESULT CLocalVFS::Delete(REFIID, IUnknown* locator) {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string text, path;
  HRESULT hr = ResolveInside(locator, E_INVALIDARG, true, &path, &text);
  if (FAILED(hr)) return hr;
  if (!DeleteFileA(path.c_str())) {
    Record(LastWin32Hr(), EV_VFS_CANNOT_DELETE, path.c_str(), "");
    return VFS_E_DELETE;
  }
  return S_OK;
}

HRESULT CLocalVFS::RemoveDirectory(REFIID, IUnknown* locator) {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string text, path;
  HRESULT hr = ResolveInside(locator, E_INVALIDARG, true, &path, &text);
  if (FAILED(hr)) return hr;
  if (!RemoveDirectoryA(path.c_str())) {
    Record(LastWin32Hr(), EV_VFS_CANNOT_REMOVE_DIRECTORY, path.c_str());
    return VFS_E_DELETE;
  }
  return S_OK;
}

HRESULT CLocalVFS::Rename(REFIID, IUnknown* oldLocator, REFIID, IUnknown* newLocator) {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string oldText, newText, oldPath, newPath;
  // Both locators are checked before either file is touched.
  HRESULT hr = ResolveLocator(oldLocator, &oldPath, &oldText);
  if (SUCCEEDED(hr)) hr = ResolveLocator(newLocator, &newPath, &newText);
  if (FAILED(hr)) return hr;
  if (!StaysInsideRoot(oldText, true)) return RefuseLocator(oldText);
  if (!StaysInsideRoot(newText, true)) return RefuseLocator(newText);
  // MoveFileA does not replace an existing file, so a new name already taken ends in VFS_E_RENAME.
  // WriteFileInPlace replaces its target and therefore uses MoveFileExA.
  if (!MoveFileA(oldPath.c_str(), newPath.c_str())) {
    Record(LastWin32Hr(), EV_VFS_CANNOT_RENAME, oldPath.c_str(), newPath.c_str());
    return VFS_E_RENAME;
  }
  return S_OK;
}

// Creates the directories before the last separator. With the root "/srv/lib" and "/a/b/c.cab",
// the first loop tests "/srv", "/srv/lib", "/srv/lib/a" and so on up to the first one missing; if
// that is a, the second loop creates a and a/b. c.cab is left alone, so a directory to be created
// needs a separator after its name.
HRESULT CLocalVFS::CreateDirectory(REFIID, IUnknown* locator) {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string text, path;
  HRESULT hr = ResolveInside(locator, E_INVALIDARG, false, &path, &text);
  if (FAILED(hr)) return hr;
  // \\server and \\server\share are never examined.
  const char sep = Separator();
  // Starting at 1 passes over the leading "/" of a native path, which would give an empty prefix.
  size_t scan = 1;
  if (!native_ && path.rfind("\\\\", 0) == 0) {
    if (!UncSeparatorAfterShare(path)) return VFS_S_DIRECTORY_PRESENT;
    // For "\\srv\pub\a\" this is 10, the byte after the share's separator, so the first prefix
    // tested is "\\srv\pub\a".
    scan = path.find('\\', path.find('\\', 2) + 1) + 1;
  }
  size_t firstMissing = std::string::npos;
  for (size_t at = path.find(sep, scan); at != std::string::npos; at = path.find(sep, at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (prefix.size() == 2 && prefix[1] == ':') continue;  // the drive itself
    struct _stat st {};
    if (_stat(prefix.c_str(), &st) == 0) {
      if ((st.st_mode & _S_IFMT) != _S_IFDIR)
        return Record(VFS_E_CREATE_DIRECTORY, EV_VFS_CANNOT_VERIFY, prefix.c_str());
      continue;
    }
    // A parent that exists but cannot be examined, for want of rights perhaps, is not taken for
    // missing; the search goes on below it.
    if (errno != ENOENT) continue;
    firstMissing = at;
    break;
  }
  // A name after the last separator is not a directory to create.
  if (firstMissing == std::string::npos) return VFS_S_DIRECTORY_PRESENT;
  for (size_t at = firstMissing; at != std::string::npos; at = path.find(sep, at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (!CreateDirectoryA(prefix.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) return VFS_S_DIRECTORY_PRESENT;
      Record(HRESULT_FROM_WIN32(error), EV_VFS_CANNOT_CREATE_DIRECTORY, path.c_str());
      return VFS_E_CREATE_DIRECTORY;
    }
  }
  return S_OK;
}

HRESULT CLocalVFS::OpenDirectory(REFIID, IUnknown* locator, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string text, path;
  HRESULT hr = ResolveLocator(locator, &path, &text);
  if (FAILED(hr)) return hr;
  if (!StaysInsideRoot(text, false)) return RefuseLocator(text);
  return ComGuard([&] {
    auto* e = new CVFSDirEnum(this, text);
    hr = e->QueryInterface(riid, out);
    e->Release();
    return hr;
  });
}

// Flushing a file does not promise that its name is on the disk; the directory's flush is for
// that, and WriteFileInPlace asks for it after its move.
HRESULT CLocalVFS::FlushDirectory(REFIID, IUnknown* locator) {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string text, path, native;
  HRESULT hr = ResolveLocator(locator, &path, &text);
  if (FAILED(hr)) return hr;
  if (!StaysInsideRoot(text, false)) return RefuseLocator(text);
  if (const DWORD error = Win32NativePathA(path.c_str(), &native))
    return Record(HRESULT_FROM_WIN32(error), EV_VFS_CANNOT_WRITE, path.c_str());
  Win32NativeFile directory;
  if (directory.OpenDirectory(native) != NO_ERROR)
    return Record(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), EV_VFS_CANNOT_WRITE, path.c_str());
  constexpr DWORD kWriteFault = 29;
  if (directory.Flush() != NO_ERROR) return Record(HRESULT_FROM_WIN32(kWriteFault), EV_VFS_CANNOT_WRITE, path.c_str());
  return S_OK;
}

HRESULT CLocalVFS::FlushFileSystem() {
  if (!connected_) return VFS_E_NOT_CONNECTED;
  // Declared outside the block below because root may refer to it until the function ends. It is
  // used only when Connect could not open the root.
  Win32NativeFile opened;
  if (!rootDirectory_.IsOpen()) {
    std::string native;
    if (const DWORD error = Win32NativePathA(root_.c_str(), &native))
      return Record(HRESULT_FROM_WIN32(error), EV_VFS_CANNOT_WRITE, root_.c_str());
    if (opened.OpenDirectory(native) != NO_ERROR)
      return Record(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), EV_VFS_CANNOT_WRITE, root_.c_str());
  }
  Win32NativeFile& root = rootDirectory_.IsOpen() ? rootDirectory_ : opened;
  constexpr DWORD kWriteFault = 29;
  if (root.FlushFileSystem() != NO_ERROR)
    return Record(HRESULT_FROM_WIN32(kWriteFault), EV_VFS_CANNOT_WRITE, root_.c_str());
  return S_OK;
}

namespace {

// The innermost DeferredFlush of this thread, or null. Other threads do not see it, so their
// writes are flushed at once unless they have one of their own.
thread_local DeferredFlush* t_deferredFlush = nullptr;

}  // namespace

// Scopes nest through outer_, so they must end in the reverse order of their creation and on the
// same thread.
DeferredFlush::DeferredFlush() : outer_(t_deferredFlush) { t_deferredFlush = this; }

// Nothing is flushed here: whoever made the scope has to call Flush and look at its result.
DeferredFlush::~DeferredFlush() { t_deferredFlush = outer_; }

DeferredFlush* DeferredFlush::Current() { return t_deferredFlush; }

// A file system is kept once however often it is named: 500 files written to one need a single
// flush.
void DeferredFlush::Remember(IVFSDurable* vfs) {
  if (!vfs) return;
  for (const auto& known : systems_)
    if (known.Get() == vfs) return;
  try {
    systems_.emplace_back(vfs);
  } catch (const std::bad_alloc&) {
    // Not remembered: flushed now instead.
    vfs->FlushFileSystem();
  }
}

// One failure does not stop the others from being flushed; the first one is returned. The list is
// emptied either way, so calling again does not retry.
HRESULT DeferredFlush::Flush() {
  HRESULT result = S_OK;
  for (const auto& vfs : systems_) {
    const HRESULT hr = vfs->FlushFileSystem();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  systems_.clear();
  return result;
}

// An interval of 0 becomes 1, because Written divides by it.
CWriteBehind::CWriteBehind(std::string directory, uint64_t every)
    : directory_(std::move(directory)), every_(every ? every : 1) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without the thread the pass's flush writes everything.
  }
}

// stopping_ is set under the lock so that the thread cannot miss it between testing its condition
// and going to sleep. The join keeps the members alive until Run has returned.
CWriteBehind::~CWriteBehind() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// With every_ at 100 and 250 bytes counted, 30 more (280) stay between the same marks and wake
// nobody, while 60 more (310) pass 300 and do. The atomic addition gives each call its own stretch
// of the count, so calls from several threads do not miss a mark.
void CWriteBehind::Written(uint64_t bytes) {
  const uint64_t now = written_.fetch_add(bytes) + bytes;
  // Only past a mark is the thread woken; taking the lock first makes sure
  // it is waiting or has yet to look at the count.
  if (now / every_ == (now - bytes) / every_) return;
  { std::lock_guard<std::mutex> guard(lock_); }
  wake_.notify_one();
}

void CWriteBehind::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // The distance is measured from the last write-back, not from a mark: if that was at 310 with
    // every_ at 100, a wake at 405 finds 95 and the thread sleeps on. Bytes that came in during a
    // flush are noticed here without a new wake.
    wake_.wait(guard, [&] { return stopping_ || written_.load() - writtenBack_ >= every_; });
    if (stopping_) return;
    // Taken before the flush, so bytes written while it runs count towards the next one.
    writtenBack_ = written_.load();
    // Written takes the same lock when it passes a mark, and would otherwise wait there for the
    // disk.
    guard.unlock();
    ++writeBacks_;
    Win32NativeFile directory;
    if (directory.OpenDirectory(directory_) == NO_ERROR) directory.FlushFileSystem();
    guard.lock();
  }
}

// Only a hint to begin writing early: failures are not reported, and callers cannot rely on the
// data being on the disk afterwards.
void StartWriteBack(const std::string& path) {
  Win32NativeFile file;
  if (file.OpenForWriteBack(path) == NO_ERROR) file.StartWriteBack();
}

// The order is Open, any number of Writes, then Link, which gives the file its name and closes it.
bool CUnnamedFile::Open(const std::string& directory) { return file_.CreateUnnamed(directory) == NO_ERROR; }

bool CUnnamedFile::Write(const void* bytes, size_t size) { return file_.Write(bytes, size) == NO_ERROR; }

void CUnnamedFile::StartWriteBack() { file_.StartWriteBack(); }

HRESULT CUnnamedFile::Link(const std::string& path) {
  if (!file_.IsOpen()) return E_UNEXPECTED;
  const DWORD error = file_.LinkAndClose(path);
  if (error == NO_ERROR) return S_OK;
  // A name already taken is the one failure the caller can tell apart; the others all become
  // access denied.
  return HRESULT_FROM_WIN32(error == ERROR_ALREADY_EXISTS ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
}

// S_FALSE means there was nothing that could be flushed. It counts as success, so a writer without
// IVFSDurableFile does not make WriteFileInPlace fail.
HRESULT FlushVFSFile(IUnknown* file) {
  ComPtr<IVFSDurableFile> durable;
  if (!file || FAILED(file->QueryInterface(IID_IVFSDurableFile, durable.PutVoid()))) return S_FALSE;
  return durable->FlushFile();
}

HRESULT FlushVFSDirectory(IUnknown* vfs, IUnknown* locator) {
  ComPtr<IVFSDurable> durable;
  if (!vfs || FAILED(vfs->QueryInterface(IID_IVFSDurable, durable.PutVoid()))) return S_FALSE;
  return durable->FlushDirectory(IID_IUnknown, locator);
}

// The target keeps its old content until the move puts the finished copy in its place. The order
// matters: the copy is flushed and closed before the move, since a crash could otherwise leave the
// target's name on a file whose content never reached the disk.
HRESULT WriteFileInPlace(IWVFS* vfs, const std::string& target, const char* suffix, bool flushDirectory,
                         const WriteFileBody& write) {
  if (!vfs || !suffix) return E_INVALIDARG;
  const size_t length = std::strlen(suffix);
  // With ".tmp" as suffix, "/lib/a.idx" is written through "/lib/a.idx.tmp", and a target already
  // ending in ".tmp" is refused. An empty suffix matches every target and is refused as well, so
  // the copy never has the target's own name.
  if (target.size() >= length && target.compare(target.size() - length, length, suffix) == 0)
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);  // the name of another file's copy
  const std::string temporary = target + suffix;
  ComPtr<IUnknown> temporaryLocator;
  HRESULT hr = CreateLocator(temporary.c_str(), temporaryLocator.Put());
  ComPtr<IWVFSFile> output;
  // FALSE lets a copy left by an earlier run be overwritten.
  if (SUCCEEDED(hr)) hr = vfs->OpenWrite(IID_IUnknown, temporaryLocator.Get(), FALSE, IID_IWVFSFile, output.PutVoid());
  if (FAILED(hr)) return hr;
  DeferredFlush* deferred = DeferredFlush::Current();
  ComPtr<IVFSDurable> durable;
  // Flushing can be put off only for a file system that offers IVFSDurable; for another the file
  // is flushed here as if no scope were active.
  if (deferred && FAILED(vfs->QueryInterface(IID_IVFSDurable, durable.PutVoid()))) deferred = nullptr;
  hr = write(output.Get());
  if (SUCCEEDED(hr) && !deferred) hr = FlushVFSFile(output.Get());
  // Closed even when the writing failed, because a file still open without sharing could be
  // neither moved nor deleted. The earlier failure is the one kept.
  const HRESULT closed = output->Close();
  if (SUCCEEDED(hr) && FAILED(closed)) hr = closed;
  ComPtr<IUnknown> targetLocator;
  std::string fromPath, toPath;
  if (SUCCEEDED(hr)) hr = CreateLocator(target.c_str(), targetLocator.Put());
  if (SUCCEEDED(hr)) hr = NativePathOf(vfs, temporaryLocator.Get(), &fromPath);
  if (SUCCEEDED(hr)) hr = NativePathOf(vfs, targetLocator.Get(), &toPath);
  // Remembered before the move, so no file gets its final name without a flush being due; if the
  // move fails, that costs one flush too many.
  if (SUCCEEDED(hr) && deferred) deferred->Remember(durable.Get());
  if (SUCCEEDED(hr) && !MoveFileExA(fromPath.c_str(), toPath.c_str(), MOVEFILE_REPLACE_EXISTING))
    hr = HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr) && flushDirectory && !deferred) {
    // "/lib/a.idx" gives the directory "/lib/"; a target without a separator lies in the root,
    // whose locator is empty.
    const size_t slash = target.find_last_of("/\\");
    ComPtr<IUnknown> directory;
    if (SUCCEEDED(CreateLocator(slash == std::string::npos ? "" : target.substr(0, slash + 1).c_str(),
                                directory.Put())))
      hr = FlushVFSDirectory(vfs, directory.Get());
  }
  if (SUCCEEDED(hr)) return S_OK;
  // The marker keeps what the Delete records off the stack, so the cause of the failure is still
  // on top. When only the directory's flush failed, the copy has already been moved and the Delete
  // finds nothing.
  LibraryErrorStack().PushMarker();
  vfs->Delete(IID_IUnknown, temporaryLocator.Get());
  LibraryErrorStack().PopToMarker();
  return hr;
}

// The path is wrapped in a native string and that string's data is handed out, so the result is an
// IRStringData whatever interface was asked for.
HRESULT CLocalVFS::GetNativePath(IUnknown* locator, REFIID, IUnknown** result) {
  if (!result) return E_INVALIDARG;
  *result = nullptr;
  if (!connected_) return VFS_E_NOT_CONNECTED;
  std::string path;
  HRESULT hr = ResolveLocator(locator, &path);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> string;
  hr = CreateLocator(path.c_str(), string.Put());
  ComPtr<INativeStringBase> native;
  if (SUCCEEDED(hr)) hr = string.As(&native);
  if (SUCCEEDED(hr)) hr = native->GetStringData(IID_IRStringData, reinterpret_cast<void**>(result));
  return hr;
}
