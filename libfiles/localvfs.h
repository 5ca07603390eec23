// The file system of a local or network directory: its files, its
// directory enumerator and the rules that keep every locator below the root.
#pragma once

#include <string>

#include "libfiles/durable.h"
#include "platform/win32/durablefile.h"
#include "storage/com/objectbase.h"
#include "storage/vfs.h"

// What the local providers share: the root and the connected state.
//
// The root is a drive path (C:\Lib) or a UNC path (\\server\share\Lib),
// kept as given. A native root (/srv/lib) is this layer's own extension:
// its paths keep "/" separators, so records show the native path.
class CVFSBase : public CObjectBase {
 public:
  explicit CVFSBase(const char* root);

  // A locator's text checked and joined to the root, "/" turned into "\"
  // ("\" into "/" under a native root): S_OK with the path, or the failure
  // the caller returns. A locator that could reach outside the root is
  // refused with 0x8007007B and a record of event 0x40000403.
  HRESULT ResolveLocator(IUnknown* locator, std::string* path, std::string* text = nullptr) const;
  // The same, read once, for an operation that touches the file system: a
  // locator that cannot be read answers unreadable, one that leads outside
  // the root through a link is refused.
  HRESULT ResolveInside(IUnknown* locator, HRESULT unreadable, bool lastMayBeLink, std::string* path,
                        std::string* text) const;
  // False when an existing part of the path (the last part too, unless
  // lastMayBeLink) leads outside the root through a symbolic link.
  bool StaysInsideRoot(const std::string& text, bool lastMayBeLink) const;
  // The same, telling (with *lastAbsent) when the check found that the last
  // part names nothing in a directory that is there: a file to open is then
  // known to be missing.
  bool StaysInsideRoot(const std::string& text, bool lastMayBeLink, bool* lastAbsent) const;
  // The refusal of a locator whose text is given: 0x8007007B with its record.
  static HRESULT RefuseLocator(const std::string& text);
  HRESULT ResolveText(const std::string& text, std::string* path) const;
  HRESULT VerifyRoot();
  const std::string& Root() const { return root_; }
  bool Connected() const { return connected_; }
  // The separator of the joined paths.
  char Separator() const { return native_ ? '/' : '\\'; }

 protected:
  std::string root_;
  bool native_ = false;
  std::string realRoot_;  // the root's native path with links resolved, once connected
  // The root's native path and the directory it named then: while it still
  // names that directory, a walk below it starts from realRoot_.
  std::string rootNative_;
  Win32FileIdentity rootIdentity_;
  bool connected_ = false;
};

class CLocalVFS final : public IWVFS, public IVFSDurable, public CVFSBase {
 public:
  explicit CLocalVFS(const char* root) : CVFSBase(root) {}
  ~CLocalVFS() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFS, IRVFS, IVFSDurable>(this, riid); }

  HRESULT Connect() override;
  HRESULT Disconnect() override;
  HRESULT OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) override;
  HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) override;
  HRESULT OpenWrite(REFIID locatorIid, IUnknown* locator, BOOL createNew, REFIID riid, void** out) override;
  HRESULT Delete(REFIID locatorIid, IUnknown* locator) override;
  HRESULT CreateDirectory(REFIID locatorIid, IUnknown* locator) override;
  HRESULT RemoveDirectory(REFIID locatorIid, IUnknown* locator) override;
  HRESULT Rename(REFIID oldIid, IUnknown* oldLocator, REFIID newIid, IUnknown* newLocator) override;
  HRESULT FlushDirectory(REFIID locatorIid, IUnknown* locator) override;
  // Syncs the file system through the root opened when connecting, so that
  // a write-back failure since then is answered, whoever met it first.
  HRESULT FlushFileSystem() override;

 private:
  Win32NativeFile rootDirectory_;  // open while connected
};

// A new MBCS native string holding text: how callers make locators.
HRESULT CreateLocator(const char* text, IUnknown** locator);
// The text of a locator or of any string data, in the ANSI code page.
HRESULT LocatorTextOf(IUnknown* locator, std::string* text);
// The path on disk a file system gives a locator (its GetNativePath, as
// text); the file system checks the locator. E_UNEXPECTED without one.
HRESULT NativePathOf(IRVFS* vfs, IUnknown* locator, std::string* path);
// The same for the locator CreateLocator makes of the text, made only when
// the file system needs it; *made, when given, is the failure to make it
// (else S_OK).
HRESULT NativePathOfText(IRVFS* vfs, const std::string& text, std::string* path, HRESULT* made = nullptr);
