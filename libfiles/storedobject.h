// One storable object kept in an object-tree file of a directory, through
// the directory's local file system.
#pragma once

#include "storage/interfaces.h"
#include "storage/status.h"
#include "storage/vfs.h"

class CStoredObjectFile {
 public:
  // A file system handed in is kept (with a reference) instead of making one.
  explicit CStoredObjectFile(IWVFS* vfs = nullptr);
  ~CStoredObjectFile();
  CStoredObjectFile(const CStoredObjectFile&) = delete;
  CStoredObjectFile& operator=(const CStoredObjectFile&) = delete;

  // E_UNEXPECTED without a directory and a name.
  HRESULT Save(BOOL withDigest, IUnknown* object);
  HRESULT Load(REFIID riid, void** out, BOOL withDigest);
  // Deletes every file of the directory; the first failure ends it.
  HRESULT DeleteAll();

  // The text object must answer IRStringData; null is E_INVALIDARG.
  HRESULT SetDirectory(IUnknown* text);
  HRESULT SetName(IUnknown* text);
  HRESULT SetDirectory(const char* text);
  HRESULT SetName(const char* text);
  // 0x80040203 while not set.
  HRESULT GetDirectory(REFIID riid, void** out);
  HRESULT GetName(REFIID riid, void** out);
  HRESULT SetOwner(IUnknown*) { return E_NOTIMPL; }
  HRESULT SetOptions(IUnknown*) { return E_NOTIMPL; }

 private:
  // The file system, made and connected; the name too unless !needName.
  HRESULT Ready(bool needName);
  IUnknown* directory_ = nullptr;  // IRStringData
  IUnknown* name_ = nullptr;       // IRStringData
  IWVFS* vfs_ = nullptr;
  bool ready_ = false;
};
