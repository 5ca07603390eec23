// A distribution: the library database's record of one central
// installation directory (CID): its path, the package it receives, the
// schedules set that says when it is updated, its integrity mode and the
// digest of the package content last deployed into it.
#pragma once

#include "index/indexobject.h"

// The flags word: bit 0x01 the flag of SetFlag01/GetFlag01, bits 0x02 and
// 0x04 the integrity mode, bits 0x08-0x10 the stored copy of the two low
// bits of the lock-failure count.
constexpr WORD kDistributionFlag01 = 0x01;
constexpr WORD kDistributionModeStandard = 0x02;
constexpr WORD kDistributionModeHigh = 0x04;
constexpr WORD kDistributionLockFailureBits = 0x18;
constexpr WORD kDistributionNewFlags = kDistributionFlag01 | kDistributionModeStandard;

// The records RecordLockFailure pushes on the engine's error stack: the
// first and second failed attempt (type 4), the third one (type 1), and
// every later one as information again.
constexpr DWORD EV_CID_LOCK_ATTEMPT = 0xC0000D2Du;  // "Failed attempt to lock the CID for writing."
constexpr DWORD EV_CID_LOCK_FAILED = 0x40000D2Eu;          // "Failed to lock the CID for writing."

// Node children: 11 path (absent while null), 12 flags (u16, always), 13
// checksum2 and 14 checksum1 (class-id form, absent while UNSET_GUID), the
// common children, then 15 value (u32, absent when 0). Stream: path
// (object, the null marker while null), checksum2, checksum1, u16 flags,
// u32 value (left out only in streams that answer FORMAT_ID_DATABASE_V1),
// the common part. Link 1 of the record is the package, link 2 the
// schedules set.
class CDistribution final
    : public CIndexObjectImpl<IDistribution2, CLSID_CDistribution, INDEX_KIND_DISTRIBUTION> {
 public:
  explicit CDistribution(HRESULT* hr);
  ~CDistribution() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT SetPackage(IUnknown* package) override;
  HRESULT SetSchedulesSet(IUnknown* set) override;
  HRESULT SetObject(IUnknown* path) override;
  HRESULT GetPackage(REFIID riid, void** ppv) override;
  HRESULT GetSchedulesSet(REFIID riid, void** ppv) override;
  HRESULT GetObject(REFIID riid, void** ppv) override { return Hand(path_, riid, ppv); }
  HRESULT Deploy(DWORD force, IUnknown* cidVfs, WORD options) override;
  HRESULT IsPackageCurrent() override;
  HRESULT SetFlag01(DWORD on) override;
  HRESULT GetFlag01() override { return (flags_ & kDistributionFlag01) ? S_OK : S_FALSE; }
  HRESULT HasSchedules(BOOL* result) override;
  HRESULT GetChecksum1(const BYTE** value) override { return HandChecksum(checksum1_, value); }
  HRESULT SetChecksum1(const BYTE* value) override { return TakeChecksum(checksum1_, value); }
  HRESULT GetChecksum2(const BYTE** value) override { return HandChecksum(checksum2_, value); }
  HRESULT SetChecksum2(const BYTE* value) override { return TakeChecksum(checksum2_, value); }
  HRESULT SetMode(WORD mode) override;
  HRESULT GetMode(WORD* mode) override;

  HRESULT SetValue(DWORD value) override;
  HRESULT GetValue(DWORD* value) override;
  HRESULT RecordLockFailure(HRESULT hr) override;
  HRESULT ResetLockFailures() override;

 private:
  static HRESULT HandChecksum(const BYTE* field, const BYTE** value);
  static HRESULT TakeChecksum(BYTE* field, const BYTE* value);
  HRESULT DeployPackage(DWORD force, IUnknown* cidVfs, WORD options);
  // The stored flags: bits 0x08-0x10 replaced by the two low bits of the
  // lock-failure count (in the object too).
  WORD StoredFlags();
  void TakeStoredFlags(WORD flags);

  IUnknown* path_ = nullptr;
  BYTE checksum2_[16];
  BYTE checksum1_[16];
  WORD flags_ = kDistributionNewFlags;
  DWORD value_ = 0;
  WORD lockFailures_ = 0;
};

DECLARE_CLASS_REGISTRATION(CDistribution);
