/*
 * Implements the typed COM arrays: one template, CTypedArray, keeps its items in a single malloc
 * block, while an Items class per element type compares, holds, drops and stores one item. Calls
 * such as Add build a Stored value with Items::Make, insert it and drop the maker's hold, so the
 * array ends up with one hold per element. Find serves both the duplicate check and the insertion
 * place in sorted arrays. Save and Load handle a header and then the items, in a node or a stream;
 * loading sets the two flags first, because items enter through the same checked insertion.
 */
#include "storage/arrays/arrays.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/com/classreg.h"
#include "storage/status.h"
#include "storage/streams/storable.h"

namespace {

// How many items a load reserves from a stored count before any item has
// arrived; beyond it the block grows with the items actually read.
constexpr ULONG kLoadReserveItems = 4096;

// op on child key of node: a writer's child is made when missing, a
// reader's must exist.
template <typename Node, typename Op>
HRESULT AtChild(IUnknown* node, LONG key, Op&& op) {
  // The node type decides: with IWHSNode the path is created on demand, with any other type a
  // missing child makes OpenNodePath fail and op is not run.
  constexpr BOOL create = std::is_same_v<Node, IWHSNode> ? TRUE : FALSE;
  Node* child = nullptr;
  HRESULT hr = OpenNodePath(create, node, IidOf<Node>(), reinterpret_cast<void**>(&child), {key});
  if (FAILED(hr)) return hr;
  hr = op(child);
  child->Release();
  return hr;
}

// An item node that holds nothing: no value and no children.
bool IsEmptyNode(IRHSNode* node) {
  // A query that fails counts as "not empty". LoadItemObject then goes on to create the object, so
  // that a broken node ends in an error there and is not taken for a stored null.
  LONG children = 0, tag = HSV_EMPTY;
  IRHSNodeData* data = nullptr;
  if (FAILED(node->GetChildCount(&children)) || children != 0) return false;
  if (FAILED(node->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data)))) return false;
  const bool empty = SUCCEEDED(data->GetType(&tag)) && tag == HSV_EMPTY;
  data->Release();
  return empty;
}

// An object in a node of its own: a null object leaves the node empty.
HRESULT SaveItemObject(IWHSNode* node, IUnknown* object) {
  // The item's node exists in both cases; a node without value and children is what IsEmptyNode
  // recognises as a null object when loading.
  return object ? SaveObjectToNode(node, object) : S_OK;
}

// The pointer is null on return unless an object was created, and a stored null is a success, not
// a failure.
HRESULT LoadItemObject(IRHSNode* node, IUnknown** object) {
  *object = nullptr;
  return IsEmptyNode(node) ? S_OK : CreateObjectFromNode(node, IID_IUnknown, reinterpret_cast<void**>(object));
}

// Failures on the value fields of an item are reported as E_UNEXPECTED.
HRESULT AsValueFailure(HRESULT hr) { return FAILED(hr) ? E_UNEXPECTED : hr; }

}  // namespace

// Reads one value below node, with each key going one level down: {0, 2} is child 2 of child 0,
// and an empty list is the node itself. The path is opened with create set to FALSE, so reading
// does not add nodes.
HRESULT ReadNodeField(IUnknown* node, const HSGetter& getter, std::initializer_list<LONG> keys) {
  IRHSNodeData* data = nullptr;
  HRESULT hr = OpenNodePath(FALSE, node, IID_IRHSNodeData, reinterpret_cast<void**>(&data), keys);
  if (FAILED(hr)) return hr;
  hr = getter.Apply(data);
  data->Release();
  return hr;
}

// The header has six bytes: four for the count and one for each flag. A flag keeps its low byte
// only, so TRUE is written as 1 and -1 as 255, which the array's Load turns back into 1.
HRESULT SaveArrayHeader(IoutStream* stream, const ArrayHeader& header) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = stream->WriteU32(header.count);
  if (SUCCEEDED(hr)) hr = stream->WriteU08(DWORD(header.sorted) & 0xFF);
  if (SUCCEEDED(hr)) hr = stream->WriteU08(DWORD(header.allowDuplicates) & 0xFF);
  return hr;
}

// The values go into locals first, so the caller's header stays as it was when any of the three
// reads fails.
HRESULT LoadArrayHeader(IinStream* stream, ArrayHeader* header) {
  if (!stream || !header) return E_INVALIDARG;
  DWORD count = 0;
  BYTE sorted = 0, duplicates = 0;
  HRESULT hr = stream->ReadU32(&count);
  if (SUCCEEDED(hr)) hr = stream->ReadU08(&sorted);
  if (SUCCEEDED(hr)) hr = stream->ReadU08(&duplicates);
  if (FAILED(hr)) return hr;
  *header = ArrayHeader{count, sorted, duplicates};
  return S_OK;
}

