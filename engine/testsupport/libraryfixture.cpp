#include "engine/testsupport/libraryfixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/report/packageusage.h"
#include "index/indexenums.h"
#include "index/pdl/pdl.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/com/com.h"
#include "platform/win32/fileapi.h"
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

// Marks the index files whose copy in the directory verifies; report
// (when given) receives what was found.
HRESULT MarkFilesInLibrary(IMCIndex* index, const std::string& native, MarkReport* report = nullptr) {
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = index->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (FAILED(hr)) return hr;
  files->Reset();
  MarkReport found;
  for (;;) {
    IIndexFile* raw = nullptr;
    ULONG fetched = 0;
    if (files->NextTyped(1, &raw, &fetched) != S_OK || fetched != 1) break;
    auto file = ComPtr<IIndexFile>::Adopt(raw);
    ++found.listed;
    std::string name;
    if (FAILED(IndexObjectName(file.Get(), &name))) name.clear();
    ComPtr<IUnknown> location;
    std::string text, bytes;
    const auto lacks = [&](const std::string& why) {
      found.lacking.push_back((text.empty() ? name : "\"" + text + "\" (" + name + ")") + ": " + why);
    };
    if (FAILED(file->GetLocation(IID_IUnknown, location.PutVoid()))) {
      lacks("no location");
      continue;
    }
    if (FAILED(LocatorTextOf(location.Get(), &text))) {
      ComPtr<IZarnStringArray> strings;
      ComPtr<IUnknown> first;
      if (FAILED(location->QueryInterface(IID_IZarnStringArray, strings.PutVoid())) ||
          FAILED(strings->GetAt(first.Put(), 0)) || FAILED(LocatorTextOf(first.Get(), &text))) {
        text.clear();
        lacks("no location");
        continue;
      }
    }
    if (!testsupport::ReadWholeFile(LocationPath(native, text), &bytes)) {
      lacks("not in the library");
      continue;
    }
    DWORD size = 0;
    file->GetSize(&size);
    if (size != bytes.size()) {
      lacks("size " + std::to_string(bytes.size()) + ", the index says " + std::to_string(size));
      continue;
    }
    const BYTE* checksum = nullptr;
    if (file->GetChecksum(&checksum) == S_OK) {
      BYTE digest[16];
      Digest(bytes, digest);
      if (std::memcmp(digest, checksum, 16) != 0) {
        lacks("checksum differs");
        continue;
      }
    }
    file->SetInLibrary(TRUE);
    ++found.marked;
  }
  if (report) *report = std::move(found);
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
  // The definition file in a directory of the process's own, gone afterwards.
  std::string scratch;
  if (!Win32CreatePrivateDirectoryA(std::filesystem::temp_directory_path().c_str(), "tarnhold-pdl", &scratch))
    return E_FAIL;
  const std::string name = scratch + "/index.pdl";
  std::ofstream out(name, std::ios::binary);
  out << text;
  out.close();
  const bool written = !out.fail();
  if (written) {
    SetPdlTargetIndex(&hr, made.Get());
    if (SUCCEEDED(hr)) hr = CompilePdlFile(name.c_str());
    ReleasePdlTargetIndex();
  }
  Win32RemoveDirectoryTreeA(scratch.c_str());
  if (!written) return E_FAIL;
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

HRESULT MarkLibraryFiles(const std::string& directory, MarkReport* report) {
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connected(directory, &vfs);
  DatabaseVersionRecord version{2, 2, 0};
  IUnknown* lock = nullptr;
  ComPtr<IWHSNode> root;
  ComPtr<IMCIndex> index;
  if (SUCCEEDED(hr)) hr = LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock);
  if (SUCCEEDED(hr)) hr = CreateObjectAtPath(root.Get(), IID_IMCIndex, index.PutVoid(), {kIndexNode});
  if (SUCCEEDED(hr)) hr = MarkFilesInLibrary(index.Get(), NativeOf(directory), report);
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
