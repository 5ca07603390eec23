/*
 * Turns calls from the console into chains of COM calls on one package, in which each step runs if
 * the one before it succeeded and the failing HRESULT goes back to the caller. The core half holds
 * the package, its base and the states read at construction; the item half adds texts, dates, new
 * records and extensions on top of it. Attribute texts start from a fixed set ID that the index
 * resolves, after which the package lists its own attributes within that set. Extensions are
 * handled in two passes: AddMatchingExtensions fills the rows, the selection may be edited there,
 * and SetExtensions applies it. A core or item made on a null package is allowed, and the methods
 * here that need the package then mostly answer E_UNEXPECTED.
 */
#include "console/dialogs/items/packageitem.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/routines.h"
#include "console/res/strings.h"
#include "engine/report/packageusage.h"
#include "index/packagewalk.h"
#include "platform/com/com.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/timeapi.h"
#include "storage/com/classreg.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr ULONGLONG kEpochDifference = 11644473600ull;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

// The module that holds the console's texts: the one this code is in.
HINSTANCE TextsModule() {
  // The address of a static object lies inside the module this code is linked into, so it
  // identifies that module whether it is a DLL or the executable.
  static const int anchor = 0;
  return UiModuleOf(&anchor);
}

// The buffer starts zeroed, so an ID without a string gives an empty text. A string longer than
// 511 characters is cut to fit.
std::string LoadText(UINT id) {
  char text[512] = {};
  LoadStringA(TextsModule(), id, text, sizeof text);
  return text;
}

// The format with the text as its insert %1.
HRESULT FormatWithInsert(const std::string& format, const std::string& insert, std::string* text) {
  const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
  // With the argument-array flag the last parameter is not a real va_list but a pointer to the
  // inserts, hence the cast below. The structure carries the array together with its length, 1.
  const FormatMessageArguments arguments{values, 1};
  char* formatted = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                                          FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_COUNTED_ARGUMENTS,
                                      format.c_str(), 0, 0, reinterpret_cast<LPSTR>(&formatted), 0,
                                      reinterpret_cast<va_list*>(const_cast<FormatMessageArguments*>(&arguments)));
  // Read before LocalFree, which could replace the thread's last error. On failure the buffer
  // pointer is still null, which LocalFree accepts, and *text keeps its old value.
  const DWORD error = length == 0 ? GetLastError() : NO_ERROR;
  if (length != 0) text->assign(formatted, length);
  LocalFree(formatted);
  return error == NO_ERROR ? S_OK : HRESULT_FROM_WIN32(error);
}

// The current UTC time from the clock service, as a date-time object.
HRESULT NowAsDateTime(ComPtr<IWDateTime>* now) {
  FILETIME utc{};
  SYSTEMTIME time{};
  UiGetSystemTimeAsFileTime(&utc);
  if (!FileTimeToSystemTime(&utc, &time)) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, now->PutVoid());
  if (SUCCEEDED(hr)) hr = (*now)->SetDate(time.wYear, time.wMonth, time.wDay);
  // The object gets whole seconds; the milliseconds of the clock reading are dropped.
  if (SUCCEEDED(hr)) hr = (*now)->SetTime(time.wHour, time.wMinute, time.wSecond);
  return hr;
}

HRESULT NewMcidid(IIndexObject* object) {
  GUID id{};
  const HRESULT hr = CoCreateGuid(&id);
  return FAILED(hr) ? hr : object->SetMCIDID(&id);
}

