// The package's selections: its expressions, effective attributes,
// extensions, components and files, the complete flag, the two digests and
// the copy of a package.
#include <algorithm>
#include <map>
#include <vector>

#include "index/indexenums.h"
#include "index/logicexpr.h"
#include "index/package.h"
#include "index/packagewalk.h"
#include "storage/status.h"

namespace {

// Works out what a package selects by evaluating logic expressions over attribute ids and joining
// in what its base package and extensions select. EnumEffectiveAttributes, EnumComponents and
// GetContentHash start from the package's own part and recurse through ForBaseAndExtensions,
// holding a CPackageWalkStep so that a cycle in loaded links ends in E_UNEXPECTED. Setters change
// an expression or extension link first and refresh what depends on it afterwards:
// UpdateExtensions admits the extensions anew, and UpdateComplete derives the complete flag from
// the files. Stored expressions name attributes by this record's link keys, so they are exported
// before evaluation and rebuilt when a package is copied.
constexpr DWORD kAttributesList = 1;
constexpr DWORD kExtensionsList = 2;

// COM gives one object the same pointer for IID_IUnknown whatever interface it is asked through,
// so these pointers can be compared. The reference is released on return: use the result for
// comparing while something else holds the object, not for calls.
IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  return SUCCEEDED(object->QueryInterface(IID_IUnknown, identity.PutVoid())) ? identity.Get() : nullptr;
}

// Two nulls do not count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) { return a && b && IdentityOf(a) == IdentityOf(b); }

// A merge of enumerators goes on whatever success it answers.
HRESULT MergeResult(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }

void Drop(IU32Array** field) {
  if (*field) (*field)->Release();
  *field = nullptr;
}

}  // namespace

// Expressions.

HRESULT CPackage::SetExpression(IU32Array** field, IUnknown* expression) {
  // The links go before the array does, because the stored expression is what tells which link
  // keys it used.
  ReleaseLogicExprLinks(Record(), *field);
  Drop(field);
  return ImportLogicExpr(Record(), expression, IID_IU32Array, reinterpret_cast<void**>(field));
}

// Takes the caller's array as it stands, with no import and no new links, so its operands must
// already be link keys of this record. It fills an empty field only; replacing an expression is
// left to SetExpression.
HRESULT CPackage::TakeExpressionArray(IU32Array** field, IUnknown* expression) {
  if (!expression) return E_INVALIDARG;
  if (*field) return E_UNEXPECTED;
  HRESULT hr = expression->QueryInterface(IID_IU32Array, reinterpret_cast<void**>(field));
  if (FAILED(hr)) *field = nullptr;
  return hr;
}

HRESULT CPackage::GetExpression(IU32Array* field, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The stored form holds link keys, so callers get an exported form instead. HS_E_ABSENT tells
  // "no expression" apart from a failure, and MatchesPackageExpr relies on that.
  return field ? ExportLogicExpr(Record(), field, riid, ppv) : HS_E_ABSENT;
}

// A failed import leaves no component expression.
HRESULT CPackage::SetComponentExpr(IUnknown* expression) {
  const HRESULT hr = SetExpression(&componentExpr_, expression);
  // Runs after a failed import too, since the old expression is gone by then and the selected
  // files may have changed. Its own result is dropped, so the caller learns how the import went.
  UpdateComplete();
  return hr;
}

HRESULT CPackage::SetPackageExpr(IUnknown* expression) {
  const HRESULT hr = SetExpression(&packageExpr_, expression);
  return FAILED(hr) ? hr : UpdateExtensions();
}

HRESULT CPackage::GetComponentExpr(REFIID riid, void** ppv) { return GetExpression(componentExpr_, riid, ppv); }
HRESULT CPackage::GetPackageExpr(REFIID riid, void** ppv) { return GetExpression(packageExpr_, riid, ppv); }

HRESULT CPackage::SetComponentExprArray(IUnknown* expression) {
  const HRESULT hr = TakeExpressionArray(&componentExpr_, expression);
  // The answer is that of UpdateComplete, so a success other than S_OK can come back when the
  // package is not complete.
  return FAILED(hr) ? hr : UpdateComplete();
}

