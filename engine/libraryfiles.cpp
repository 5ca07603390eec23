// The library file check: each file entry of the library's index against
// its copy in the library directory, by presence, by size or by checksum.
// A file that fails loses its in-library flag, so the next download copies
// it again.
#include "engine/libraryupdate.h"
#include "engine/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/localvfs.h"
#include "platform/win32/findapi.h"
#include "platform/win32/misc.h"
#include "storage/nodehelpers.h"
#include "storage/relativelocation.h"
#include "storage/stringholders.h"

namespace {

constexpr LONG kCheckLevelNode = 9;

}  // namespace

HRESULT IndexStringText(IUnknown* object, std::string* text) {
  if (!object || !text) return E_INVALIDARG;
  if (SUCCEEDED(LocatorTextOf(object, text))) return S_OK;
  object->AddRef();
  IRNativeString08Ptr native(object);
  CMBCSString converted = native.ToMBCSString();
  if (FAILED(native.Result())) return native.Result();
  text->assign(converted.GetBuffer() ? converted.GetBuffer() : "");
  return S_OK;
}

HRESULT CheckedLocator(const std::string& location, IUnknown** locator) {
  if (!locator) return E_INVALIDARG;
  *locator = nullptr;
  // The empty location names the root itself, never a file.
  if (location.empty()) return LOCATION_E_INVALID_NAME;
  const HRESULT hr = CheckRelativeLocation(location);
  if (FAILED(hr)) return hr;
  return CreateLocator(location.c_str(), locator);
}

HRESULT CSyncMCIDDB::ResolveIntegrityLevel(WORD level, WORD* resolved) {
  *resolved = level;
  if (level != kIntegrityStored) return S_OK;
  WORD stored = 0;
  if (libraryRoot_ && SUCCEEDED(GetNodePathValue(libraryRoot_.Get(), HSGetU16(&stored), {kCheckLevelNode})) &&
      stored <= kIntegrityChecksums) {
    *resolved = stored;
    return S_OK;
  }
  *resolved = kIntegritySizes;
  if (!libraryRoot_ || FAILED(SetNodePathValue(libraryRoot_.Get(), HSSetU16(kIntegritySizes), {kCheckLevelNode})))
    return E_UNEXPECTED;
  return S_OK;
}

HRESULT CSyncMCIDDB::CheckLibraryFiles(WORD integrityLevel) {
  WORD level = integrityLevel;
  HRESULT hr = ResolveIntegrityLevel(integrityLevel, &level);
  if (FAILED(hr)) return hr;
  if (level == kIntegrityNone) return S_OK;
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IIndexFileEnum> files;
  hr = libraryIndex_->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (SUCCEEDED(hr)) hr = files->Reset();
  if (FAILED(hr)) return hr;
  // S_FALSE and the checksum answer go on; a failure ends the walk.
  for (;;) {
    ComPtr<IIndexFile> file;
    if (files->NextTyped(1, file.Put(), nullptr) != S_OK || !file) break;
    hr = ScanLibraryFile(file.Get(), level);
    if (FAILED(hr)) return hr;
  }
  changed_ = TRUE;
  return S_OK;
}

HRESULT CSyncMCIDDB::ScanLibraryFile(IIndexFile* file, WORD integrityLevel) {
  if (!file) return E_INVALIDARG;
  // An entry whose location cannot be read, or is no location below the
  // library, is passed over.
  ComPtr<IUnknown> object, locator;
  std::string location, path;
  if (FAILED(file->GetLocation(IID_IUnknown, object.PutVoid())) || FAILED(IndexStringText(object.Get(), &location)) ||
      FAILED(CheckedLocator(location, locator.Put())) || FAILED(NativePathOf(libraryVfs_.Get(), locator.Get(), &path)))
    return S_OK;

  const auto clearInLibrary = [&]() {
    const GUID* id = nullptr;
    if (file->GetMCIDID(&id) == S_OK && id) checkCleared_.push_back(*id);
    return file->SetInLibrary(FALSE);
  };

  WIN32_FIND_DATAA found{};
  if (integrityLevel == kIntegrityNone) {
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return S_FALSE;
    FindClose(search);
    return S_OK;
  }
  if (integrityLevel == kIntegrityChecksums) {
    const HRESULT verified = VerifyLibraryFile(locator.Get(), file);
    if (verified == S_OK) return S_OK;
    PushEngineError(verified, 2, EV_LIBRARY_FILE_CORRUPT, location.c_str());
    const HRESULT hr = clearInLibrary();
    return FAILED(hr) ? hr : verified;
  }

  DWORD size = 0;
  HRESULT hr = file->GetSize(&size);
  if (FAILED(hr)) return hr;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 2, EV_LIBRARY_FILE_MISSING, location.c_str());
    hr = clearInLibrary();
    return FAILED(hr) ? hr : S_FALSE;
  }
  FindClose(search);
  // Only the low 32 bits of the file's size are compared.
  if (found.nFileSizeLow == size) return S_OK;
  PushEngineError(S_OK, 2, EV_LIBRARY_FILE_SIZE, location.c_str());
  hr = clearInLibrary();
  return FAILED(hr) ? hr : S_FALSE;
}
