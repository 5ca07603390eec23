// One file of a package: its location, size, checksum and the four flags
// that say how the library treats it.
#pragma once

#include "index/indexobject.h"

// The flag bits; bits 0x10-0x80 mean nothing and are kept as loaded.
constexpr BYTE kFileInLibrary = 0x01;
constexpr BYTE kFileAutoDownload = 0x02;
constexpr BYTE kFileAutoDeploy = 0x04;
constexpr BYTE kFileDeployedCopy = 0x08;

// Node children 11 location, 12 flags (u8, absent when 0), 13 checksum (a
// class-id form, absent while unset), 14 size; stream: location, u8 flags,
// checksum, u32 size; then the common part in both.
class CIndexFile final : public CIndexObjectImpl<IIndexFile, CLSID_CIndexFile, INDEX_KIND_FILE> {
 public:
  explicit CIndexFile(HRESULT* hr);
  ~CIndexFile() override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT SetLocation(IUnknown* location) override { return Keep(&location_, location); }
  HRESULT GetLocation(REFIID riid, void** ppv) override { return Hand(location_, riid, ppv); }
  HRESULT SetInLibrary(DWORD on) override { return SetFlag(kFileInLibrary, on); }
  HRESULT IsInLibrary() override { return TestFlag(kFileInLibrary); }
  HRESULT SetAutoDownload(DWORD on) override { return SetFlag(kFileAutoDownload, on); }
  HRESULT IsAutoDownload() override { return TestFlag(kFileAutoDownload); }
  HRESULT SetAutoDeploy(DWORD on) override { return SetFlag(kFileAutoDeploy, on); }
  HRESULT IsAutoDeploy() override { return TestFlag(kFileAutoDeploy); }
  HRESULT SetFlag08(DWORD on) override { return SetFlag(kFileDeployedCopy, on); }
  HRESULT GetFlag08() override { return TestFlag(kFileDeployedCopy); }
  HRESULT GetChecksum(const BYTE** checksum) override;
  HRESULT SetChecksum(const BYTE* checksum) override;
  HRESULT GetSize(DWORD* size) override;
  HRESULT SetSize(DWORD size) override;

 private:
  HRESULT SetFlag(BYTE bit, DWORD on);
  HRESULT TestFlag(BYTE bit) const { return (flags_ & bit) ? S_OK : S_FALSE; }
  bool HasChecksum() const;

  IUnknown* location_ = nullptr;
  BYTE checksum_[16] = {};
  BYTE flags_ = 0;
  DWORD size_ = 0;
};

DECLARE_CLASS_REGISTRATION(CIndexFile);