// One step of IsDerivedFrom, on the path of the index's guard of walks
// along base packages.
HRESULT DerivedFrom(IPackage* at, IPackage* wanted) {
  ComPtr<IUnknown> identity;
  // COM promises one IUnknown pointer per object, whichever interface it was reached through, so
  // the guard can recognise a package it has already met.
  HRESULT hr = at->QueryInterface(IID_IUnknown, identity.PutVoid());
  if (FAILED(hr)) return hr;
  // The step must stay alive until the recursive call below returns, since the walk is guarded by
  // the steps still open on the stack. Its result is tested before anything else is done with the
  // package, so a cycle ends here instead of recursing without end.
  CPackageWalkStep step(PackageWalk::kDerivedFrom, identity.Get());
  if (FAILED(step.Result())) return step.Result();
  // Compares interface pointers, so the package itself counts as derived from itself. With C based
  // on B and B based on A, asking C about A takes three steps and ends here with S_OK.
  if (at == wanted) return S_OK;
  ComPtr<IPackage> base;
  hr = at->GetBasePackage(IID_IPackage, base.PutVoid());
  // An absent base is the normal end of the chain and means "not found"; other failures are passed
  // on as errors.
  if (hr == HS_E_ABSENT) return S_FALSE;
  if (FAILED(hr)) return hr;
  // Success with a null pointer would otherwise be dereferenced in the next step.
  if (!base) return E_UNEXPECTED;
  return DerivedFrom(base.Get(), wanted);
}

}  // namespace

// ---- The core ------------------------------------------------------------------

CPackageItemCore::CPackageItemCore(HRESULT* result, IPackage* package, IMCIndex* index, INativeStringFactory* factory,
                                   CLibrarySession* session)
    : CIndexItemBase(index, factory, session), package_(package) {
  if (package_) {
    ComPtr<IPackage> base;
    // A base that cannot be read is treated like no base: base_ stays null and construction goes
    // on.
    if (SUCCEEDED(package_->GetBasePackage(IID_IPackage, base.PutVoid()))) base_ = base;
    // The comparison with S_OK makes both S_FALSE and a failure read as false. These are copies
    // taken once, so a change made to the package through another path does not show in this item.
    subscribed_ = package_->IsSubscribed() == S_OK;
    published_ = package_->IsPublished() == S_OK;
    complete_ = package_->IsComplete() == S_OK;
    customised_ = package_->IsCustomised() == S_OK;
    deleted_ = package_->TestFlag1() == S_OK;
  }
  if (result) *result = S_OK;
}

CPackageItemCore::~CPackageItemCore() = default;

// Shared by the four flag operations: the caller names the package's setter and the member that
// mirrors it. The mirror changes after the package has accepted the new value, so a failed call
// leaves both the answer and the cached state consistent.
HRESULT CPackageItemCore::SetFlagState(HRESULT (IPackage::*set)(DWORD), DWORD on, bool* state) {
  if (!package_) return E_UNEXPECTED;
  const HRESULT hr = (package_.Get()->*set)(on);
  if (SUCCEEDED(hr)) *state = on != 0;
  return hr;
}

HRESULT CPackageItemCore::Subscribe() { return SetFlagState(&IPackage::SetSubscribed, 1, &subscribed_); }
HRESULT CPackageItemCore::Unsubscribe() { return SetFlagState(&IPackage::SetSubscribed, 0, &subscribed_); }
HRESULT CPackageItemCore::Publish() { return SetFlagState(&IPackage::SetPublished, 1, &published_); }
HRESULT CPackageItemCore::StopPublishing() { return SetFlagState(&IPackage::SetPublished, 0, &published_); }

HRESULT CPackageItemCore::SetBasePackage(const CPackageItemCore& base) {
  if (!package_) return E_UNEXPECTED;
  const HRESULT hr = package_->SetBasePackage(base.GetPackage());
  if (FAILED(hr)) return hr;
  // The package is told in every case, but linking the base it already had does not count as a
  // change of the item.
  if (base_.Get() != base.GetPackage()) {
    base_ = ComPtr<IPackage>(base.GetPackage());
    MarkItemChanged();
  }
  return hr;
}

