#include "index/distribution.h"

#include <cstring>
#include <utility>

#include "index/engineservices.h"
#include "index/package.h"
#include "index/packagewalk.h"
#include "storage/status.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"
#include "storage/vfs.h"

REGISTER_INDEX_CLASS(CDistribution);

namespace {

constexpr LONG kPathKey = 11;
constexpr LONG kFlagsKey = 12;
constexpr LONG kChecksum2Key = 13;
constexpr LONG kChecksum1Key = 14;
constexpr LONG kValueKey = 15;

constexpr DWORD kPackageLink = 1;
constexpr DWORD kSchedulesSetLink = 2;

constexpr WORD kErrorRecord = 1;
constexpr WORD kInformationRecord = 4;
// The failed attempt that is reported as an error.
constexpr WORD kReportedLockFailure = 3;

constexpr auto kUnsetBytes = GuidToBytes(UNSET_GUID);

bool IsUnset(const BYTE* checksum) { return std::memcmp(checksum, kUnsetBytes.data(), 16) == 0; }
void Unset(BYTE* checksum) { std::memcpy(checksum, kUnsetBytes.data(), 16); }

bool AnswersFormat(IUnknown* stream, const GUID& format) {
  ComPtr<IUnknown> answer;
  return SUCCEEDED(stream->QueryInterface(format, answer.PutVoid())) && answer;
}

// A checksum at child key in the class-id form; the child goes while the
// checksum is unset (the removal's result is not looked at).
HRESULT SaveChecksumAt(IWHSNode* node, LONG key, const BYTE* checksum) {
  if (IsUnset(checksum)) {
    node->RemoveChild(key);
    return S_OK;
  }
  ComPtr<IWHSNode> child;
  const GUID value = GuidFromBytes(checksum);
  HRESULT hr = OpenNodePath(TRUE, node, IID_IWHSNode, child.PutVoid(), {key});
  return FAILED(hr) ? hr : WriteNodeClassId(child.Get(), &value);
}

// A missing or unreadable child leaves the checksum as it was.
void LoadChecksumAt(IRHSNode* node, LONG key, BYTE* checksum) {
  ComPtr<IRHSNode> child;
  GUID value{};
  if (FAILED(OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {key})) ||
      FAILED(ReadNodeClassId(child.Get(), &value)))
    return;
  const auto bytes = GuidToBytes(value);
  std::memcpy(checksum, bytes.data(), 16);
}

HRESULT ReadChecksum(IinStreamPtr& in, BYTE* checksum) {
  GUID value = GuidFromBytes(checksum);
  in.ReadGUID(&value);
  const auto bytes = GuidToBytes(value);
  std::memcpy(checksum, bytes.data(), 16);
  return in.Result();
}

// The package of a deployment, its settings node and its deployment
// library file, found along the base chain. The walk is guarded as every
// walk along base packages is: a cycle or a chain deeper than the bound
// ends it with E_UNEXPECTED.
class CDeploymentSource {
 public:
  // S_OK with a library file, S_FALSE when the root package has none; a
  // failing GetBasePackage other than 0x80040203 (no base) and a failing
  // GetDeployDLL other than 0x80040203 are returned. On purpose, a base
  // that cannot be had refuses the deploy, rather than deploying with an
  // empty library path.
  HRESULT Find(IPackage* package) {
    ComPtr<IUnknown> identity;
    HRESULT hr = package->QueryInterface(IID_IUnknown, identity.PutVoid());
    if (FAILED(hr)) return hr;
    CPackageWalkStep step(PackageWalk::kDeploymentSource, identity.Get());
    if (FAILED(step.Result())) return step.Result();
    if (!settings) {
      ComPtr<IRHSNode> node;
      if (SUCCEEDED(package->GetExtraObject(IID_IRHSNode, node.PutVoid())) && node) settings = std::move(node);
    }
    ComPtr<IPackage> base;
    hr = package->GetBasePackage(IID_IPackage, base.PutVoid());
    if (SUCCEEDED(hr)) return Find(base.Get());
    if (hr != HS_E_ABSENT) return hr;
    hr = package->GetDeployDLL(IID_IIndexFile, library.PutVoid());
    if (hr == HS_E_ABSENT) return S_FALSE;
    return FAILED(hr) ? hr : S_OK;
  }

