// The import of a package definition file: the file compiled into a new
// multi-CID index that replaces the library's. The path comes from an
// administrator, and the compiler follows its include and GUID-header
// directives wherever they point: no file of a parent or a CID is ever
// handed to it.
#include <string>

#include "engine/sync/syncmciddb.h"
#include "index/pdl/pdl.h"
#include "libfiles/localvfs.h"
#include "storage/com/classreg.h"

HRESULT CSyncMCIDDB::ImportPDL(IUnknown* definitionFile) {
  ComPtr<IMCIndex> index;
  HRESULT hr = CreateRegisteredInstance(CLSID_CMCIndex, IID_IMCIndex, index.PutVoid());
  if (FAILED(hr)) return hr;
  std::string path;
  hr = definitionFile ? LocatorTextOf(definitionFile, &path) : E_INVALIDARG;
  if (FAILED(hr)) return hr;
  // A scanner failure that the compiler cannot recover from ends the
  // compile with a failure, not the process.
  SetPdlTargetIndex(&hr, index.Get());
  if (SUCCEEDED(hr)) hr = CompilePdlFile(path.c_str());
  ReleasePdlTargetIndex();
  if (FAILED(hr)) return hr;
  libraryIndex_ = std::move(index);
  changed_ = TRUE;
  return S_OK;
}
