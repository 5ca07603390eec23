/*
 * Holds a growable array of counted object pointers with one built-in cursor, and saves and loads
 * it in node and stream form. Items are told apart by address, not by their text, and in sorted
 * mode they are kept in address order so that Find can search by halves. Add is the central path:
 * Clone and both Load methods go through it, so the sorted and duplicates flags must be set before
 * the first item arrives. The translatable string builds on this array and adds a digest over its
 * variants, which it reads through the same cursor.
 */
#include "storage/strings/stringarray.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/comptr.h"
#include "storage/arrays/arrays.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

REGISTER_STORABLE_CLASS(CZarnStringArray, CLSID_CZarnStringArray);
REGISTER_STORABLE_CLASS(CTranslatableString, CLSID_CTranslatableString);

namespace {

constexpr LONG kKeyCount = 0, kKeySorted = 1, kKeyAllowDuplicates = 2;

// Both arguments point to array slots, that is, to an IUnknown*, not to the object. The addresses
// are compared as integers and the answer is -1, 0 or 1, because a 64-bit difference would not fit
// an int.
int ComparePointers(const void* key, const void* element) {
  const auto a = reinterpret_cast<uintptr_t>(*static_cast<IUnknown* const*>(key));
  const auto b = reinterpret_cast<uintptr_t>(*static_cast<IUnknown* const*>(element));
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

CZarnStringArray::~CZarnStringArray() { RemoveAll(); }

// Each answer is cast to the exact base first, since the bases lie at different offsets and the
// caller gets a bare void*. IUnknown must give the same pointer every time, as COM identity
// depends on it.
void* CZarnStringArray::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IZarnStringArray) ||
      IsEqualIID(riid, IID_IZarnStringEnum))
    return static_cast<IZarnStringArray*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

// Every item handed out carries a reference that the caller must release. With the cursor at 3 of
// 5 items, a request for 4 copies 2, sets fetched to 2 and returns S_FALSE.
HRESULT CZarnStringArray::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  if (cursor_ >= count_) return S_FALSE;
  if (!items && count) return E_INVALIDARG;
  ULONG copied = 0;
  for (; copied < count && cursor_ < count_; ++copied) {
    items[copied] = items_[cursor_++];
    items[copied]->AddRef();
  }
  if (fetched) *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

// On purpose, by n items (at most to the end), as the typed arrays skip,
// not by one item whatever n is.
HRESULT CZarnStringArray::Skip(ULONG count) {
  if (cursor_ >= count_) return S_FALSE;
  // Comparing with the remainder avoids an overflow of cursor_ + count. At cursor 3 of 5, skipping
  // 2 moves to 5 with S_OK, while skipping 3 also stops at 5 but returns S_FALSE.
  const ULONG left = count_ - cursor_;
  if (count > left) {
    cursor_ = count_;
    return S_FALSE;
  }
  cursor_ += count;
  return S_OK;
}

HRESULT CZarnStringArray::Reset() {
  cursor_ = 0;
  return S_OK;
}

HRESULT CZarnStringArray::Clone(IZarnStringEnum** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  auto* clone = new (std::nothrow) CZarnStringArray;
  if (!clone) return E_OUTOFMEMORY;
  // The flags go first because Add chooses the position and refuses duplicates by them.
  clone->sorted_ = sorted_;
  clone->allowDuplicates_ = allowDuplicates_;
  for (ULONG i = 0; i < count_; ++i) {
    // A duplicate kept from before duplicates were refused is dropped.
    const HRESULT hr = clone->Add(items_[i], nullptr);
    if (FAILED(hr) && hr != HS_E_ALREADY_PRESENT) {
      clone->Release();
      return hr;
    }
  }
  // Copied only after the loop, since a duplicate found by Add in an unsorted array moves the
  // clone's cursor.
  clone->cursor_ = cursor_;
  *copy = static_cast<IZarnStringArray*>(clone);
  return S_OK;
}

HRESULT CZarnStringArray::CloneAs(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IZarnStringEnum* copy = nullptr;
  HRESULT hr = Clone(&copy);
  if (FAILED(hr)) return hr;
  hr = copy->QueryInterface(riid, ppv);
  copy->Release();
  return hr;
}