  ComPtr<IRHSNode> settings;
  ComPtr<IIndexFile> library;
};

// The native path of the deployment library file: its location, once it
// passed the relative-location check, as the CID's file system gives it.
HRESULT LibraryPathOf(IIndexFile* library, IRVFS* vfs, CMBCSString* path) {
  ComPtr<IUnknown> location;
  const GUID* mcidid = nullptr;
  HRESULT hr = library->GetLocation(IID_IRStringData, location.PutVoid());
  if (SUCCEEDED(hr)) hr = library->GetMCIDID(&mcidid);
  if (FAILED(hr)) return hr;
  std::string locationText;
  hr = StringObjectText(location.Get(), &locationText);
  if (FAILED(hr)) return hr;
  hr = CheckRelativeLocation(locationText);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> native;
  hr = vfs->GetNativePath(location.Get(), IID_IRStringData, native.Put());
  if (FAILED(hr)) return hr;
  IRStringDataPtr nativeText(native.Detach());
  *path = nativeText.ToMBCSString();
  return nativeText.Result();
}

}  // namespace

CDistribution::CDistribution(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  path_ = nullptr;
  Unset(checksum2_);
  Unset(checksum1_);
  flags_ = kDistributionNewFlags;
  value_ = 0;
  lockFailures_ = 0;
}

CDistribution::~CDistribution() { Keep(&path_, nullptr); }

void* CDistribution::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IDistribution)) return static_cast<IDistribution*>(this);
  return CIndexObjectImpl::FindInterface(riid);
}

// Simple fields.

HRESULT CDistribution::HandChecksum(const BYTE* field, const BYTE** value) {
  if (!value) return E_INVALIDARG;
  *value = field;
  return IsUnset(field) ? S_FALSE : S_OK;
}

HRESULT CDistribution::TakeChecksum(BYTE* field, const BYTE* value) {
  if (!value) return E_INVALIDARG;
  std::memmove(field, value, 16);
  return S_OK;
}

HRESULT CDistribution::SetObject(IUnknown* path) {
  Keep(&path_, path);
  Unset(checksum1_);
  return S_OK;
}

HRESULT CDistribution::SetFlag01(DWORD on) {
  flags_ = WORD(on ? (flags_ | kDistributionFlag01) : (flags_ & ~kDistributionFlag01));
  return S_OK;
}