HRESULT CPackage::SetPackageExprArray(IUnknown* expression) {
  const HRESULT hr = TakeExpressionArray(&packageExpr_, expression);
  return FAILED(hr) ? hr : UpdateExtensions();
}

// Working sets.

HRESULT CPackage::NewIdList(ComPtr<IU32Array>* list) {
  // The list refuses duplicates, so an id that is added twice while a selection is gathered is
  // held once.
  HRESULT hr = CreateRegisteredInstance(CLSID_CU32Array, IID_IU32Array, list->PutVoid());
  if (FAILED(hr)) return hr;
  (*list)->SetAllowDuplicates(FALSE);
  return S_OK;
}

// Turns a list of ids into an enumerator of enumClass, whose class object serves as the factory.
// The ids are looked up in this package's own database, so ids of another database must not be
// passed.
HRESULT CPackage::EnumOverIds(REFCLSID enumClass, IU32Array* ids, REFIID riid, void** ppv) {
  ComPtr<IIndexEnumFactory> factory;
  ComPtr<IHSDataBase> database;
  HRESULT hr = GetRegisteredClassObject(enumClass, IID_IIndexEnumFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = DataBase(&database);
  return FAILED(hr) ? hr : factory->CreateFromIds(ids, database.Get(), riid, ppv);
}

HRESULT CPackage::EnumRootList(const GUID& root, REFCLSID enumClass, REFIID riid, void** ppv) {
  ComPtr<IHSDataBase> database;
  ComPtr<IHSDataBaseRecord> list;
  HRESULT hr = DataBase(&database);
  // The index keeps its packages and its components as links of well-known list records, which are
  // found by their MCIDID and not by a record id.
  if (SUCCEEDED(hr)) hr = database->GetObjectByMCIDID(&root, IID_IHSDataBaseRecord, list.PutVoid());
  return FAILED(hr) ? hr : list->EnumLinkedAs(enumClass, riid, ppv, TRUE);
}

// Visits the direct base package first and then the direct extensions. Deeper levels are reached
// because the visitors call a method of the visited package that comes back here.
HRESULT CPackage::ForBaseAndExtensions(const std::function<HRESULT(IPackage*)>& visit) {
  ComPtr<IPackage> base;
  HRESULT hr = GetBasePackage(IID_IPackage, base.PutVoid());
  if (SUCCEEDED(hr)) hr = visit(base.Get());
  // A package without a base is no error; the walk goes on to the extensions.
  if (hr == HS_E_ABSENT) hr = S_OK;
  // A visit of the base that answers anything but S_OK ends the walk, S_FALSE included. That is
  // why the merging visitors pass their result through MergeResult.
  if (hr != S_OK) return hr;
  ComPtr<IPackageEnum> extensions;
  hr = EnumExtensions(IID_IPackageEnum, extensions.PutVoid());
  return FAILED(hr) ? hr : ForEachItem(extensions.Get(), visit);
}

// Attributes.

HRESULT CPackage::EnumEffectiveAttributes(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!Record()) return E_UNEXPECTED;
  // The step must live until the end of the method, because the recursion happens inside it. Were
  // it destroyed earlier, a cycle of links would not be noticed and the calls would nest without
  // end.
  CPackageWalkStep step(PackageWalk::kEffectiveAttributes, this);
  if (FAILED(step.Result())) return step.Result();
  ComPtr<IAttributeEnum> result;
  HRESULT hr = EnumMembers(kAttributesList, CLSID_CAttributeEnum, IID_IAttributeEnum, result.PutVoid());
  if (FAILED(hr)) return hr;
  // Each linked package answers with its own effective attributes, already widened by its base and
  // extensions. If this package lists attribute 1, its base 2 and an extension 3, the result
  // starts as 1 and takes in 2, then 3.
  hr = ForBaseAndExtensions([&](IPackage* package) {
    ComPtr<IAttributeEnum> theirs;
    HRESULT merged = package->EnumEffectiveAttributes(IID_IAttributeEnum, theirs.PutVoid());
    return FAILED(merged) ? merged : MergeResult(result->Merge(theirs.Get()));
  });
  return hr != S_OK ? hr : result->QueryInterface(riid, ppv);
}