// When sorted, a miss still yields an index: the place where the item would have to be inserted,
// which Add relies on. When unsorted, a miss yields the count. Only an unsorted hit moves the
// cursor to the item found, so callers in the middle of an enumeration must expect that. The item
// is never dereferenced.
HRESULT CZarnStringArray::Find(IUnknown* item, ULONG* index) {
  if (sorted_) {
    ULONG at = 0;
    const int found = BinarySearch(&item, items_, sizeof(IUnknown*), count_, &at, ComparePointers);
    if (index) *index = at;
    return found ? S_OK : S_FALSE;
  }
  for (ULONG i = 0; i < count_; ++i) {
    if (items_[i] == item) {
      if (index) *index = i;
      cursor_ = i;
      return S_OK;
    }
  }
  if (index) *index = count_;
  return S_FALSE;
}

HRESULT CZarnStringArray::Reserve(ULONG n) {
  if (n == 0) return S_OK;
  // Rounds up to an even number above n: 1 gives 2, 2 gives 4, 3 gives 4. The sum is done in 64
  // bits, so n = 0xFFFFFFFF gives 0x100000000 and is refused below instead of wrapping to 0.
  const uint64_t slots = (uint64_t(n) / 2 + 1) * 2;
  if (slots < count_) return E_INVALIDARG;
  if (slots > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  auto* block = static_cast<IUnknown**>(std::malloc(size_t(slots) * sizeof(IUnknown*)));
  if (!block) return E_OUTOFMEMORY;
  // Pointers move to the new block with their references, so no AddRef or Release is needed. A
  // failed allocation above leaves the old block in use.
  if (count_) std::memcpy(block, items_, size_t(count_) * sizeof(IUnknown*));
  std::free(items_);
  items_ = block;
  capacity_ = ULONG(slots);
  return S_OK;
}

HRESULT CZarnStringArray::GrowForOne() {
  if (count_ < capacity_) return S_OK;
  // Without this check count_ + 1 would wrap to 0, and Reserve(0) reports success without making
  // room.
  if (count_ == 0xFFFFFFFFu) return E_OUTOFMEMORY;
  return Reserve(count_ + 1);
}

template <typename ReadItem>
HRESULT CZarnStringArray::LoadItems(DWORD count, bool sorted, bool allowDuplicates, ReadItem&& read) {
  // Set directly and before any Add; both Load methods have emptied the array by then.
  sorted_ = sorted ? 1 : 0;
  allowDuplicates_ = allowDuplicates ? 1 : 0;
  // The count comes from the data: the room grows as items arrive.
  HRESULT hr = Reserve(std::min(count, kLoadReserveLimit));
  for (uint64_t i = 0; i < count && SUCCEEDED(hr); ++i) {
    IUnknown* item = nullptr;
    hr = read(i, &item);
    if (SUCCEEDED(hr)) hr = Add(item, nullptr);
    // Add took its own reference, so the reader's is dropped whether or not the item was accepted.
    // The first failure ends the loop, and the items added before it stay in the array.
    if (item) item->Release();
  }
  return hr;
}

HRESULT CZarnStringArray::Add(IUnknown* item, ULONG* index) {
  if (index) *index = 0;
  if (!item) return E_INVALIDARG;
  if (!sorted_) {
    // Without duplicates, each Add to an unsorted array costs a linear search.
    if (!allowDuplicates_ && Find(item, nullptr) == S_OK) return HS_E_ALREADY_PRESENT;
    HRESULT hr = GrowForOne();
    if (FAILED(hr)) return hr;
    item->AddRef();
    items_[count_] = item;
    if (index) *index = count_;
    ++count_;
    return S_OK;
  }
  ULONG at = 0;
  const bool found = Find(item, &at) == S_OK;
  if (index) *index = at;
  if (found && !allowDuplicates_) return HS_E_ALREADY_PRESENT;
  // Inserting at the index from Find keeps the address order; an allowed duplicate lands beside
  // its equal.
  return InsertAt(item, at);
}

HRESULT CZarnStringArray::RemoveAt(ULONG index) {
  if (index >= count_) return E_INVALIDARG;
  // Removing the last item also frees the block, as RemoveAll does.
  if (count_ == 1) return RemoveAll();
  IUnknown* removed = items_[index];
  std::memmove(&items_[index], &items_[index + 1], size_t(count_ - index - 1) * sizeof(IUnknown*));
  --count_;
  // Released only after the gap is closed and the count lowered, so code run by the item's
  // destruction sees a consistent array.
  removed->Release();
  return S_OK;
}

// Checks neither order nor duplicates; Add settles both before calling it. An index equal to the
// count appends. With 3 items and index 1, two pointers shift up by one slot.
HRESULT CZarnStringArray::InsertAt(IUnknown* item, ULONG index) {
  if (index > count_) return E_INVALIDARG;
  if (!item) return E_INVALIDARG;
  HRESULT hr = GrowForOne();
  if (FAILED(hr)) return hr;
  std::memmove(&items_[index + 1], &items_[index], size_t(count_ - index) * sizeof(IUnknown*));
  item->AddRef();
  items_[index] = item;
  ++count_;
  return S_OK;
}

HRESULT CZarnStringArray::RemoveAll() {
  if (!items_) return S_OK;
  // The block is detached before any Release, so a call back into the array during the loop finds
  // it empty. The sorted and duplicates flags survive.
  IUnknown** items = items_;
  const ULONG count = count_;
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  for (ULONG i = 0; i < count; ++i) items[i]->Release();
  std::free(items);
  return S_OK;
}

HRESULT CZarnStringArray::GetCurrentIndex(ULONG* index) {
  if (!index) return E_INVALIDARG;
  *index = cursor_;
  return S_OK;
}

HRESULT CZarnStringArray::SetAt(IUnknown* item, ULONG index) {
  // A sorted array refuses replacement, since a new address at a fixed index could break the
  // order.
  if (index >= count_ || sorted_ || !item) return E_INVALIDARG;
  // The search covers the slot being replaced too, so setting an item to itself is refused when
  // duplicates are not allowed.
  if (!allowDuplicates_ && Find(item, nullptr) == S_OK) return HS_E_ALREADY_PRESENT;
  item->AddRef();
  IUnknown* old = items_[index];
  items_[index] = item;
  old->Release();
  return S_OK;
}

HRESULT CZarnStringArray::GetAt(IUnknown** item, ULONG index) {
  if (!item || index >= count_) return E_INVALIDARG;
  *item = items_[index];
  (*item)->AddRef();
  return S_OK;
}

HRESULT CZarnStringArray::GetCount(ULONG* count) {
  if (!count) return E_INVALIDARG;
  *count = count_;
  return S_OK;
}

HRESULT CZarnStringArray::SetSorted(ULONG sorted) {
  // Only an empty array may change mode: items already stored in arrival order would mislead the
  // binary search.
  if (count_ != 0) return E_INVALIDARG;
  sorted_ = sorted ? 1 : 0;
  return S_OK;
}

// Allowed at any time, as it affects later additions only; duplicates already stored remain.
HRESULT CZarnStringArray::SetAllowDuplicates(ULONG allow) {
  allowDuplicates_ = allow ? 1 : 0;
  return S_OK;
}

// Node form: key 0 the count (U32), 1 the sorted flag and 2 the duplicates
// flag (bool), and item i saved into the children of child i + 1. The
// header sits on the array's own node, not in child 0 as the typed arrays
// keep it (SaveArrayHeader), so it is written and read here.
HRESULT CZarnStringArray::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  // Clears children from an earlier save, which could otherwise outlast a shorter array.
  HRESULT hr = node->RemoveAllChildren();
  if (FAILED(hr)) return hr;
  IWHSNodePtr n(node);
  n.SetU32(kKeyCount, count_).Set(kKeySorted, HSSetBool(LONG(sorted_))).Set(kKeyAllowDuplicates,
                                                                           HSSetBool(LONG(allowDuplicates_)));
  for (ULONG i = 0; i < count_ && SUCCEEDED(n.Result()); ++i) {
    IWHSNodePtr child;
    if (FAILED(n.Child(child, LONG(i + 1)).Result())) break;
    hr = SaveStorableToNode(child.Get(), items_[i]);
    if (FAILED(hr)) return hr;
  }
  return n.Result();
}

