// What the tests of the CID walk, the credential store, the library log-on
// and the definition file import share: a fresh data root with shares
// (the network layer's tables and call record), a library built by the
// fixture builder and opened by a synchronisation object, CID records made
// in its index, a deployment host that records what it is handed, and the
// credential store written as the scheduler's account manager writes it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cid/cidwalk.h"
#include "engine/logon/credentials.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/testsupport/keymaterial.h"
#include "engine/testsupport/libraryfixture.h"
#include "index/engineservices.h"
#include "libfiles/localvfs.h"
#include "platform/crypto/wincrypt.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/wnet/testing/sharefixture.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringdata.h"

namespace cidwalktest {

using namespace enginetest;

inline constexpr GUID kPackageId = MakeGuid("{E0000003-0000-4000-8000-000000000003}");

// What the recording host was handed, and what its runs answer in turn
// (S_OK once the list is used up).
struct HostLog {
  std::vector<WORD> integrity;
  std::vector<std::string> cidPaths;
  std::deque<HRESULT> results;
};

class RecordingHost final : public IDeploymentHostImpl {
 public:
  explicit RecordingHost(HostLog* log) : log_(log) {}
  HRESULT LoadDeploymentDll(CMBCSString, IRStringData* cidPath, IDistribution*, IRHSNode*, IPackage*,
                            WORD integrity, IWVFS*) override {
    std::string text;
    if (cidPath) LocatorTextOf(cidPath, &text);
    log_->integrity.push_back(integrity);
    log_->cidPaths.push_back(text);
    return S_OK;
  }
  HRESULT Run() override {
    if (log_->results.empty()) return S_OK;
    const HRESULT hr = log_->results.front();
    log_->results.pop_front();
    return hr;
  }

 private:
  HostLog* log_;
};

// The index objects' provider for one test: a recording host or the
// engine's own; the previous provider comes back at its end.
class TestServices final : public IEngineServices {
 public:
  explicit TestServices(HostLog* log) : log_(log), previous_(InstalledEngineServices()) { InstallEngineServices(this); }
  ~TestServices() { InstallEngineServices(previous_); }
  std::unique_ptr<INotificationReaderImpl> MakeNotificationReader(BYTE) override { return nullptr; }
  std::unique_ptr<IDescriptionReaderImpl> MakeDescriptionReader() override { return nullptr; }
  std::unique_ptr<IDeploymentHostImpl> MakeDeploymentHost() override;

 private:
  HostLog* log_;  // null: the engine's host
  IEngineServices* previous_;
};

// The password bytes as the account manager stores them: the UTF-16 text
// with its NUL, encrypted with the key derived from the material.
std::vector<BYTE> EncryptPassword(const std::string& material, const std::u16string& password);

class CidWalkTest : public ShareFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The library of the plan (by default one package of one file), opened
  // without a parent; its package marked complete.
  void OpenLibrary(const LibraryPlan* plan = nullptr);
  IMCIndex* Index() { return sync_->LibraryIndex(); }
  ComPtr<IPackage> Package();
  // A CID record of the library's package.
  ComPtr<IDistribution2> AddCid(const std::string& path, bool automatic, bool locked = false, WORD mode = 0,
                                DWORD account = 0);
  void SetDefaultAccount(DWORD number);

  // The credential store (its key material: enginetest::StoreKeyMaterial).
  static void MakeSecureKey();
  static void StoreAccount(const std::string& subKey, const std::u16string& user, const std::vector<BYTE>& password);
  static void StoreAccount(const std::string& subKey, const std::u16string& user, const std::u16string& password,
                           const std::string& material) {
    StoreAccount(subKey, user, EncryptPassword(material, password));
  }

  // The engine's records.
  static int Count(DWORD event);
  static const ErrorRecord* Find(DWORD event);
  static void ClearRecords();
  static std::vector<std::string> Events();

  std::string lib_;
  ComPtr<CSyncMCIDDB> sync_;
};

}  // namespace cidwalktest
