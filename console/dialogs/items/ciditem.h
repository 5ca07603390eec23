// The console's handle on one CID record of the open library index. It
// keeps no copy of the record's data: every read goes to the record and
// every write changes it at once (the session commits the index).
#pragma once

#include <string>

#include "console/dialogs/items/indexitem.h"

class CPackageItem;

class CCidItem final : public CIndexObjectItem {
 public:
  // One reference on the record; the deleted mark is read from it (record
  // flag 1, the waste-bin mark). *result is always S_OK.
  CCidItem(HRESULT* result, IDistribution* cid, IMCIndex* index, INativeStringFactory* factory,
           CLibrarySession* session);
  // Shares the record and reads the deleted mark from it again.
  CCidItem(const CCidItem& other);
  CCidItem& operator=(const CCidItem&) = delete;
  ~CCidItem() override;

  // Without a reference added.
  IDistribution* GetDistribution() const { return cid_.Get(); }

  // The text getters set their output only when every step succeeded,
  // except GetDescription, which leaves an empty text after a failure.
  HRESULT GetName(std::string* text) const;
  HRESULT SetName(const std::string& text);
  HRESULT GetDescription(std::string* text) const;
  HRESULT SetDescription(const std::string& text);
  // The UNC path of the CID folder.
  HRESULT GetLocation(std::string* text) const;
  // Changes nothing (S_OK) when the location read equals the text without
  // regard to case; otherwise sets it, which also forgets the digest the
  // record keeps of the last deployment.
  HRESULT SetLocation(const std::string& text);
  // The default CID path of the CID's package (its own, else the nearest
  // one up its base chain).
  HRESULT GetPackageDefCidPath(std::string* text) const;
  // The CID's package without a reference held for the caller; null when
  // the record has none.
  IUnknown* GetPackage() const;
  HRESULT SetPackage(const CPackageItem& package);
  HRESULT GetSchedulesSet(REFIID riid, void** ppv) const;
  // The automatic-update flag: S_OK when set.
  HRESULT TestFlag() const;
  HRESULT SetFlag(int on);
  // Into the waste bin and back: record flag 1; the mark follows only when
  // the record took the change.
  HRESULT Lock();
  HRESULT Unlock();
  int IsLocked() const { return deleted_; }

 private:
  ComPtr<IDistribution> cid_;
  int deleted_ = 0;
};