HRESULT CPackageItemCore::CreateCustomisedPackage(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!package_ || !GetIndex()) return E_UNEXPECTED;
  ComPtr<IPackage> made;
  ComPtr<IWDateTime> now;
  HRESULT hr = GetIndex()->CreatePackage(IID_IPackage, made.PutVoid());
  if (SUCCEEDED(hr)) hr = made->SetCustomised(1);
  if (SUCCEEDED(hr)) hr = made->SetBasePackage(package_.Get());
  if (SUCCEEDED(hr)) hr = NowAsDateTime(&now);
  if (SUCCEEDED(hr)) hr = made->SetUTCDateTime(now.Get());
  // The out pointer is filled by this last step, so a failure earlier in the chain leaves it null.
  // The local reference is released on return, and the caller keeps the one from QueryInterface.
  if (SUCCEEDED(hr)) hr = made->QueryInterface(riid, ppv);
  return hr;
}

HRESULT CPackageItemCore::CreateDistribution(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!package_ || !GetIndex()) return E_UNEXPECTED;
  ComPtr<IDistribution> cid;
  ComPtr<IIndexSchedulesSet> set;
  HRESULT hr = GetIndex()->CreateDistribution(IID_IDistribution, cid.PutVoid());
  if (SUCCEEDED(hr)) hr = cid->SetPackage(package_.Get());
  // The schedules set is made after the record has taken its package, and linked before the record
  // is handed out, so a caller that gets a record gets one with both parts in place.
  if (SUCCEEDED(hr)) hr = GetIndex()->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
  if (SUCCEEDED(hr)) hr = cid->SetSchedulesSet(set.Get());
  if (SUCCEEDED(hr)) hr = cid->QueryInterface(riid, ppv);
  return hr;
}

HRESULT CPackageItemCore::TestDeployAttributes() const {
  if (!package_) return E_UNEXPECTED;
  HRESULT hr = package_->HasAttribute(&kNeedsCustomisingAttribute);
  // Without the first attribute the answer is S_OK and the second is never tested. With the first
  // carried, the second decides: present gives S_OK, missing gives S_FALSE.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  hr = package_->HasAttribute(&kDeployableAttribute);
  if (FAILED(hr)) return hr;
  return hr == S_OK ? S_OK : S_FALSE;
}

// ---- The item --------------------------------------------------------------------

CPackageItem::CPackageItem(HRESULT* result, IPackage* package, IMCIndex* index, INativeStringFactory* factory,
                           CLibrarySession* session)
    : CIndexItemBase(index, factory, session),
      CPackageItemCore(result, package, index, factory, session),
      CIndexObjectItem(index, factory, session) {}

CPackageItem::~CPackageItem() = default;

HRESULT CPackageItem::GetName(std::string* text) const {
  return ReadIndexObjectName(GetPackage(), text, GetStringFactory());
}

HRESULT CPackageItem::SetName(const std::string& text) { return WriteIndexObjectName(GetPackage(), text); }

HRESULT CPackageItem::GetIndexDescription(std::string* text) const {
  return ReadIndexObjectDescription(GetPackage(), text, GetStringFactory());
}

HRESULT CPackageItem::GetDescription(std::string* text, const std::u16string& libraryPath) const {
  if (!text) return E_INVALIDARG;
  if (!GetPackage()) return E_UNEXPECTED;
  ComPtr<IPackage2> package;
  if (FAILED(GetPackage()->QueryInterface(IID_IPackage2, package.PutVoid()))) return E_NOINTERFACE;
  ComPtr<IUnknown> description;
  const HRESULT hr = package->GetDescriptionEx(IID_IZarnStringArray, description.PutVoid(), libraryPath.c_str());
  // Tests for S_OK and not for success, so a success code such as S_FALSE also yields the fallback
  // text. Callers must compare with S_OK to know that the text is the real description.
  if (hr != S_OK) {
    *text = LoadText(IDS_PACKAGE_DESCRIPTION_FAILED);
    return hr;
  }
  std::string read;
  const HRESULT converted = GetObjectText(description.Get(), &read);
  *text = read;
  return converted;
}

HRESULT CPackageItem::SetDescription(const std::string& text) {
  return WriteIndexObjectDescription(GetPackage(), text);
}