HRESULT CZarnStringArray::SaveWithClassId(IWHSNode* node) {
  HRESULT hr = Save(node);
  return FAILED(hr) ? hr : WriteNodeClassId(node, &ClassId());
}

HRESULT CZarnStringArray::Load(IRHSNode* node) {
  RemoveAll();
  if (!node) return E_INVALIDARG;
  DWORD count = 0;
  LONG sorted = 0, allowDuplicates = 0;
  IRHSNodePtr n(node);
  n.GetU32(kKeyCount, &count).Get(kKeySorted, HSGetBool(&sorted)).Get(kKeyAllowDuplicates, HSGetBool(&allowDuplicates));
  if (FAILED(n.Result())) return n.Result();
  // Every item is read back as string data, whatever it was saved as.
  return LoadItems(count, sorted, allowDuplicates, [&](uint64_t i, IUnknown** item) {
    ComPtr<IRHSNode> child;
    ComPtr<IHSStorable> storable;
    // Child i + 1 matches the numbering used by Save. In a sorted array the loaded objects have
    // new addresses, so Add may place them in another order than the saved one.
    HRESULT hr = node->GetChild(LONG(i + 1), IID_IRHSNode, child.PutVoid());
    if (SUCCEEDED(hr)) hr = CreateLocalInstance(CLSID_CZarnStringData, IID_IHSStorable, storable.PutVoid());
    if (SUCCEEDED(hr)) hr = storable->Load(child.Get());
    if (SUCCEEDED(hr)) hr = storable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
    return hr;
  });
}

