// What the CID update and host tests share: a library directory with the
// files of one package in a real multi-CID index, a CID record, a CID
// folder below a share directory, and readers of what an update leaves:
// the CID tree, the CID file list as the index tool prints it, and the
// engine's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/cid/cidupdater.h"
#include "engine/tasks/lumettasks.h"
#include "index/dump/cidlist.h"
#include "index/engineservices.h"
#include "index/tests/packageindex.h"
#include "libfiles/localvfs.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "storage/util/md5.h"

namespace cidtest {

constexpr DWORD H = LOGIC_HEADER;

using testsupport::ReadWholeFile;

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void Md5Of(const std::string& bytes, BYTE digest[16]) {
  CMd5Digest md5;
  md5.Init();
  md5.Update(reinterpret_cast<const BYTE*>(bytes.data()), ULONG(bytes.size()));
  ULONG written = 0;
  md5.Final(digest, 16, &written);
}

// One file of the package: name, library location, content.
struct PackageFile {
  ComPtr<IIndexFile> file;
  std::string location;
};

class CidScene : public FreshRootTest {
 public:
  using FreshRootTest::Root;
  void SetUp() override {
    FreshRootTest::SetUp();
    EngineErrorStack().AttachThread();
    SetIndexEngineErrorStack(&EngineErrorStack());
    lib_ = Root() + "/lib";
    cid_ = Root() + "/shares/cid";
    std::filesystem::create_directories(lib_);
    index_ = NewMCIndex();
    ASSERT_EQ(index_->CreatePackage(IID_IPackage, package_.PutVoid()), S_OK);
    ASSERT_EQ(package_->SetComponentExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
    package_->SetComplete(1);
    ASSERT_EQ(index_->CreateDistribution(IID_IDistribution2, cid_record_.PutVoid()), S_OK);
    cid_record_->SetObject(LocationObject(cid_.c_str()).Get());
    ASSERT_EQ(cid_record_->SetPackage(package_.Get()), S_OK);
    libraryVfs_ = ComPtr<CLocalVFS>::Adopt(new CLocalVFS(lib_.c_str()));
    ASSERT_EQ(libraryVfs_->Connect(), S_OK);
  }
  void TearDown() override {
    SetIndexEngineErrorStack(nullptr);
    EngineErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }

  IWVFS* LibraryVfs() { return static_cast<IWVFS*>(libraryVfs_.Get()); }

  // A component under the relative path ("/" or "/sub/").
  ComPtr<IIndexComponent> Component(const char* relativePath) {
    ComPtr<IIndexComponent> component;
    EXPECT_EQ(index_->CreateComponent(IID_IIndexComponent, component.PutVoid()), S_OK);
    EXPECT_EQ(component->SetRelativePath(LocationObject(relativePath).Get()), S_OK);
    return component;
  }

  // A file of the component, held in the library at location, with the
  // MCIDID TestId(n), its size and checksum.
  ComPtr<IIndexFile> File(IIndexComponent* component, DWORD n, const char* name, const std::string& location,
                          const std::string& content) {
    ComPtr<IIndexFile> file;
    EXPECT_EQ(index_->CreateFile(IID_IIndexFile, file.PutVoid()), S_OK);
    const GUID id = TestId(n);
    file->SetMCIDID(&id);
    file->SetName(TextObject(name).Get());
    file->SetLocation(LocationObject(location.c_str()).Get());
    file->SetInLibrary(1);
    EXPECT_EQ(component->AddFile(file.Get()), S_OK);
    SetContent(file.Get(), location, content);
    return file;
  }
  // New library content for a file, with its index size and checksum.
  void SetContent(IIndexFile* file, const std::string& location, const std::string& content) {
    WriteFileBytes(lib_ + location, content);
    file->SetSize(DWORD(content.size()));
    BYTE digest[16];
    Md5Of(content, digest);
    file->SetChecksum(digest);
  }

  // One update at the integrity level, with the deployment object (or
  // none); the records start empty.
  HRESULT Update(WORD integrity, IDeployment* deployment = nullptr) {
    EngineErrorStack().PopToMarker();  // without a marker: every record goes
    CCIDUpdater updater;
    updater.Init(cid_.c_str(), cid_record_.Get(), nullptr, package_.Get(), integrity, LibraryVfs());
    updater.SetDeployment(deployment);
    return updater.UpdateCid();
  }

  // The records, one line each: type, message id, HRESULT and the inserts,
  // with the test's root written as "<root>".
  std::vector<std::string> Records() const {
    std::vector<std::string> lines;
    CErrorStack& stack = EngineErrorStack();
    for (ULONG i = 0; i < stack.GetCount(); ++i) {
      const ErrorRecord& record = stack.GetAt(i);
      char head[64];
      std::snprintf(head, sizeof head, "%u %08X %08X", unsigned(record.type), unsigned(record.messageId),
                    unsigned(record.hr));
      std::string line = head;
      for (const std::string& insert : record.inserts) line += " \"" + insert + "\"";
      lines.push_back(Rooted(line));
    }
    return lines;
  }
  // The message ids of the records, in order.
  std::vector<DWORD> RecordIds() const {
    std::vector<DWORD> ids;
    CErrorStack& stack = EngineErrorStack();
    for (ULONG i = 0; i < stack.GetCount(); ++i) ids.push_back(stack.GetAt(i).messageId);
    return ids;
  }

  // Every file of the CID folder but the lock file, by relative path.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    if (!std::filesystem::exists(cid_)) return tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(cid_)) {
      if (!e.is_regular_file()) continue;
      const std::string relative = std::filesystem::relative(e.path(), cid_).string();
      if (relative == "write.lok" || relative == "mcidchk.dat") continue;
      tree[relative] = ReadWholeFile(e.path().string());
    }
    return tree;
  }

  // "/mcidchk.dat" as the index tool prints it; "(none)" when absent.
  std::vector<std::string> CidList() const {
    const std::string path = cid_ + "/mcidchk.dat";
    if (!std::filesystem::exists(path)) return {"(none)"};
    char* text = nullptr;
    size_t size = 0;
    char* errors = nullptr;
    size_t errorsSize = 0;
    FILE* out = open_memstream(&text, &size);
    FILE* err = open_memstream(&errors, &errorsSize);
    const int status = PrintCidList(path.c_str(), out, err);
    std::fclose(err);
    std::fclose(out);
    std::free(errors);
    std::vector<std::string> lines;
    std::string all = text ? std::string(text, size) : std::string();
    std::free(text);
    if (status != 0) return {"(unreadable)"};
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(Rooted(all.substr(start, end - start)));
    return lines;
  }

  std::string Rooted(std::string text) const {
    for (size_t at; (at = text.find(Root())) != std::string::npos;) text.replace(at, Root().size(), "<root>");
    return text;
  }

  std::string lib_, cid_;
  ComPtr<IMCIndex> index_;
  ComPtr<IPackage> package_;
  ComPtr<IDistribution2> cid_record_;
  ComPtr<CLocalVFS> libraryVfs_;
};

}  // namespace cidtest
