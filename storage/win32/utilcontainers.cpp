/*
 * Provides owned multibyte strings, singly linked lists of byte payloads and a key/value table,
 * all kept on the C heap. List functions that may change the first node take the address of the
 * head, so an empty list needs no special case. A table is one array ended by an entry with a null
 * key, and adding or removing entries may move it. UtilTableSubstitute joins the parts: it expands
 * table keys found in a text and leaves the outcome in a UtilString.
 */
#include "storage/win32/utilcontainers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/crtstat.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

char* CopyText(const char* text, size_t bytes) {
  // calloc zeroes the extra byte, which becomes the terminator.
  char* copy = static_cast<char*>(std::calloc(bytes + 1, 1));
  if (copy && bytes) std::memcpy(copy, text, bytes);
  return copy;
}

// A negative n means the whole text; otherwise n counts multibyte characters, and the result is
// their length in bytes.
size_t PrefixBytes(const char* text, LONG n) {
  return n < 0 ? std::strlen(text) : _mbsnbcnt(U(text), size_t(n));
}

constexpr ULONG kMaxListPayload = 16u << 20;
constexpr int kMaxSubstitutions = 1024;
constexpr size_t kMaxSubstitutedBytes = 1u << 20;

}  // namespace

// UtilString.

void UtilString::Free() {
  std::free(text_);
  text_ = nullptr;
}

int UtilString::AssignN(const char* text, LONG n) {
  if (!text) return 0;
  // Copied before the old text is freed, so text may point into this very string. If the copy
  // fails, the string ends up empty; a null text leaves it as it was.
  char* copy = CopyText(text, PrefixBytes(text, n));
  Free();
  text_ = copy;
  return copy ? 1 : 0;
}

int UtilString::Assign(const char* text) { return AssignN(text, -1); }

int UtilString::Allocate(ULONG n) {
  // The old text is gone even when the allocation fails.
  Free();
  text_ = static_cast<char*>(std::calloc(size_t(n) + 1, 1));
  return text_ ? 1 : 0;
}

int UtilString::AppendN(const char* text, LONG n) {
  // Appending null succeeds and changes nothing, whereas assigning null returns 0.
  if (!text) return 1;
  if (!text_) return AssignN(text, n);
  const size_t old = std::strlen(text_), more = PrefixBytes(text, n);
  // The joined text is built beside the old one, so a failure keeps the old text and text may
  // point into it. Appending "cde" with n = 2 to "ab" allocates 2 + 2 + 1 bytes.
  char* joined = static_cast<char*>(std::calloc(old + more + 1, 1));
  if (!joined) return 0;
  std::memcpy(joined, text_, old);
  std::memcpy(joined + old, text, more);
  Free();
  text_ = joined;
  return 1;
}

int UtilString::Append(const char* text) { return AppendN(text, -1); }

void UtilString::Take(UtilString& other) {
  // Without this test, taking from itself would free the text and lose it.
  if (&other == this) return;
  Free();
  text_ = other.text_;
  other.text_ = nullptr;
}

ULONG UtilMbsByteCount(const char* text, ULONG n) { return text ? ULONG(_mbsnbcnt(U(text), n)) : 0; }

// When text has fewer than n characters, the result points at its terminator.
const char* UtilMbsCharPointer(const char* text, ULONG n) { return text ? text + UtilMbsByteCount(text, n) : nullptr; }

// Lists.

UtilListNode* UtilListNewNode(ULONG totalSize) {
  // totalSize counts a nominal header of 8 bytes, whatever sizeof(UtilListNode) is, so the payload
  // is totalSize - 8. Testing for less than 8 first keeps the subtraction from wrapping.
  if (totalSize < 8 || totalSize - 8 > kMaxListPayload) return nullptr;
  auto* node = static_cast<UtilListNode*>(std::calloc(1, sizeof(UtilListNode) + (totalSize - 8)));
  if (node) node->size = totalSize;
  return node;
}

