#include "index/deployfile.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringdata.h"

REGISTER_STORABLE_CLASS(CDeployFile, CLSID_CDeployFile);
REGISTER_STORABLE_CLASS(CDeployFileArray, CLSID_CDeployFileArray);

namespace {

constexpr LONG kValueKey = 5;
constexpr LONG kKeyKey = 6;

// The text of a slot's string object as 8-bit text; an empty slot is the
// empty text.
HRESULT SlotText(IUnknown* object, std::vector<char>* text) {
  text->assign(1, '\0');
  if (!object) return S_OK;
  ComPtr<IRStringData> data;
  HRESULT hr = object->QueryInterface(IID_IRStringData, data.PutVoid());
  ULONG length = 0;
  if (SUCCEEDED(hr)) hr = data->GetString08(nullptr, 0, &length);
  if (FAILED(hr)) return hr;
  text->assign(size_t(length) + 1, '\0');
  return length ? data->GetString08(text->data(), length, &length) : S_OK;
}

// A new string data object holding the text (ANSI, 8-bit), made directly:
// one for every slot of a loaded entry that is read as an object.
HRESULT NewText(const char* text, ULONG length, IUnknown** object) {
  auto data = ComPtr<CZarnStringData>::Adopt(new (std::nothrow) CZarnStringData);
  if (!data) return E_OUTOFMEMORY;
  HRESULT hr = data->SetString08(kStringNativeOrder, text, length, STRING_ANSI, 0, 0);
  if (FAILED(hr)) return hr;
  *object = static_cast<IWStringData*>(data.Detach());
  return S_OK;
}

// A pass over a long list would wait on memory for each entry in turn: the
// entry this many places ahead is brought into the cache (its first lines,
// which hold its fields and the start of its texts) as one is handed out.
constexpr ULONG kPrefetchAhead = 8;
constexpr int kPrefetchLines = 4;

void PrefetchEntry(IUnknown* entry) {
  for (int line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(reinterpret_cast<const char*>(entry) + 64 * line);
}

}  // namespace

// The entry.

HRESULT GetDeployFileSlot(IDeployFile* entry, DeployFileSlot slot, REFIID riid, void** ppv) {
  if (!entry) return E_INVALIDARG;
  switch (slot) {
    case DeployFileSlot::kName: return entry->GetObject1(riid, ppv);
    case DeployFileSlot::kLibraryLocation: return entry->GetObject2(riid, ppv);
    case DeployFileSlot::kLibraryNativePath: return entry->GetObject3(riid, ppv);
    case DeployFileSlot::kCidLocation: return entry->GetObject4(riid, ppv);
    case DeployFileSlot::kCidNativePath: return entry->GetObject5(riid, ppv);
  }
  return E_INVALIDARG;
}

HRESULT SetDeployFileSlot(IDeployFile* entry, DeployFileSlot slot, IUnknown* object) {
  if (!entry) return E_INVALIDARG;
  switch (slot) {
    case DeployFileSlot::kName: return entry->SetObject1(object);
    case DeployFileSlot::kLibraryLocation: return entry->SetObject2(object);
    case DeployFileSlot::kLibraryNativePath: return entry->SetObject3(object);
    case DeployFileSlot::kCidLocation: return entry->SetObject4(object);
    case DeployFileSlot::kCidNativePath: return entry->SetObject5(object);
  }
  return E_INVALIDARG;
}

CDeployFile::~CDeployFile() { ReleaseSlots(); }

void* CDeployFile::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDeployFile)) return static_cast<IDeployFile*>(this);
  if (IsEqualIID(riid, IID_IDeployFileText)) return static_cast<IDeployFileText*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

void CDeployFile::ReleaseSlots() {
  for (IUnknown*& slot : slots_) {
    if (slot) slot->Release();
    slot = nullptr;
  }
  bigTexts_.reset();
  textSlots_ = 0;
}

HRESULT CDeployFile::SetValue(DWORD value) {
  value_ = value;
  return S_OK;
}

HRESULT CDeployFile::GetValue(DWORD* value) {
  if (!value) return E_INVALIDARG;
  *value = value_;
  return S_OK;
}

HRESULT CDeployFile::SetKey(const GUID* key) {
  if (!key) return E_INVALIDARG;
  key_ = *key;
  return S_OK;
}

HRESULT CDeployFile::GetKey(GUID* key) {
  if (!key) return E_INVALIDARG;
  *key = key_;
  return S_OK;
}

