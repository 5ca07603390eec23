#include "index/mcindex.h"

#include <cstring>
#include <new>

#include "index/indexenums.h"
#include "index/merge.h"
#include "platform/win32/misc.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/util/md5.h"

namespace {

// What each list is: the MCIDID of its root record, the class its Create
// slot makes and the enumerator class of its Enum slot.
struct ListClasses {
  const GUID* mcidid;
  const CLSID* objectClass;
  const CLSID* enumClass;
};

// In the order of the root-record fields.
const ListClasses kLists[] = {
    {&MCIDX_ATTRIBUTES, &CLSID_CAttribute, &CLSID_CAttributeEnum},
    {&MCIDX_ATTRIBUTESSETS, &CLSID_CAttributesSet, &CLSID_CAttributesSetEnum},
    {&MCIDX_COMPONENTS, &CLSID_CIndexComponent, &CLSID_CIndexComponentEnum},
    {&MCIDX_FILES, &CLSID_CIndexFile, &CLSID_CIndexFileEnum},
    {&MCIDX_DISTRIBUTIONS, &CLSID_CDistribution, &CLSID_CDistributionEnum},
    {&MCIDX_PACKAGES, &CLSID_CPackage, &CLSID_CPackageEnum},
    {&MCIDX_SCHEDULES, &CLSID_CIndexSchedule, &CLSID_CIndexScheduleEnum},
    {&MCIDX_SCHEDULESSETS, &CLSID_CIndexSchedulesSet, &CLSID_CIndexSchedulesSetEnum},
};

HRESULT SystemRandom(BYTE* out, size_t size) {
  if (size > 0xFFFFFFFFu) return E_INVALIDARG;
  return RtlGenRandom(out, ULONG(size)) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

MCIndexRandomSource g_randomSource = SystemRandom;

}  // namespace

// Construction.

CMCIndex::CMCIndex(HRESULT* hr) {
  SeedGenerator(hr);
  if (SUCCEEDED(*hr)) CreateNewDataBase(hr);
}

CMCIndex::CMCIndex(HRESULT* hr, IRHSNode* node) {
  SeedGenerator(hr);
  if (SUCCEEDED(*hr)) CreateDataBaseOn(hr, node);
}

CMCIndex::CMCIndex(HRESULT* hr, IRHSNode* node, BOOL createNew) {
  SeedGenerator(hr);
  if (FAILED(*hr)) return;
  if (createNew)
    CreateNewDataBase(hr);
  else
    CreateDataBaseOn(hr, node);
}

CMCIndex::~CMCIndex() { ReleaseAll(); }

// Every index starts its GUID chain from random bytes of its own, so two
// indexes (or two sessions) never hand out the same sequence. There is no
// fixed fallback: without random bytes the index is not made.
void CMCIndex::SeedGenerator(HRESULT* hr) { *hr = g_randomSource(generatorState_, sizeof generatorState_); }

void CMCIndex::CreateNewDataBase(HRESULT* hr) {
  *hr = CreateRegisteredInstance(CLSID_CHSDataBase, IID_IHSDataBase, database_.PutVoid());
  if (SUCCEEDED(*hr)) *hr = Init();
}

void CMCIndex::CreateDataBaseOn(HRESULT* hr, IRHSNode* node) {
  *hr = CreateObjectFromNode(node, IID_IHSDataBase, database_.PutVoid());
  if (SUCCEEDED(*hr)) *hr = Init();
}

void* CMCIndex::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMCIndex)) return static_cast<IMCIndex*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

void CMCIndex::ReleaseLists() {
  for (auto& list : lists_) list.Reset();
}

void CMCIndex::ReleaseAll() {
  ReleaseLists();
  database_.Reset();
}

HRESULT CMCIndex::Init() {
  if (!database_) return E_UNEXPECTED;
  ReleaseLists();
  // The order in which missing root records are made (and so their ids).
  static constexpr List kInitOrder[] = {kAttributes, kAttributesSets, kComponents, kDistributions,
                                        kPackages,   kFiles,          kSchedules,  kSchedulesSets};
  for (List list : kInitOrder) {
    const GUID* key = kLists[list].mcidid;
    ComPtr<IHSDataBaseRecord> record;
    if (FAILED(database_->GetObjectByMCIDID(key, IID_IHSDataBaseRecord, record.PutVoid()))) {
      HRESULT hr = database_->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid());
      if (SUCCEEDED(hr)) hr = record->SetMCIDID(key);
      if (FAILED(hr)) {
        ReleaseLists();
        return hr;
      }
    }
    lists_[list] = record;
  }
  return S_OK;
}

// Merge.

HRESULT CMCIndex::Merge(IUnknown* other, REFIID riid, void** result, BOOL keepLocalBases) {
  return MergeIndexes(this, other, riid, result, keepLocalBases);
}