// Stream form: U32 count, U08 sorted, U08 allow-duplicates, then each item
// in the object form.
HRESULT CZarnStringArray::Save(IoutStream* stream) {
  HRESULT hr = SaveArrayHeader(stream, {count_, LONG(sorted_), LONG(allowDuplicates_)});
  for (ULONG i = 0; i < count_ && SUCCEEDED(hr); ++i) hr = stream->WriteObject(items_[i]);
  return hr;
}

HRESULT CZarnStringArray::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, ClassId());
}

HRESULT CZarnStringArray::Load(IinStream* stream) {
  RemoveAll();
  if (!stream) return E_INVALIDARG;
  ArrayHeader header;
  const HRESULT hr = LoadArrayHeader(stream, &header);
  if (FAILED(hr)) return hr;
  return LoadItems(header.count, header.sorted, header.allowDuplicates, [&](uint64_t, IUnknown** item) {
    // Unlike the node form, the stream decides what object is made. If a read succeeds but gives
    // null, Add refuses it and the load fails.
    return stream->ReadObject(IID_IUnknown, reinterpret_cast<void**>(item));
  });
}

void* CTranslatableString::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IHashable)) return static_cast<IHashable*>(this);
  return CZarnStringArray::FindInterface(riid);
}

// The MD5 of the variants' own digests, sorted: the order of the variants
// does not change it.
HRESULT CTranslatableString::GetHash(BYTE* digest) {
  if (!digest) return E_INVALIDARG;
  using Digest = std::array<BYTE, 16>;
  return ComGuard([&]() -> HRESULT {
    // Counts with a first pass to size the vector, then rewinds for a second that collects the
    // digests. Every return from here on leaves the cursor at the start, so an enumeration in
    // progress loses its place.
    Reset();
    ULONG count = 0;
    IUnknown* item = nullptr;
    while (Next(1, &item, nullptr) == S_OK) {
      item->Release();
      ++count;
    }
    Reset();
    std::vector<Digest> digests(count);
    for (ULONG i = 0; i < count; ++i) {
      item = nullptr;
      IHashable* hashable = nullptr;
      HRESULT hr = Next(1, &item, nullptr);
      if (hr == S_OK) hr = item->QueryInterface(IID_IHashable, reinterpret_cast<void**>(&hashable));
      if (hr == S_OK) hr = hashable->GetHash(digests[i].data());
      if (hashable) hashable->Release();
      if (item) item->Release();
      // One variant that is not hashable, or whose hash fails, fails the whole digest; the
      // specific error is replaced by E_UNEXPECTED.
      if (hr != S_OK) {
        Reset();
        return E_UNEXPECTED;
      }
    }
    Reset();
    std::sort(digests.begin(), digests.end());
    // The sorted digests lie end to end in memory and are hashed as one run: three variants give
    // 48 bytes, none gives zero bytes.
    return DigestOf({{digests.data(), digests.size() * sizeof(Digest)}}, digest);
  });
}