// The three values sit below child 0, which keeps them apart from the items in the children from 1
// upwards.
HRESULT SaveArrayHeader(IWHSNode* node, const ArrayHeader& header) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SetNodePathValue(node, HSSetU32(header.count), {0, 0});
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node, HSSetBool(header.sorted), {0, 1});
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node, HSSetBool(header.allowDuplicates), {0, 2});
  return hr;
}

HRESULT LoadArrayHeader(IRHSNode* node, ArrayHeader* header) {
  if (!node || !header) return E_INVALIDARG;
  ArrayHeader read;
  HRESULT hr = ReadNodeField(node, HSGetU32(&read.count), {0, 0});
  if (SUCCEEDED(hr)) hr = ReadNodeField(node, HSGetBool(&read.sorted), {0, 1});
  if (SUCCEEDED(hr)) hr = ReadNodeField(node, HSGetBool(&read.allowDuplicates), {0, 2});
  if (FAILED(hr)) return hr;
  *header = read;
  return S_OK;
}

// The order is that of the bytes from GuidToBytes, compared as unsigned values from the first on:
// a leading 0x7F comes before a leading 0x80. Sorted GUID arrays depend on it staying the same,
// and the result is narrowed to -1, 0 or 1.
int CompareGuidBytes(const GUID& a, const GUID& b) {
  const auto x = GuidToBytes(a), y = GuidToBytes(b);
  const int c = std::memcmp(x.data(), y.data(), 16);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The item forms of the members.

template <typename T, typename Order, typename W, HRESULT (IWHSNodeData::*kSet)(T),
          HRESULT (IRHSNodeData::*kGet)(T*), HRESULT (IoutStream::*kWrite)(W), HRESULT (IinStream::*kRead)(T*)>
HRESULT ScalarItems<T, Order, W, kSet, kGet, kWrite, kRead>::SaveNode(IWHSNode* node, const T& item) {
  IWHSNodeData* data = nullptr;
  HRESULT hr = node->QueryInterface(IID_IWHSNodeData, reinterpret_cast<void**>(&data));
  if (FAILED(hr)) return hr;
  // The accessor is a template argument, so this one body serves all the integer types and GUIDs;
  // the types differ only in the members named in their instantiation.
  hr = (data->*kSet)(item);
  data->Release();
  return hr;
}

template <typename T, typename Order, typename W, HRESULT (IWHSNodeData::*kSet)(T),
          HRESULT (IRHSNodeData::*kGet)(T*), HRESULT (IoutStream::*kWrite)(W), HRESULT (IinStream::*kRead)(T*)>
HRESULT ScalarItems<T, Order, W, kSet, kGet, kWrite, kRead>::LoadNode(IRHSNode* node, T* item) {
  IRHSNodeData* data = nullptr;
  HRESULT hr = node->GetData(IID_IRHSNodeData, reinterpret_cast<void**>(&data));
  if (FAILED(hr)) return hr;
  hr = (data->*kGet)(item);
  data->Release();
  return hr;
}

// Node: child 1 value1, child 2 value2, child 0 key. Stream: value1, value2, key.
HRESULT U32u32Items::SaveNode(IWHSNode* node, const U32u32Item& item) {
  // Only the two value fields have their errors replaced; a failure on the key keeps its own code.
  // LoadNode makes the same distinction.
  HRESULT hr = AsValueFailure(SetNodePathValue(node, HSSetU32(item.value1), {1}));
  if (SUCCEEDED(hr)) hr = AsValueFailure(SetNodePathValue(node, HSSetU32(item.value2), {2}));
  if (SUCCEEDED(hr)) hr = SetNodePathValue(node, HSSetU32(item.key), {0});
  return hr;
}

HRESULT U32u32Items::LoadNode(IRHSNode* node, U32u32Item* item) {
  HRESULT hr = AsValueFailure(ReadNodeField(node, HSGetU32(&item->value1), {1}));
  if (SUCCEEDED(hr)) hr = AsValueFailure(ReadNodeField(node, HSGetU32(&item->value2), {2}));
  if (SUCCEEDED(hr)) hr = ReadNodeField(node, HSGetU32(&item->key), {0});
  return hr;
}

// The fields carry no marks on the stream, so LoadStream must read them in exactly this order.
HRESULT U32u32Items::SaveStream(IoutStream* stream, const U32u32Item& item) {
  HRESULT hr = stream->WriteU32(item.value1);
  if (SUCCEEDED(hr)) hr = stream->WriteU32(item.value2);
  if (SUCCEEDED(hr)) hr = stream->WriteU32(item.key);
  return hr;
}

HRESULT U32u32Items::LoadStream(IinStream* stream, U32u32Item* item) {
  HRESULT hr = stream->ReadU32(&item->value1);
  if (SUCCEEDED(hr)) hr = stream->ReadU32(&item->value2);
  if (SUCCEEDED(hr)) hr = stream->ReadU32(&item->key);
  return hr;
}

// Node: the value is the node's own, the key its class-id children.
// Stream: value, then key.
HRESULT GUIDu32Items::SaveNode(IWHSNode* node, const GUIDu32Item& item) {
  // The empty path puts the value on the item's own node, which leaves its children free for the
  // class-id form of the key.
  HRESULT hr = AsValueFailure(SetNodePathValue(node, HSSetU32(item.value), {}));
  return FAILED(hr) ? hr : WriteNodeClassId(node, &item.key);
}

HRESULT GUIDu32Items::LoadNode(IRHSNode* node, GUIDu32Item* item) {
  HRESULT hr = AsValueFailure(ReadNodeField(node, HSGetU32(&item->value), {}));
  return FAILED(hr) ? hr : ReadNodeClassId(node, &item->key);
}

HRESULT GUIDu32Items::SaveStream(IoutStream* stream, const GUIDu32Item& item) {
  HRESULT hr = AsValueFailure(stream->WriteU32(item.value));
  return FAILED(hr) ? hr : stream->WriteGUID(&item.key);
}

HRESULT GUIDu32Items::LoadStream(IinStream* stream, GUIDu32Item* item) {
  HRESULT hr = AsValueFailure(stream->ReadU32(&item->value));
  return FAILED(hr) ? hr : stream->ReadGUID(&item->key);
}

// Objects are ordered by address, through uintptr_t because the language gives < no dependable
// order for unrelated pointers. Such an order holds only within one process: a sorted array that
// is loaded again is arranged by the new addresses.
int UnkItems::Compare(IUnknown* const& key, IUnknown* const& item) {
  const auto a = reinterpret_cast<uintptr_t>(key), b = reinterpret_cast<uintptr_t>(item);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The item node is the object's node.
HRESULT UnkItems::SaveNode(IWHSNode* node, IUnknown* const& item) { return SaveItemObject(node, item); }
HRESULT UnkItems::LoadNode(IRHSNode* node, IUnknown** item) { return LoadItemObject(node, item); }

// A 32-bit key is the plain value of the child. A GUID key needs the child opened as a node, since
// its parts are written below it.
HRESULT U32KeyForm::SaveNode(IWHSNode* node, LONG child, DWORD key) {
  return SetNodePathValue(node, HSSetU32(key), {child});
}

HRESULT U32KeyForm::LoadNode(IRHSNode* node, LONG child, DWORD* key) {
  return ReadNodeField(node, HSGetU32(key), {child});
}

HRESULT GuidKeyForm::SaveNode(IWHSNode* node, LONG child, const GUID& key) {
  return AtChild<IWHSNode>(node, child, [&](IWHSNode* at) { return WriteNodeClassId(at, &key); });
}

HRESULT GuidKeyForm::LoadNode(IRHSNode* node, LONG child, GUID* key) {
  return AtChild<IRHSNode>(node, child, [&](IRHSNode* at) { return ReadNodeClassId(at, key); });
}

// An item with a key and an object takes two children of its node: 1 for the object, 2 for the
// key. For the array's first item, which lives in child 1, these are the paths 1/1 and 1/2.
template <typename Item, typename KeyArg, typename KeyForm>
HRESULT KeyedObjectItems<Item, KeyArg, KeyForm>::SaveNode(IWHSNode* node, const Item& item) {
  HRESULT hr = AtChild<IWHSNode>(node, 1, [&](IWHSNode* at) { return SaveItemObject(at, item.object); });
  return FAILED(hr) ? hr : KeyForm::SaveNode(node, 2, item.key);
}

template <typename Item, typename KeyArg, typename KeyForm>
HRESULT KeyedObjectItems<Item, KeyArg, KeyForm>::LoadNode(IRHSNode* node, Item* item) {
  // The pointer is cleared first so that the release on failure is valid even when child 1 could
  // not be opened and nothing was loaded.
  item->object = nullptr;
  HRESULT hr = AtChild<IRHSNode>(node, 1, [&](IRHSNode* at) { return LoadItemObject(at, &item->object); });
  if (SUCCEEDED(hr)) hr = KeyForm::LoadNode(node, 2, &item->key);
  // When the key cannot be read, the object loaded before it is given back. LoadItems also drops
  // the item after a failed read, so no released object may remain in it.
  if (FAILED(hr)) DropObject(item->object);
  return hr;
}

template <typename Item, typename KeyArg, typename KeyForm>
HRESULT KeyedObjectItems<Item, KeyArg, KeyForm>::SaveStream(IoutStream* stream, const Item& item) {
  HRESULT hr = stream->WriteObject(item.object);
  return FAILED(hr) ? hr : KeyForm::Write(stream, item.key);
}

// The object comes before the key, as SaveStream wrote them, and is released again if the key does
// not follow.
template <typename Item, typename KeyArg, typename KeyForm>
HRESULT KeyedObjectItems<Item, KeyArg, KeyForm>::LoadStream(IinStream* stream, Item* item) {
  HRESULT hr = stream->ReadObject(IID_IUnknown, reinterpret_cast<void**>(&item->object));
  if (SUCCEEDED(hr)) hr = KeyForm::Read(stream, &item->key);
  if (FAILED(hr)) DropObject(item->object);
  return hr;
}

// Text is compared byte by byte, so upper and lower case differ. A null key is looked up as the
// empty string, and item->key needs no such check because Make stores null as an empty copy.
int Str2StrItems::Compare(const char* const& key, Str2StrRecord* const& item) {
  const int c = std::strcmp(key ? key : "", item->key);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {
// Null and "" both give a one-byte copy holding just the terminator, so a null result always means
// that memory ran out. The test on n keeps memcpy from being given a null source.
char* CopyText(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  auto* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) {
    if (n) std::memcpy(copy, text, n);
    copy[n] = '\0';
  }
  return copy;
}
}  // namespace

HRESULT Str2StrItems::Make(Str2StrRecord** out, const char* key, const char* value) {
  *out = nullptr;
  auto* record = static_cast<Str2StrRecord*>(std::malloc(sizeof(Str2StrRecord)));
  if (!record) return E_OUTOFMEMORY;
  record->key = CopyText(key);
  record->value = CopyText(value);
  // The count has to be set before the check below, since Drop frees the record only when it goes
  // from 1 to 0. The copy that failed is null, which std::free accepts.
  record->holders = 1;
  if (!record->key || !record->value) {
    Drop(record);
    return E_OUTOFMEMORY;
  }
  *out = record;
  return S_OK;
}

// Gives back one hold and frees the two texts and the record with the last one. The caller's
// pointer is cleared in every case, so dropping the same variable twice does nothing the second
// time.
void Str2StrItems::Drop(Str2StrRecord*& item) {
  if (item && --item->holders == 0) {
    std::free(item->key);
    std::free(item->value);
    std::free(item);
  }
  item = nullptr;
}

// The array template.

#define ARRAY_MEMBER(ReturnType)                  \
  template <typename Items, typename... A>        \
  ReturnType CTypedArray<Items, ArrayItemArgs<A...>>

// The macro's argument is the return type, which a constructor and a destructor do not have, so it
// stays empty for these two.
ARRAY_MEMBER()::CTypedArray() = default;

ARRAY_MEMBER()::~CTypedArray() { RemoveAll(); }

// Each static_cast picks the base that matches the requested interface, as the bases may lie at
// different addresses. IUnknown is answered through the same base every time, because COM compares
// objects by that pointer.
ARRAY_MEMBER(void*)::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IidOf<TArray<Items>>()) ||
      IsEqualIID(riid, IidOf<TArrayEnum<Items>>()))
    return static_cast<TArray<Items>*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return nullptr;
}