HRESULT CDeployFile::SetSlot(int slot, IUnknown* object) {
  if (object) object->AddRef();
  if (slots_[slot]) slots_[slot]->Release();
  slots_[slot] = object;
  textSlots_ &= ~(1u << slot);
  return S_OK;
}

HRESULT CDeployFile::MakeSlotObject(int slot) {
  ComPtr<IUnknown> object;
  const HRESULT hr = NewText(Texts() + textAt_[slot], textLength_[slot], object.Put());
  return FAILED(hr) ? hr : SetSlot(slot, object.Get());
}

HRESULT CDeployFile::GetSlot(int slot, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (HoldsText(slot)) {
    const HRESULT hr = MakeSlotObject(slot);
    if (FAILED(hr)) return hr;
  }
  return slots_[slot] ? slots_[slot]->QueryInterface(riid, ppv) : HS_E_ABSENT;
}

HRESULT CDeployFile::PeekSlotText(ULONG slot, const char** text, ULONG* length) {
  if (slot >= ULONG(kSlots) || !text || !length) return E_INVALIDARG;
  if (!HoldsText(int(slot))) return S_FALSE;
  *text = Texts() + textAt_[slot];
  *length = textLength_[slot];
  return S_OK;
}

HRESULT CDeployFile::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  for (int i = 0; i < kSlots; ++i) {
    if (HoldsText(i)) {
      const HRESULT made = MakeSlotObject(i);
      if (FAILED(made)) return made;
    }
    if (!slots_[i]) {
      node->RemoveChild(i);
      continue;
    }
    HRESULT hr = SaveObjectAtPath(node, slots_[i], {i});
    if (FAILED(hr)) return hr;
  }
  IWHSNodePtr at(node);
  IWHSNodePtr keyNode;
  at.SetU32(kValueKey, value_).Child(keyNode, kKeyKey);
  return FAILED(at.Result()) ? at.Result() : keyNode.SetClassId(&key_).Result();
}

// Missing or unreadable slots stay empty and a missing value stays 2; the
// key decides the result.
HRESULT CDeployFile::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  ReleaseSlots();
  value_ = 2;
  for (int i = 0; i < kSlots; ++i)
    if (FAILED(CreateObjectAtPath(node, IID_IUnknown, reinterpret_cast<void**>(&slots_[i]), {i}))) slots_[i] = nullptr;
  DWORD value = 0;
  if (SUCCEEDED(ReadNodeField(node, HSGetU32(&value), {kValueKey}))) value_ = value;
  IRHSNodePtr at(node);
  IRHSNodePtr keyNode;
  at.Child(keyNode, kKeyKey);
  GUID key{};
  const HRESULT hr = FAILED(at.Result()) ? at.Result() : keyNode.GetClassId(&key).Result();
  if (SUCCEEDED(hr)) key_ = key;
  return hr;
}

HRESULT CDeployFile::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CDeployFile); }

HRESULT CDeployFile::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  // The text of an object, in this thread's buffer: a list's entries are
  // saved one after another.
  thread_local std::vector<char> text;
  for (int i = 0; i < kSlots; ++i) {
    // A text as read is written as it stands (it ends with its zero byte).
    if (HoldsText(i)) {
      out.WriteString08(Texts() + textAt_[i]);
      continue;
    }
    const HRESULT hr = SlotText(slots_[i], &text);
    if (FAILED(hr)) return hr;
    out.WriteString08(text.data());
  }
  return out.WriteU32(value_).WriteGUID(key_).Result();
}

// The slots' texts are read into this thread's scratch block, then kept in
// the entry's room or a block of their size; the texts read before a
// failure stay.
HRESULT CDeployFile::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  ReleaseSlots();
  value_ = 2;
  thread_local std::string scratch;
  scratch.clear();
  char buffer[kDeployFileMaxText + 1];
  unsigned read = 0;
  HRESULT hr = S_OK;
  for (int i = 0; i < kSlots; ++i) {
    hr = stream->ReadString08(buffer, ULONG(sizeof buffer));
    if (FAILED(hr)) break;
    const size_t length = strnlen(buffer, sizeof buffer - 1);
    textAt_[i] = ULONG(scratch.size());
    textLength_[i] = ULONG(length);
    scratch.append(buffer, length);
    scratch.push_back('\0');
    read |= 1u << i;
  }
  char* texts = texts_;
  if (scratch.size() > kTextRoom) {
    bigTexts_.reset(new (std::nothrow) char[scratch.size()]);
    if (!bigTexts_) return E_OUTOFMEMORY;
    texts = bigTexts_.get();
  }
  std::memcpy(texts, scratch.data(), scratch.size());
  textSlots_ = read;
  if (FAILED(hr)) return hr;
  IinStreamPtr in(stream);
  in.ReadU32(&value_).ReadGUID(&key_);
  return in.Result();
}

