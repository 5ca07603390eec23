// The index merge: which objects are imported into the new index, in which
// order, from which side, with which mode word and id maps, and what the
// merge sets on the copies itself. The copying is the object database's.
#include "index/merge.h"

#include <string>
#include <utility>
#include <vector>

#include "index/packagewalk.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"

namespace {

// Import mode words: single objects (mode 0), objects taken from the
// library with everything they link to, and the root lists of both sides
// (no creation but the attribute sets' and the library's schedule sets').
constexpr DWORD kSingleObject = 0;
constexpr DWORD kLocalObject = kImportFollowAll;
constexpr DWORD kOtherList = kImportNeverCreate | kImportUpdate;                               // 0x30000000
constexpr DWORD kOtherSetsList = kImportCreationDepth | kImportUpdate | 3;                     // 0x50000003
constexpr DWORD kLocalList = kImportFollowAll | kImportNeverCreate | kImportUpdate;            // 0xb0000000
constexpr DWORD kLocalSetsList = kImportFollowAll | kImportCreationDepth | kImportUpdate | 3;  // 0xd0000003
constexpr DWORD kLocalSchedulesSetsList = kImportFollowAll | kImportUpdate;                   // 0x90000000
static_assert(kOtherList == 0x30000000u && kOtherSetsList == 0x50000003u && kLocalList == 0xb0000000u &&
              kLocalSetsList == 0xd0000003u && kLocalSchedulesSetsList == 0x90000000u);

// The object's MCIDID: S_OK, S_FALSE while unset (*id holds UNSET_GUID),
// or the failure.
HRESULT McididOf(IIndexObject* object, GUID* id) {
  *id = UNSET_GUID;
  const GUID* held = nullptr;
  const HRESULT hr = object->GetMCIDID(&held);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || !held) return S_FALSE;
  *id = *held;
  return S_OK;
}

