/*
 * Holds a date and time as six DWORD fields and carries them through getters, setters, a
 * comparison and two stored forms, one on nodes and one on streams. Both forms use the order year,
 * month, day, hour, minute, second, so each Save and its Load must change together. Values are
 * stored as given, with no check of calendar or clock ranges. A load reads into a local array
 * first and touches the fields only once all six values have arrived.
 */
#include "storage/util/datetime.h"

#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

REGISTER_STORABLE_CLASS(CDateTime, CLSID_CDateTime);

// Each cast picks the base whose pointer the caller expects, as the bases can lie at different
// addresses. IUnknown is answered through IWDateTime every time, which keeps the object's COM
// identity the same. An unknown id gives null.
void* CDateTime::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRDateTime) || IsEqualIID(riid, IID_IWDateTime))
    return static_cast<IWDateTime*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

HRESULT CDateTime::GetTime(LONG* hour, LONG* minute, LONG* second) {
  // All pointers are checked before the first write, so one null leaves the other outputs
  // untouched.
  if (!hour || !minute || !second) return E_INVALIDARG;
  *hour = LONG(hour_);
  *minute = LONG(minute_);
  *second = LONG(second_);
  return S_OK;
}

HRESULT CDateTime::GetDate(LONG* year, LONG* month, LONG* day) {
  if (!year || !month || !day) return E_INVALIDARG;
  *year = LONG(year_);
  *month = LONG(month_);
  *day = LONG(day_);
  return S_OK;
}

// A negative value wraps when stored and comes back unchanged from GetTime: -1 is held as
// 0xFFFFFFFF and cast back to -1.
HRESULT CDateTime::SetTime(LONG hour, LONG minute, LONG second) {
  hour_ = DWORD(hour);
  minute_ = DWORD(minute);
  second_ = DWORD(second);
  return S_OK;
}

HRESULT CDateTime::SetDate(LONG year, LONG month, LONG day) {
  year_ = DWORD(year);
  month_ = DWORD(month);
  day_ = DWORD(day);
  return S_OK;
}

// Gives 1 when this object is later, -1 when it is earlier and 0 when all six parts match. The
// result is set to 0 before the other object is asked, so it is also 0 if that fails.
HRESULT CDateTime::Compare(IRDateTime* other, SHORT* result) {
  if (!other || !result) return E_INVALIDARG;
  *result = 0;
  IRDateTime* peer = nullptr;
  HRESULT hr = other->QueryInterface(IID_IRDateTime, reinterpret_cast<void**>(&peer));
  if (FAILED(hr)) return hr;
  LONG theirs[6] = {};
  hr = peer->GetDate(&theirs[0], &theirs[1], &theirs[2]);
  if (SUCCEEDED(hr)) hr = peer->GetTime(&theirs[3], &theirs[4], &theirs[5]);
  // Released before hr is tested, so the reference from QueryInterface is dropped on failure too.
  peer->Release();
  if (FAILED(hr)) return hr;
  // The largest unit comes first, so the first difference decides. For 1999-12-31 23:59:59 against
  // 2000-01-01 00:00:00, 1999 is below 2000, the result is -1 and the loop ends without looking at
  // the month.
  const DWORD mine[6] = {year_, month_, day_, hour_, minute_, second_};
  for (int i = 0; i < 6; ++i) {
    if (mine[i] != DWORD(theirs[i])) {
      *result = mine[i] > DWORD(theirs[i]) ? 1 : -1;
      break;
    }
  }
  return S_OK;
}

// Node form: keys 1-6 year, month, day, hour, minute, second as U32.
HRESULT CDateTime::Save(IWHSNode* node) {
  IWHSNodePtr n(node);
  return n.SetU32(1, year_).SetU32(2, month_).SetU32(3, day_).SetU32(4, hour_).SetU32(5, minute_).SetU32(6, second_)
      .Result();
}

HRESULT CDateTime::Load(IRHSNode* node) {
  DWORD f[6] = {};
  IRHSNodePtr n(node);
  HRESULT hr = n.GetU32(1, &f[0]).GetU32(2, &f[1]).GetU32(3, &f[2]).GetU32(4, &f[3]).GetU32(5, &f[4]).GetU32(6, &f[5])
                   .Result();
  if (FAILED(hr)) return hr;
  year_ = f[0], month_ = f[1], day_ = f[2], hour_ = f[3], minute_ = f[4], second_ = f[5];
  return hr;
}

HRESULT CDateTime::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CDateTime); }

// Stream form: six U32 in the order year, month, day, hour, minute, second.
HRESULT CDateTime::Save(IoutStream* stream) {
  IoutStreamPtr s(stream);
  return s.WriteU32(year_).WriteU32(month_).WriteU32(day_).WriteU32(hour_).WriteU32(minute_).WriteU32(second_)
      .Result();
}

HRESULT CDateTime::Load(IinStream* stream) {
  DWORD f[6] = {};
  IinStreamPtr s(stream);
  // The stream form has no keys, so position alone tells the values apart and the reads must
  // follow the order of the writes in Save.
  HRESULT hr =
      s.ReadU32(&f[0]).ReadU32(&f[1]).ReadU32(&f[2]).ReadU32(&f[3]).ReadU32(&f[4]).ReadU32(&f[5]).Result();
  if (FAILED(hr)) return hr;
  year_ = f[0], month_ = f[1], day_ = f[2], hour_ = f[3], minute_ = f[4], second_ = f[5];
  return hr;
}

HRESULT CDateTime::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, CLSID_CDateTime); }