HRESULT CDeployFile::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CDeployFile);
}

// The list.

CDeployFileArray::CDeployFileArray(HRESULT* hr) {
  auto* entries = new (std::nothrow) CGuidUnkArray;
  if (!entries) {
    if (hr) *hr = E_OUTOFMEMORY;
    return;
  }
  entries_ = ComPtr<CGuidUnkArray>::Adopt(entries);
  ApplyFlags(TRUE, TRUE);
  if (hr) *hr = S_OK;
}

CDeployFileArray::CDeployFileArray(CGuidUnkArray* entries, BOOL sorted, BOOL allowDuplicates)
    : entries_(ComPtr<CGuidUnkArray>::Adopt(entries)), sorted_(sorted), allowDuplicates_(allowDuplicates) {}

void* CDeployFileArray::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDeployFileArray) ||
      IsEqualIID(riid, IID_IDeployFileEnum))
    return static_cast<IDeployFileArray*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

void CDeployFileArray::ApplyFlags(BOOL sorted, BOOL allowDuplicates) {
  sorted_ = sorted ? TRUE : FALSE;
  allowDuplicates_ = allowDuplicates ? TRUE : FALSE;
  entries_->SetSorted(sorted_);
  entries_->SetAllowDuplicates(allowDuplicates_);
}

HRESULT CDeployFileArray::Keyed(IDeployFile* item, GuidUnkItem* keyed) {
  if (!item) return E_INVALIDARG;
  keyed->object = item;
  return item->GetKey(&keyed->key);
}

HRESULT CDeployFileArray::Next(ULONG count, IDeployFile** items, ULONG* fetched) {
  if (fetched) *fetched = 0;
  ULONG cursor = 0, total = 0;
  entries_->GetCurrentIndex(&cursor);
  entries_->GetCount(&total);
  if (cursor >= total) return S_FALSE;
  if (count && !items) return E_INVALIDARG;
  GuidUnkItem ahead{};
  if (SUCCEEDED(entries_->GetAt(&ahead, cursor + kPrefetchAhead))) PrefetchEntry(ahead.object);
  ULONG done = 0;
  HRESULT hr = S_OK;
  while (done < count) {
    GuidUnkItem item{};
    hr = entries_->Next(1, &item, nullptr);
    if (hr != S_OK) break;
    item.object->AddRef();
    items[done++] = static_cast<IDeployFile*>(item.object);
  }
  if (fetched) *fetched = done;
  if (FAILED(hr)) return hr;
  return done == count ? S_OK : S_FALSE;
}

HRESULT CDeployFileArray::Clone(IDeployFileArray** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  IGuidUnkEnum* entries = nullptr;
  HRESULT hr = entries_->Clone(&entries);
  if (FAILED(hr)) return hr;
  auto* twin = new (std::nothrow)
      CDeployFileArray(static_cast<CGuidUnkArray*>(static_cast<IGuidUnkArray*>(entries)), sorted_, allowDuplicates_);
  if (!twin) {
    entries->Release();
    return E_OUTOFMEMORY;
  }
  *copy = twin;
  return S_OK;
}

HRESULT CDeployFileArray::CloneAs(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IDeployFileArray> copy;
  HRESULT hr = Clone(copy.Put());
  return FAILED(hr) ? hr : copy->QueryInterface(riid, ppv);
}

HRESULT CDeployFileArray::Add(IDeployFile* item, ULONG* index) {
  if (index) *index = 0;
  GuidUnkItem keyed{};
  HRESULT hr = Keyed(item, &keyed);
  return FAILED(hr) ? hr : entries_->Add(keyed, index);
}

HRESULT CDeployFileArray::InsertAt(IDeployFile* item, ULONG index) {
  GuidUnkItem keyed{};
  HRESULT hr = Keyed(item, &keyed);
  return FAILED(hr) ? hr : entries_->InsertAt(keyed, index);
}

