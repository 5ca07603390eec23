// The small containers of the Win32 utility library: an owned text, singly
// linked lists of variable-size nodes with a file form, and a key/value
// table with a text substitution. Results are 1 (success) or 0.
#pragma once

#include <cstdio>

#include "platform/types/types.h"

// One owned heap text; null is the empty text.
class UtilString {
 public:
  UtilString() = default;
  ~UtilString() { Free(); }
  UtilString(const UtilString&) = delete;
  UtilString& operator=(const UtilString&) = delete;

  void Init() { text_ = nullptr; }
  void Free();
  int Assign(const char* text);
  // The first n characters (multibyte); n = -1 takes all.
  int AssignN(const char* text, LONG n);
  // A zero-filled buffer of n + 1 bytes.
  int Allocate(ULONG n);
  int Append(const char* text);
  int AppendN(const char* text, LONG n);
  // Takes the other holder's text; the other is left empty.
  void Take(UtilString& other);

  const char* Get() const { return text_; }
  char* Buffer() { return text_; }
  const char* c_str() const { return text_ ? text_ : ""; }

 private:
  char* text_ = nullptr;
};

// The bytes taken by the first n characters of text; a pointer to its n-th.
ULONG UtilMbsByteCount(const char* text, ULONG n);
const char* UtilMbsCharPointer(const char* text, ULONG n);

// A list node: a header, then the payload. The node's total size counts two
// header words (8 bytes) and the payload, as the list file stores it.
struct UtilListNode {
  UtilListNode* next;
  ULONG size;
  ULONG reserved;
};
static_assert(sizeof(UtilListNode) == 16);

inline BYTE* UtilListPayload(UtilListNode* node) { return reinterpret_cast<BYTE*>(node + 1); }
inline ULONG UtilListPayloadSize(const UtilListNode* node) { return node->size - 8; }

UtilListNode* UtilListNewNode(ULONG totalSize);
// Two 32-bit codes, then a copy of the text with its NUL.
UtilListNode* UtilListNewMessage(DWORD code1, DWORD code2, const char* text);
UtilListNode* UtilListNewNode3(DWORD a, DWORD b, DWORD c);
UtilListNode* UtilListNewNode1(DWORD a);
// A 32-bit tag, a 32-bit presence word and a copy of the bytes.
UtilListNode* UtilListNewData(DWORD tag, const void* bytes, ULONG length);
const char* UtilListMessageText(UtilListNode* node);
const BYTE* UtilListDataBytes(UtilListNode* node);

ULONG UtilListCount(const UtilListNode* head);
void UtilListPushFront(UtilListNode** head, UtilListNode* node);
void UtilListAppend(UtilListNode** head, UtilListNode* node);
void UtilListInsertAfter(UtilListNode** head, UtilListNode* position, UtilListNode* node);
int UtilListInsertBefore(UtilListNode** head, UtilListNode* position, UtilListNode* node);
int UtilListInsertAt(UtilListNode** head, ULONG index, UtilListNode* node);
// Takes the node out of the list and frees it; 0 when it is not in the list.
int UtilListRemove(UtilListNode** head, UtilListNode* node);
void UtilListFree(UtilListNode** head);
int UtilListNodeAt(UtilListNode* head, ULONG index, UtilListNode** node);
UtilListNode* UtilListFindText(UtilListNode* head, ULONG offset, const char* text, BOOL caseSensitive);
UtilListNode* UtilListFindValue(UtilListNode* head, ULONG offset, DWORD value);
UtilListNode* UtilListFindBytes(UtilListNode* head, ULONG offset, const void* bytes, ULONG length);
int UtilListCopy(const UtilListNode* head, UtilListNode** copy);
// Pointers to the text of every message node, ended by null; free with free().
const char** UtilListTextArray(UtilListNode* head, ULONG* count);
// The file form: per node a u32 payload size and the payload, then a u32 0.
int UtilListWrite(const UtilListNode* head, FILE* file);
// Nodes come back in reverse file order. A payload larger than the file
// still holds, or than 16 MiB, is refused.
int UtilListRead(UtilListNode** head, FILE* file);

// Key and value modes: 0 the caller's pointer, not owned; 1 the caller's
// pointer, owned (freed by the table); 2 a copy owned by the table.
struct UtilTableEntry {
  DWORD id;
  char* key;
  char* value;
  DWORD keyLength;    // characters
  DWORD valueLength;  // characters
  BYTE ownsKey;
  BYTE ownsValue;
};

constexpr DWORD kUtilNoId = 0xFFFFFFFFu;

ULONG UtilTableCount(const UtilTableEntry* table);
int UtilTableSet(UtilTableEntry** table, DWORD id, char* key, int keyMode, char* value, int valueMode);
int UtilTableUpdate(UtilTableEntry* entry, char* value, int valueMode);
int UtilTableRemove(UtilTableEntry** table, DWORD id, const char* key);
int UtilTableSwap(UtilTableEntry* table, ULONG i, ULONG j);
const char* UtilTableFindValue(const UtilTableEntry* table, DWORD id, const char* key);
const char* UtilTableKeyAt(const UtilTableEntry* table, ULONG index);
const char* UtilTableValueAt(const UtilTableEntry* table, ULONG index);
void UtilTableFree(UtilTableEntry** table);
// Replaces marker + key by the key's value (marker 0 means '$'). A value
// that names a key again is expanded again, at most 1024 times and to at
// most 1 MiB; beyond that the result is empty and 0 is returned.
int UtilTableSubstitute(const UtilTableEntry* table, char marker, const char* text, UtilString* result);