// The object of index with that MCIDID as I: S_OK, S_FALSE when there is
// none (*found empty), or the failure of the lookup.
template <typename I>
HRESULT FindIn(IMCIndex* index, const GUID& id, ComPtr<I>* found) {
  const HRESULT hr = index->FindObject(&id, IidOf<I>(), found->PutVoid());
  if (hr == HS_E_ABSENT) {
    found->Reset();
    return S_FALSE;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT RolloutOf(IIndexObject* object, DWORD* rollout) {
  *rollout = 0;
  return object->GetRolloutNumber(rollout);
}

// Calls visit(item) for each item of items from its start; visit answers
// S_OK to go on, anything else ends the walk and is returned. The end of
// the list answers S_OK.
template <typename I, typename Visit>
HRESULT ForEachObject(IIndexObjectEnum* items, Visit&& visit) {
  items->Reset();
  for (;;) {
    ComPtr<I> item;
    HRESULT hr = items->NextAs(1, IidOf<I>(), item.PutVoid(), nullptr);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !item) return S_OK;
    hr = visit(item.Get());
    if (hr != S_OK) return hr;
  }
}

using IndexList = HRESULT (IMCIndex::*)(REFIID, void**);

// The same over one root list of index.
template <typename I, typename Visit>
HRESULT ForEachListed(IMCIndex* index, IndexList list, Visit&& visit) {
  ComPtr<IIndexObjectEnum> items;
  const HRESULT hr = (index->*list)(IID_IIndexObjectEnum, items.PutVoid());
  return FAILED(hr) ? hr : ForEachObject<I>(items.Get(), visit);
}

// Calls visit for package, then for each package down its base chain,
// each on the walk's path while its successors are visited. visit answers
// S_OK to go on and S_FALSE to end the walk (the walk then answers S_OK);
// a failure of visit or of a GetBasePackage other than "no base" is
// returned. A chain that comes back to a package on it, or goes deeper
// than the package walks may, answers E_UNEXPECTED and sets *broken.
template <typename Visit>
HRESULT WalkBaseChain(IPackage* package, Visit& visit, bool* broken) {
  ComPtr<IUnknown> identity;
  HRESULT hr = package->QueryInterface(IID_IUnknown, identity.PutVoid());
  if (FAILED(hr)) return hr;
  CPackageWalkStep step(PackageWalk::kMergeBaseChain, identity.Get());
  if (FAILED(step.Result())) {
    *broken = true;
    return step.Result();
  }
  hr = visit(package);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  ComPtr<IPackage> base;
  hr = package->GetBasePackage(IID_IPackage, base.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  if (FAILED(hr)) return hr;
  return WalkBaseChain(base.Get(), visit, broken);
}

HRESULT OfferedByIndex(IPackage* package, IMCIndex* index, bool* broken) {
  GUID wanted;
  HRESULT hr = McididOf(package, &wanted);
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return S_FALSE;  // no MCIDID: nothing can be the same package
  bool offered = false;
  hr = ForEachListed<IPackage>(index, &IMCIndex::EnumPackages, [&](IPackage* root) {
    bool publishedSeen = false, flagSeen = false;
    auto visit = [&](IPackage* walked) {
      if (walked->IsPublished() == S_OK) publishedSeen = true;
      if (walked->TestFlag1() == S_OK) flagSeen = true;
      GUID id;
      if (McididOf(walked, &id) != S_OK) return S_OK;  // passed over
      if (id == wanted && publishedSeen && !flagSeen) {
        offered = true;
        return S_FALSE;  // this chain is done
      }
      return S_OK;
    };
    return WalkBaseChain(root, visit, broken);
  });
  if (FAILED(hr)) return hr;
  return offered ? S_OK : S_FALSE;
}

HRESULT OnlySupportedBases(IPackage* package, bool* broken) {
  bool first = true, unsupported = false;
  auto visit = [&](IPackage* walked) {
    if (std::exchange(first, false)) return S_OK;  // the package itself is not looked at
    const HRESULT hr = walked->IsUnsupported();
    if (FAILED(hr)) return hr;
    unsupported = hr == S_OK;
    return unsupported ? S_FALSE : S_OK;
  };
  const HRESULT hr = WalkBaseChain(package, visit, broken);
  if (FAILED(hr)) return hr;
  return unsupported ? S_FALSE : S_OK;
}

// E_UNEXPECTED when a base chain of one of index's packages comes back to
// itself or goes too deep. Other failures are left to the steps that meet
// them.
HRESULT CheckBaseChains(IMCIndex* index) {
  auto none = [](IPackage*) { return S_OK; };
  bool broken = false;
  const HRESULT hr = ForEachListed<IPackage>(index, &IMCIndex::EnumPackages, [&](IPackage* package) {
    WalkBaseChain(package, none, &broken);
    return broken ? E_UNEXPECTED : S_OK;
  });
  return FAILED(hr) ? hr : S_OK;
}

// What an attribute set without an MCIDID holds, by which the merge tells
// the library's copy of one from the parent's: its name, its type and its
// attributes in order, each by its MCIDID or, without one, by its name.
struct UnnamedSet {
  struct Member {
    DWORD id = 0;
    bool named = false;
    GUID mcidid{};
    std::string name;
  };
  DWORD id = 0;
  std::string name;
  DWORD type = 0;
  std::vector<Member> members;

  bool SameAs(const UnnamedSet& other) const {
    if (name != other.name || type != other.type || members.size() != other.members.size()) return false;
    for (size_t i = 0; i < members.size(); ++i) {
      const Member& a = members[i];
      const Member& b = other.members[i];
      if (a.named != b.named || (a.named ? a.mcidid != b.mcidid : a.name != b.name)) return false;
    }
    return true;
  }
};

HRESULT NameText(IIndexObject* object, std::string* text) {
  text->clear();
  ComPtr<IUnknown> name;
  HRESULT hr = object->GetName(IID_IUnknown, name.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  if (FAILED(hr)) return hr;
  IRNativeString08Ptr native(name.Detach());
  const CMBCSString converted = native.ToMBCSString();
  if (FAILED(native.Result())) return native.Result();
  text->assign(converted.GetBuffer() ? converted.GetBuffer() : "");
  return S_OK;
}

// The set as an UnnamedSet: S_OK, S_FALSE for a set with an MCIDID, or the
// failure of a read.
HRESULT DescribeUnnamedSet(IAttributesSet* set, UnnamedSet* shape) {
  GUID id;
  HRESULT hr = McididOf(set, &id);
  if (hr != S_FALSE) return FAILED(hr) ? hr : S_FALSE;
  hr = set->GetId(&shape->id);
  if (SUCCEEDED(hr)) hr = NameText(set, &shape->name);
  if (SUCCEEDED(hr)) hr = set->GetType(&shape->type);
  ComPtr<IIndexObjectEnum> attributes;
  if (SUCCEEDED(hr)) hr = set->EnumAttributes(IID_IIndexObjectEnum, attributes.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachObject<IAttribute>(attributes.Get(), [&](IAttribute* attribute) {
    UnnamedSet::Member member;
    HRESULT step = attribute->GetId(&member.id);
    if (SUCCEEDED(step)) step = McididOf(attribute, &member.mcidid);
    member.named = step == S_OK;
    if (SUCCEEDED(step) && !member.named) step = NameText(attribute, &member.name);
    if (FAILED(step)) return step;
    shape->members.push_back(std::move(member));
    return S_OK;
  });
}

// One merge: the three indexes, their databases and the two id maps, held
// for the whole call and released with it.
class CIndexMerge {
 public:
  CIndexMerge(IMCIndex* local, BOOL keepLocalBases) : local_(local), keepLocalBases_(keepLocalBases != 0) {}

  HRESULT Run(IUnknown* other, REFIID riid, void** result) {
    HRESULT hr = Prepare(other);
    if (SUCCEEDED(hr)) hr = TakeOtherPackages();
    if (SUCCEEDED(hr)) hr = TakeLocalPackages();
    if (SUCCEEDED(hr)) hr = TakeLocalDistributions();
    if (SUCCEEDED(hr)) hr = ImportOtherLists();
    if (SUCCEEDED(hr)) hr = MatchUnnamedSets();
    if (SUCCEEDED(hr)) hr = ImportLocalLists();
    if (SUCCEEDED(hr)) hr = ImportLocalSchedules();
    if (SUCCEEDED(hr)) hr = CarryLocalFileState();
    if (SUCCEEDED(hr)) hr = MarkResultPackages();
    if (FAILED(hr)) return hr;
    void* out = nullptr;
    hr = result_->QueryInterface(riid, &out);
    if (SUCCEEDED(hr)) *result = out;
    return hr;
  }

 private:
  // Step 1: the participants.
  HRESULT Prepare(IUnknown* other) {
    HRESULT hr = other->QueryInterface(IID_IMCIndex, other_.PutVoid());
    if (SUCCEEDED(hr)) hr = other_->QueryDatabase(IID_IHSDataBase, otherDb_.PutVoid());
    if (SUCCEEDED(hr)) hr = local_->QueryDatabase(IID_IHSDataBase, localDb_.PutVoid());
    if (SUCCEEDED(hr)) hr = CheckBaseChains(other_.Get());
    if (SUCCEEDED(hr)) hr = CreateLocalInstance(CLSID_CMCIndex, IID_IMCIndex, result_.PutVoid());
    if (SUCCEEDED(hr)) hr = result_->QueryDatabase(IID_IHSDataBase, resultDb_.PutVoid());
    if (SUCCEEDED(hr)) hr = resultDb_->CreateIdMap(idMapOther_.Put());
    if (SUCCEEDED(hr)) hr = localDb_->CreateIdMap(idMapThis_.Put());
    return hr;
  }

  // Step 2: what other publishes and is subscribed to, and its extensions.
  HRESULT TakeOtherPackages() {
    return ForEachListed<IPackage>(other_.Get(), &IMCIndex::EnumPackages, [&](IPackage* package) {
      const bool offered = (package->IsPublished() == S_OK && package->IsSubscribed() == S_OK) ||
                           package->IsExtension() == S_OK;
      if (!offered || package->TestFlag1() == S_OK) return S_OK;
      GUID id;
      ComPtr<IPackage> local, copy;
      HRESULT hr = McididOf(package, &id);
      if (SUCCEEDED(hr)) hr = FindIn(local_.Get(), id, &local);
      if (SUCCEEDED(hr) && keepLocalBases_ && package->IsCustomised() != S_OK && local)
        hr = KeepLocalBase(package, local.Get());
      BOOL localNewer = FALSE;
      if (SUCCEEDED(hr)) hr = ImportPackage(package, &copy, &localNewer);
      if (SUCCEEDED(hr)) hr = ImportComponentsOf(localNewer, local.Get(), package);
      return FAILED(hr) ? hr : S_OK;
    });
  }

  // Step 2b: package (other's) keeps the base that the library chose for
  // its copy local.
  HRESULT KeepLocalBase(IPackage* package, IPackage* local) {
    ComPtr<IPackage> otherBase, localBase, replacement, localCopyOfBase;
    HRESULT hr = package->GetBasePackage(IID_IPackage, otherBase.PutVoid());
    if (hr == HS_E_ABSENT) return S_OK;
    GUID otherBaseId, localBaseId;
    if (SUCCEEDED(hr)) hr = McididOf(otherBase.Get(), &otherBaseId);
    if (SUCCEEDED(hr)) hr = FindIn(local_.Get(), otherBaseId, &localCopyOfBase);
    if (FAILED(hr)) return hr;
    if (localCopyOfBase && localCopyOfBase->IsComplete() == S_OK) return S_OK;
    hr = local->GetBasePackage(IID_IPackage, localBase.PutVoid());
    if (hr == HS_E_ABSENT) return S_OK;
    if (SUCCEEDED(hr)) hr = McididOf(localBase.Get(), &localBaseId);
    if (FAILED(hr)) return hr;
    if (localBaseId == otherBaseId) return S_OK;
    hr = FindIn(other_.Get(), localBaseId, &replacement);
    if (FAILED(hr) || !replacement || local->IsSubscribed() != S_OK) return FAILED(hr) ? hr : S_OK;

    ComPtr<IPackage> oldBaseCopy;
    BOOL localNewer = FALSE;
    DWORD localRollout = 0;
    hr = package->SetBasePackage(replacement.Get());
    if (SUCCEEDED(hr)) hr = ImportPackage(otherBase.Get(), &oldBaseCopy, &localNewer);
    if (SUCCEEDED(hr)) hr = ImportComponentsOf(localNewer, localBase.Get(), replacement.Get());
    if (SUCCEEDED(hr)) hr = oldBaseCopy->SetFlag08(1);
    if (SUCCEEDED(hr)) hr = RolloutOf(local, &localRollout);
    if (SUCCEEDED(hr)) hr = package->SetRolloutNumber(localRollout);
    return hr;
  }

  // Step 3: what the library subscribed to or customised itself.
  HRESULT TakeLocalPackages() {
    return ForEachListed<IPackage>(local_.Get(), &IMCIndex::EnumPackages, [&](IPackage* package) {
      GUID id;
      ComPtr<IPackage> present, copy;
      if (package->TestFlag1() == S_OK || McididOf(package, &id) != S_OK) return S_OK;
      HRESULT hr = FindIn(result_.Get(), id, &present);
      if (FAILED(hr) || present) return FAILED(hr) ? hr : S_OK;
      const bool subscribed = package->IsSubscribed() == S_OK;
      const bool customised = package->IsCustomised() == S_OK;
      if (!subscribed && !customised) return S_OK;
      hr = TakeLocalPackage(package, id, &copy);
      if (SUCCEEDED(hr) && subscribed) hr = copy->SetSubscribed(1);
      if (SUCCEEDED(hr) && customised) hr = copy->SetCustomised(1);
      if (SUCCEEDED(hr) && customised) hr = copy->SetLocked(0);
      return FAILED(hr) ? hr : S_OK;
    });
  }

  // Step 4: the library's CIDs, each with its package.
  HRESULT TakeLocalDistributions() {
    return ForEachListed<IDistribution>(local_.Get(), &IMCIndex::EnumDistributions, [&](IDistribution* cid) {
      HRESULT hr = cid->TestFlag1();
      if (hr != S_FALSE) return FAILED(hr) ? hr : S_OK;
      GUID id;
      ComPtr<IPackage> package, present, copy;
      hr = cid->GetPackage(IID_IPackage, package.PutVoid());  // also "none": a CID without package fails the merge
      if (SUCCEEDED(hr)) hr = McididOf(package.Get(), &id);
      if (SUCCEEDED(hr)) hr = FindIn(result_.Get(), id, &present);
      if (SUCCEEDED(hr) && !present) hr = TakeLocalPackage(package.Get(), id, &copy);
      return FAILED(hr) ? hr : Import(kSingleObject, true, cid);
    });
  }

  // Step 5: other's root lists, and its files that are downloaded in every
  // pass.
  HRESULT ImportOtherLists() {
    HRESULT hr = ImportRootList(kOtherList, MCIDX_ATTRIBUTES, false);
    if (SUCCEEDED(hr)) hr = ImportRootList(kOtherSetsList, MCIDX_ATTRIBUTESSETS, false);
    if (SUCCEEDED(hr)) hr = ImportRootList(kOtherList, MCIDX_COMPONENTS, false);
    if (SUCCEEDED(hr)) hr = ImportEach<IIndexFile>(false, &IMCIndex::EnumFiles, &IIndexFile::IsAutoDownload, S_OK);
    if (SUCCEEDED(hr)) hr = ImportRootList(kOtherList, MCIDX_FILES, false);
    if (SUCCEEDED(hr)) hr = ImportRootList(kOtherList, MCIDX_PACKAGES, false);
    if (SUCCEEDED(hr)) hr = ImportRootList(kOtherList, MCIDX_DISTRIBUTIONS, false);
    return hr;
  }

  // Step 6a: an attribute set without an MCIDID cannot be found by one: the
  // library's copy of a set the parent gives would be imported as a second
  // set at every merge. A library set that holds what a set of the result
  // (the parent's, taken in step 5) holds is that set: it and its
  // attributes without an MCIDID are mapped onto the result's, so that
  // step 6 finds them there.
  HRESULT MatchUnnamedSets() {
    std::vector<UnnamedSet> taken;
    HRESULT hr = ForEachListed<IAttributesSet>(result_.Get(), &IMCIndex::EnumAttributesSets, [&](IAttributesSet* set) {
      UnnamedSet shape;
      const HRESULT described = DescribeUnnamedSet(set, &shape);
      if (described == S_OK) taken.push_back(std::move(shape));
      return FAILED(described) ? described : S_OK;
    });
    if (FAILED(hr) || taken.empty()) return hr;
    ComPtr<IU32u32Array> map;
    hr = idMapThis_->QueryInterface(IID_IU32u32Array, map.PutVoid());
    if (FAILED(hr)) return hr;
    return ForEachListed<IAttributesSet>(local_.Get(), &IMCIndex::EnumAttributesSets, [&](IAttributesSet* set) {
      UnnamedSet shape;
      HRESULT step = DescribeUnnamedSet(set, &shape);
      if (step != S_OK) return FAILED(step) ? step : S_OK;
      for (const UnnamedSet& copy : taken) {
        if (!shape.SameAs(copy)) continue;
        step = Mapped(map->Add({shape.id, copy.id, 0}, nullptr));
        for (size_t i = 0; SUCCEEDED(step) && i < shape.members.size(); ++i)
          if (!shape.members[i].named) step = Mapped(map->Add({shape.members[i].id, copy.members[i].id, 0}, nullptr));
        return FAILED(step) ? step : S_OK;
      }
      return S_OK;
    });
  }

  // An id the map already holds keeps its first place.
  static HRESULT Mapped(HRESULT hr) { return hr == HS_E_ALREADY_PRESENT ? S_OK : hr; }

  // Step 6: the library's root lists.
  HRESULT ImportLocalLists() {
    HRESULT hr = ImportRootList(kLocalList, MCIDX_FILES, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalList, MCIDX_ATTRIBUTES, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalSetsList, MCIDX_ATTRIBUTESSETS, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalList, MCIDX_COMPONENTS, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalList, MCIDX_DISTRIBUTIONS, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalList, MCIDX_PACKAGES, true);
    return hr;
  }

  // Step 7: the library's schedules and schedule sets.
  HRESULT ImportLocalSchedules() {
    HRESULT hr = ImportEach<IIndexSchedule>(true, &IMCIndex::EnumSchedules, &IIndexSchedule::TestFlag1, S_FALSE);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalList, MCIDX_SCHEDULES, true);
    if (SUCCEEDED(hr)) hr = ImportRootList(kLocalSchedulesSetsList, MCIDX_SCHEDULESSETS, true);
    return hr;
  }

  // Step 8: each file keeps the library's location and state; the result's
  // bits are only raised, except in-library, which follows the library's
  // file alone.
  HRESULT CarryLocalFileState() {
    return ForEachListed<IIndexFile>(local_.Get(), &IMCIndex::EnumFiles, [&](IIndexFile* file) {
      GUID id;
      ComPtr<IIndexFile> copy;
      if (McididOf(file, &id) != S_OK) return S_OK;
      HRESULT hr = FindIn(result_.Get(), id, &copy);
      if (FAILED(hr) || !copy) return FAILED(hr) ? hr : S_OK;
      hr = copy->SetInLibrary(0);
      ComPtr<IUnknown> location;
      if (SUCCEEDED(hr)) {
        hr = file->GetLocation(IID_IUnknown, location.PutVoid());
        if (hr == HS_E_ABSENT) hr = S_OK;
      }
      if (SUCCEEDED(hr) && location) hr = copy->SetLocation(location.Get());
      const struct {
        HRESULT (IIndexFile::*get)();
        HRESULT (IIndexFile::*set)(DWORD);
      } bits[] = {{&IIndexFile::IsInLibrary, &IIndexFile::SetInLibrary},
                  {&IIndexFile::GetFlag08, &IIndexFile::SetFlag08},
                  {&IIndexFile::IsAutoDownload, &IIndexFile::SetAutoDownload},
                  {&IIndexFile::IsAutoDeploy, &IIndexFile::SetAutoDeploy}};
      for (const auto& bit : bits)
        if (SUCCEEDED(hr) && (file->*bit.get)() == S_OK) hr = (copy.Get()->*bit.set)(1);
      return FAILED(hr) ? hr : S_OK;
    });
  }

  // Step 9: every package incomplete, and supported only where the parent
  // still offers it (or it is customised) and its bases are supported. A
  // base chain that comes back to itself ends the merge.
  HRESULT MarkResultPackages() {
    return ForEachListed<IPackage>(result_.Get(), &IMCIndex::EnumPackages, [&](IPackage* package) {
      HRESULT hr = package->SetComplete(0);
      if (SUCCEEDED(hr)) hr = package->UpdateExtensions();
      if (SUCCEEDED(hr)) hr = package->SetUnsupported(1);
      if (FAILED(hr)) return hr;
      bool broken = false;
      const HRESULT supportedBases = OnlySupportedBases(package, &broken);
      if (broken) return E_UNEXPECTED;
      GUID id;
      if (McididOf(package, &id) != S_OK) return S_OK;
      bool supported = false;
      if (package->IsCustomised() == S_OK) {
        supported = supportedBases == S_OK;
      } else {
        ComPtr<IPackage> parents;
        if (FindIn(other_.Get(), id, &parents) == S_OK && parents->TestFlag1() == S_FALSE &&
            parents->IsUnsupported() == S_FALSE) {
          const HRESULT offered = OfferedByIndex(parents.Get(), other_.Get(), &broken);
          if (broken) return E_UNEXPECTED;
          supported = offered == S_OK && supportedBases == S_OK;
        }
      }
      return supported ? MergeStep(package->SetUnsupported(0)) : S_OK;
    });
  }

  // The result's copy of package (either side's): the local copy when it
  // is strictly newer or the other side lacks it, else other's, locked,
  // not customised and with the library's published and subscribed marks.
  HRESULT ImportPackage(IPackage* package, ComPtr<IPackage>* copy, BOOL* localNewer) {
    *localNewer = FALSE;
    GUID id;
    ComPtr<IPackage> local, others;
    DWORD localRollout = 0, otherRollout = 0;
    HRESULT hr = McididOf(package, &id);
    if (SUCCEEDED(hr)) hr = FindIn(local_.Get(), id, &local);
    if (SUCCEEDED(hr)) hr = FindIn(other_.Get(), id, &others);
    if (SUCCEEDED(hr)) hr = FindIn(result_.Get(), id, copy);
    if (SUCCEEDED(hr) && local) hr = RolloutOf(local.Get(), &localRollout);
    if (SUCCEEDED(hr) && others) hr = RolloutOf(others.Get(), &otherRollout);
    if (FAILED(hr)) return hr;
    const DWORD rankLocal = local ? localRollout + 1 : 0;
    const DWORD rankOther = others ? otherRollout + 1 : 0;
    *localNewer = rankLocal > rankOther ? TRUE : FALSE;
    if (*copy) return S_OK;
    if (*localNewer)
      return Imported(resultDb_->ImportObjectAs(kLocalObject, idMapThis_.Get(), local.Get(), idMapOther_.Get(),
                                                otherDb_.Get(), IID_IPackage, copy->PutVoid()),
                      *copy);
    hr = Imported(resultDb_->ImportObjectAs(kSingleObject, idMapOther_.Get(), others.Get(), idMapThis_.Get(),
                                            localDb_.Get(), IID_IPackage, copy->PutVoid()),
                  *copy);
    if (SUCCEEDED(hr)) hr = (*copy)->SetLocked(1);
    if (SUCCEEDED(hr)) hr = (*copy)->SetCustomised(0);
    if (SUCCEEDED(hr) && local && local->IsPublished() == S_OK) hr = (*copy)->SetPublished(1);
    if (SUCCEEDED(hr) && local && local->IsSubscribed() == S_OK) hr = (*copy)->SetSubscribed(1);
    // The library's record of the package notifications it sent stays with
    // the library: the parent's copy carries the parent's own number, and
    // taking it would send the same notifications again at every update.
    if (SUCCEEDED(hr) && local) hr = KeepNotificationNumber(local.Get(), copy->Get());
    return hr;
  }

  static HRESULT KeepNotificationNumber(IPackage* local, IPackage* copy) {
    ComPtr<IPackage2> from, to;
    if (FAILED(local->QueryInterface(IID_IPackage2, from.PutVoid())) ||
        FAILED(copy->QueryInterface(IID_IPackage2, to.PutVoid())))
      return S_OK;  // a package without numbers
    DWORD sent = 0, taken = 0;
    if (FAILED(from->GetLastNotificationId(&sent)) || FAILED(to->GetLastNotificationId(&taken))) return S_OK;
    return sent > taken ? to->SetLastNotificationId(sent) : S_OK;
  }

  // ImportLocalComponents of local when localNewer, else
  // ImportOtherComponents of others.
  HRESULT ImportComponentsOf(BOOL localNewer, IPackage* local, IPackage* others) {
    IPackage* package = localNewer ? local : others;
    if (!package) return E_UNEXPECTED;  // the side whose copy was taken lacks the package
    return ImportComponents(package, localNewer != 0);
  }

  // ImportLocalComponents (fromLocal: package is the library's) and
  // ImportOtherComponents: each component of package that the result
  // lacks, from the side with the newer copy. A tie goes to the parent.
  HRESULT ImportComponents(IPackage* package, bool fromLocal) {
    ComPtr<IIndexObjectEnum> components;
    HRESULT hr = package->EnumComponents(IID_IIndexObjectEnum, components.PutVoid());
    if (FAILED(hr)) return hr;
    return ForEachObject<IIndexComponent>(components.Get(), [&](IIndexComponent* component) {
      DWORD rollout = 0, theirRollout = 0;
      GUID id;
      ComPtr<IIndexComponent> present, theirs;
      HRESULT step = RolloutOf(component, &rollout);
      if (SUCCEEDED(step)) step = McididOf(component, &id);
      if (SUCCEEDED(step)) step = FindIn(result_.Get(), id, &present);
      if (FAILED(step) || present) return FAILED(step) ? step : S_OK;
      step = FindIn(fromLocal ? other_.Get() : local_.Get(), id, &theirs);
      if (SUCCEEDED(step) && theirs) step = RolloutOf(theirs.Get(), &theirRollout);
      if (FAILED(step)) return step;
      IIndexComponent* localOne = nullptr;
      IIndexComponent* otherOne = nullptr;
      if (fromLocal) {
        if (theirs && theirRollout >= rollout)
          otherOne = theirs.Get();
        else
          localOne = component;
      } else {
        if (theirs && theirRollout > rollout)
          localOne = theirs.Get();
        else
          otherOne = component;
      }
      return localOne ? Import(kLocalObject, true, localOne) : Import(kSingleObject, false, otherOne);
    });
  }

  // ImportPackage of the library's package (MCIDID id) and its components:
  // the library's when its copy was taken, else those of other's copy
  // (which exists whenever the library's is not newer).
  HRESULT TakeLocalPackage(IPackage* package, const GUID& id, ComPtr<IPackage>* copy) {
    BOOL localNewer = FALSE;
    ComPtr<IPackage> others;
    HRESULT hr = ImportPackage(package, copy, &localNewer);
    if (SUCCEEDED(hr) && !localNewer) {
      hr = FindIn(other_.Get(), id, &others);
      if (hr == S_FALSE) hr = HS_E_ABSENT;
    }
    return FAILED(hr) ? hr : ImportComponentsOf(localNewer, package, others.Get());
  }

  // object (of the library when fromLocal, else of other) into the result,
  // with the other side as the competitor.
  HRESULT Import(DWORD mode, bool fromLocal, IUnknown* object) {
    if (fromLocal)
      return MergeStep(resultDb_->ImportObject(mode, idMapThis_.Get(), object, idMapOther_.Get(), otherDb_.Get()));
    return MergeStep(resultDb_->ImportObject(mode, idMapOther_.Get(), object, idMapThis_.Get(), localDb_.Get()));
  }

  // Every object of one of either side's lists whose test answers wanted,
  // as a single object.
  template <typename I>
  HRESULT ImportEach(bool fromLocal, IndexList list, HRESULT (I::*test)(), HRESULT wanted) {
    return ForEachListed<I>(fromLocal ? local_.Get() : other_.Get(), list, [&](I* object) {
      const HRESULT answer = (object->*test)();
      if (FAILED(answer) || answer != wanted) return FAILED(answer) ? answer : S_OK;
      return Import(kSingleObject, fromLocal, object);
    });
  }

  // A root list of either side into the result's root list of that key.
  HRESULT ImportRootList(DWORD mode, const GUID& key, bool fromLocal) {
    IHSDataBase* source = fromLocal ? localDb_.Get() : otherDb_.Get();
    ComPtr<IHSDataBaseRecord> root;
    HRESULT hr = source->GetObjectByMCIDID(&key, IID_IHSDataBaseRecord, root.PutVoid());
    if (FAILED(hr)) return hr;
    if (fromLocal)
      return MergeStep(resultDb_->ImportRecord(mode, idMapThis_.Get(), root.Get(), idMapOther_.Get(), otherDb_.Get()));
    return MergeStep(resultDb_->ImportRecord(mode, idMapOther_.Get(), root.Get(), idMapThis_.Get(), localDb_.Get()));
  }

  // A step's success of any kind goes on.
  static HRESULT MergeStep(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }
  // An import that must have made or found its copy.
  static HRESULT Imported(HRESULT hr, const ComPtr<IPackage>& copy) {
    if (FAILED(hr)) return hr;
    return copy ? S_OK : E_UNEXPECTED;
  }

  ComPtr<IMCIndex> local_, other_, result_;
  ComPtr<IHSDataBase> localDb_, otherDb_, resultDb_;
  ComPtr<IUnknown> idMapThis_, idMapOther_;
  const bool keepLocalBases_;
};

}  // namespace

HRESULT MergeIndexes(IMCIndex* local, IUnknown* other, REFIID riid, void** result, BOOL keepLocalBases) {
  if (!local || !other || !result) return E_INVALIDARG;
  return ComGuard([&] {
    CIndexMerge merge(local, keepLocalBases);
    return merge.Run(other, riid, result);
  });
}

HRESULT IsOfferedByIndex(IPackage* package, IMCIndex* index) {
  if (!package || !index) return E_INVALIDARG;
  return ComGuard([&] {
    bool broken = false;
    const HRESULT hr = OfferedByIndex(package, index, &broken);
    return broken ? E_UNEXPECTED : hr;
  });
}

HRESULT HasOnlySupportedBases(IPackage* package) {
  if (!package) return E_INVALIDARG;
  return ComGuard([&] {
    bool broken = false;
    const HRESULT hr = OnlySupportedBases(package, &broken);
    return broken ? E_UNEXPECTED : hr;
  });
}