// Fits Items::Compare to the untyped callback of BinarySearch. The searched key comes first and
// the stored element second; exchanging them would reverse the sign.
ARRAY_MEMBER(int)::CompareKey(const void* key, const void* element) {
  return Items::Compare(*static_cast<const std::remove_cvref_t<Key>*>(key), *static_cast<const Stored*>(element));
}

// Makes a new block and moves the items over by bytes, which leaves their holds unchanged. The
// size is rounded up to a whole number of steps and is always more than count: with a step of 16,
// 15 gives 16 and 16 gives 32. On failure the old block and capacity remain. The count must not be
// below count_, since only as many items as fit are copied.
ARRAY_MEMBER(HRESULT)::Reserve(ULONG count) {
  if (count == 0) return S_OK;
  // The arithmetic is done in 64 bits, so a count near the 32-bit limit is seen as too large and
  // does not wrap to a small block.
  const uint64_t wanted = (uint64_t(count) / Items::kStep + 1) * Items::kStep;
  if (wanted > 0xFFFFFFFFu || wanted > SIZE_MAX / sizeof(Stored)) return E_OUTOFMEMORY;
  auto* block = static_cast<Stored*>(std::malloc(size_t(wanted) * sizeof(Stored)));
  if (!block) return E_OUTOFMEMORY;
  if (items_) std::memcpy(static_cast<void*>(block), items_, std::min<uint64_t>(capacity_, wanted) * sizeof(Stored));
  std::free(items_);
  items_ = block;
  capacity_ = ULONG(wanted);
  return S_OK;
}

