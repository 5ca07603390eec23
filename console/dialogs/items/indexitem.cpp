#include "console/dialogs/items/indexitem.h"

#include "console/dialogs/items/routines.h"
#include "platform/ui/services.h"

namespace {

using Getter = HRESULT (IIndexObject::*)(REFIID, void**);
using Setter = HRESULT (IIndexObject::*)(IUnknown*);

HRESULT ReadText(IIndexObject* object, Getter get, std::string* text, INativeStringFactory* factory) {
  if (!object || !text) return E_INVALIDARG;
  ComPtr<IUnknown> value;
  HRESULT hr = (object->*get)(IID_IUnknown, value.PutVoid());
  if (FAILED(hr)) return hr;
  std::string read;
  hr = GetStringObjectText(value.Get(), &read, factory, GetUserDefaultLCID());
  if (SUCCEEDED(hr)) *text = read;
  return hr;
}

HRESULT WriteText(IIndexObject* object, Setter set, const std::string& text) {
  if (!object) return E_INVALIDARG;
  ComPtr<IUnknown> value;
  const HRESULT hr = CreateStringObject(text, IID_IUnknown, value.PutVoid());
  return FAILED(hr) ? hr : (object->*set)(value.Get());
}

}  // namespace

HRESULT ReadIndexObjectName(IIndexObject* object, std::string* text, INativeStringFactory* factory) {
  return ReadText(object, &IIndexObject::GetName, text, factory);
}

HRESULT ReadIndexObjectDescription(IIndexObject* object, std::string* text, INativeStringFactory* factory) {
  if (!text) return E_INVALIDARG;
  text->clear();
  return ReadText(object, &IIndexObject::GetDescription, text, factory);
}

HRESULT WriteIndexObjectName(IIndexObject* object, const std::string& text) {
  return WriteText(object, &IIndexObject::SetName, text);
}

HRESULT WriteIndexObjectDescription(IIndexObject* object, const std::string& text) {
  return WriteText(object, &IIndexObject::SetDescription, text);
}

int ReadWasteBinMark(IIndexObject* object) { return object && object->TestFlag1() == S_OK ? 1 : 0; }

HRESULT SetWasteBinMark(IIndexObject* object, BOOL on, int* mark) {
  if (!object) return E_UNEXPECTED;
  const HRESULT hr = object->SetFlag1(on);
  if (SUCCEEDED(hr)) *mark = on ? 1 : 0;
  return hr;
}

// The base.

CIndexItemBase::CIndexItemBase(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session)
    : index_(index), factory_(factory), session_(session) {}

CIndexItemBase::~CIndexItemBase() = default;

// Index object texts.

CIndexObjectItem::CIndexObjectItem(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session)
    : CIndexItemBase(index, factory, session) {}

HRESULT CIndexObjectItem::GetObjectText(IUnknown* object, std::string* text) const {
  return GetStringObjectText(object, text, GetStringFactory(), GetUserDefaultLCID());
}

HRESULT CIndexObjectItem::MakeStringObject(const std::string& text, REFIID riid, void** ppv) const {
  return CreateStringObject(text, riid, ppv);
}

HRESULT CIndexObjectItem::JoinObjectNames(IIndexObjectEnum* objects, std::string* text, ULONG* count) const {
  if (count) *count = 0;
  if (!text) return E_INVALIDARG;
  text->clear();
  if (!objects) return E_INVALIDARG;
  for (ULONG joined = 0;;) {
    ComPtr<IIndexObject> object;
    const HRESULT hr = objects->NextAs(1, IID_IIndexObject, object.PutVoid(), nullptr);
    if (hr != S_OK) return hr;
    std::string name;  // empty when it cannot be read
    if (object) ReadIndexObjectName(object.Get(), &name, GetStringFactory());
    if (joined > 0) *text += ", ";
    *text += name;
    ++joined;
    if (count) *count = joined;
  }
}

HRESULT CIndexObjectItem::GetMemberName(IMCIndex* container, const GUID& key, std::string* text) const {
  if (!text) return E_INVALIDARG;
  text->clear();
  if (!container) return E_INVALIDARG;
  ComPtr<IUnknown> member;
  ComPtr<IIndexObject> object;
  HRESULT hr = container->FindObject(&key, IID_IUnknown, member.PutVoid());
  if (SUCCEEDED(hr)) hr = member->QueryInterface(IID_IIndexObject, object.PutVoid());
  std::string name;
  if (SUCCEEDED(hr)) hr = ReadIndexObjectName(object.Get(), &name, GetStringFactory());
  if (SUCCEEDED(hr)) *text = name;
  return hr;
}

HRESULT CIndexObjectItem::GetDateTimeText(IRDateTime* time, std::string* text, BOOL toLocal) const {
  return FileTimeToText(time, toLocal, text);
}

// The helper.

CLibraryIndexHelper::CLibraryIndexHelper(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session)
    : CIndexItemBase(index, factory, session), CIndexObjectItem(index, factory, session) {}

HRESULT CLibraryIndexHelper::GetPlatformsSetName(std::string* text) const {
  return GetMemberName(GetIndex(), kPlatformsSetId, text);
}

HRESULT CLibraryIndexHelper::GetTypesSetName(std::string* text) const {
  return GetMemberName(GetIndex(), kPackageTypesId, text);
}

HRESULT CLibraryIndexHelper::GetVersionsSetName(std::string* text) const {
  return GetMemberName(GetIndex(), kVersionsSetId, text);
}

HRESULT CLibraryIndexHelper::GetLibrarySchedulesSet(REFIID riid, void** ppv) const {
  return FindOrCreateSchedulesSet(kLibrarySchedulesSetId, riid, ppv);
}

HRESULT CLibraryIndexHelper::GetAuxSchedulesSet(REFIID riid, void** ppv) const {
  return FindOrCreateSchedulesSet(kAuxSchedulesSetId, riid, ppv);
}

HRESULT CLibraryIndexHelper::FindOrCreateSchedulesSet(const GUID& id, REFIID riid, void** ppv) const {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IMCIndex* index = GetIndex();
  if (!index) return E_UNEXPECTED;
  ComPtr<IIndexSchedulesSet> set;
  HRESULT hr = index->FindObject(&id, IID_IIndexSchedulesSet, set.PutVoid());
  if (FAILED(hr)) {
    hr = index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
    if (SUCCEEDED(hr)) hr = set->SetMCIDID(&id);
  }
  if (set) hr = set->QueryInterface(riid, ppv);
  return hr;
}