// Any other mode leaves mode 0.
HRESULT CDistribution::SetMode(WORD mode) {
  flags_ = WORD(flags_ & ~(kDistributionModeStandard | kDistributionModeHigh));
  switch (mode) {
    case 0:
      return S_OK;
    case 1:
      flags_ = WORD(flags_ | kDistributionModeStandard);
      return S_OK;
    case 2:
      flags_ = WORD(flags_ | kDistributionModeHigh);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// Bit 0x02 wins when both are set.
HRESULT CDistribution::GetMode(WORD* mode) {
  if (!mode) return E_INVALIDARG;
  *mode = (flags_ & kDistributionModeStandard) ? 1 : (flags_ & kDistributionModeHigh) ? 2 : 0;
  return S_OK;
}

HRESULT CDistribution::SetValue(DWORD value) {
  value_ = value;
  return S_OK;
}

HRESULT CDistribution::GetValue(DWORD* value) {
  if (!value) return E_INVALIDARG;
  *value = value_;
  return S_OK;
}

// The count is not capped; only the third attempt is reported as an
// error. Whatever the push answers, the answer is S_OK.
HRESULT CDistribution::RecordLockFailure(HRESULT hr) {
  ++lockFailures_;
  if (lockFailures_ == kReportedLockFailure)
    PushIndexEngineError(hr, kErrorRecord, EV_CID_LOCK_FAILED);
  else
    PushIndexEngineError(hr, kInformationRecord, EV_CID_LOCK_ATTEMPT);
  return S_OK;
}

HRESULT CDistribution::ResetLockFailures() {
  lockFailures_ = 0;
  return S_OK;
}

WORD CDistribution::StoredFlags() {
  flags_ = WORD((flags_ & ~kDistributionLockFailureBits) | ((lockFailures_ & 3) << 3));
  return flags_;
}

void CDistribution::TakeStoredFlags(WORD flags) {
  flags_ = flags;
  lockFailures_ = WORD((flags_ & kDistributionLockFailureBits) >> 3);
}

// Links.

HRESULT CDistribution::SetPackage(IUnknown* package) {
  if (!package) return E_INVALIDARG;
  DWORD key = kPackageLink;
  return LinkObject(&key, 0, package);
}

HRESULT CDistribution::SetSchedulesSet(IUnknown* set) {
  if (!set) return E_INVALIDARG;
  DWORD key = kSchedulesSetLink;
  return LinkObject(&key, 0, set);
}

HRESULT CDistribution::GetPackage(REFIID riid, void** ppv) { return GetLinkObject(kPackageLink, riid, ppv); }
HRESULT CDistribution::GetSchedulesSet(REFIID riid, void** ppv) {
  return GetLinkObject(kSchedulesSetLink, riid, ppv);
}

// The set's job-id list (a copy) holding at least one id.
HRESULT CDistribution::HasSchedules(BOOL* result) {
  if (!result) return E_INVALIDARG;
  ComPtr<IIndexSchedulesSet> set;
  HRESULT hr = GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IU32Array> ids;
  hr = set->GetJobIds(IID_IU32Array, ids.PutVoid());
  if (FAILED(hr)) {
    *result = FALSE;
    return hr;
  }
  DWORD id = 0;
  hr = ids->Next(1, &id, nullptr);
  *result = hr == S_OK ? TRUE : FALSE;
  return hr;
}

// Deployment.

HRESULT CDistribution::IsPackageCurrent() {
  if (IsUnset(checksum1_)) return S_FALSE;
  ComPtr<IPackage> package;
  HRESULT hr = GetPackage(IID_IPackage, package.PutVoid());
  if (FAILED(hr)) return hr;
  hr = package->IsComplete();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return HS_E_ABSENT;
  ComPtr<IHashable> hashable;
  BYTE digest[16];
  hr = package->QueryInterface(IID_IHashable, hashable.PutVoid());
  if (SUCCEEDED(hr)) hr = hashable->GetHash(digest);
  if (FAILED(hr)) return hr;
  return std::memcmp(digest, checksum1_, 16) == 0 ? S_OK : S_FALSE;
}

HRESULT CDistribution::Deploy(DWORD force, IUnknown* cidVfs, WORD options) {
  try {
    return DeployPackage(force, cidVfs, options);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Once the host was asked to load, it is unloaded on every return; every
// failure leaves checksum1 as it was.
HRESULT CDistribution::DeployPackage(DWORD force, IUnknown* cidVfs, WORD options) {
  ComPtr<IWVFS> vfs;
  if (!cidVfs || FAILED(cidVfs->QueryInterface(IID_IWVFS, vfs.PutVoid())) || !vfs) return E_INVALIDARG;
  HRESULT hr = IsPackageCurrent();
  if (FAILED(hr)) return hr;
  if (!force && hr == S_OK) return S_FALSE;
  ComPtr<IPackage> package;
  hr = GetPackage(IID_IPackage, package.PutVoid());
  if (FAILED(hr)) return hr;
  hr = package->IsComplete();
  if (hr != S_OK) return hr;

  CDeploymentSource source;
  hr = source.Find(package.Get());
  if (FAILED(hr)) return hr;
  CMBCSString libraryPath("");
  if (source.library) {
    hr = LibraryPathOf(source.library.Get(), vfs.Get(), &libraryPath);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IRStringData> cidPath;
  if (path_ && FAILED(path_->QueryInterface(IID_IRStringData, cidPath.PutVoid()))) cidPath = nullptr;

  CDeploymentHost host;
  hr = host.LoadDeploymentDll(std::move(libraryPath), cidPath.Get(), static_cast<IDistribution*>(this),
                              source.settings.Get(), package.Get(), options, vfs.Get());
  if (SUCCEEDED(hr)) hr = host.Run();
  ComPtr<IHashable> hashable;
  BYTE digest[16];
  if (SUCCEEDED(hr)) hr = package->QueryInterface(IID_IHashable, hashable.PutVoid());
  if (SUCCEEDED(hr)) hr = hashable->GetHash(digest);
  host.Unload();
  if (FAILED(hr)) return hr;
  std::memcpy(checksum1_, digest, 16);
  return S_OK;
}

// Copy: the path (which forgets checksum1), flag 0x01, mode, both
// checksums and value. The links and the lock-failure count stay with
// this object; copyAll changes nothing.
HRESULT CDistribution::CopyFrom(BOOL, IUnknown* source) {
  if (!source) return E_INVALIDARG;
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IDistribution2> from;
  hr = source->QueryInterface(IID_IDistribution2, from.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> path;
  hr = from->GetObject(IID_IUnknown, path.PutVoid());
  if (SUCCEEDED(hr))
    SetObject(path.Get());
  else if (hr != HS_E_ABSENT)
    return hr;
  SetFlag01(from->GetFlag01() == S_OK ? 1 : 0);
  WORD mode = 0;
  if (from->GetMode(&mode) == S_OK) SetMode(mode);
  const BYTE* checksum = nullptr;
  if (from->GetChecksum2(&checksum) == S_OK) SetChecksum2(checksum);
  if (from->GetChecksum1(&checksum) == S_OK) SetChecksum1(checksum);
  DWORD value = 0;
  hr = from->GetValue(&value);
  if (SUCCEEDED(hr)) SetValue(value);
  return hr;
}

// The node form.

HRESULT CDistribution::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kPathKey, path_);
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node, HSSetU16(StoredFlags()), {kFlagsKey});
  if (SUCCEEDED(hr)) hr = SaveChecksumAt(node, kChecksum2Key, checksum2_);
  if (SUCCEEDED(hr)) hr = SaveChecksumAt(node, kChecksum1Key, checksum1_);
  if (SUCCEEDED(hr)) hr = SaveCommon(node);
  if (FAILED(hr)) return hr;
  if (value_ == 0) {
    node->RemoveChild(kValueKey);
    return S_OK;
  }
  return SetNodePathValue(node, HSSetU32(value_), {kValueKey});
}

// Own children that are missing or unreadable are no failure: the path
// stays null, the flags 3, the checksums as they were, the value 0.
HRESULT CDistribution::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  LoadObjectField(node, kPathKey, &path_);
  WORD flags = kDistributionNewFlags;
  ReadFieldAt(node, kFlagsKey, HSGetU16(&flags));
  TakeStoredFlags(flags);
  LoadChecksumAt(node, kChecksum2Key, checksum2_);
  LoadChecksumAt(node, kChecksum1Key, checksum1_);
  const HRESULT hr = LoadCommon(node);
  if (FAILED(hr)) return hr;
  value_ = 0;
  DWORD value = 0;
  if (SUCCEEDED(ReadFieldAt(node, kValueKey, HSGetU32(&value)))) value_ = value;
  return hr;
}

// The stream form. A stream that answers the version-1 format id holds no
// value; every other stream holds it.

HRESULT CDistribution::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  out.WriteObject(path_)
      .WriteGUID(GuidFromBytes(checksum2_))
      .WriteGUID(GuidFromBytes(checksum1_))
      .WriteU16(StoredFlags());
  if (SUCCEEDED(out.Result()) && !AnswersFormat(stream, FORMAT_ID_DATABASE_V1)) out.WriteU32(value_);
  return FAILED(out.Result()) ? out.Result() : SaveCommon(stream);
}

// The fields read before a failure stay set.
HRESULT CDistribution::Load(IinStream* stream) {
  Keep(&path_, nullptr);
  if (!stream) return E_INVALIDARG;
  IinStreamPtr in(stream);
  in.ReadObject(reinterpret_cast<void**>(&path_));
  ReadChecksum(in, checksum2_);
  ReadChecksum(in, checksum1_);
  WORD flags = flags_;
  in.ReadU16(&flags);
  TakeStoredFlags(flags);
  value_ = 0;
  if (!AnswersFormat(stream, FORMAT_ID_DATABASE_V1)) in.ReadU32(&value_);
  if (FAILED(in.Result())) return in.Result();
  const HRESULT hr = LoadCommon(stream);
  return FAILED(hr) ? hr : S_OK;
}
