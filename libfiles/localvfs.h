// The file system of a local or network directory: its files, its
// directory enumerator and the rules that keep every locator below the root.
#pragma once

#include <string>

#include "storage/objectbase.h"
#include "storage/vfs.h"

// Events of the file system layer.
constexpr DWORD EV_VFS_CANNOT_OPEN = 0x40000403;
constexpr DWORD EV_VFS_NOT_CONNECTED = 0x40000408;
constexpr DWORD EV_VFS_PATH_TOO_LONG = 0x4000045E;
constexpr DWORD EV_VFS_CANNOT_VERIFY = 0x4000045F;
constexpr DWORD EV_VFS_NOT_A_DIRECTORY = 0x40000460;
constexpr DWORD EV_VFS_CANNOT_RENAME = 0x40000461;
constexpr DWORD EV_VFS_CANNOT_CREATE = 0x40000462;
constexpr DWORD EV_VFS_CANNOT_DELETE = 0x40000463;
constexpr DWORD EV_VFS_CANNOT_CREATE_DIRECTORY = 0x40000464;
constexpr DWORD EV_VFS_CANNOT_REMOVE_DIRECTORY = 0x40000465;
constexpr DWORD EV_VFS_CANNOT_WRITE = 0x40000466;
constexpr DWORD EV_VFS_CANNOT_READ = 0x40000467;

// What the local providers share: the root and the connected state.
class CVFSBase : public CObjectBase {
 public:
  explicit CVFSBase(const char* root);

  // A locator's text checked and joined to the root, "/" turned into "\":
  // S_OK with the path, or the failure the caller returns.
  HRESULT ResolveLocator(IUnknown* locator, std::string* path, std::string* text = nullptr) const;
  // False when an existing part of the path (the last part too, unless
  // lastMayBeLink) leads outside the root through a symbolic link.
  bool StaysInsideRoot(const std::string& text, bool lastMayBeLink) const;
  HRESULT VerifyRoot();
  const std::string& Root() const { return root_; }
  bool Connected() const { return connected_; }

 protected:
  std::string root_;
  std::string realRoot_;  // the root's native path with links resolved, once connected
  bool connected_ = false;
};

class CLocalVFS final : public IWVFS, public CVFSBase {
 public:
  explicit CLocalVFS(const char* root) : CVFSBase(root) {}
  ~CLocalVFS() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFS, IRVFS>(this, riid); }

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
};

// A new MBCS native string holding text: how callers make locators.
HRESULT CreateLocator(const char* text, IUnknown** locator);
