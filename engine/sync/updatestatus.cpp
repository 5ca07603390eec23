// The update status in store node 6 and the download windows kept in two
// attributes of a package.
#include <cstdio>
#include <string>

#include "engine/sync/syncmciddb.h"
#include "index/indexenums.h"
#include "libfiles/localvfs.h"
#include "platform/win32/timeapi.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/strings/stringarray.h"

namespace {

// Saves the time and result of an update under the library root, and reads and writes a package's
// download window, kept as text and a number in attributes. Both window methods find their
// attribute through FindAttributeOf, whose count tells them whether it is absent, single or
// duplicated. Reading takes the window attribute first and the state attribute second, since a
// missing state is accepted only when there is no window either. Writing changes just the state
// attribute, which must already exist.
constexpr LONG kStatusNode = 6;
constexpr LONG kLastSuccessKey = 1;
constexpr LONG kLastFailureKey = 2;
constexpr LONG kLastResultKey = 3;
constexpr DWORD kNone = 0xFFFFFFFFu;

// The text of a string object, or of the first string of a string array.
HRESULT TextOfString(IUnknown* object, std::string* text) {
  // The object is tried as a plain string first; if it is not an array either, the error of this
  // first attempt is returned.
  HRESULT hr = LocatorTextOf(object, text);
  if (SUCCEEDED(hr)) return hr;
  ComPtr<IZarnStringArray> strings;
  if (FAILED(object->QueryInterface(IID_IZarnStringArray, strings.PutVoid()))) return hr;
  ULONG count = 0;
  // An array without strings counts as empty text, not as an error.
  if (FAILED(strings->GetCount(&count)) || count == 0) {
    text->clear();
    return S_OK;
  }
  ComPtr<IUnknown> first;
  hr = strings->GetAt(first.Put(), 0);
  return SUCCEEDED(hr) ? LocatorTextOf(first.Get(), text) : hr;
}

}  // namespace

DWORD UtcSecondsOf(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second) {
  // Days before month 1 are counted back from it, so every value adds up
  // without a range test; only the sum is clamped.
  const int64_t months = int64_t(year) * 12 + (int64_t(month) - 1);
  // Rounds down for negative values too, which plain division would not. Month 13 of 2023 gives
  // months = 24288, so year 2024 and month 1; month 0 of year 0 gives -1, so year -1 and month 12.
  const int64_t wholeYear = months >= 0 ? months / 12 : (months - 11) / 12;
  const int64_t monthOfYear = months - wholeYear * 12 + 1;
  const int64_t days = DaysFromCivil(wholeYear, unsigned(monthOfYear), 1) + (int64_t(day) - 1);
  const int64_t seconds = days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + int64_t(second);
  if (seconds < 0) return 0;
  if (seconds > int64_t(0xFFFFFFFFu)) return 0xFFFFFFFFu;
  return DWORD(seconds);
}

HRESULT CSyncMCIDDB::SetLastUpdateStatus(IUnknown* time, HRESULT result) {
  if (!libraryRoot_) return E_UNEXPECTED;
  changed_ = TRUE;
  // Success and failure times have separate keys, so a failed update leaves the time of the last
  // success in place. The result shares one key and is written only once the time is saved.
  const LONG key = SUCCEEDED(result) ? kLastSuccessKey : kLastFailureKey;
  HRESULT hr = time ? SaveObjectAtPath(libraryRoot_.Get(), time, {kStatusNode, key}) : E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = SetNodePathValue(libraryRoot_.Get(), HSSetS32(result), {kStatusNode, kLastResultKey});
  return hr;
}

// Returns the last attribute of the set with a reference the caller must release. Finding none is
// S_OK with a count of 0 and a null pointer.
HRESULT CSyncMCIDDB::FindAttributeOf(IPackage* package, const GUID& set, ULONG* count, IAttribute** last) {
  *count = 0;
  *last = nullptr;
  if (!package) return E_INVALIDARG;
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IAttributesSet> attributes;
  HRESULT hr = libraryIndex_->FindObject(&set, IID_IAttributesSet, attributes.PutVoid());
  ComPtr<IAttributeEnum> found;
  if (SUCCEEDED(hr)) hr = package->EnumAttributesInSet(attributes.Get(), IID_IAttributeEnum, found.PutVoid());
  if (SUCCEEDED(hr)) hr = found->Reset();
  if (FAILED(hr)) return hr;
  for (;;) {
    IAttribute* item = nullptr;
    ULONG fetched = 0;
    hr = found->NextTyped(1, &item, &fetched);
    if (FAILED(hr)) {
      if (*last) (*last)->Release();
      *last = nullptr;
      return hr;
    }
    if (hr != S_OK || fetched != 1 || !item) break;
    ++*count;
    // Only the newest item keeps its reference; the one it replaces is released here.
    if (*last) (*last)->Release();
    *last = item;
  }
  return S_OK;
}

