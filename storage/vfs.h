// The virtual file system: file system objects, their files and directory
// enumerators. Files are named by locators: string objects whose text is a
// path below the file system's root with "/" separators ("/index/db.inf").
#pragma once

#include "storage/interfaces.h"

// The files of a file system are byte readers and writers.
using IRVFSFile = IByteReader;
using IWVFSFile = IByteWriter;
inline constexpr IID IID_IRVFSFile = IID_IByteReader;
inline constexpr IID IID_IWVFSFile = IID_IByteWriter;

COM_INTERFACE(IVFSEnum) : IUnknown {
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IVFSEnum** copy) = 0;

 protected:
  ~IVFSEnum() = default;
};
DECLARE_IID(IVFSEnum, "{F6EFEB31-7A49-11D3-B08F-00105A305A2B}");

COM_INTERFACE(IRVFS) : IUnknown {
  virtual HRESULT Connect() = 0;
  virtual HRESULT Disconnect() = 0;
  // With a null out, only tests whether the file exists.
  virtual HRESULT OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) = 0;
  virtual HRESULT OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) = 0;
  // The provider's own full path for a locator, as string data.
  virtual HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) = 0;

 protected:
  ~IRVFS() = default;
};
DECLARE_IID(IRVFS, "{B8333C41-2A4B-11D3-B037-00105A305A2B}");

COM_INTERFACE(IWVFS) : IRVFS {
  virtual HRESULT OpenWrite(REFIID locatorIid, IUnknown* locator, BOOL createNew, REFIID riid, void** out) = 0;
  virtual HRESULT Delete(REFIID locatorIid, IUnknown* locator) = 0;
  // Creates every missing directory up to the last "/" of the locator.
  virtual HRESULT CreateDirectory(REFIID locatorIid, IUnknown* locator) = 0;
  virtual HRESULT RemoveDirectory(REFIID locatorIid, IUnknown* locator) = 0;
  virtual HRESULT Rename(REFIID oldIid, IUnknown* oldLocator, REFIID newIid, IUnknown* newLocator) = 0;

 protected:
  ~IWVFS() = default;
};
DECLARE_IID(IWVFS, "{B8333C43-2A4B-11D3-B037-00105A305A2B}");

// Status codes of every file system provider.
constexpr HRESULT VFS_E_PATH_TOO_LONG = MakeHr(0x80040401u);
constexpr HRESULT VFS_E_CANNOT_OPEN = MakeHr(0x80040403u);
constexpr HRESULT VFS_E_CLOSED = MakeHr(0x80040404u);
constexpr HRESULT VFS_E_READ = MakeHr(0x80040405u);
constexpr HRESULT VFS_E_WRITE = MakeHr(0x80040406u);
constexpr HRESULT VFS_E_NOT_FOUND = MakeHr(0x80040407u);
constexpr HRESULT VFS_E_NOT_CONNECTED = MakeHr(0x80040408u);
constexpr HRESULT VFS_S_ALREADY_CONNECTED = MakeHr(0x00040409u);
constexpr HRESULT VFS_E_DELETE = MakeHr(0x8004040Au);
constexpr HRESULT VFS_S_DIRECTORY_PRESENT = MakeHr(0x0004040Bu);
constexpr HRESULT VFS_E_CREATE_DIRECTORY = MakeHr(0x8004040Cu);
constexpr HRESULT VFS_S_SHORT_READ = MakeHr(0x00040411u);
constexpr HRESULT VFS_E_RENAME = MakeHr(0x80040412u);
// A locator that would reach outside the root.
constexpr HRESULT VFS_E_INVALID_NAME = MakeHr(0x8007007Bu);

// The local file system on a directory, for code that cannot see the
// provider itself (the stored-object file): made by the module's library
// file access, which sets the maker at start-up.
using LocalVfsMaker = HRESULT (*)(const char* root, IWVFS** vfs);
void SetLocalVfsMaker(LocalVfsMaker maker);
HRESULT MakeLocalVfs(const char* root, IWVFS** vfs);
