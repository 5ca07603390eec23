// The session's commands that run the CID wizards and the CID sheet.
#include "console/core/librarysession.h"
#include "console/core/snapinitem.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/res/strings.h"
#include "console/wizards/cid/cidcommon.h"
#include "console/wizards/cid/cidwizard.h"
#include "console/wizards/cid/multiplecids.h"
#include "console/wizards/cid/networkaccount.h"
#include "console/dialogs/items/routines.h"
#include "storage/nodes/nodehelpers.h"

namespace {

// Takes the CID and its schedules set out of the index's lists again.
void DiscardCid(IMCIndex* index, IDistribution* cid) {
  ComPtr<IHSDataBase> database;
  if (!index || !cid || FAILED(index->QueryDatabase(IID_IHSDataBase, database.PutVoid()))) return;
  const auto unlink = [&](const GUID& list, IIndexObject* object) {
    ComPtr<IHSDataBaseRecord> root;
    DWORD id = 0;
    if (object && SUCCEEDED(object->GetId(&id)) &&
        SUCCEEDED(database->GetObjectByMCIDID(&list, IID_IHSDataBaseRecord, root.PutVoid())))
      root->RemoveLinkTo(id);
  };
  ComPtr<IIndexSchedulesSet> set;
  if (SUCCEEDED(cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()))) unlink(MCIDX_SCHEDULESSETS, set.Get());
  unlink(MCIDX_DISTRIBUTIONS, cid);
}

WORD DefaultCidIntegrity(CLibrarySession* session) {
  ComPtr<IWHSNode> settings;
  WORD level = 1;
  if (FAILED(session->GetLibrarySettings(settings.Put())) ||
      FAILED(GetNodePathValue(settings.Get(), HSGetU16(&level), {kDefaultCidIntegrityKey})))
    return 1;
  return level;
}

}  // namespace

HRESULT CLibrarySession::AddCid(CPackageItem* package) {
  if (!package || !Index()) return E_UNEXPECTED;
  ComPtr<IDistribution> record;
  HRESULT hr = package->CreateDistribution(IID_IDistribution, record.PutVoid());
  if (FAILED(hr)) return hr;
  HRESULT made = S_OK;
  CCidItem cid(&made, record.Get(), Index(), StringFactory(), this);
  cid.SetName(WideToNarrow(UiLoadString(Resources(), IDS_NEW_CID_CONFIGURATION)));
  record->SetMode(DefaultCidIntegrity(this));
  ComPtr<IIndexSchedulesSet> schedules;
  cid.GetSchedulesSet(IID_IIndexSchedulesSet, schedules.PutVoid());
  INT_PTR result = IDCANCEL;
  DWORD added = 0;
  {
    CAddCidWizard wizard(nullptr, this, schedules.Get(), &cid);
    result = RunCidSheet(&wizard);
    added = wizard.AddedAccountId();
  }
  if (result != ID_WIZFINISH) {
    if (added) {
      if (std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(this)) store->RemoveAccount(LONG(added));
    }
    DiscardCid(Index(), record.Get());
    return S_FALSE;
  }
  GUID id{};
  Index()->GenerateGUID(&id);
  record->SetMCIDID(&id);
  OnLibraryChanged(TRUE);
  return S_OK;
}

HRESULT CLibrarySession::ShowCidProperties(CCidItem* cid, BOOL editable) {
  if (!cid) return E_INVALIDARG;
  std::string name;
  cid->GetName(&name);
  std::u16string caption;
  if (!UiFormatString(Resources(), IDS_PROPERTIES_CAPTION, {NarrowToWide(name)}, &caption)) caption = NarrowToWide(name);
  ComPtr<IIndexSchedulesSet> schedules;
  cid->GetSchedulesSet(IID_IIndexSchedulesSet, schedules.PutVoid());
  BOOL applied = FALSE;
  {
    CCidSettingsSheet sheet(caption, nullptr, editable, this, schedules.Get(), cid);
    RunCidSheet(&sheet);
    applied = sheet.IsApplied();
  }
  if (!applied) return S_FALSE;
  if (IsEditing()) OnLibraryChanged(TRUE);
  else Message(IDS_NOT_LOCKED_CHANGES_LOST, {}, MB_OK | MB_ICONWARNING);
  return S_OK;
}

HRESULT CLibrarySession::AddMultipleCids(CPackageItem* package) {
  if (!package || !Index()) return E_UNEXPECTED;
  std::vector<CidEntry> entries;
  BOOL overwrite = TRUE;
  {
    CAddMultipleCidsWizard wizard(nullptr, this, package);
    if (RunCidSheet(&wizard) != ID_WIZFINISH) return S_FALSE;
    entries = wizard.Entries();
    overwrite = wizard.GetOverwrite();
  }
  const DWORD global = ReadGlobalCidAccount(this);
  bool changed = false;
  for (const CidEntry& entry : entries) {
    // A CID needs a place: an empty piece of the list makes none.
    if (entry.location.empty()) continue;
    std::string name, description;
    ComPtr<IDistribution> existing;
    FindCidAtLocation(Index(), entry.location, nullptr, &existing);
    if (existing) {
      if (!overwrite) continue;
      HRESULT made = S_OK;
      CCidItem cid(&made, existing.Get(), Index(), StringFactory(), this);
      if (FAILED(cid.SetPackage(*package))) continue;
      MakeCidNameAndDescription(*package, entry.location, &name, &description);
      cid.SetName(name);
      cid.SetDescription(description);
      changed = true;
      continue;
    }
    std::unique_ptr<CCidItem> cid;
    if (MakeCidNameAndDescription(*package, entry.location, &name, &description) != S_OK ||
        FAILED(package->CreateCid(name, description, &cid)) || !cid)
      continue;
    cid->SetLocation(entry.location);
    changed = true;
    RunCidFolderCheck(this, 0, global, entry.location, 1, IDS_CREATING_CID_PATH);
  }
  if (changed) OnLibraryChanged(TRUE);
  return S_OK;
}

HRESULT CLibrarySession::ConfigureNetworkAccount() {
  if (networkAccountWizardOpen_) return S_FALSE;
  ComPtr<IWHSNode> settings;
  if (FAILED(GetLibrarySettings(settings.Put())) || GetEditState() != kStateEditing) return S_FALSE;
  DWORD configured = 0;
  if (SUCCEEDED(GetNodePathValue(settings.Get(), HSGetU32(&configured), {kNetworkAccountConfiguredKey})) &&
      configured == 1)
    return S_FALSE;
  std::u16string computer;
  BOOL named = FALSE;
  if (FAILED(GetServicesComputer(&computer))) return S_FALSE;
  const HRESULT read = ReadTaskAccount(computer, &named);
  // A computer that cannot be asked is not offered the wizard; a missing
  // value is no account.
  if (named || (FAILED(read) && read != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))) return S_FALSE;
  INT_PTR result = IDCANCEL;
  networkAccountWizardOpen_ = true;
  {
    CNetworkAccountWizard wizard(nullptr, this);
    result = RunCidSheet(&wizard);
  }
  networkAccountWizardOpen_ = false;
  if (result != ID_WIZFINISH) return S_FALSE;
  SetNodePathValue(settings.Get(), HSSetU32(1), {kNetworkAccountConfiguredKey});
  OnLibraryChanged(TRUE);
  return S_OK;
}