HRESULT CSyncMCIDDB::ReadDownloadWindow(IPackage* package, DownloadWindow* window) {
  if (!window) return E_INVALIDARG;
  ULONG count = 0;
  ComPtr<IAttribute> attribute;
  HRESULT hr = FindAttributeOf(package, kDownloadWindowSet, &count, attribute.Put());
  if (FAILED(hr)) return hr;
  if (count >= 2) return E_UNEXPECTED;
  if (count == 0) {
    // Start and end are left untouched in this case, so callers must check windowNumber first.
    window->windowNumber = kNone;
  } else {
    ComPtr<IUnknown> description;
    std::string text;
    hr = attribute->GetDescription(IID_IUnknown, description.PutVoid());
    if (SUCCEEDED(hr)) hr = TextOfString(description.Get(), &text);
    if (FAILED(hr)) return hr;
    unsigned n[10] = {};
    // The day comes before the month: "05/03/2024:22:00-06/03/2024:04:00" runs from 5 March 22:00
    // to 6 March 04:00. All ten numbers must be read.
    if (std::sscanf(text.c_str(), "%02u/%02u/%04u:%02u:%02u-%02u/%02u/%04u:%02u:%02u", &n[0], &n[1], &n[2], &n[3],
                    &n[4], &n[5], &n[6], &n[7], &n[8], &n[9]) != 10)
      return E_UNEXPECTED;
    window->start = UtcSecondsOf(LONG(n[2]), LONG(n[1]), LONG(n[0]), LONG(n[3]), LONG(n[4]), 0);
    window->end = UtcSecondsOf(LONG(n[7]), LONG(n[6]), LONG(n[5]), LONG(n[8]), LONG(n[9]), 0);
    hr = attribute->GetRolloutNumber(&window->windowNumber);
    if (FAILED(hr)) return hr;
  }

  attribute.Reset();
  hr = FindAttributeOf(package, kDownloadStateSet, &count, attribute.Put());
  if (FAILED(hr)) return hr;
  // These defaults stand when the state attribute has no description or an empty one, as both
  // return S_OK below.
  window->scheduledWindow = kNone;
  window->spare = kNone;
  window->downloadTime = 0;
  window->state = kNone;
  if (count == 0 && window->windowNumber == kNone) return S_OK;
  if (count != 1) return E_UNEXPECTED;
  hr = attribute->GetRolloutNumber(&window->state);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> description;
  hr = attribute->GetDescription(IID_IUnknown, description.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  std::string text;
  if (SUCCEEDED(hr)) hr = TextOfString(description.Get(), &text);
  if (FAILED(hr)) return hr;
  if (text.empty()) return S_OK;
  unsigned first = 0, second = 0, third = 0;
  if (std::sscanf(text.c_str(), "%u/%u/%u", &first, &second, &third) != 3) return E_UNEXPECTED;
  window->scheduledWindow = first;
  window->spare = second;
  window->downloadTime = third;
  return S_OK;
}

HRESULT CSyncMCIDDB::WriteDownloadWindow(IPackage* package, const DownloadWindow* window) {
  if (!window) return E_INVALIDARG;
  ULONG count = 0;
  ComPtr<IAttribute> attribute;
  HRESULT hr = FindAttributeOf(package, kDownloadStateSet, &count, attribute.Put());
  if (FAILED(hr)) return hr;
  if (count != 1) return E_UNEXPECTED;
  // Fits the longest text exactly: three numbers of ten digits, two slashes and the terminator
  // make 33. An unset field is written as 4294967295 and reads back as kNone.
  char text[33];
  std::snprintf(text, sizeof text, "%u/%u/%u", unsigned(window->scheduledWindow), unsigned(window->spare),
                unsigned(window->downloadTime));
  ComPtr<IUnknown> description;
  hr = CreateLocator(text, description.Put());
  if (SUCCEEDED(hr)) hr = attribute->SetDescription(description.Get());
  if (FAILED(hr)) return hr;
  hr = attribute->SetRolloutNumber(window->state);
  if (FAILED(hr)) return hr;
  changed_ = TRUE;
  return S_OK;
}
