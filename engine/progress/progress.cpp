// Progress entries, the reporter, the store and its enumerator.
#include "engine/progress/progress.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "storage/com/classreg.h"
#include "storage/streams/streams.h"

namespace {

bool BadLevel(BYTE level) { return level >= kProgressLevels; }

// ---- Class objects -----------------------------------------------------------

template <typename T>
HRESULT ConstructObject(T* object) {
  if constexpr (requires { object->Construct(); }) {
    return object->Construct();
  } else {
    return S_OK;
  }
}

template <typename T>
class CProgressClassFactory final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }

  // The outer object is not looked at: an ordinary object is made.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = ConstructObject(object);
    if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }

  static HRESULT Creator(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) CProgressClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
};

}  // namespace

int RegisterProgressClasses() {
  int count = 0;
  count += SUCCEEDED(RegisterClassCreator(&CLSID_CProgressEntry, &CProgressClassFactory<CProgressEntry>::Creator,
                                          "CProgressEntry"));
  count += SUCCEEDED(RegisterClassCreator(&CLSID_CWProgressEntry, &CProgressClassFactory<CWProgressEntry>::Creator,
                                          "CWProgressEntry"));
  count += SUCCEEDED(
      RegisterClassCreator(&CLSID_CProgress, &CProgressClassFactory<CProgress>::Creator, "CProgress"));
  count += SUCCEEDED(RegisterClassCreator(&CLSID_CProgressStore, &CProgressClassFactory<CProgressStore>::Creator,
                                          "CProgressStore"));
  return count;
}

// ---- CProgressEntry ------------------------------------------------------------

HRESULT CProgressEntry::GetId(GUID* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT CProgressEntry::GetStep(DWORD* step, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!step) return E_POINTER;
  *step = levels_[level].step;
  return S_OK;
}

HRESULT CProgressEntry::GetPosition(DWORD* position, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!position) return E_POINTER;
  *position = levels_[level].position;
  return S_OK;
}

HRESULT CProgressEntry::GetTotal(DWORD* total, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!total) return E_POINTER;
  *total = levels_[level].total;
  return S_OK;
}

HRESULT CProgressEntry::GetText(REFIID riid, void** ppv, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!levels_[level].textObject) return HS_E_ABSENT;
  return levels_[level].textObject->QueryInterface(riid, ppv);
}

HRESULT CProgressEntry::Reserved(DWORD, DWORD) { return E_NOTIMPL; }

HRESULT CProgressEntry::GetTotalPercent(float* percent) {
  if (!percent) return E_POINTER;
  // From the highest level down: a level counts with the step share of the
  // nearest higher level that has a step, and every higher level with a
  // step scales it down by 100 more.
  accumulator_ = 0;
  float weight = 1, scale = 1;
  for (int level = kProgressLevels - 1; level >= 0; --level) {
    float p = 0;
    if (FAILED(GetLevelPercent(&p, BYTE(level)))) p = 0;
    accumulator_ += p * weight / scale;
    const ProgressLevel& l = levels_[level];
    if (l.step != 0) {
      weight = l.total == 0 ? 0.0f : 100.0f / (float(l.total) / float(l.step));
      scale *= 100;
    }
  }
  *percent = accumulator_;
  return S_OK;
}

HRESULT CProgressEntry::GetLevelPercent(float* percent, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!percent) return E_POINTER;
  const ProgressLevel& l = levels_[level];
  if (l.total == 0 || l.position > l.total) return E_UNEXPECTED;
  // In double: a file size as the total would overflow 32 bits times 100.
  *percent = float(double(l.position) * 100.0 / double(l.total));
  return S_OK;
}

HRESULT CProgressEntry::CopyAs(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return ComGuard([&] {
    auto* copy = new (std::nothrow) CProgressEntry;
    if (!copy) return E_OUTOFMEMORY;
    copy->id_ = id_;
    for (BYTE i = 0; i < kProgressLevels; ++i) copy->levels_[i] = levels_[i];
    const HRESULT hr = copy->QueryInterface(riid, ppv);
    copy->Release();
    return hr;
  });
}