// A full array grows by half its size, so that adding n items one by one
// copies O(n) of them; when that much room is refused, by one step.
ARRAY_MEMBER(HRESULT)::GrowForInsert() {
  // With 100 items this asks for 150. With 2 it gives 3, no more than the single place needed, and
  // the plain request below is used. The upper limit keeps the sum within 32 bits.
  const uint64_t more = std::min<uint64_t>(uint64_t(count_) + count_ / 2, 0xFFFF0000u);
  if (more > count_ + 1uLL && SUCCEEDED(Reserve(ULONG(more)))) return S_OK;
  return Reserve(count_ + 1);
}

// Hands out items from the cursor on and moves it past them. With 5 items and the cursor at 3,
// Next(4) delivers 2, reports 2 as fetched and returns S_FALSE; Next(2) would deliver the same two
// with S_OK.
ARRAY_MEMBER(HRESULT)::Next(ULONG count, Out* items, ULONG* fetched) {
  if (cursor_ >= count_) return S_FALSE;
  if (count && !items) return E_INVALIDARG;
  ULONG done = 0;
  while (done < count && cursor_ < count_) items[done++] = Items::ToOut(items_[cursor_++]);
  if (fetched) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

// On purpose, Skip(n) moves the cursor by n items (at most to the end), not
// by one item whatever n is: a caller that skips n items is past n items.
ARRAY_MEMBER(HRESULT)::Skip(ULONG count) {
  if (cursor_ >= count_) return S_FALSE;
  // The test above makes sure that this subtraction cannot wrap. With 5 items and the cursor at 3,
  // Skip(2) ends at 5 with S_OK and Skip(4) ends at 5 with S_FALSE.
  const ULONG left = count_ - cursor_;
  cursor_ += std::min(count, left);
  return count <= left ? S_OK : S_FALSE;
}

ARRAY_MEMBER(HRESULT)::Reset() {
  cursor_ = 0;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::Clone(Enum** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  auto* twin = new (std::nothrow) CTypedArray;
  if (!twin) return E_OUTOFMEMORY;
  // The flags are copied before any item, because InsertItem consults them for the place and for
  // duplicates.
  twin->sorted_ = sorted_;
  twin->allowDuplicates_ = allowDuplicates_;
  if (SUCCEEDED(twin->Reserve(count_))) {
    for (ULONG i = 0; i < count_; ++i) twin->InsertItem(items_[i]);  // a refused item is passed over
    // The cursor comes last: in an unsorted twin, InsertItem calls Find, which moves the twin's
    // cursor whenever it meets an equal item.
    twin->cursor_ = cursor_;
  }
  *copy = static_cast<TArray<Items>*>(twin);
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::CloneAs(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  Enum* copy = nullptr;
  HRESULT hr = Clone(&copy);
  if (FAILED(hr)) return hr;
  // QueryInterface takes a reference of its own, so the one from Clone is given back either way;
  // if the interface is refused, that release destroys the copy.
  hr = copy->QueryInterface(riid, ppv);
  copy->Release();
  return hr;
}

// Returns S_OK with the position of an equal item, or S_FALSE with the place where the key would
// go. In a sorted 10, 20, 30 the key 25 belongs at 2, and 40 is placed at 3 without a search. An
// unsorted array is scanned from the start and answers count_ when nothing matches. Callers test
// for S_OK exactly, since S_FALSE also counts as success.
ARRAY_MEMBER(HRESULT)::Find(Key key, ULONG* index) {
  ULONG at = 0;
  bool found = false;
  if (sorted_) {
    // Items loaded in key order each land after the last one.
    if (count_ > 0 && Items::Compare(key, items_[count_ - 1]) > 0) {
      at = count_;
    } else {
      found = BinarySearch(&key, items_, sizeof(Stored), count_, &at, CompareKey) != 0;
    }
  } else {
    at = count_;
    for (ULONG i = 0; i < count_; ++i) {
      if (Items::Compare(key, items_[i]) == 0) {
        // In an unsorted array a hit also sets the cursor, so a following Next starts with the
        // item found. The search in a sorted array leaves the cursor alone.
        at = cursor_ = i;
        found = true;
        break;
      }
    }
  }
  if (index) *index = at;
  return found ? S_OK : S_FALSE;
}

// Opens a gap at index and puts the item there with a hold of the array's own; index == count_
// appends. Order and duplicates are the caller's concern. The item must not lie in this array's
// block, because growing may free that block before the item is copied.
ARRAY_MEMBER(HRESULT)::InsertStored(const Stored& item, ULONG index) {
  if (index > count_) return E_INVALIDARG;
  if (count_ == capacity_) {
    HRESULT hr = GrowForInsert();
    if (FAILED(hr)) return hr;
  }
  std::memmove(static_cast<void*>(items_ + index + 1), items_ + index, sizeof(Stored) * (count_ - index));
  items_[index] = item;
  Items::Hold(items_[index]);
  ++count_;
  return S_OK;
}

// The insertion used by Clone and LoadItems. A sorted array takes the place that Find gives; an
// unsorted one always appends, whatever position Find reported for an equal item.
ARRAY_MEMBER(HRESULT)::InsertItem(const Stored& item) {
  ULONG at = 0;
  HRESULT hr = this->Find(Items::KeyOf(item), &at);
  if (FAILED(hr)) return hr;
  if (hr == S_OK && !allowDuplicates_) return HS_E_ALREADY_PRESENT;
  return InsertStored(item, sorted_ ? at : count_);
}

ARRAY_MEMBER(HRESULT)::AddStored(const Stored& item, ULONG* index) {
  if (index) *index = 0;
  ULONG at = 0;
  if (sorted_) {
    HRESULT hr = this->Find(Items::KeyOf(item), &at);
    if (FAILED(hr)) return hr;
    // The position is reported before the duplicate check, so a refused item in a sorted array
    // tells the caller where the equal one is. In an unsorted array the index remains 0 when the
    // item is refused.
    if (index) *index = at;
    if (hr == S_OK && !allowDuplicates_) return HS_E_ALREADY_PRESENT;
    return InsertStored(item, at);
  }
  if (!allowDuplicates_) {
    HRESULT hr = this->Find(Items::KeyOf(item), &at);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) return HS_E_ALREADY_PRESENT;
  }
  // Growing here, ahead of InsertStored, means a refused growth is always reported as
  // E_OUTOFMEMORY, and InsertStored then finds a free place.
  if (count_ == capacity_ && FAILED(GrowForInsert())) return E_OUTOFMEMORY;
  at = count_;
  HRESULT hr = InsertStored(item, at);
  if (SUCCEEDED(hr) && index) *index = at;
  return hr;
}

ARRAY_MEMBER(HRESULT)::Add(A... item, ULONG* index) {
  if (index) *index = 0;
  Stored made{};
  HRESULT hr = Items::Make(&made, item...);
  if (FAILED(hr)) return hr;
  hr = AddStored(made, index);
  // Make's hold is given back whether or not the insertion succeeded. For a text pair, holders
  // goes 1, 2, 1 when it is taken and 1, 0 when it is refused, which frees the record.
  Items::Drop(made);
  return hr;
}

ARRAY_MEMBER(HRESULT)::RemoveAt(ULONG index) {
  if (index >= count_) return E_INVALIDARG;
  // Removing the last remaining item also frees the block, which the shifting below would keep.
  if (count_ == 1) return this->RemoveAll();
  Items::Drop(items_[index]);
  // The later items move down by bytes together with their holds, so nothing is held or dropped
  // for them.
  std::memmove(static_cast<void*>(items_ + index), items_ + index + 1, sizeof(Stored) * (count_ - index - 1));
  --count_;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::InsertAt(A... item, ULONG index) {
  // The range is checked before Make, so a refused call has nothing to give back.
  if (index > count_) return E_INVALIDARG;
  Stored made{};
  HRESULT hr = Items::Make(&made, item...);
  if (FAILED(hr)) return hr;
  hr = InsertStored(made, index);
  Items::Drop(made);
  return hr;
}

ARRAY_MEMBER(HRESULT)::RemoveAll() {
  // The test is on the capacity and not the count, because a block can be reserved while no item
  // is in it yet, as when a load fails on its first item.
  if (capacity_ == 0) return S_OK;
  // The objects of a long array are far apart in memory: each one is asked
  // for a few items ahead of its release.
  constexpr ULONG kAhead = 8;
  for (ULONG i = 0; i < count_; ++i) {
    if constexpr (requires(const Stored& item) { Items::Prefetch(item); })
      if (i + kAhead < count_) Items::Prefetch(items_[i + kAhead]);
    Items::Drop(items_[i]);
  }
  count_ = capacity_ = 0;
  std::free(items_);
  items_ = nullptr;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::GetCurrentIndex(ULONG* index) {
  if (!index) return E_INVALIDARG;
  *index = cursor_;
  return S_OK;
}

// Without duplicates the new item must differ from every item present, including the one it would
// replace. The caller has already checked index.
ARRAY_MEMBER(HRESULT)::SetStored(const Stored& item, ULONG index) {
  if (!allowDuplicates_) {
    HRESULT hr = this->Find(Items::KeyOf(item), nullptr);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) return HS_E_ALREADY_PRESENT;
  }
  // The new item is held before the old one is dropped. If both are the same object, the other
  // order could release its last hold and leave a dead pointer in the array.
  Items::Hold(item);
  Items::Drop(items_[index]);
  items_[index] = item;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::SetAt(A... item, ULONG index) {
  // A sorted array refuses replacement, since the new item might not belong at that position.
  if (index >= count_ || sorted_) return E_INVALIDARG;
  Stored made{};
  HRESULT hr = Items::Make(&made, item...);
  if (FAILED(hr)) return hr;
  hr = SetStored(made, index);
  Items::Drop(made);
  return hr;
}

ARRAY_MEMBER(HRESULT)::GetAt(Out* item, ULONG index) {
  if (index >= count_ || !item) return E_INVALIDARG;
  *item = Items::ToOut(items_[index]);
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::GetCount(ULONG* count) {
  if (!count) return E_INVALIDARG;
  *count = count_;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::SetSorted(BOOL sorted) {
  // The order can only be chosen while the array is empty: items already present would not be in
  // order, and the binary search relies on it.
  if (count_ != 0) return E_INVALIDARG;
  sorted_ = sorted;
  return S_OK;
}

ARRAY_MEMBER(HRESULT)::SetAllowDuplicates(BOOL allow) {
  // This affects later insertions only; equal items already present stay.
  allowDuplicates_ = allow;
  return S_OK;
}

// Loading never takes room from a stored count alone: a bounded room first,
// then the block grows with the items read, ending where the stored count
// would have put it.
ARRAY_MEMBER(HRESULT)::ReserveForLoad(DWORD stored) { return Reserve(std::min<DWORD>(stored, kLoadReserveItems)); }

ARRAY_MEMBER(HRESULT)::GrowForLoad(DWORD stored) {
  if (count_ < capacity_) return S_OK;
  // Suppose 10000 items are stored and the step is 16. The first room is 4112; when it is full,
  // twice that is asked for and gives 8240; the next request is limited to 10000 and gives 10016,
  // the same as Reserve(10000) at once.
  return Reserve(std::min<uint64_t>(stored, std::max<uint64_t>(uint64_t(capacity_) * 2, count_ + 1)));
}

// Each stored item, read by read(i, &item), goes in through the internal
// insertion; the hold that reading took is dropped after it.
template <typename Items, typename... A>
template <typename Read>
HRESULT CTypedArray<Items, ArrayItemArgs<A...>>::LoadItems(DWORD stored, Read&& read) {
  for (DWORD i = 0; i < stored; ++i) {
    // The item starts out zeroed, so it can be dropped even when read fails before it has filled
    // anything in.
    Stored item{};
    HRESULT hr = read(i, &item);
    if (SUCCEEDED(hr)) hr = GrowForLoad(stored);
    // Going through InsertItem means that a sorted array is in order even if the stored items were
    // not, and that an equal item in an array without duplicates makes the whole load fail.
    if (SUCCEEDED(hr)) hr = InsertItem(item);
    Items::Drop(item);
    if (FAILED(hr)) {
      // A load that breaks off leaves an empty array, not the items read up to that point.
      RemoveAll();
      return hr;
    }
  }
  return S_OK;
}

// Node form: child 0 holds the header (count, sorted, allow-duplicates at
// its children 0, 1, 2); item i lives in child i + 1.
ARRAY_MEMBER(HRESULT)::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  // Old children go first; otherwise saving 2 items over an earlier 5 would leave the children 3
  // to 5 behind.
  HRESULT hr = node->RemoveAllChildren();
  if (SUCCEEDED(hr)) hr = SaveArrayHeader(node, {count_, sorted_, allowDuplicates_});
  if (FAILED(hr)) return hr;
  // The choice is made at compile time, so an item class without a stored form does not need a
  // SaveNode. Such arrays can be saved only while empty: the header is written, and any item leads
  // to E_NOTIMPL.
  if constexpr (Items::kForm == ArrayForm::kItems) {
    for (ULONG i = 0; i < count_; ++i) {
      hr = AtChild<IWHSNode>(node, LONG(i + 1), [&](IWHSNode* child) { return Items::SaveNode(child, items_[i]); });
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } else {
    if (count_ == 0) return S_OK;
    if constexpr (Items::kForm == ArrayForm::kHeaderMarksChild1) {
      hr = AtChild<IWHSNode>(node, 1, [](IWHSNode*) { return S_OK; });
      if (FAILED(hr)) return hr;
    }
    return E_NOTIMPL;
  }
}

ARRAY_MEMBER(HRESULT)::Load(IRHSNode* node) {
  // The array is emptied before the argument is checked, so even a call with a null node clears
  // it.
  RemoveAll();
  if (!node) return E_INVALIDARG;
  ArrayHeader header;
  HRESULT hr = LoadArrayHeader(node, &header);
  if (FAILED(hr)) return hr;
  const DWORD stored = header.count;
  // The flags are set directly, as the array is empty at this point, and before the first item,
  // because InsertItem depends on them.
  sorted_ = header.sorted;
  allowDuplicates_ = header.allowDuplicates;
  hr = ReserveForLoad(stored);
  if (FAILED(hr)) return hr;
  if constexpr (Items::kForm == ArrayForm::kItems) {
    return LoadItems(stored, [&](DWORD i, Stored* item) {
      return AtChild<IRHSNode>(node, LONG(i + 1), [&](IRHSNode* child) { return Items::LoadNode(child, item); });
    });
  } else {
    if (stored == 0) return S_OK;
    if constexpr (Items::kForm == ArrayForm::kHeaderMarksChild1) {
      hr = AtChild<IRHSNode>(node, 1, [](IRHSNode*) { return S_OK; });
      if (FAILED(hr)) {
        RemoveAll();
        return hr;
      }
    }
    // This gives back the room reserved above, since no item will fill it.
    RemoveAll();
    return E_NOTIMPL;
  }
}

ARRAY_MEMBER(HRESULT)::SaveWithClassId(IWHSNode* node) {
  // The class id has to follow Save, which starts by removing all children of the node and would
  // take the id with it.
  HRESULT hr = Save(node);
  return FAILED(hr) ? hr : WriteNodeClassId(node, &Items::kClsid);
}

// Stream form: u32 count, u8 sorted, u8 allow-duplicates, the items.
ARRAY_MEMBER(HRESULT)::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = SaveArrayHeader(stream, {count_, sorted_, allowDuplicates_});
  if (FAILED(hr)) return hr;
  if constexpr (Items::kForm == ArrayForm::kItems) {
    // The loop stops at the first item that cannot be written, and that item's error is returned.
    for (ULONG i = 0; i < count_ && SUCCEEDED(hr); ++i) hr = Items::SaveStream(stream, items_[i]);
    return FAILED(hr) ? hr : S_OK;
  } else {
    return count_ == 0 ? S_OK : E_NOTIMPL;
  }
}

ARRAY_MEMBER(HRESULT)::Load(IinStream* stream) {
  RemoveAll();
  if (!stream) return E_INVALIDARG;
  ArrayHeader header;
  HRESULT hr = LoadArrayHeader(stream, &header);
  if (FAILED(hr)) return hr;
  const DWORD stored = header.count;
  // The stream holds each flag as a byte that may have any value, so it is brought to 0 or 1 here.
  sorted_ = header.sorted ? 1 : 0;
  allowDuplicates_ = header.allowDuplicates ? 1 : 0;
  hr = ReserveForLoad(stored);
  if (FAILED(hr)) return hr;
  if constexpr (Items::kForm == ArrayForm::kItems) {
    return LoadItems(stored, [&](DWORD, Stored* item) { return Items::LoadStream(stream, item); });
  } else {
    RemoveAll();
    return stored == 0 ? S_OK : E_NOTIMPL;
  }
}

ARRAY_MEMBER(HRESULT)::SaveWithClassId(IoutStream* stream) { return SaveStreamWithClassId(this, stream, Items::kClsid); }

#undef ARRAY_MEMBER

// The members are defined in this source file, so each array type must be instantiated here to be
// available elsewhere. For CU32Array the macro yields CTypedArray<U32Items> and registers
// CU32Array under CLSID_CU32Array; a new item class needs a line of its own below.
#define INSTANTIATE_ARRAY(Class, Items)   \
  template class CTypedArray<Items>;      \
  REGISTER_STORABLE_CLASS(Class, CLSID_##Class)

INSTANTIATE_ARRAY(CU32Array, U32Items);
INSTANTIATE_ARRAY(CU16Array, U16Items);
INSTANTIATE_ARRAY(CU08Array, U08Items);
INSTANTIATE_ARRAY(CS32Array, S32Items);
INSTANTIATE_ARRAY(CS16Array, S16Items);
INSTANTIATE_ARRAY(CS08Array, S08Items);
INSTANTIATE_ARRAY(CGUIDArray, GuidItems);
INSTANTIATE_ARRAY(CU32u32Array, U32u32Items);
INSTANTIATE_ARRAY(CGUIDu32Array, GUIDu32Items);
INSTANTIATE_ARRAY(CUnkArray, UnkItems);
INSTANTIATE_ARRAY(CU32UnkArray, U32UnkItems);
INSTANTIATE_ARRAY(CGuidUnkArray, GuidUnkItems);
INSTANTIATE_ARRAY(CStr2StrMapArray, Str2StrItems);
INSTANTIATE_ARRAY(CU32ObjBaseArray, U32ObjBaseItems);
#undef INSTANTIATE_ARRAY