// The GUID chain: each value is MD5(state followed by the generator text),
// and the state moves on to MD5(state).
HRESULT CMCIndex::GenerateGUID(GUID* out) {
  if (!out) return E_INVALIDARG;
  ComPtr<IMd5Digest> digest = ComPtr<IMd5Digest>::Adopt(new (std::nothrow) CMd5Digest);
  if (!digest) return E_OUTOFMEMORY;
  BYTE next[16] = {};
  BYTE value[16] = {};
  ULONG written = 0;
  HRESULT hr = digest->Init();
  if (SUCCEEDED(hr)) hr = digest->Update(generatorState_, sizeof generatorState_);
  if (SUCCEEDED(hr)) hr = digest->Final(next, sizeof next, &written);
  if (SUCCEEDED(hr))
    hr = digest->Update(reinterpret_cast<const BYTE*>(kGeneratorText), ULONG(sizeof kGeneratorText - 1));
  if (SUCCEEDED(hr)) hr = digest->Final(value, sizeof value, &written);
  if (FAILED(hr)) return hr;
  std::memcpy(generatorState_, next, sizeof next);
  std::memcpy(out, value, sizeof value);
  return S_OK;
}

void CMCIndex::SetGeneratorStateForTesting(const BYTE state[16]) {
  std::memcpy(generatorState_, state, sizeof generatorState_);
}

MCIndexRandomSource CMCIndex::SetRandomSourceForTesting(MCIndexRandomSource source) {
  MCIndexRandomSource previous = g_randomSource;
  g_randomSource = source ? source : SystemRandom;
  return previous;
}

// Enumerators.

HRESULT CMCIndex::EnumList(List list, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!lists_[list]) return E_UNEXPECTED;
  return lists_[list]->EnumLinkedAs(*kLists[list].enumClass, riid, ppv, TRUE);
}

HRESULT CMCIndex::EnumAttributes(REFIID riid, void** ppv) { return EnumList(kAttributes, riid, ppv); }
HRESULT CMCIndex::EnumFiles(REFIID riid, void** ppv) { return EnumList(kFiles, riid, ppv); }
HRESULT CMCIndex::EnumAttributesSets(REFIID riid, void** ppv) { return EnumList(kAttributesSets, riid, ppv); }
HRESULT CMCIndex::EnumDistributions(REFIID riid, void** ppv) { return EnumList(kDistributions, riid, ppv); }
HRESULT CMCIndex::EnumPackages(REFIID riid, void** ppv) { return EnumList(kPackages, riid, ppv); }
HRESULT CMCIndex::EnumComponents(REFIID riid, void** ppv) { return EnumList(kComponents, riid, ppv); }
HRESULT CMCIndex::EnumSchedules(REFIID riid, void** ppv) { return EnumList(kSchedules, riid, ppv); }
HRESULT CMCIndex::EnumSchedulesSets(REFIID riid, void** ppv) { return EnumList(kSchedulesSets, riid, ppv); }

// Finders: the whole database, whatever list the object hangs in.

HRESULT CMCIndex::FindObject(const GUID* mcidid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!database_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> record;
  HRESULT hr = database_->GetObjectByMCIDID(mcidid, IID_IHSDataBaseRecord, record.PutVoid());
  return FAILED(hr) ? hr : record->GetObject(riid, ppv);
}

HRESULT CMCIndex::FindObjectEx(DWORD id, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!database_) return E_UNEXPECTED;
  ComPtr<IHSDataBaseRecord> record;
  HRESULT hr = database_->GetObjectById(id, IID_IHSDataBaseRecord, record.PutVoid());
  return FAILED(hr) ? hr : record->GetObject(riid, ppv);
}

// Creators: a new object in a new record, linked from its list under the
// next free key.

HRESULT CMCIndex::CreateInList(List list, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!database_ || !lists_[list]) return E_UNEXPECTED;
  ComPtr<IUnknown> object;
  HRESULT hr = database_->CreateObject(*kLists[list].objectClass, IID_IUnknown, object.PutVoid());
  if (SUCCEEDED(hr)) hr = lists_[list]->SetLinkObject(nullptr, object.Get(), 0);
  return FAILED(hr) ? hr : object->QueryInterface(riid, ppv);
}

