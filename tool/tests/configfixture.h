// For the tests of the configuration tool: a computer LIBSRV with the
// library share L, a library built by the engine's fixture builder with
// two parents, packages, a customised package, two CIDs with stored
// accounts, schedules and alert settings, and the tool's configuration
// object over it, its messages kept.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sync/syncmciddb.h"
#include "platform/root/testing/fresh_root.h"
#include "tool/config/libraryconfig.h"

namespace configtest {

inline GUID Id(const char* text) {
  GUID id{};
  EXPECT_TRUE(guid_detail::Parse(text, std::char_traits<char>::length(text), id)) << text;
  return id;
}

// The fixture library's objects.
inline constexpr char kScanner[] = "{E1000001-0000-4000-8000-000000000001}";
inline constexpr char kTools[] = "{E1000001-0000-4000-8000-000000000002}";
inline constexpr char kTweaks[] = "{E1000001-0000-4000-8000-000000000003}";
inline constexpr char kServers[] = "{E1000001-0000-4000-8000-000000000004}";  // customised
inline constexpr char kLight[] = "{E1000001-0000-4000-8000-000000000005}";    // based on kScanner
inline constexpr char kServersCid[] = "{C1D00001-0000-4000-8000-000000000001}";
inline constexpr char kDesksCid[] = "{C1D00001-0000-4000-8000-000000000002}";
inline constexpr char kLibrarySet[] = "{9CC2ED61-0719-11D4-B131-00105A305A2B}";
inline constexpr char kServersSet[] = "{5E700001-0000-4000-8000-000000000001}";
// The stored accounts: the servers CID's, the default CID account and the
// library's.
constexpr DWORD kCidAccount = 5;
constexpr DWORD kDefaultAccount = 7;
constexpr DWORD kLibraryAccount = 9;

// The library's path as the user gives it.
inline constexpr char16_t kLibraryPath[] = u"\\\\LIBSRV\\L\\";

class ConfigTest : public FreshRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The library of the fixture, with every setting above.
  void BuildFixture();
  // A library with the packages only: no parents, CIDs, schedules or
  // accounts.
  void BuildBareLibrary();
  std::string LibraryDirectory() const { return Root() + "/exports/L"; }

  // The library opened by the engine under its lock, for changes, and
  // saved.
  ComPtr<CSyncMCIDDB> OpenForChanges();
  void Save(CSyncMCIDDB* sync);

  // A configuration object over the library, read without the lock.
  std::unique_ptr<CLibraryConfig> Loaded(bool holdLock = false);
  // The library's configuration.
  CXmlLibrary Exported(bool withPasswords = false);
  // Imports the file into the library as the main object of an import
  // does: under the lock, converted, saved, then the settings outside the
  // database. The conversion's result.
  HRESULT Imported(const CXmlLibrary& file);

  // Every file under index/ by its name.
  std::map<std::string, std::string> IndexFiles() const;

  // The account manager the objects of Loaded write through (unset: the
  // scheduler of LIBSRV, which no test root runs).
  CLibraryConfig::AccountManagerSource accountSource_;
  std::string printed_;
  CMessages messages_{[this](std::string_view text) { printed_ += text; }, kQuilletLanguage};
};

// The value of a settings node (nodes below the database's root).
HRESULT ReadRootU16(IWHSNode* root, std::initializer_list<LONG> keys, WORD* value);
HRESULT ReadRootU32(IWHSNode* root, std::initializer_list<LONG> keys, DWORD* value);

}  // namespace configtest
