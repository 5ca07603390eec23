#include "engine/tests/cidwalk/cidwalktest.h"

#include <cstdio>

#include "storage/strings/stringholders.h"

#include "engine/cid/deploymenthost.h"

namespace cidwalktest {

std::unique_ptr<IDeploymentHostImpl> TestServices::MakeDeploymentHost() {
  if (!log_) return MakeEngineDeploymentHost();
  return std::make_unique<RecordingHost>(log_);
}

std::vector<BYTE> EncryptPassword(const std::string& material, const std::u16string& password) {
  std::vector<BYTE> bytes = EncryptStoredPassword(material, password);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

void CidWalkTest::SetUp() {
  ShareFixture::SetUp();
  EngineErrorStack().AttachThread();
  SetIndexEngineErrorStack(&EngineErrorStack());
  lib_ = Root() + "/Lib";
}

void CidWalkTest::TearDown() {
  sync_.Reset();
  SetIndexEngineErrorStack(nullptr);
  EngineErrorStack().DetachThread();
  ShareFixture::TearDown();
}

void CidWalkTest::OpenLibrary(const LibraryPlan* given) {
  LibraryPlan plan;
  plan.files = {{"/pkg/a.dat", "alpha"}};
  plan.pdl =
      "f = new File().SetMCIDID({C0000001-0000-4000-8000-000000000001})\n"
      "    .SetLocation(\"/pkg/a.dat\").SetSize(5)\n"
      "    .SetChecksum(CreateGUIDFromFile(\"@LIB@/pkg/a.dat\"));\n"
      "c = new Component().SetMCIDID({D0000001-0000-4000-8000-000000000001})\n"
      "    .SetRelativePath(\"pkg\").AddFile(f);\n"
      "p = new Package().SetMCIDID({E0000003-0000-4000-8000-000000000003}).SetName(\"Package\");\n";
  if (given) plan = *given;
  ASSERT_EQ(BuildLibrary(lib_, plan), S_OK);
  sync_ = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  ASSERT_EQ(sync_->Open(nullptr, StringObject(lib_).Get(), nullptr, FALSE), S_OK);
  ComPtr<IPackage> package = Package();
  ASSERT_TRUE(package);
  package->SetComplete(1);
}

ComPtr<IPackage> CidWalkTest::Package() {
  ComPtr<IPackage> package;
  if (!Index() || FAILED(Index()->FindObject(&kPackageId, IID_IPackage, package.PutVoid()))) package.Reset();
  return package;
}

ComPtr<IDistribution2> CidWalkTest::AddCid(const std::string& path, bool automatic, bool locked, WORD mode,
                                           DWORD account) {
  ComPtr<IDistribution2> cid;
  EXPECT_EQ(Index()->CreateDistribution(IID_IDistribution2, cid.PutVoid()), S_OK);
  if (!cid) return cid;
  IRStringDataPtr folder(path.c_str());  // a CID's folder is string data
  cid->SetObject(folder.Get());
  cid->SetPackage(Package().Get());
  cid->SetFlag01(automatic ? 1 : 0);
  cid->SetFlag1(locked ? TRUE : FALSE);
  cid->SetMode(mode);
  cid->SetValue(account);
  GUID id{};
  Index()->GenerateGUID(&id);
  cid->SetMCIDID(&id);
  return cid;
}

void CidWalkTest::SetDefaultAccount(DWORD number) {
  ASSERT_EQ(SetNodePathValue(sync_->LibraryRoot(), HSSetU32(number), {kDefaultCidAccountNode}), S_OK);
}

void CidWalkTest::MakeSecureKey() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSecureKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void CidWalkTest::StoreAccount(const std::string& subKey, const std::u16string& user,
                               const std::vector<BYTE>& password) {
  ASSERT_EQ(enginetest::StoreAccount(subKey, user, password), S_OK);
}

int CidWalkTest::Count(DWORD event) {
  int n = 0;
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
    if (EngineErrorStack().GetAt(i).messageId == event) ++n;
  return n;
}

const ErrorRecord* CidWalkTest::Find(DWORD event) {
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
    if (EngineErrorStack().GetAt(i).messageId == event) return &EngineErrorStack().GetAt(i);
  return nullptr;
}

void CidWalkTest::ClearRecords() {
  EngineErrorStack().DetachThread();
  EngineErrorStack().AttachThread();
}

std::vector<std::string> CidWalkTest::Events() {
  std::vector<std::string> out;
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) {
    const ErrorRecord& r = EngineErrorStack().GetAt(i);
    char line[64];
    std::snprintf(line, sizeof line, "%08x %08x %u", unsigned(r.messageId), unsigned(r.hr), unsigned(r.type));
    out.push_back(line + (r.inserts.empty() ? std::string() : " " + r.inserts[0]));
  }
  return out;
}

}  // namespace cidwalktest
