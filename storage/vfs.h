// The virtual file system, shared by every provider: file system objects,
// their files and directory enumerators, the layer's status codes and the
// events of its records. Files are named by locators: string objects whose
// text is a path below the file system's root with "/" separators
// ("/index/db.inf").
#pragma once

#include "storage/interfaces.h"
#include "storage/status.h"

// The files of a file system are the storage code's byte readers and
// writers: one declaration of each.
using IRVFSFile = IByteReader;
using IWVFSFile = IByteWriter;
inline constexpr IID IID_IRVFSFile = IID_IByteReader;
inline constexpr IID IID_IWVFSFile = IID_IByteWriter;

COM_INTERFACE(IVFSEnum) : IUnknown {
  // S_OK when count names were given, S_FALSE at the end of the directory.
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  // S_OK when count entries were passed, S_FALSE otherwise.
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
  // With a null out, only tests whether the file exists. The locator IID
  // names how the caller holds the locator; providers do not examine it.
  virtual HRESULT OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) = 0;
  virtual HRESULT OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) = 0;
  // The provider's own full path for a locator, as string data; the native
  // root is the path of an empty locator.
  virtual HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) = 0;

 protected:
  ~IRVFS() = default;
};
DECLARE_IID(IRVFS, "{B8333C41-2A4B-11D3-B037-00105A305A2B}");

COM_INTERFACE(IWVFS) : IRVFS {
  // createNew: fail when the file exists; otherwise create or truncate.
  virtual HRESULT OpenWrite(REFIID locatorIid, IUnknown* locator, BOOL createNew, REFIID riid, void** out) = 0;
  virtual HRESULT Delete(REFIID locatorIid, IUnknown* locator) = 0;
  // Creates every missing directory up to the last "/" of the locator.
  virtual HRESULT CreateDirectory(REFIID locatorIid, IUnknown* locator) = 0;
  // Removes an empty directory.
  virtual HRESULT RemoveDirectory(REFIID locatorIid, IUnknown* locator) = 0;
  // Renames or moves a file; an existing new name is never replaced.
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
constexpr HRESULT VFS_E_NOT_FOUND = MakeHr(0x80040407u);  // also: root not a directory, root too long
constexpr HRESULT VFS_E_NOT_CONNECTED = MakeHr(0x80040408u);
constexpr HRESULT VFS_S_ALREADY_CONNECTED = MakeHr(0x00040409u);
constexpr HRESULT VFS_E_DELETE = MakeHr(0x8004040Au);
constexpr HRESULT VFS_S_DIRECTORY_PRESENT = MakeHr(0x0004040Bu);
constexpr HRESULT VFS_E_CREATE_DIRECTORY = MakeHr(0x8004040Cu);
constexpr HRESULT VFS_S_SHORT_READ = HS_S_SHORT_READ;  // 0x00040411
constexpr HRESULT VFS_E_RENAME = MakeHr(0x80040412u);
// A locator that would reach outside the root.
constexpr HRESULT VFS_E_INVALID_NAME = MakeHr(0x8007007Bu);
// The buffered adapters over the files and the compressed database file.
constexpr HRESULT VFS_E_ALREADY_ATTACHED = MakeHr(0x8004040Eu);
constexpr HRESULT VFS_E_NOT_ATTACHED = MakeHr(0x80040410u);
constexpr HRESULT VFS_E_UNKNOWN_CONTENT = MakeHr(0x80040413u);  // not a database file

// Events of the file system layer's records.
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