UtilListNode* UtilListNewMessage(DWORD code1, DWORD code2, const char* text) {
  if (!text) text = "";
  const size_t bytes = std::strlen(text);
  if (bytes > kMaxListPayload) return nullptr;
  // 8 for the header, 8 for the two codes and 1 for the terminator: "abc" gives a size of 20 and a
  // payload of 12.
  UtilListNode* node = UtilListNewNode(ULONG(bytes + 17));
  if (!node) return nullptr;
  BYTE* p = UtilListPayload(node);
  std::memcpy(p, &code1, 4);
  std::memcpy(p + 4, &code2, 4);
  std::memcpy(p + 8, text, bytes + 1);
  return node;
}

UtilListNode* UtilListNewNode3(DWORD a, DWORD b, DWORD c) {
  UtilListNode* node = UtilListNewNode(20);
  if (!node) return nullptr;
  const DWORD words[3] = {a, b, c};
  std::memcpy(UtilListPayload(node), words, 12);
  return node;
}

UtilListNode* UtilListNewNode1(DWORD a) {
  UtilListNode* node = UtilListNewNode(12);
  if (node) std::memcpy(UtilListPayload(node), &a, 4);
  return node;
}

UtilListNode* UtilListNewData(DWORD tag, const void* bytes, ULONG length) {
  if (!bytes) length = 0;
  if (length > kMaxListPayload) return nullptr;
  UtilListNode* node = UtilListNewNode(length + 16);
  if (!node) return nullptr;
  BYTE* p = UtilListPayload(node);
  // Records whether bytes was null, so that UtilListDataBytes can tell absent data (null) from
  // present data of length 0 (a pointer).
  const DWORD present = bytes ? 1 : 0;
  std::memcpy(p, &tag, 4);
  std::memcpy(p + 4, &present, 4);
  if (length) std::memcpy(p + 8, bytes, length);
  return node;
}

const char* UtilListMessageText(UtilListNode* node) {
  // The pointer leads into the node and lasts as long as it does. A payload of 8 bytes or less has
  // no room for text after the two codes.
  return node && UtilListPayloadSize(node) > 8 ? reinterpret_cast<const char*>(UtilListPayload(node) + 8) : nullptr;
}

const BYTE* UtilListDataBytes(UtilListNode* node) {
  if (!node || UtilListPayloadSize(node) < 8) return nullptr;
  DWORD present = 0;
  std::memcpy(&present, UtilListPayload(node) + 4, 4);
  return present ? UtilListPayload(node) + 8 : nullptr;
}