HRESULT CProgressEntry::Clone(REFIID riid, void** ppv) { return CopyAs(riid, ppv); }

HRESULT CProgressEntry::SaveLevelObject(IUnknown* stream, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (levels_[level].textFlag != 1) return E_UNEXPECTED;
  if (!stream) return E_POINTER;
  ComPtr<IoutStream> out;
  HRESULT hr = stream->QueryInterface(IID_IoutStream, out.PutVoid());
  if (FAILED(hr)) return hr;
  return out->WriteObject(levels_[level].textObject.Get());
}

HRESULT CProgressEntry::GetLevelText(char** text, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!text) return E_POINTER;
  CoTaskMemFree(*text);
  *text = nullptr;
  const std::string& t = levels_[level].text;
  if (t.empty()) return S_OK;
  auto* buffer = static_cast<char*>(CoTaskMemAlloc(std::max(t.capacity(), t.size()) + 1));
  if (!buffer) return E_OUTOFMEMORY;
  std::memcpy(buffer, t.c_str(), t.size() + 1);
  *text = buffer;
  return S_OK;
}

// ---- CWProgressEntry -----------------------------------------------------------

HRESULT CWProgressEntry::ResetLevel(BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  ProgressLevel& l = levels_[level];
  l.position = l.total = l.step = 0;
  l.textObject.Reset();
  return S_OK;
}

HRESULT CWProgressEntry::StepIt(BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  return AdvancePosition(levels_[level].step, level);
}

HRESULT CWProgressEntry::SetStep(DWORD step, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  levels_[level].step = step;
  return S_OK;
}

HRESULT CWProgressEntry::SetId(const GUID* id) {
  if (!id) return E_POINTER;
  id_ = *id;
  return S_OK;
}

HRESULT CWProgressEntry::SetPosition(DWORD position, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  levels_[level].position = position;
  return S_OK;
}

HRESULT CWProgressEntry::AdvancePosition(DWORD amount, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  levels_[level].position += amount;  // unsigned: wraps modulo 2^32
  return S_OK;
}

HRESULT CWProgressEntry::SetTotal(DWORD total, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  levels_[level].total = total;
  return S_OK;
}

HRESULT CWProgressEntry::SetTextObject(IUnknown* object, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  ProgressLevel& l = levels_[level];
  if (!object) {
    l.textFlag = 0;
    return HS_E_ABSENT;
  }
  l.textFlag = 1;
  l.textObject = ComPtr<IUnknown>(object);
  return S_OK;
}

HRESULT CWProgressEntry::Reserved(DWORD) { return E_NOTIMPL; }

HRESULT CWProgressEntry::Snapshot(REFIID riid, void** ppv) { return CopyAs(riid, ppv); }

HRESULT CWProgressEntry::ResetAll() {
  for (BYTE level = 0; level < kProgressLevels; ++level) ResetLevel(level);
  return S_OK;
}

HRESULT CWProgressEntry::LoadLevelObject(IUnknown* stream, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  if (!stream) return E_POINTER;
  ComPtr<IinStream> in;
  HRESULT hr = stream->QueryInterface(IID_IinStream, in.PutVoid());
  if (FAILED(hr)) return hr;
  ProgressLevel& l = levels_[level];
  l.textObject.Reset();
  hr = in->ReadObject(IID_IUnknown, l.textObject.PutVoid());
  l.textFlag = l.textObject ? 1 : 0;
  return hr;
}

HRESULT CWProgressEntry::SetLevelText(const char* text, BYTE level) {
  if (BadLevel(level)) return E_UNEXPECTED;
  return ComGuard([&] {
    levels_[level].text = text ? text : "";
    levels_[level].textFlag = text ? 1 : 0;
    return S_OK;
  });
}