// Mind the direction: the expression is the other package's, and the attributes are the effective
// ones of this package. It answers whether the other one may extend this one, not the reverse.
HRESULT CPackage::MatchesPackageExpr(IUnknown* package) {
  if (!package) return E_INVALIDARG;
  ComPtr<IPackage> other;
  ComPtr<IAttributeEnum> attributes;
  ComPtr<IU32Array> ids, expression;
  HRESULT hr = package->QueryInterface(IID_IPackage, other.PutVoid());
  if (SUCCEEDED(hr)) hr = EnumEffectiveAttributes(IID_IAttributeEnum, attributes.PutVoid());
  if (SUCCEEDED(hr)) hr = attributes->GetIdList(IID_IU32Array, ids.PutVoid());
  if (SUCCEEDED(hr)) hr = other->GetPackageExpr(IID_IU32Array, expression.PutVoid());
  // A package without a package expression matches nothing; it is a plain "no", so callers can
  // carry on with the next package.
  if (hr == HS_E_ABSENT) return S_FALSE;
  return FAILED(hr) ? hr : EvaluateLogicExpr(expression.Get(), ids.Get());
}

HRESULT CPackage::EnumAttributesInSet(IUnknown* set, REFIID riid, void** ppv) {
  if (!set) return E_INVALIDARG;
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IAttributesSet> attributesSet;
  ComPtr<IAttributeEnum> mine, theirs;
  ComPtr<IU32Array> myIds, setIds, result;
  HRESULT hr = set->QueryInterface(IID_IAttributesSet, attributesSet.PutVoid());
  if (SUCCEEDED(hr)) hr = EnumEffectiveAttributes(IID_IAttributeEnum, mine.PutVoid());
  if (SUCCEEDED(hr)) hr = mine->GetIdList(IID_IU32Array, myIds.PutVoid());
  if (SUCCEEDED(hr)) hr = attributesSet->EnumAttributes(IID_IAttributeEnum, theirs.PutVoid());
  if (SUCCEEDED(hr)) hr = theirs->GetIdList(IID_IU32Array, setIds.PutVoid());
  if (SUCCEEDED(hr)) hr = NewIdList(&result);
  if (FAILED(hr)) return hr;
  // Next reads from the list's current position, so the position is put at the start first.
  setIds->Reset();
  DWORD id = 0;
  // Keeps the ids found in both lists. With effective attributes 3, 5 and 8 and a set of 5, 8 and
  // 9, the result holds 5 and 8.
  while (setIds->Next(1, &id, nullptr) == S_OK)
    if (myIds->Find(id, nullptr) == S_OK) result->Add(id, nullptr);
  return EnumOverIds(CLSID_CAttributeEnum, result.Get(), riid, ppv);
}

// Extensions.

HRESULT CPackage::EnumExtensions(REFIID riid, void** ppv) {
  return GetLinkedObject(kExtensionsList, CLSID_CPackageEnum, riid, ppv, FALSE);
}