ULONG UtilListCount(const UtilListNode* head) {
  ULONG n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

void UtilListPushFront(UtilListNode** head, UtilListNode* node) {
  node->next = *head;
  *head = node;
}

void UtilListAppend(UtilListNode** head, UtilListNode* node) {
  // Walks the links rather than the nodes, so the first node and the last are handled alike. The
  // node's own next is overwritten, so one node is joined at a time.
  UtilListNode** at = head;
  while (*at) at = &(*at)->next;
  node->next = nullptr;
  *at = node;
}

void UtilListInsertAfter(UtilListNode** head, UtilListNode* position, UtilListNode* node) {
  // With no position, or an empty list, the node goes to the front.
  if (!position || !*head) {
    UtilListPushFront(head, node);
    return;
  }
  node->next = position->next;
  position->next = node;
}

int UtilListInsertBefore(UtilListNode** head, UtilListNode* position, UtilListNode* node) {
  for (UtilListNode** at = head; *at; at = &(*at)->next) {
    if (*at == position) {
      node->next = position;
      *at = node;
      return 1;
    }
  }
  // The position is not in the list: the node was not linked and still belongs to the caller.
  return 0;
}

int UtilListInsertAt(UtilListNode** head, ULONG index, UtilListNode* node) {
  UtilListNode** at = head;
  for (ULONG i = 0; i < index; ++i) {
    // An index equal to the length appends; a larger one ends here with the node unlinked. In a
    // list of 2, index 2 works and index 3 returns 0.
    if (!*at) return 0;
    at = &(*at)->next;
  }
  node->next = *at;
  *at = node;
  return 1;
}

int UtilListRemove(UtilListNode** head, UtilListNode* node) {
  for (UtilListNode** at = head; *at; at = &(*at)->next) {
    // Nodes are matched by address, not content, and a match is freed as well as unlinked.
    if (*at == node) {
      *at = node->next;
      std::free(node);
      return 1;
    }
  }
  return 0;
}

void UtilListFree(UtilListNode** head) {
  UtilListNode* node = *head;
  while (node) {
    // Read before the node is freed.
    UtilListNode* next = node->next;
    std::free(node);
    node = next;
  }
  *head = nullptr;
}

int UtilListNodeAt(UtilListNode* head, ULONG index, UtilListNode** node) {
  for (ULONG i = 0; head && i < index; ++i) head = head->next;
  // Receives null when the list is too short.
  if (node) *node = head;
  return head ? 1 : 0;
}

UtilListNode* UtilListFindText(UtilListNode* head, ULONG offset, const char* text, BOOL caseSensitive) {
  for (; head; head = head->next) {
    if (offset >= UtilListPayloadSize(head)) continue;
    const auto* candidate = UtilListPayload(head) + offset;
    // The comparison below reads up to a terminator, so a payload without one after offset is
    // skipped rather than read past its end.
    if (!std::memchr(candidate, 0, UtilListPayloadSize(head) - offset)) continue;
    const int c = caseSensitive ? _mbscmp(candidate, U(text)) : _mbsicmp(candidate, U(text));
    if (c == 0) return head;
  }
  return nullptr;
}

UtilListNode* UtilListFindValue(UtilListNode* head, ULONG offset, DWORD value) {
  return UtilListFindBytes(head, offset, &value, 4);
}

UtilListNode* UtilListFindBytes(UtilListNode* head, ULONG offset, const void* bytes, ULONG length) {
  for (; head; head = head->next) {
    // Summed in 64 bits, since offset 0xFFFFFFFF plus length 4 would wrap to 3 in 32 and pass the
    // test.
    if (uint64_t(offset) + length > UtilListPayloadSize(head)) continue;
    if (std::memcmp(UtilListPayload(head) + offset, bytes, length) == 0) return head;
  }
  return nullptr;
}

int UtilListCopy(const UtilListNode* head, UtilListNode** copy) {
  *copy = nullptr;
  // Points at the link to fill next, which keeps the order and avoids walking the copy for each
  // node.
  UtilListNode** tail = copy;
  for (; head; head = head->next) {
    UtilListNode* node = UtilListNewNode(head->size);
    if (!node) {
      // Frees the nodes copied so far and leaves *copy null.
      UtilListFree(copy);
      return 0;
    }
    std::memcpy(UtilListPayload(node), UtilListPayload(const_cast<UtilListNode*>(head)), head->size - 8);
    *tail = node;
    tail = &node->next;
  }
  return 1;
}

const char** UtilListTextArray(UtilListNode* head, ULONG* count) {
  const ULONG n = UtilListCount(head);
  if (count) *count = n;
  // The extra slot ends the array with null, but a node without text also gives null, so count is
  // the reliable length. The array belongs to the caller; the texts stay in the nodes.
  auto** texts = static_cast<const char**>(std::calloc(size_t(n) + 1, sizeof(char*)));
  if (!texts) return nullptr;
  for (ULONG i = 0; head; head = head->next, ++i) texts[i] = UtilListMessageText(head);
  return texts;
}

int UtilListWrite(const UtilListNode* head, FILE* file) {
  for (; head; head = head->next) {
    // Each node is written as a 4-byte payload length and then the payload; a length of 0 after
    // the last node ends the list.
    const ULONG payload = head->size - 8;
    if (std::fwrite(&payload, 4, 1, file) != 1) return 0;
    if (payload && std::fwrite(UtilListPayload(const_cast<UtilListNode*>(head)), payload, 1, file) != 1) return 0;
  }
  const ULONG end = 0;
  return std::fwrite(&end, 4, 1, file) == 1 ? 1 : 0;
}

int UtilListRead(UtilListNode** head, FILE* file) {
  *head = nullptr;
  // What the file still holds bounds every payload.
  long long left = -1;
  struct _stat st {};
  const long at = std::ftell(file);
  // left stays -1 when the stream is not a regular file or its position is unknown, and then
  // kMaxListPayload alone bounds a payload.
  if (at >= 0 && _fstat(_fileno(file), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) left = st.st_size - at;
  for (;;) {
    ULONG payload = 0;
    if (std::fread(&payload, 4, 1, file) != 1) break;
    if (left >= 0) left -= 4;
    // The end mark is the one successful way out; leaving the loop any other way, a file that ends
    // early included, frees the list.
    if (payload == 0) return 1;
    if (payload > kMaxListPayload || (left >= 0 && payload > left)) break;
    UtilListNode* node = UtilListNewNode(payload + 8);
    if (!node) break;
    if (std::fread(UtilListPayload(node), payload, 1, file) != 1) {
      std::free(node);
      break;
    }
    if (left >= 0) left -= payload;
    // Pushing at the front gives the list in the reverse of the file's order.
    UtilListPushFront(head, node);
  }
  UtilListFree(head);
  return 0;
}

// The key/value table.

ULONG UtilTableCount(const UtilTableEntry* table) {
  ULONG n = 0;
  if (table)
    while (table[n].key) ++n;
  return n;
}

namespace {

bool KeyMatches(const UtilTableEntry& e, const char* key) { return key && _mbsicmp(U(e.key), U(key)) == 0; }

// Returns the first entry that matches by either id or key. kUtilNoId matches no entry by id, and
// a null key matches none by key.
UtilTableEntry* FindEntry(UtilTableEntry* table, DWORD id, const char* key) {
  for (ULONG i = 0; table && table[i].key; ++i)
    if ((id != kUtilNoId && table[i].id == id) || KeyMatches(table[i], key)) return &table[i];
  return nullptr;
}

// Stores text under a mode; null when a copy cannot be made.
char* Stored(char* text, int mode, BYTE* owns) {
  *owns = mode == 0 ? 0 : 1;
  // Mode 0 borrows the caller's pointer, mode 2 makes an owned copy, and other modes take over the
  // pointer itself.
  if (mode != 2 || !text) return text;
  return CopyText(text, std::strlen(text));
}

}  // namespace

int UtilTableUpdate(UtilTableEntry* entry, char* value, int valueMode) {
  if (!entry) return 0;
  BYTE owns = 0;
  // Stored before the old value is freed, so a failed copy leaves the entry intact and, in mode 2,
  // value may be the entry's present value.
  char* stored = Stored(value, valueMode, &owns);
  if (value && !stored) return 0;
  if (entry->ownsValue) std::free(entry->value);
  entry->value = stored;
  entry->ownsValue = owns;
  // Counted in multibyte characters, not bytes.
  entry->valueLength = stored ? ULONG(_mbslen(U(stored))) : 0;
  return 1;
}

int UtilTableSet(UtilTableEntry** table, DWORD id, char* key, int keyMode, char* value, int valueMode) {
  // A null key marks the end of the table, so it can't be stored.
  if (!key) return 0;
  if (UtilTableEntry* existing = FindEntry(*table, id, key)) {
    if (keyMode == 1) std::free(key);  // the table keeps its own key
    return UtilTableUpdate(existing, value, valueMode);
  }
  const ULONG count = UtilTableCount(*table);
  // Room for the new entry and the terminator: a table of 3 grows to 5 entries. If this fails, the
  // old table is still valid.
  auto* grown = static_cast<UtilTableEntry*>(std::realloc(*table, (size_t(count) + 2) * sizeof(UtilTableEntry)));
  if (!grown) return 0;
  *table = grown;
  // The new entry must be zero before UtilTableUpdate, which would otherwise free a garbage
  // pointer according to ownsValue.
  std::memset(&grown[count], 0, 2 * sizeof(UtilTableEntry));
  UtilTableEntry& e = grown[count];
  BYTE ownsKey = 0;
  char* storedKey = Stored(key, keyMode, &ownsKey);
  if (!storedKey || !UtilTableUpdate(&e, value, valueMode)) {
    // Frees the copy made here; a key passed in mode 0 or 1 stays with the caller. Zeroing the
    // entry makes it the terminator again.
    if (storedKey && keyMode == 2) std::free(storedKey);
    std::memset(&e, 0, sizeof e);
    return 0;
  }
  e.id = id;
  e.key = storedKey;
  e.ownsKey = ownsKey;
  e.keyLength = ULONG(_mbslen(U(storedKey)));
  return 1;
}

int UtilTableRemove(UtilTableEntry** table, DWORD id, const char* key) {
  UtilTableEntry* e = FindEntry(*table, id, key);
  if (!e) return 0;
  if (e->ownsKey) std::free(e->key);
  if (e->ownsValue) std::free(e->value);
  const ULONG count = UtilTableCount(*table);
  const ULONG index = ULONG(e - *table);
  // With 3 entries and index 1, two are moved: the last entry and the terminator.
  std::memmove(e, e + 1, (count - index) * sizeof(UtilTableEntry));  // the terminator moves down too
  // A failed shrink is harmless, as the old block stays valid; a successful one may move the
  // table, so pointers to entries don't survive a removal.
  if (auto* shrunk = static_cast<UtilTableEntry*>(std::realloc(*table, size_t(count) * sizeof(UtilTableEntry))))
    *table = shrunk;
  std::memset(&(*table)[count - 1], 0, sizeof(UtilTableEntry));
  return 1;
}

int UtilTableSwap(UtilTableEntry* table, ULONG i, ULONG j) {
  const ULONG count = UtilTableCount(table);
  // Keeps the terminator out of the swap, which would otherwise cut the table short.
  if (i >= count || j >= count) return 0;
  std::swap(table[i], table[j]);
  return 1;
}

const char* UtilTableFindValue(const UtilTableEntry* table, DWORD id, const char* key) {
  // An id match anywhere wins over an earlier key match, unlike in FindEntry, which takes
  // whichever entry comes first.
  for (ULONG i = 0; table && table[i].key; ++i)
    if (id != kUtilNoId && table[i].id == id) return table[i].value;
  for (ULONG i = 0; table && table[i].key; ++i)
    if (KeyMatches(table[i], key)) return table[i].value;
  return nullptr;
}

const char* UtilTableKeyAt(const UtilTableEntry* table, ULONG index) {
  return index < UtilTableCount(table) ? table[index].key : nullptr;
}

const char* UtilTableValueAt(const UtilTableEntry* table, ULONG index) {
  return index < UtilTableCount(table) ? table[index].value : nullptr;
}

void UtilTableFree(UtilTableEntry** table) {
  for (ULONG i = 0; *table && (*table)[i].key; ++i) {
    if ((*table)[i].ownsKey) std::free((*table)[i].key);
    if ((*table)[i].ownsValue) std::free((*table)[i].value);
  }
  std::free(*table);
  *table = nullptr;
}

int UtilTableSubstitute(const UtilTableEntry* table, char marker, const char* text, UtilString* result) {
  if (!result) return 0;
  // Emptied before text is read, so text must not be result's own buffer. Every failure after this
  // leaves result empty.
  result->Free();
  if (!text) return 0;
  if (marker == 0) marker = '$';
  std::string out = text;
  int substitutions = 0;
  size_t at = 0;
  while (at < out.size()) {
    // Moves by whole characters, so that a trail byte equal to the marker is not taken for one;
    // the minimum of 1 keeps the loop advancing.
    const size_t step = std::max<size_t>(1, _mbsnbcnt(U(out.c_str() + at), 1));
    if (out[at] == marker) {
      const size_t keyStart = at + 1;
      for (ULONG i = 0; table && table[i].key; ++i) {
        // keyLength counts characters, while the slicing of out needs bytes.
        const size_t keyBytes = _mbsnbcnt(U(table[i].key), table[i].keyLength);
        if (keyBytes == 0 || keyStart + keyBytes > out.size()) continue;
        const std::string candidate = out.substr(keyStart, keyBytes);
        // The first matching key in table order wins, not the longest: with "A" before "AB", "$AB"
        // becomes A's value followed by "B".
        if (_mbsicmp(U(candidate.c_str()), U(table[i].key)) != 0) continue;
        const char* value = table[i].value ? table[i].value : "";
        out.replace(at, 1 + keyBytes, value);
        // Inserted values are scanned too, so a key "a" with value "x$a" would expand without end;
        // the 1025th substitution or a text above 1 MiB gives up.
        if (++substitutions > kMaxSubstitutions || out.size() > kMaxSubstitutedBytes) return 0;
        break;
      }
    }
    // For "$a!" with the value "xy", out is now "xy!" and the scan goes on at index 1, the "y".
    at += step;  // after a replacement: the inserted value's second character
  }
  return result->Assign(out.c_str());
}