void CWProgressEntry::CopyNumbersFrom(IUnknown* entry) {
  ComPtr<IRProgressEntry> source;
  if (!entry || FAILED(entry->QueryInterface(IID_IRProgressEntry, source.PutVoid()))) return;
  if (FAILED(source->GetId(&id_))) id_ = GUID{};
  for (BYTE level = 0; level < kProgressLevels; ++level) {
    ProgressLevel& l = levels_[level];
    if (FAILED(source->GetPosition(&l.position, level))) l.position = 0;
    if (FAILED(source->GetTotal(&l.total, level))) l.total = 0;
    if (FAILED(source->GetStep(&l.step, level))) l.step = 0;
  }
}

// ---- CProgress -------------------------------------------------------------------

namespace {

// The directory's collection under the progress store key, asked for riid.
HRESULT OpenProgressCollection(REFIID riid, void** ppv) {
  ComPtr<IObjectDirectory> directory;
  HRESULT hr = CreateRegisteredInstance(CLSID_ObjectDirectory, IID_IObjectDirectory, directory.PutVoid());
  if (FAILED(hr)) return hr;
  return directory->GetCollection(kProgressCollectionKind, ProgressStoreKey, riid, ppv);
}

}  // namespace

HRESULT CProgress::Construct() { return OpenProgressCollection(IID_IProgressSink, sink_.PutVoid()); }

HRESULT CProgress::Report(IUnknown* entry) {
  if (!entry) return E_NOINTERFACE;
  ComPtr<IWProgressEntry> writable;
  HRESULT hr = entry->QueryInterface(IID_IWProgressEntry, writable.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IRProgressEntry> snapshot;
  hr = writable->Snapshot(IID_IRProgressEntry, snapshot.PutVoid());
  if (FAILED(hr)) return hr;
  if (!sink_) return E_UNEXPECTED;
  return sink_->UpdateEntry(snapshot.Get());
}

HRESULT CProgress::CreateMemoryBuffer(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* buffer = new (std::nothrow) CMemBuff;
  if (!buffer) return E_OUTOFMEMORY;
  const HRESULT hr = buffer->QueryInterface(riid, ppv);
  buffer->Release();
  return hr;
}

// ---- CProgressStore ------------------------------------------------------------

HRESULT CProgressStore::Construct() {
  HRESULT hr = CreateRegisteredInstance(CLSID_CGuidUnkArray, IID_IGuidUnkArray, entries_.PutVoid());
  if (SUCCEEDED(hr)) hr = entries_->SetSorted(FALSE);
  if (SUCCEEDED(hr)) hr = entries_->SetAllowDuplicates(TRUE);
  if (FAILED(hr)) entries_.Reset();
  return hr;
}

HRESULT CProgressStore::ChangeRegistration(bool add) {
  ComPtr<IObjectDirectory> directory;
  HRESULT hr = CreateRegisteredInstance(CLSID_ObjectDirectory, IID_IObjectDirectory, directory.PutVoid());
  if (FAILED(hr)) return hr;
  collection_.Reset();
  hr = directory->GetCollection(kProgressCollectionKind, ProgressStoreKey, IID_IObjectCollection,
                                collection_.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IProgressStore> self;
  hr = QueryInterface(IID_IProgressStore, self.PutVoid());
  if (FAILED(hr)) return hr;
  hr = add ? collection_->Add(self.Get()) : collection_->Remove(self.Get());
  if (SUCCEEDED(hr)) registered_ = add ? TRUE : FALSE;
  return hr;
}

HRESULT CProgressStore::Register() {
  if (registered_) return S_OK;
  return ChangeRegistration(true);
}

HRESULT CProgressStore::Unregister() {
  if (registered_ != TRUE) return S_OK;
  return ChangeRegistration(false);
}

HRESULT CProgressStore::UpdateEntry(IUnknown* entry) {
  if (!entry) return E_NOINTERFACE;
  if (!entries_) return E_UNEXPECTED;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = entries_->Reset();
  if (FAILED(hr)) return hr;
  ComPtr<IRProgressEntry> reader;
  hr = entry->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
  if (FAILED(hr)) return hr;
  GUID id{};
  hr = reader->GetId(&id);
  if (FAILED(hr)) return hr;
  ULONG index = 0;
  hr = entries_->Find(id, &index);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    hr = entries_->RemoveAt(index);
    if (FAILED(hr)) return hr;
  }
  return entries_->Add(GuidUnkItem{id, entry}, nullptr);
}

HRESULT CProgressStore::EnumEntries(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!entries_) return E_UNEXPECTED;
  return ComGuard([&] {
    ComPtr<IUnkArray> snapshots;
    HRESULT hr = CreateRegisteredInstance(CLSID_CUnkArray, IID_IUnkArray, snapshots.PutVoid());
    if (SUCCEEDED(hr)) hr = snapshots->SetSorted(FALSE);
    if (SUCCEEDED(hr)) hr = snapshots->SetAllowDuplicates(FALSE);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(lock_);
    entries_->Reset();
    for (;;) {
      GuidUnkItem pair{};
      ULONG fetched = 0;
      hr = entries_->Next(1, &pair, &fetched);
      if (FAILED(hr)) return hr;
      if (hr != S_OK || fetched == 0) break;
      auto* copy = new (std::nothrow) CWProgressEntry;
      if (!copy) return E_OUTOFMEMORY;
      copy->CopyNumbersFrom(pair.object);  // the pair's object is lent
      hr = snapshots->Add(static_cast<IWProgressEntry*>(copy), nullptr);
      copy->Release();
      if (FAILED(hr)) return hr;
    }
    auto* enumerator = new (std::nothrow) CProgressEntryEnum(snapshots.Get());
    if (!enumerator) return E_OUTOFMEMORY;
    hr = enumerator->QueryInterface(riid, ppv);
    enumerator->Release();
    return hr;
  });
}

