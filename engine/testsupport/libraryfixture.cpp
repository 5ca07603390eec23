#include "engine/testsupport/libraryfixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "index/indexenums.h"
#include "index/pdl/pdl.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/com/com.h"
#include "platform/testing/files.h"
#include "platform/win32/paths.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringbuffers.h"
#include "storage/util/md5.h"

namespace enginetest {

namespace {

constexpr LONG kParentsNode = 1;
constexpr LONG kIndexNode = 2;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The directory's native path, for the C run-time writes of the fixture.
std::string NativeOf(const std::string& directory) {
  std::string native;
  if (Win32NativePathA(directory.c_str(), &native) != 0) native = directory;
  return native;
}

HRESULT Connected(const std::string& directory, ComPtr<IWVFS>* vfs) {
  *vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(directory.c_str()));
  return (*vfs)->Connect();
}

void Digest(const std::string& bytes, BYTE out[16]) {
  auto md5 = ComPtr<IMd5Digest>::Adopt(new CMd5Digest);
  ULONG written = 0;
  md5->Init();
  md5->Update(reinterpret_cast<const BYTE*>(bytes.data()), ULONG(bytes.size()));
  md5->Final(out, 16, &written);
}

// A location of the index as a path below the directory.
std::string LocationPath(const std::string& native, std::string location) {
  for (char& c : location)
    if (c == '\\') c = '/';
  if (location.empty() || location[0] != '/') location.insert(location.begin(), '/');
  return native + location;
}

// Marks the index files whose copy in the directory verifies.
HRESULT MarkFilesInLibrary(IMCIndex* index, const std::string& native) {
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = index->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (FAILED(hr)) return hr;
  files->Reset();
  for (;;) {
    IIndexFile* raw = nullptr;
    ULONG fetched = 0;
    if (files->NextTyped(1, &raw, &fetched) != S_OK || fetched != 1) break;
    auto file = ComPtr<IIndexFile>::Adopt(raw);
    ComPtr<IUnknown> location;
    std::string text, bytes;
    if (FAILED(file->GetLocation(IID_IUnknown, location.PutVoid()))) continue;
    if (FAILED(LocatorTextOf(location.Get(), &text))) {
      ComPtr<IZarnStringArray> strings;
      ComPtr<IUnknown> first;
      if (FAILED(location->QueryInterface(IID_IZarnStringArray, strings.PutVoid())) ||
          FAILED(strings->GetAt(first.Put(), 0)) || FAILED(LocatorTextOf(first.Get(), &text)))
        continue;
    }
    if (!testsupport::ReadWholeFile(LocationPath(native, text), &bytes)) continue;
    DWORD size = 0;
    file->GetSize(&size);
    bool verifies = size == bytes.size();
    const BYTE* checksum = nullptr;
    if (verifies && file->GetChecksum(&checksum) == S_OK) {
      BYTE digest[16];
      Digest(bytes, digest);
      verifies = std::memcmp(digest, checksum, 16) == 0;
    }
    if (verifies) file->SetInLibrary(TRUE);
  }
  return S_OK;
}

HRESULT WriteParents(IWHSNode* root, const std::vector<FixtureParent>& parents) {
  for (size_t i = 0; i < parents.size() && i < 2; ++i) {
    ComPtr<IWHSNode> settings;
    HRESULT hr = OpenNodePath(TRUE, root, IID_IWHSNode, settings.PutVoid(), {kParentsNode, LONG(i + 1)});
    if (SUCCEEDED(hr)) hr = SetNodePathValue(settings.Get(), HSSetU08(BYTE(parents[i].kind)), {1});
    if (SUCCEEDED(hr)) hr = SetMBCSStringAt(settings.Get(), 2, CMBCSString(parents[i].path.c_str()));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

ComPtr<IUnknown> StringObject(const std::string& text) {
  ComPtr<IUnknown> object;
  CreateLocator(text.c_str(), object.Put());
  return object;
}

void Md5Bytes(const std::string& bytes, BYTE out[16]) { Digest(bytes, out); }

std::string Md5Guid(const std::string& bytes) {
  BYTE digest[16];
  Digest(bytes, digest);
  GUID guid{};
  std::memcpy(&guid, digest, sizeof guid);
  return GuidToString(guid);
}

HRESULT CompileIndex(const std::string& pdl, const std::string& directory, IUnknown** index) {
  *index = nullptr;
  ComPtr<IMCIndex> made;
  HRESULT hr = CreateLocalInstance(CLSID_CMCIndex, IID_IMCIndex, made.PutVoid());
  if (FAILED(hr)) return hr;
  const std::string text = Replace(pdl, "@LIB@", NativeOf(directory));
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-pdl-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return E_FAIL;
  const char* name = pattern.c_str();
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  if (!written) {
    std::remove(name);
    return E_FAIL;
  }
  SetPdlTargetIndex(&hr, made.Get());
  if (SUCCEEDED(hr)) hr = CompilePdlFile(name);
  ReleasePdlTargetIndex();
  std::remove(name);
  if (FAILED(hr)) return hr;
  *index = made.Detach();
  return S_OK;
}

HRESULT BuildLibrary(const std::string& directory, const LibraryPlan& plan) {
  const std::string native = NativeOf(directory);
  std::error_code error;
  std::filesystem::create_directories(native, error);
  for (const FixtureFile& file : plan.files) {
    const std::string path = LocationPath(native, file.location);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream(path, std::ios::binary) << file.content;
  }
  ComPtr<IUnknown> compiled;
  HRESULT hr = CompileIndex(plan.pdl, directory, compiled.Put());
  ComPtr<IMCIndex> index;
  if (SUCCEEDED(hr)) hr = compiled->QueryInterface(IID_IMCIndex, index.PutVoid());
  if (SUCCEEDED(hr)) hr = MarkFilesInLibrary(index.Get(), native);
  ComPtr<IWHSNode> root;
  if (SUCCEEDED(hr)) hr = CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid());
  if (SUCCEEDED(hr)) hr = SaveObjectAtPath(root.Get(), index.Get(), {kIndexNode});
  if (SUCCEEDED(hr)) hr = WriteParents(root.Get(), plan.parents);
  ComPtr<IWVFS> vfs;
  if (SUCCEEDED(hr)) hr = Connected(directory, &vfs);
  if (SUCCEEDED(hr)) hr = CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, root.Get());
  if (SUCCEEDED(hr) && plan.saves > 0) hr = SaveGenerations(directory, plan.saves);
  return hr;
}

HRESULT MarkLibraryFiles(const std::string& directory) {
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connected(directory, &vfs);
  DatabaseVersionRecord version{2, 2, 0};
  IUnknown* lock = nullptr;
  ComPtr<IWHSNode> root;
  ComPtr<IMCIndex> index;
  if (SUCCEEDED(hr)) hr = LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock);
  if (SUCCEEDED(hr)) hr = CreateObjectAtPath(root.Get(), IID_IMCIndex, index.PutVoid(), {kIndexNode});
  if (SUCCEEDED(hr)) hr = MarkFilesInLibrary(index.Get(), NativeOf(directory));
  if (SUCCEEDED(hr)) hr = SaveObjectAtPath(root.Get(), index.Get(), {kIndexNode});
  if (SUCCEEDED(hr)) hr = SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.Get(), &lock);
  ReleaseLibraryDatabaseLock(&lock);
  return hr;
}

HRESULT SaveGenerations(const std::string& directory, int count) {
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connected(directory, &vfs);
  for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
    DatabaseVersionRecord version{2, 2, 0};
    IUnknown* lock = nullptr;
    ComPtr<IWHSNode> root;
    hr = LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock);
    if (SUCCEEDED(hr)) hr = SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.Get(), &lock);
    ReleaseLibraryDatabaseLock(&lock);
  }
  return hr;
}

}  // namespace enginetest
