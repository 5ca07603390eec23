// The session's commands that run the CID wizards and the CID sheet.
#include "console/core/librarysession.h"
#include "console/core/snapinitem.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/res/strings.h"
#include "console/wizards/cid/cidcommon.h"
#include "console/wizards/cid/cidwizard.h"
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
    if (added) RemoveStoredAccount(this, added);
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