HRESULT CDeployFileArray::SetAt(IDeployFile* item, ULONG index) {
  GuidUnkItem keyed{};
  HRESULT hr = Keyed(item, &keyed);
  return FAILED(hr) ? hr : entries_->SetAt(keyed, index);
}

HRESULT CDeployFileArray::GetAt(IDeployFile** item, ULONG index) {
  if (!item) return E_INVALIDARG;
  *item = nullptr;
  GuidUnkItem keyed{};
  HRESULT hr = entries_->GetAt(&keyed, index);
  if (FAILED(hr)) return hr;
  keyed.object->AddRef();
  *item = static_cast<IDeployFile*>(keyed.object);
  return S_OK;
}

HRESULT CDeployFileArray::SetSorted(BOOL sorted) {
  HRESULT hr = entries_->SetSorted(sorted);
  if (SUCCEEDED(hr)) sorted_ = sorted ? TRUE : FALSE;
  return hr;
}

HRESULT CDeployFileArray::SetAllowDuplicates(BOOL allow) {
  allowDuplicates_ = allow ? TRUE : FALSE;
  return entries_->SetAllowDuplicates(allowDuplicates_);
}

// A loaded entry goes in as Add puts it; a null one has no key to order by.
HRESULT CDeployFileArray::AddLoaded(IUnknown* item) {
  if (!item) return HS_E_DAMAGED;
  ComPtr<IDeployFile> entry;
  HRESULT hr = item->QueryInterface(IID_IDeployFile, entry.PutVoid());
  return FAILED(hr) ? hr : Add(entry.Get(), nullptr);
}

HRESULT CDeployFileArray::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  ULONG count = 0;
  entries_->GetCount(&count);
  HRESULT hr = node->RemoveAllChildren();
  if (SUCCEEDED(hr)) hr = SaveArrayHeader(node, {count, sorted_, allowDuplicates_});
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    GuidUnkItem item{};
    hr = entries_->GetAt(&item, i);
    if (SUCCEEDED(hr)) hr = SaveObjectAtPath(node, item.object, {LONG(i + 1)});
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CDeployFileArray::Load(IRHSNode* node) {
  RemoveAll();
  if (!node) return E_INVALIDARG;
  ArrayHeader header;
  HRESULT hr = LoadArrayHeader(node, &header);
  if (FAILED(hr)) return hr;
  ApplyFlags(header.sorted, header.allowDuplicates);
  for (DWORD i = 0; i < header.count && SUCCEEDED(hr); ++i) {
    ComPtr<IRHSNode> child;
    ComPtr<IUnknown> item;
    hr = OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {LONG(i + 1)});
    if (SUCCEEDED(hr)) hr = CreateObjectFromNode(child.Get(), IID_IDeployFile, item.PutVoid());
    if (SUCCEEDED(hr)) hr = AddLoaded(item.Get());
  }
  if (FAILED(hr)) RemoveAll();
  return FAILED(hr) ? hr : S_OK;
}

// Every child goes with the list's Save, so the class id comes after it.
HRESULT CDeployFileArray::SaveWithClassId(IWHSNode* node) {
  HRESULT hr = Save(node);
  return FAILED(hr) ? hr : WriteNodeClassId(node, &CLSID_CDeployFileArray);
}

HRESULT CDeployFileArray::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  ULONG count = 0;
  entries_->GetCount(&count);
  HRESULT hr = SaveArrayHeader(stream, {count, sorted_, allowDuplicates_});
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    GuidUnkItem item{}, ahead{};
    if (SUCCEEDED(entries_->GetAt(&ahead, i + kPrefetchAhead))) PrefetchEntry(ahead.object);
    hr = entries_->GetAt(&item, i);
    if (SUCCEEDED(hr)) hr = stream->WriteObject(item.object);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CDeployFileArray::Load(IinStream* stream) {
  RemoveAll();
  if (!stream) return E_INVALIDARG;
  ArrayHeader header;
  HRESULT hr = LoadArrayHeader(stream, &header);
  if (FAILED(hr)) return hr;
  ApplyFlags(header.sorted, header.allowDuplicates);
  for (DWORD i = 0; i < header.count && SUCCEEDED(hr); ++i) {
    ComPtr<IUnknown> item;
    hr = stream->ReadObject(IID_IDeployFile, item.PutVoid());
    if (SUCCEEDED(hr)) hr = AddLoaded(item.Get());
  }
  if (FAILED(hr)) RemoveAll();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CDeployFileArray::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CDeployFileArray);
}
