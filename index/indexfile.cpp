#include "index/indexfile.h"

#include <cstring>

#include "storage/status.h"
#include "storage/streams/streams.h"

REGISTER_INDEX_CLASS(CIndexFile);

namespace {

constexpr LONG kLocationKey = 11;
constexpr LONG kFlagsKey = 12;
constexpr LONG kChecksumKey = 13;
constexpr LONG kSizeKey = 14;

constexpr auto kUnsetBytes = GuidToBytes(UNSET_GUID);

}  // namespace

CIndexFile::CIndexFile(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  location_ = nullptr;
  std::memcpy(checksum_, kUnsetBytes.data(), sizeof checksum_);
  flags_ = 0;
  size_ = 0;
}

CIndexFile::~CIndexFile() {
  if (location_) location_->Release();
}

bool CIndexFile::HasChecksum() const { return std::memcmp(checksum_, kUnsetBytes.data(), sizeof checksum_) != 0; }

HRESULT CIndexFile::SetFlag(BYTE bit, DWORD on) {
  flags_ = BYTE(on ? (flags_ | bit) : (flags_ & ~bit));
  return S_OK;
}

HRESULT CIndexFile::GetChecksum(const BYTE** checksum) {
  if (!checksum) return E_INVALIDARG;
  *checksum = checksum_;
  return HasChecksum() ? S_OK : S_FALSE;
}

HRESULT CIndexFile::SetChecksum(const BYTE* checksum) {
  if (!checksum) return E_INVALIDARG;
  std::memcpy(checksum_, checksum, sizeof checksum_);
  return S_OK;
}

HRESULT CIndexFile::GetSize(DWORD* size) {
  if (!size) return E_INVALIDARG;
  *size = size_;
  return S_OK;
}

HRESULT CIndexFile::SetSize(DWORD size) {
  size_ = size;
  return S_OK;
}

// copyAll 0 takes the file's definition (flags 0x02 and 0x04, checksum,
// size) and keeps this file's location, with 0x01 and 0x08 clear; copyAll
// non-zero also takes the location and the bits 0x01 and 0x08, which
// describe the source library's own copy.
HRESULT CIndexFile::CopyFrom(BOOL copyAll, IUnknown* source) {
  size_ = 0;
  flags_ = 0;
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IIndexFile> from;
  hr = source->QueryInterface(IID_IIndexFile, from.PutVoid());
  if (FAILED(hr)) return hr;
  if (from->IsAutoDownload() == S_OK) SetAutoDownload(1);
  if (from->IsAutoDeploy() == S_OK) SetAutoDeploy(1);
  const BYTE* checksum = nullptr;
  if (from->GetChecksum(&checksum) == S_OK) SetChecksum(checksum);
  hr = from->GetSize(&size_);
  if (!copyAll) return hr;
  ComPtr<IUnknown> location;
  hr = from->GetLocation(IID_IUnknown, location.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  if (FAILED(hr)) return hr;
  hr = SetLocation(location.Get());
  if (FAILED(hr)) return hr;
  if (from->IsInLibrary() == S_OK) SetInLibrary(1);
  if (from->GetFlag08() == S_OK) SetFlag08(1);
  return S_OK;
}

HRESULT CIndexFile::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kLocationKey, location_);
  if (FAILED(hr)) return hr;
  if (flags_)
    hr = SetNodePathValue(node, HSSetU08(flags_), {kFlagsKey});
  else
    node->RemoveChild(kFlagsKey);
  if (FAILED(hr)) return hr;
  if (HasChecksum()) {
    ComPtr<IWHSNode> child;
    const GUID checksum = GuidFromBytes(checksum_);
    hr = OpenNodePath(TRUE, node, IID_IWHSNode, child.PutVoid(), {kChecksumKey});
    if (SUCCEEDED(hr)) hr = WriteNodeClassId(child.Get(), &checksum);
  } else {
    node->RemoveChild(kChecksumKey);
  }
  if (FAILED(hr)) return hr;
  hr = SetNodePathValue(node, HSSetU32(size_), {kSizeKey});
  return FAILED(hr) ? hr : SaveCommon(node);
}

// Own children that are missing or unreadable are no failure: the
// location stays null, the size 0, flags and checksum as they were.
HRESULT CIndexFile::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  size_ = 0;
  LoadObjectField(node, kLocationKey, &location_);
  BYTE flags = 0;
  if (SUCCEEDED(ReadFieldAt(node, kFlagsKey, HSGetU08(&flags)))) flags_ = flags;
  ComPtr<IRHSNode> checksumNode;
  GUID checksum{};
  if (SUCCEEDED(OpenNodePath(FALSE, node, IID_IRHSNode, checksumNode.PutVoid(), {kChecksumKey})) &&
      SUCCEEDED(ReadNodeClassId(checksumNode.Get(), &checksum))) {
    const auto bytes = GuidToBytes(checksum);
    std::memcpy(checksum_, bytes.data(), sizeof checksum_);
  }
  DWORD size = 0;
  if (SUCCEEDED(ReadFieldAt(node, kSizeKey, HSGetU32(&size)))) size_ = size;
  return LoadCommon(node);
}

HRESULT CIndexFile::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  const GUID checksum = GuidFromBytes(checksum_);
  IoutStreamPtr out(stream);
  out.WriteObject(location_).WriteU08(flags_).WriteGUID(checksum).WriteU32(size_);
  return FAILED(out.Result()) ? out.Result() : SaveCommon(stream);
}

// The fields read before a failure stay set.
HRESULT CIndexFile::Load(IinStream* stream) {
  Keep(&location_, nullptr);
  if (!stream) return E_INVALIDARG;
  GUID checksum = GuidFromBytes(checksum_);
  IinStreamPtr in(stream);
  in.ReadObject(reinterpret_cast<void**>(&location_)).ReadU08(&flags_).ReadGUID(&checksum);
  const auto bytes = GuidToBytes(checksum);
  std::memcpy(checksum_, bytes.data(), sizeof checksum_);
  in.ReadU32(&size_);
  return FAILED(in.Result()) ? in.Result() : LoadCommon(stream);
}