HRESULT CPackageItem::GetDefCidPath(std::string* text) const {
  if (!text) return E_INVALIDARG;
  if (!GetPackage()) return E_UNEXPECTED;
  ComPtr<IUnknown> path;
  HRESULT hr = GetPackage()->GetDefCIDPath(IID_IUnknown, path.PutVoid());
  // Read into a local first, so the caller's text is untouched when either step fails.
  std::string read;
  if (SUCCEEDED(hr)) hr = StringObjectText(path.Get(), &read);
  if (SUCCEEDED(hr)) *text = read;
  return hr;
}

// The callers check text for null before coming here. Both outputs are cleared first, so an early
// failure leaves an empty text and a count of 0.
HRESULT CPackageItem::JoinAttributeNames(const GUID& setId, std::string* text, ULONG* count) const {
  text->clear();
  *count = 0;
  if (!GetPackage() || !GetIndex()) return E_UNEXPECTED;
  ComPtr<IAttributesSet> set;
  ComPtr<IAttributeEnum> attributes;
  HRESULT hr = GetIndex()->FindObject(&setId, IID_IAttributesSet, set.PutVoid());
  if (SUCCEEDED(hr)) hr = GetPackage()->EnumAttributesInSet(set.Get(), IID_IAttributeEnum, attributes.PutVoid());
  if (SUCCEEDED(hr)) hr = JoinObjectNames(attributes.Get(), text, count);
  // Success codes are folded into S_OK, so "no attribute" can be told from count alone.
  // GetPlatformsText turns a count of 0 into an error, while GetVersionText accepts it.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPackageItem::GetPlatformsText(std::string* text) const {
  if (!text) return E_INVALIDARG;
  ULONG count = 0;
  const HRESULT hr = JoinAttributeNames(kPlatformsSetId, text, &count);
  if (FAILED(hr)) return hr;
  return count == 0 ? ITEM_E_NO_ATTRIBUTE : S_OK;
}

HRESULT CPackageItem::GetVersionText(std::string* text) const {
  if (!text) return E_INVALIDARG;
  ULONG count = 0;
  return JoinAttributeNames(kVersionsSetId, text, &count);
}

HRESULT CPackageItem::FormatVersionText(const std::string& formatA, const std::string& formatB,
                                        std::string* text) const {
  if (!text) return E_INVALIDARG;
  text->clear();
  std::string version;
  HRESULT hr = GetVersionText(&version);
  if (FAILED(hr)) return hr;
  // The package is not null here, because GetVersionText has already failed with E_UNEXPECTED
  // without one. A failing attribute test counts as "not the latest" and selects formatA.
  const bool latest = GetPackage()->HasAttribute(&kMostRecentAttribute) == S_OK;
  std::string formatted;
  // For version text "2.0" and formatB "Latest (%1)" the result is "Latest (2.0)".
  hr = FormatWithInsert(latest ? formatB : formatA, version, &formatted);
  if (SUCCEEDED(hr)) *text = formatted;
  return hr;
}

HRESULT CPackageItem::GetPackageTypeName(std::string* text) const {
  if (!text) return E_INVALIDARG;
  text->clear();
  if (!GetPackage()) return E_UNEXPECTED;
  const GUID* carried = nullptr;
  int count = 0;
  HRESULT failure = S_OK;
  // The loop does not stop at the first hit, since a second carried type must be noticed to make
  // the answer ambiguous.
  for (const GUID& type : kPackageTypeAttributes) {
    const HRESULT hr = GetPackage()->HasAttribute(&type);
    if (FAILED(hr)) {
      failure = hr;
      break;
    }
    if (hr == S_OK) {
      ++count;
      carried = &type;
    }
  }
  // The count is tested before the failure, so the order matters. If the first test fails, count
  // is 0 and the answer is ITEM_E_NO_ATTRIBUTE; if the first type is carried and the second test
  // fails, count is 1 and that failure is answered. Past both tests, carried is certain to be set.
  if (count != 1) return ITEM_E_NO_ATTRIBUTE;
  if (FAILED(failure)) return failure;
  return GetMemberName(GetIndex(), *carried, text);
}

