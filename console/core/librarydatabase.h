// The library database as the session reads and saves it: the library's
// folder (its UNC path or a local path) through the library file access,
// read without a lock, and saved in two halves under the lock file: the
// lock and the check that the stored generation is the one read, then
// the new generation.
#pragma once

#include "console/core/sessionservices.h"

class CLibraryDatabaseFiles final : public ILibraryDatabase {
 public:
  HRESULT CheckFormat(const std::u16string& path, LibraryFormat* format) override;
  HRESULT Read(const std::u16string& path, LibraryFormat* format, ComPtr<IWHSNode>* root,
               ComPtr<IUnknown>* generation) override;
  HRESULT LockUnchanged(const std::u16string& path, IUnknown* generation, BOOL* retry,
                        ComPtr<IUnknown>* lock) override;
  HRESULT WriteLocked(const std::u16string& path, IWHSNode* root, const LibraryFormat& format, IUnknown* lock,
                      ComPtr<IUnknown>* generation) override;
  void Unlock(ComPtr<IUnknown>* lock) override;
};