HRESULT CMCIndex::CreateFile(REFIID riid, void** ppv) { return CreateInList(kFiles, riid, ppv); }
HRESULT CMCIndex::CreateComponent(REFIID riid, void** ppv) { return CreateInList(kComponents, riid, ppv); }
HRESULT CMCIndex::CreateAttributesSet(REFIID riid, void** ppv) { return CreateInList(kAttributesSets, riid, ppv); }
HRESULT CMCIndex::CreateAttribute(REFIID riid, void** ppv) { return CreateInList(kAttributes, riid, ppv); }
HRESULT CMCIndex::CreateDistribution(REFIID riid, void** ppv) { return CreateInList(kDistributions, riid, ppv); }
HRESULT CMCIndex::CreatePackage(REFIID riid, void** ppv) { return CreateInList(kPackages, riid, ppv); }
HRESULT CMCIndex::CreateSchedule(REFIID riid, void** ppv) { return CreateInList(kSchedules, riid, ppv); }
HRESULT CMCIndex::CreateSchedulesSet(REFIID riid, void** ppv) { return CreateInList(kSchedulesSets, riid, ppv); }

HRESULT CMCIndex::QueryDatabase(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!database_) return HS_E_ABSENT;
  return database_->QueryInterface(riid, ppv);
}

// Node form: the database with its class id as child 1.

HRESULT CMCIndex::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  ReleaseAll();
  HRESULT hr = CreateObjectAtPath(node, IID_IHSDataBase, database_.PutVoid(), {1});
  if (FAILED(hr)) {
    database_.Reset();
    return hr;
  }
  return Init();
}

HRESULT CMCIndex::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  if (!database_) return E_UNEXPECTED;
  return SaveObjectAtPath(node, database_.Get(), {1});
}

HRESULT CMCIndex::SaveWithClassId(IWHSNode* node) {
  return SaveClearedNodeWithClassId(static_cast<IHSStorable*>(this), node, CLSID_CMCIndex);
}

// Stream form: the database in the object form (class id and content).

HRESULT CMCIndex::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  ReleaseAll();
  HRESULT hr = stream->ReadObject(IID_IHSDataBase, database_.PutVoid());
  if (FAILED(hr) || !database_) {
    database_.Reset();
    return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  return Init();
}

HRESULT CMCIndex::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  if (!database_) return E_UNEXPECTED;
  return stream->WriteObject(database_.Get());
}

HRESULT CMCIndex::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(static_cast<IStreamable*>(this), stream, CLSID_CMCIndex);
}

// The factory.

namespace {

class CMCIndexFactory final : public IMCIndexFactory, public IStreamableFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ||
        IsEqualIID(riid, IID_IMCIndexFactory) || IsEqualIID(riid, IID_IHSStorableFactory))
      return static_cast<IMCIndexFactory*>(this);
    if (IsEqualIID(riid, IID_IStreamableFactory)) return static_cast<IStreamableFactory*>(this);
    return nullptr;
  }

  // outer is not looked at: the index is never aggregated.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    return Make(riid, ppv, [](HRESULT* hr) { return new (std::nothrow) CMCIndex(hr); });
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
  HRESULT CreateFromNode(IRHSNode* node, REFIID riid, void** ppv) override {
    return CreateLoaded<IHSStorable>(node, riid, ppv);
  }
  HRESULT CreateOnNode(IRHSNode* node, REFIID riid, void** ppv) override {
    return Make(riid, ppv, [node](HRESULT* hr) { return new (std::nothrow) CMCIndex(hr, node); });
  }
  HRESULT CreateOnNodeEx(IRHSNode* node, REFIID riid, void** ppv) override {
    return Make(riid, ppv, [node](HRESULT* hr) { return new (std::nothrow) CMCIndex(hr, node, FALSE); });
  }
  HRESULT CreateEmpty(IRHSNode* node, REFIID riid, void** ppv) override {
    return Make(riid, ppv, [node](HRESULT* hr) { return new (std::nothrow) CMCIndex(hr, node, TRUE); });
  }
  HRESULT CreateFromStream(IinStream* stream, REFIID riid, void** ppv) override {
    return CreateLoaded<IStreamable>(stream, riid, ppv);
  }

 private:
  // A constructed index handed out as riid; a constructor failure is
  // answered and the object released.
  template <typename Construct>
  static HRESULT Make(REFIID riid, void** ppv, Construct construct) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    return ComGuard([&] {
      HRESULT hr = S_OK;
      CMCIndex* index = construct(&hr);
      if (!index) return E_OUTOFMEMORY;
      if (SUCCEEDED(hr)) hr = index->QueryInterface(riid, ppv);
      index->Release();
      return hr;
    });
  }

  template <typename Loader, typename Source>
  HRESULT CreateLoaded(Source* source, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<Loader> index;
    HRESULT hr = CreateInstance(nullptr, IidOf<Loader>(), index.PutVoid());
    if (SUCCEEDED(hr)) hr = ComGuard([&] { return index->Load(source); });
    return FAILED(hr) ? hr : index->QueryInterface(riid, ppv);
  }
};

}  // namespace

DECLARE_CLASS_REGISTRATION(CMCIndex);
const HRESULT g_registerCMCIndex =
    RegisterClassCreator(&CLSID_CMCIndex, FactoryClassCreator<CMCIndexFactory>, "CMCIndex");