HRESULT CPackageItem::GetIssueTimeText(std::string* text, BOOL toLocal) const {
  if (!text) return E_INVALIDARG;
  text->clear();
  if (!GetPackage()) return E_UNEXPECTED;
  ComPtr<IRDateTime> time;
  const HRESULT hr = GetPackage()->GetUTCDateTime(IID_IRDateTime, time.PutVoid());
  return FAILED(hr) ? hr : GetDateTimeText(time.Get(), text, toLocal);
}

HRESULT CPackageItem::GetReleaseDate(SYSTEMTIME* date) const {
  // A month of 0 occurs in no calendar date, so a caller can recognise a date that was not read
  // even without the HRESULT. The other fields are written on success.
  if (date) {
    date->wYear = 0;
    date->wMonth = 0;
  }
  ComPtr<IPackage> root;
  HRESULT hr = GetRootPackage(root.Put());
  if (FAILED(hr)) return hr;
  if (!GetIndex()) return E_UNEXPECTED;
  ComPtr<IAttributesSet> set;
  ComPtr<IAttributeEnum> attributes;
  hr = GetIndex()->FindObject(&kReleaseDateSetId, IID_IAttributesSet, set.PutVoid());
  if (SUCCEEDED(hr)) hr = root->EnumAttributesInSet(set.Get(), IID_IAttributeEnum, attributes.PutVoid());
  if (FAILED(hr)) return hr;
  hr = root->GetFlag08();
  if (FAILED(hr)) return hr;
  // A clear flag comes back as a success code other than S_OK, which is turned into an error here
  // so that it cannot pass for a date.
  if (hr != S_OK) return E_UNEXPECTED;
  hr = attributes->Reset();
  if (FAILED(hr)) return hr;
  ComPtr<IAttribute> attribute;
  int found = 0;
  hr = ForEachItem(attributes.Get(), [&](IAttribute* each) {
    // Keeps the first attribute but goes on counting, because a second one makes the date
    // ambiguous and is refused below.
    if (found++ == 0) attribute = ComPtr<IAttribute>(each);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (found != 1) return E_UNEXPECTED;
  ComPtr<IUnknown> description;
  hr = attribute->GetDescription(IID_IZarnStringArray, description.PutVoid());
  if (FAILED(hr)) return hr;
  std::string text;
  hr = GetObjectText(description.Get(), &text);
  if (FAILED(hr)) return hr;
  if (text.empty()) return E_UNEXPECTED;
  unsigned first = 0, second = 0, seconds = 0;
  // The first two numbers are parsed to reach the third and are not used or compared with it.
  if (std::sscanf(text.c_str(), "%u/%u/%u", &first, &second, &seconds) != 3) return E_UNEXPECTED;
  if (seconds == 0 || seconds == 1) return E_UNEXPECTED;
  // Widened to 64 bits before the arithmetic, as the sum alone exceeds 32 bits. For
  // "9/9/1000000000" the sum is 12644473600 seconds, or 126444736000000000 ticks, which is
  // 2001-09-09 01:46:40 UTC.
  const ULONGLONG ticks = (ULONGLONG(seconds) + kEpochDifference) * kTicksPerSecond;
  const FILETIME time{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
  SYSTEMTIME calendar{};
  if (!FileTimeToSystemTime(&time, &calendar)) return E_UNEXPECTED;
  calendar.wDayOfWeek = 0;
  calendar.wMilliseconds = 0;
  if (date) *date = calendar;
  return S_OK;
}

HRESULT CPackageItem::CreateConfigObject(const char* libraryPath, REFIID riid, void** ppv,
                                         CConfigLibraries* libraries) const {
  return CreateObjectFromDll(libraryPath, GetPackage(), riid, ppv, libraries);
}

HRESULT CPackageItem::GetRootPackage(IPackage** root) const { return GetRootBasePackage(GetPackage(), root); }

HRESULT CPackageItem::IsDerivedFrom(IPackage* package) const {
  if (!package) return E_INVALIDARG;
  if (!GetPackage()) return E_UNEXPECTED;
  return DerivedFrom(GetPackage(), package);
}

HRESULT CPackageItem::CreateCustomisedPackage(const std::string& name, const std::string& description,
                                              std::unique_ptr<CPackageItem>* item) {
  if (!item) return E_INVALIDARG;
  item->reset();
  ComPtr<IPackage> made;
  // The class name is needed: the overload declared in CPackageItem hides the core's method of the
  // same name.
  HRESULT hr = CPackageItemCore::CreateCustomisedPackage(IID_IPackage, made.PutVoid());
  if (FAILED(hr)) return hr;
  // Starts as a failure, so it counts as success when the constructor has run and written S_OK.
  HRESULT wrapped = E_UNEXPECTED;
  std::unique_ptr<CPackageItem> wrapper(
      new (std::nothrow) CPackageItem(&wrapped, made.Get(), GetIndex(), GetStringFactory(), GetSession()));
  if (!wrapper || FAILED(wrapped)) return E_UNEXPECTED;
  wrapper->SetName(name);
  wrapper->SetDescription(description);
  // The answer is that of the MCIDID step alone. The item is handed over whatever it says, so a
  // caller can receive a failure together with a non-null item.
  hr = NewMcidid(made.Get());
  *item = std::move(wrapper);
  return hr;
}

HRESULT CPackageItem::CreateCid(const std::string& name, const std::string& description,
                                std::unique_ptr<CCidItem>* item) {
  if (!item) return E_INVALIDARG;
  item->reset();
  ComPtr<IDistribution> made;
  HRESULT hr = CreateDistribution(IID_IDistribution, made.PutVoid());
  if (FAILED(hr)) return hr;
  HRESULT wrapped = E_UNEXPECTED;
  std::unique_ptr<CCidItem> wrapper(new (std::nothrow)
                                        CCidItem(&wrapped, made.Get(), GetIndex(), GetStringFactory(), GetSession()));
  // A failed allocation is answered as E_UNEXPECTED too, and *item stays null from the reset
  // above.
  if (!wrapper || FAILED(wrapped)) return E_UNEXPECTED;
  wrapper->SetName(name);
  wrapper->SetDescription(description);
  wrapper->SetLocation(std::string());
  // As with a customised package, this result is the answer and the new item is passed on in
  // either case.
  hr = NewMcidid(made.Get());
  *item = std::move(wrapper);
  return hr;
}

HRESULT CPackageItem::AddRow(IPackage* package, int selected, ExtensionRows* rows) {
  HRESULT wrapped = E_UNEXPECTED;
  std::unique_ptr<CPackageItem> item(new (std::nothrow)
                                         CPackageItem(&wrapped, package, GetIndex(), GetStringFactory(), GetSession()));
  // This return comes before the lists are touched, so they keep equal lengths.
  if (!item) return E_OUTOFMEMORY;
  std::string name, description, version;  // a text not read stays empty
  HRESULT hr = item->GetName(&name);
  if (SUCCEEDED(hr)) hr = item->GetIndexDescription(&description);
  if (SUCCEEDED(hr)) hr = item->GetVersionText(&version);
  // The four lists are parallel and grow together, one entry each, so that an index means the same
  // row in all of them. The row is added even when a text could not be read; the first failure is
  // then the return value. The item is moved away here, after its last use. Name "Tools" with
  // version "2.0" is listed as "Tools (2.0)".
  rows->items.push_back(std::move(item));
  rows->names.push_back(version.empty() ? name : name + " (" + version + ")");
  rows->descriptions.push_back(description);
  rows->selected.push_back(selected);
  return hr;
}

HRESULT CPackageItem::AddMatchingExtensions(ExtensionRows* rows) {
  if (!rows) return E_INVALIDARG;
  if (!GetPackage() || !GetIndex()) return E_UNEXPECTED;
  ComPtr<IPackageEnum> applied;
  HRESULT hr = GetPackage()->EnumExtensions(IID_IPackageEnum, applied.PutVoid());
  if (SUCCEEDED(hr)) hr = applied->Reset();
  if (SUCCEEDED(hr))
    hr = ForEachItem(applied.Get(), [&](IPackage* extension) {
      // The result is dropped on purpose of the walk: an extension whose texts cannot be read must
      // not keep the following ones from being listed.
      AddRow(extension, 1, rows);
      return S_OK;
    });
  if (FAILED(hr)) return hr;
  ComPtr<IPackageEnum> packages;
  hr = GetIndex()->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (SUCCEEDED(hr)) hr = packages->Reset();
  if (FAILED(hr)) return hr;
  // The candidates are offered to the root package, as adding an extension
  // tests them; without a root none is offered.
  ComPtr<IPackage> root;
  const bool rooted = SUCCEEDED(GetRootPackage(root.Put())) && root;
  return ForEachItem(packages.Get(), [&](IPackage* candidate) {
    // The order protects the calls: without a root the test stops before root is dereferenced, and
    // the package expression is evaluated for extensions only.
    if (!rooted || candidate->IsExtension() != S_OK || root->MatchesPackageExpr(candidate) != S_OK) return S_OK;
    for (size_t i = 0; i < rows->items.size() && i < rows->selected.size(); ++i) {
      // Applied extensions were listed first, so they are found here and not listed twice. With X
      // applied and both X and Y matching in the index, the rows end as X selected and Y not
      // selected.
      if (rows->items[i]->GetPackage() == candidate) {
        rows->selected[i] = 1;
        return S_OK;
      }
    }
    AddRow(candidate, 0, rows);
    return S_OK;
  });
}

HRESULT CPackageItem::SetExtensions(const ExtensionRows& rows) {
  if (!GetPackage()) return E_UNEXPECTED;
  // The lists are public and could differ in length, so only rows present in both are considered.
  const size_t count = std::min(rows.items.size(), rows.selected.size());
  auto isSelected = [&](IPackage* package) {
    for (size_t i = 0; i < count; ++i)
      if (rows.selected[i] != 0 && rows.items[i]->GetPackage() == package) return true;
    return false;
  };
  ComPtr<IPackageEnum> current;
  HRESULT hr = GetPackage()->EnumExtensions(IID_IPackageEnum, current.PutVoid());
  if (SUCCEEDED(hr)) hr = current->Reset();
  if (FAILED(hr)) return hr;
  // Collected before ClearExtensions, because afterwards the package can no longer list them. The
  // references held here also keep them available for linking back.
  std::vector<ComPtr<IPackage>> formerExtensions;
  bool changed = false;
  hr = ForEachItem(current.Get(), [&](IPackage* extension) {
    formerExtensions.emplace_back(extension);
    if (!isSelected(extension)) changed = true;
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  const ULONG former = ULONG(formerExtensions.size());
  // A refusal (E_INVALIDARG: the extension does not fit the package) ends
  // the call with the extensions added so far. Any other failure links the
  // former extensions back, so that a failed apply leaves the package as
  // it was.
  const auto restore = [&](HRESULT failure) {
    if (failure == E_INVALIDARG) return failure;
    if (SUCCEEDED(GetPackage()->ClearExtensions()))
      for (const ComPtr<IPackage>& extension : formerExtensions) GetPackage()->AddExtension(extension.Get());
    return failure;
  };
  // Clearing and adding again, instead of adding the differences, is what gives the extensions the
  // order of the rows.
  hr = GetPackage()->ClearExtensions();
  if (FAILED(hr)) return restore(hr);
  ULONG added = 0;
  for (size_t i = 0; i < count; ++i) {
    if (rows.selected[i] == 0) continue;
    hr = GetPackage()->AddExtension(rows.items[i]->GetPackage());
    if (FAILED(hr)) return restore(hr);
    ++added;
  }
  // Removal is caught by changed, addition by the counts. From {A, B} to {A, C}, B is no longer
  // selected, so changed is true although both counts are 2. From {A} to {A, B} nothing was
  // removed, but 2 differs from 1. Applying the same extensions in another order does not set the
  // flag.
  if (changed || added != former) MarkItemChanged();
  return S_OK;
}
