// The global settings: the library's account (the number under its entry
// of the scheduler's Libraries key), the default CID account (key 12), and
// the integrity levels of the library (key 9) and of new CIDs (key 10).
#include "engine/cid/cidwalk.h"
#include "engine/logon/credentials.h"
#include "storage/nodes/nodehelpers.h"
#include "tool/config/accounts.h"
#include "tool/config/convert.h"
#include "tool/config/values.h"

namespace {

constexpr LONG kLibraryLevelKey = 9;
constexpr LONG kDefaultCidLevelKey = 10;
// What a library without the two levels checks at, as the console shows
// it: names and sizes.
constexpr WORD kDefaultLevel = 1;
constexpr LONG kHighestLevel = 2;

DWORD LibraryAccountNumber(const ConfigContext& context) {
  std::string path;
  LONG number = 0;
  if (!context.library.local || !AnsiOf(context.library.path, &path) || !ReadLibraryAccountNumber(path, &number))
    return 0;
  return DWORD(number);
}

HRESULT ExportGlobal(ConfigContext& context, CXmlLibrary& file) {
  DWORD cidAccount = 0;
  WORD level = kDefaultLevel, cidLevel = kDefaultLevel;
  HRESULT hr = ReadU32(context.root, kDefaultCidAccountNode, 0, &cidAccount);
  if (SUCCEEDED(hr)) hr = ReadU16(context.root, kLibraryLevelKey, kDefaultLevel, &level);
  if (SUCCEEDED(hr)) hr = ReadU16(context.root, kDefaultCidLevelKey, kDefaultLevel, &cidLevel);
  if (FAILED(hr)) return hr;
  ExportAccount(context, LibraryAccountNumber(context), kLibraryAccountValueBytes, &file.libraryAccount);
  ExportAccount(context, cidAccount, kCidAccountValueBytes, &file.cidDefaultAccount);
  file.libraryIntegrity = level;
  file.defaultCidIntegrity = cidLevel;
  return S_OK;
}

HRESULT ImportGlobal(ConfigContext& context, const CXmlLibrary& file) {
  const auto acceptable = [](LONG level) { return level >= 0 && level <= kHighestLevel; };
  if (!acceptable(file.libraryIntegrity) || !acceptable(file.defaultCidIntegrity)) return E_INVALIDARG;
  // The library's account is the scheduler's to set up: one of the file
  // that differs from it is reported, and the number stays.
  DWORD libraryAccount = LibraryAccountNumber(context);
  if (file.libraryAccount.use)
    ImportAccount(context, file.libraryAccount, kLibraryAccountValueBytes, &libraryAccount, NewAccount::Report);
  else if (libraryAccount != 0)
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, XmlMessageText(file.libraryAccount.Element()).c_str());
  DWORD cidAccount = 0;
  HRESULT hr = ReadU32(context.root, kDefaultCidAccountNode, 0, &cidAccount);
  if (SUCCEEDED(hr)) {
    DWORD imported = cidAccount;
    ImportAccount(context, file.cidDefaultAccount, kCidAccountValueBytes, &imported);
    if (imported != cidAccount) hr = SetNodePathValue(context.root, HSSetU32(imported), {kDefaultCidAccountNode});
  }
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(context.root, HSSetU16(WORD(file.libraryIntegrity)), {kLibraryLevelKey});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(context.root, HSSetU16(WORD(file.defaultCidIntegrity)), {kDefaultCidLevelKey});
  return hr;
}

}  // namespace

HRESULT ConvertGlobal(ConfigContext& context, CXmlLibrary& file) {
  return context.Exporting() ? ExportGlobal(context, file) : ImportGlobal(context, file);
}