// ---- CProgressEntryEnum --------------------------------------------------------

CProgressEntryEnum::CProgressEntryEnum(IUnknown* list) {
  ComPtr<IUnkArray> source;
  if (list && SUCCEEDED(list->QueryInterface(IID_IUnkArray, source.PutVoid())) &&
      SUCCEEDED(source->CloneAs(IID_IUnkArray, list_.PutVoid())) && list_) {
    list_->Reset();
    return;
  }
  list_.Reset();
  if (SUCCEEDED(CreateRegisteredInstance(CLSID_CUnkArray, IID_IUnkArray, list_.PutVoid()))) {
    list_->SetSorted(FALSE);
    list_->SetAllowDuplicates(TRUE);
  }
}

HRESULT CProgressEntryEnum::Next(ULONG count, IRProgressEntry** entries, ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (count && !entries) return E_POINTER;
  if (!list_) return count ? S_FALSE : S_OK;
  ULONG done = 0;
  while (done < count) {
    ComPtr<IUnknown> listed;
    ULONG one = 0;
    HRESULT hr = list_->Next(1, listed.Put(), &one);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || one == 0 || !listed) break;
    ComPtr<IRProgressEntry> reader;
    hr = listed->QueryInterface(IID_IRProgressEntry, reader.PutVoid());
    if (SUCCEEDED(hr)) hr = reader->Clone(IID_IRProgressEntry, reinterpret_cast<void**>(&entries[done]));
    if (FAILED(hr)) return hr;
    ++done;
    if (fetched) *fetched = done;
  }
  return done == count ? S_OK : S_FALSE;
}

HRESULT CProgressEntryEnum::Skip(ULONG count) { return list_ ? list_->Skip(count) : S_FALSE; }

HRESULT CProgressEntryEnum::Reset() { return list_ ? list_->Reset() : S_OK; }

HRESULT CProgressEntryEnum::Clone(IProgressEntryEnum** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  auto* enumerator = new (std::nothrow) CProgressEntryEnum(list_.Get());
  if (!enumerator) return E_OUTOFMEMORY;
  *copy = enumerator;
  return S_OK;
}