// Whether package, or a package its base and extension links reach, is
// this one. A loaded cycle among those packages ends the search: each is
// looked at once.
HRESULT CPackage::RefuseCycle(IPackage* package) {
  // All comparisons here go by COM identity, since the links may hand out the same package through
  // different pointers.
  IUnknown* self = IdentityOf(static_cast<IPackage*>(this));
  std::vector<ComPtr<IPackage>> pending{ComPtr<IPackage>(package)};
  std::vector<IUnknown*> seen;
  while (!pending.empty()) {
    ComPtr<IPackage> next = pending.back();
    pending.pop_back();
    IUnknown* identity = IdentityOf(next.Get());
    // The candidate itself is the first one looked at, so a package cannot extend itself. For a
    // longer cycle, take candidate A with base B, where B has this package as extension: A queues
    // B, B queues this package, and the match is found on the third turn.
    if (identity == self) return E_INVALIDARG;
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    // Noted before its links are followed, so a cycle that does not contain this package still
    // comes to an end.
    seen.push_back(identity);
    ComPtr<IUnknown> record;
    if (FAILED(next->QueryRecord(IID_IUnknown, record.PutVoid()))) continue;  // links nothing
    ComPtr<IPackage> base;
    HRESULT hr = next->GetBasePackage(IID_IPackage, base.PutVoid());
    if (SUCCEEDED(hr)) pending.push_back(base);
    if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
    ComPtr<IPackageEnum> extensions;
    hr = next->EnumExtensions(IID_IPackageEnum, extensions.PutVoid());
    if (SUCCEEDED(hr)) hr = ForEachItem(extensions.Get(), [&](IPackage* extension) {
      pending.emplace_back(extension);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Tests the candidate and links it, in that order, so a refused one leaves no trace. The flag
// refused separates "does not fit" from a real failure; UpdateExtensions needs the difference
// because it skips the first and stops at the second.
HRESULT CPackage::AdmitExtension(IUnknown* package, bool* refused) {
  *refused = false;
  if (!package) return E_INVALIDARG;
  if (!Record()) return E_UNEXPECTED;
  ComPtr<IPackage> extension;
  HRESULT hr = package->QueryInterface(IID_IPackage, extension.PutVoid());
  if (SUCCEEDED(hr)) hr = RefuseCycle(extension.Get());
  // RefuseCycle reports a cycle as E_INVALIDARG, which is how it is told from a link that could
  // not be read.
  if (hr == E_INVALIDARG) *refused = true;
  if (FAILED(hr)) return hr;
  hr = MatchesPackageExpr(package);
  if (FAILED(hr)) return hr;
  // S_FALSE means that the expression does not hold or that the candidate has none.
  if (hr != S_OK) {
    *refused = true;
    return E_INVALIDARG;
  }
  hr = AddMember(kExtensionsList, package);
  // The link is made by now, so trouble in refreshing the flag does not turn the admission into a
  // failure.
  if (SUCCEEDED(hr)) UpdateComplete();
  return hr;
}

HRESULT CPackage::AddExtension(IUnknown* package) {
  bool refused = false;
  return AdmitExtension(package, &refused);
}

HRESULT CPackage::RemoveExtension(IUnknown* package) {
  if (!package) return E_INVALIDARG;
  const HRESULT hr = RemoveMember(kExtensionsList, package);
  // Taking one extension away can take away attributes that another was admitted on, so the rest
  // are tested again. If E2 needs an attribute that only E1 brings, removing E1 drops E2 as well.
  return FAILED(hr) ? hr : UpdateExtensions();
}

// Every link to each extension goes.
HRESULT CPackage::ClearExtensions() {
  ComPtr<IPackageEnum> extensions;
  HRESULT hr = EnumExtensions(IID_IPackageEnum, extensions.PutVoid());
  if (FAILED(hr)) return hr;
  extensions->Reset();
  hr = ForEachItem(extensions.Get(), [&](IPackage* extension) {
    // RemoveMember is repeated until it answers something other than S_OK, because one package may
    // be linked more than once. HS_E_ABSENT is the normal end.
    HRESULT removed = RemoveMember(kExtensionsList, extension);
    while (removed == S_OK) removed = RemoveMember(kExtensionsList, extension);
    return removed == HS_E_ABSENT ? S_OK : removed;
  });
  if (FAILED(hr)) return hr;
  hr = UpdateComplete();
  // UpdateComplete may answer a success other than S_OK for an incomplete package; callers here
  // just need to know that the clearing worked.
  return FAILED(hr) ? hr : S_OK;
}

// The previous extensions that can be admitted in some order, each
// admission widening the attributes the next test sees. Only a refusal
// leaves a package out: any other failure (of the clearing too) links back
// every package of the snapshot not admitted yet, untested, and ends the
// call with its code.
HRESULT CPackage::UpdateExtensions() {
  ComPtr<IPackageEnum> snapshot;
  // Taken before the clearing, as it is the one place that still names the previous extensions
  // once their links are gone. Packages leave it as they are admitted, so it holds what is still
  // to be decided.
  HRESULT hr = EnumExtensions(IID_IPackageEnum, snapshot.PutVoid());
  if (FAILED(hr)) return hr;
  HRESULT failure = ClearExtensions();
  snapshot->Reset();
  while (SUCCEEDED(failure)) {
    ComPtr<IPackage> package;
    hr = snapshot->NextTyped(1, package.Put(), nullptr);
    if (FAILED(hr)) {
      failure = hr;
      break;
    }
    // A whole pass without an admission: whatever is left was refused against the final attributes
    // and stays unlinked.
    if (hr != S_OK || !package) return S_OK;
    bool refused = false;
    hr = AdmitExtension(package.Get(), &refused);
    if (SUCCEEDED(hr)) {
      hr = snapshot->Remove(package.Get());
      if (FAILED(hr)) {
        failure = hr;
        break;
      }
      // Starts over, because the admitted package may have brought attributes that an earlier one
      // lacked. Suppose this package has attribute 5, E1 needs 7, and E2 needs 5 and brings 7: E1
      // is refused, E2 is admitted, and the new pass admits E1. It ends because the snapshot
      // shrinks before each restart.
      snapshot->Reset();
    } else if (!refused) {
      // Not a refusal but a failed test or link, so nothing can be said about the remaining
      // packages and they are kept.
      failure = hr;
      break;
    }
  }
  // Linked back once each: a failed clearing may have left some linked.
  ComPtr<IPackageEnum> linked;
  ComPtr<IU32Array> present;
  if (SUCCEEDED(EnumExtensions(IID_IPackageEnum, linked.PutVoid()))) linked->GetIdList(IID_IU32Array, present.PutVoid());
  snapshot->Reset();
  ForEachItem(snapshot.Get(), [&](IPackage* package) {
    DWORD id = 0;
    // In doubt the package is linked: when the list of present ids or its own id cannot be read,
    // losing an extension would be worse than linking it again. AddMember is called directly,
    // which skips the tests of AdmitExtension.
    if (!present || FAILED(package->GetId(&id)) || present->Find(id, nullptr) != S_OK)
      AddMember(kExtensionsList, package);
    return S_OK;
  });
  return failure;
}

// Goes through all packages of the index and keeps those whose package expression holds for this
// one. It tests the expression alone, so a package listed here can still be refused by
// AddExtension for a cycle.
HRESULT CPackage::EnumMatchingPackages(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IPackageEnum> packages;
  ComPtr<IU32Array> result;
  HRESULT hr = EnumRootList(MCIDX_PACKAGES, CLSID_CPackageEnum, IID_IPackageEnum, packages.PutVoid());
  if (SUCCEEDED(hr)) hr = NewIdList(&result);
  if (FAILED(hr)) return hr;
  packages->Reset();
  hr = ForEachItem(packages.Get(), [&](IPackage* package) {
    HRESULT step = MatchesPackageExpr(package);
    // A package that does not match is skipped with S_OK; a failed test ends the search.
    if (step != S_OK) return FAILED(step) ? step : S_OK;
    DWORD id = 0;
    step = package->GetId(&id);
    return FAILED(step) ? step : result->Add(id, nullptr);
  });
  return FAILED(hr) ? hr : EnumOverIds(CLSID_CPackageEnum, result.Get(), riid, ppv);
}

// Components and files.

HRESULT CPackage::EnumComponents(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!Record()) return E_UNEXPECTED;
  CPackageWalkStep step(PackageWalk::kComponents, this);
  if (FAILED(step.Result())) return step.Result();
  ComPtr<IIndexComponentEnum> all, result;
  ComPtr<IU32Array> selected, expression;
  HRESULT hr = EnumRootList(MCIDX_COMPONENTS, CLSID_CIndexComponentEnum, IID_IIndexComponentEnum, all.PutVoid());
  if (SUCCEEDED(hr)) hr = NewIdList(&selected);
  // The stored expression speaks of link keys, while the components below answer attribute ids, so
  // it is exported to a form that can be evaluated against ids.
  if (SUCCEEDED(hr) && componentExpr_)
    hr = ExportLogicExpr(Record(), componentExpr_, IID_IU32Array, expression.PutVoid());
  if (FAILED(hr)) return hr;
  // Without an expression no component of the index is selected.
  if (expression) {
    all->Reset();
    // A component is selected when the component expression holds for the component's own
    // attributes; those of the package play no part.
    hr = ForEachItem(all.Get(), [&](IIndexComponent* component) {
      ComPtr<IAttributeEnum> attributes;
      ComPtr<IU32Array> ids;
      HRESULT test = component->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid());
      if (SUCCEEDED(test)) test = attributes->GetIdList(IID_IU32Array, ids.PutVoid());
      if (SUCCEEDED(test)) test = EvaluateLogicExpr(expression.Get(), ids.Get());
      if (test != S_OK) return FAILED(test) ? test : S_OK;
      DWORD id = 0;
      test = component->GetId(&id);
      return FAILED(test) ? test : selected->Add(id, nullptr);
    });
  }
  if (SUCCEEDED(hr)) hr = EnumOverIds(CLSID_CIndexComponentEnum, selected.Get(), IID_IIndexComponentEnum, result.PutVoid());
  if (FAILED(hr)) return hr;
  // Linked packages are asked for their complete selection, each by its own component expression,
  // so this package's expression does not filter what they bring.
  hr = ForBaseAndExtensions([&](IPackage* package) {
    ComPtr<IIndexComponentEnum> theirs;
    HRESULT merged = package->EnumComponents(IID_IIndexComponentEnum, theirs.PutVoid());
    return FAILED(merged) ? merged : MergeResult(result->Merge(theirs.Get()));
  });
  return hr != S_OK ? hr : result->QueryInterface(riid, ppv);
}

// Needs no walk step of its own: the recursion through base and extensions lies in EnumComponents,
// and this merges the files of the components it answers.
HRESULT CPackage::EnumFiles(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IIndexComponentEnum> components;
  ComPtr<IIndexFileEnum> result;
  HRESULT hr = EnumComponents(IID_IIndexComponentEnum, components.PutVoid());
  if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CIndexFileEnum, IID_IIndexFileEnum, result.PutVoid());
  if (FAILED(hr)) return hr;
  components->Reset();
  hr = ForEachItem(components.Get(), [&](IIndexComponent* component) {
    ComPtr<IIndexFileEnum> files;
    HRESULT step = component->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
    if (SUCCEEDED(step)) result->Merge(files.Get());
    return FAILED(step) ? step : S_OK;
  });
  return FAILED(hr) ? hr : result->QueryInterface(riid, ppv);
}

// A failure of the walk leaves the flag as it was.
HRESULT CPackage::UpdateComplete() {
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (FAILED(hr)) return hr;
  files->Reset();
  hr = ForEachItem(files.Get(), [](IIndexFile* file) { return file->IsInLibrary(); });
  if (FAILED(hr)) return hr;
  // Any answer but S_OK from the files clears the flag, so one file that is not in the library
  // makes the package incomplete.
  SetFlag(kPackageComplete, hr == S_OK);
  return hr;
}

// Digests.

HRESULT CPackage::GetContentHash(BYTE* digest) {
  if (!digest) return E_INVALIDARG;
  CPackageWalkStep step(PackageWalk::kContentHash, this);
  if (FAILED(step.Result())) return step.Result();
  return ComGuard([&] {
    CIndexDigest md5;
    GUID own;
    HRESULT hr = md5.Init();
    if (SUCCEEDED(hr)) hr = IdentityValueOf(this, &own);
    if (SUCCEEDED(hr)) hr = md5.Update(own);
    if (FAILED(hr)) return hr;
    hr = ForBaseAndExtensions([&](IPackage* package) {
      BYTE value[16];
      HRESULT got = package->GetContentHash(value);
      return FAILED(got) ? got : md5.Collect(value);
    });
    // The linked packages' digests are gathered first and enter after the own identity. Changing
    // that order would change the digest of a package whose links are the same.
    if (hr == S_OK) hr = md5.UpdateWithCollected();
    return FAILED(hr) ? hr : md5.Final(digest);
  });
}

// Digests the identities of the selected components and then the content hash, so it also changes
// when the index gains a component that the expression selects. EnumComponents and GetContentHash
// each guard their own walk.
HRESULT CPackage::GetHash(BYTE* digest) {
  if (!digest) return E_INVALIDARG;
  return ComGuard([&] {
    CIndexDigest md5;
    ComPtr<IIndexComponentEnum> components;
    HRESULT hr = md5.Init();
    if (SUCCEEDED(hr)) hr = EnumComponents(IID_IIndexComponentEnum, components.PutVoid());
    if (FAILED(hr)) return hr;
    components->Reset();
    hr = md5.CollectIdentities(components.Get());
    BYTE content[16];
    if (SUCCEEDED(hr)) hr = md5.UpdateWithCollected();
    if (SUCCEEDED(hr)) hr = GetContentHash(content);
    if (SUCCEEDED(hr)) hr = md5.Update(content);
    return FAILED(hr) ? hr : md5.Final(digest);
  });
}

// The copy.

// The record of to that holds the copy of record sourceId of from: the
// same record in one database, else the one with its MCIDID, else (for a
// record without MCIDID) the one the running import made for it.
HRESULT CPackage::FindCopyOfRecord(IHSDataBase* from, IHSDataBase* to, DWORD sourceId, DWORD* copyId) {
  if (SameObject(from, to)) {
    *copyId = sourceId;
    return S_OK;
  }
  ComPtr<IHSDataBaseRecord> original, copy;
  const GUID* mcidid = nullptr;
  HRESULT hr = from->GetObjectById(sourceId, IID_IHSDataBaseRecord, original.PutVoid());
  if (SUCCEEDED(hr)) hr = original->GetMCIDID(&mcidid);
  if (FAILED(hr)) return E_UNEXPECTED;
  // S_OK says that the record has an MCIDID, which names the same thing in both databases; other
  // successes fall through to the import's map.
  if (hr == S_OK) {
    hr = to->GetObjectByMCIDID(mcidid, IID_IHSDataBaseRecord, copy.PutVoid());
    if (SUCCEEDED(hr)) hr = copy->GetId(copyId);
    return FAILED(hr) ? E_UNEXPECTED : S_OK;
  }
  ULONG at = 0;
  U32u32Item mapped{};
  // The map pairs a record id of the source with the id the import gave its copy, and is there
  // only while an import has set it.
  if (!importIdMap_ || importIdMap_->Find(sourceId, &at) != S_OK || FAILED(importIdMap_->GetAt(&mapped, at)))
    return E_UNEXPECTED;
  *copyId = mapped.value1;
  return S_OK;
}

// Each operand of source's stored expression names an attribute record of
// source's database; the new expression names this record's link to the
// copy of that attribute here, made with a key of the record's choice when
// there is none. An operand without a copy fails with E_UNEXPECTED.
HRESULT CPackage::RebuildExpression(IHSDataBaseRecord* source, IU32Array* stored, IU32Array** rebuilt) {
  *rebuilt = nullptr;
  IHSDataBaseRecord* mine = Record();
  if (!mine) return E_UNEXPECTED;
  std::vector<DWORD> values;
  ComPtr<IHSDataBase> from, to;
  ComPtr<IHSDataBaseLinkEnum> links;
  ComPtr<IU32Array> result;
  HRESULT hr = ReadLogicExpr(stored, &values);
  if (SUCCEEDED(hr)) hr = source->GetDataBase(IID_IHSDataBase, from.PutVoid());
  if (SUCCEEDED(hr)) hr = mine->GetDataBase(IID_IHSDataBase, to.PutVoid());
  if (SUCCEEDED(hr)) hr = mine->EnumLinks(IID_IHSDataBaseLinkEnum, links.PutVoid());
  if (SUCCEEDED(hr)) hr = NewLogicExprArray(&result);
  if (FAILED(hr)) return hr;
  // This record's operand links: linked id -> the first key above the
  // fixed ones.
  std::map<DWORD, DWORD> keyOf;
  // Gathers the links that already exist, so that an attribute linked here is reused and not
  // linked a second time.
  for (;;) {
    DWORD key = 0;
    ComPtr<IHSDataBaseRecord> linked;
    hr = links->Next(&key, nullptr, IID_IHSDataBaseRecord, linked.PutVoid());
    if (hr == S_FALSE) break;
    // A link whose record is not there is passed over, as it cannot serve as an operand.
    if (hr == HS_E_ABSENT) continue;
    if (FAILED(hr)) return hr;
    DWORD id = 0;
    // Keys below kFirstLinkCounter belong to the fixed links and must not appear as operands.
    // emplace keeps the first key when a record is linked twice.
    if (key >= kFirstLinkCounter && SUCCEEDED(linked->GetId(&id))) keyOf.emplace(id, key);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    DWORD value = values[i];
    // The first word is copied unchanged whatever its value, as are the operators; just the
    // operands are translated.
    if (i > 0 && IsLogicOperand(value)) {
      DWORD sourceId = 0, copyId = 0;
      hr = source->GetLinkId(value, &sourceId, nullptr);
      if (hr != S_OK) return FAILED(hr) ? hr : E_UNEXPECTED;
      // Key to id, id to copy, copy to key. Say the source's key 40 links record 7, whose copy
      // here is 12: if keyOf has 12 under key 33, the word 40 becomes 33.
      hr = FindCopyOfRecord(from.Get(), to.Get(), sourceId, &copyId);
      if (FAILED(hr)) return hr;
      auto known = keyOf.find(copyId);
      if (known == keyOf.end()) {
        DWORD key = 0;
        hr = mine->SetLink(&key, copyId, 0);
        if (FAILED(hr)) return hr;
        // Remembered at once, so an attribute named twice in the expression gets a single new
        // link.
        known = keyOf.emplace(copyId, key).first;
      }
      value = known->second;
    }
    hr = result->Add(value, nullptr);
    if (FAILED(hr)) return hr;
  }
  *rebuilt = result.Detach();
  return S_OK;
}

// Links travel with the record, not here. On purpose, each expression is
// rebuilt against this record's own links (never shared with the source,
// whose link keys mean nothing in this record); one that this package
// holds already stays.
HRESULT CPackage::CopyFrom(BOOL copyAll, IUnknown* source) {
  if (!source) return E_INVALIDARG;
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IPackage2> from;
  hr = source->QueryInterface(IID_IPackage2, from.PutVoid());
  if (FAILED(hr)) return hr;
  return ComGuard([&] {
    ComPtr<IU32Array> component, package;
    // The answers are not tested: a source without the expression leaves the pointer null, and the
    // rebuilding below is skipped for it.
    if (!componentExpr_) from->GetComponentExprArray(IID_IU32Array, component.PutVoid());
    if (!packageExpr_) from->GetPackageExprArray(IID_IU32Array, package.PutVoid());
    if (component || package) {
      ComPtr<IHSDataBaseRecord> sourceRecord;
      HRESULT step = from->QueryRecord(IID_IHSDataBaseRecord, sourceRecord.PutVoid());
      if (SUCCEEDED(step) && component) step = RebuildExpression(sourceRecord.Get(), component.Get(), &componentExpr_);
      if (SUCCEEDED(step) && package) step = RebuildExpression(sourceRecord.Get(), package.Get(), &packageExpr_);
      if (FAILED(step)) return step;
    }
    ComPtr<IUnknown> path;
    HRESULT result = from->GetDefCIDPath(IID_IUnknown, path.PutVoid());
    if (SUCCEEDED(result)) SetDefCIDPath(path.Get());
    // A source without a path is fine, and the notification id is still copied.
    if (result == HS_E_ABSENT) result = S_OK;
    if (SUCCEEDED(result)) {
      DWORD last = 0;
      result = from->GetLastNotificationId(&last);
      if (SUCCEEDED(result)) SetLastNotificationId(last);
    }
    // The lines below can only turn flags on, so they start from none. Subscribed, published and
    // complete are taken over with copyAll alone.
    flags_ = 0;
    if (from->IsCustomised() == S_OK) SetCustomised(1);
    if (copyAll) {
      if (from->IsSubscribed() == S_OK) SetSubscribed(1);
      if (from->IsPublished() == S_OK) SetPublished(1);
    }
    if (from->IsExtension() == S_OK) SetExtension(1);
    if (from->TestFlag1() == S_OK) SetFlag1(TRUE);
    if (from->IsLocked() == S_OK) SetLocked(1);
    if (copyAll && from->IsComplete() == S_OK) SetComplete(1);
    // Comes last, because it tests the extensions against the package as copied, and
    // UpdateComplete inside it sets the complete flag from the files found here. Its result is
    // dropped in favour of that of the path and the notification id.
    UpdateExtensions();
    return result;
  });
}
