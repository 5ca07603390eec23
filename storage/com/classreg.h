// The module's own class table: every class that can be created by CLSID
// registers here while the module starts; lookups try it before COM.
#pragma once

#include "platform/com/com.h"

using ClassCreator = HRESULT (*)(REFIID riid, void** ppv);

struct ClassRegistryEntry {
  const CLSID* clsid;  // kept as a pointer: the CLSID lives in static storage
  ClassCreator creator;
  IUnknown* classObject;  // one reference held by the registry, or null
  DWORD registerCookie;
  DWORD registeredWithCom;
  DWORD classContext;
};

using BinaryCompare = int (*)(const void* key, const void* element);

// 1 when an element equal to key exists; *index (when given) receives the
// first equal element or the insertion point that keeps the order.
int BinarySearch(const void* key, const void* base, ULONG elementSize, ULONG count, ULONG* index,
                 BinaryCompare compare);

// Compares 16 CLSID bytes in memory order with the entry's CLSID: -1, 0, 1.
int CompareClassEntry(const void* clsid, const void* entry);

HRESULT RegisterClassCreator(const CLSID* clsid, ClassCreator creator, const char* className);
HRESULT RegisterClassObjectLocal(const CLSID* clsid, IUnknown* classObject, const char* className);
HRESULT RegisterClassWithCOM(const CLSID* clsid, IUnknown* classObject, DWORD classContext, DWORD flags,
                             const char* className);
HRESULT InsertClassEntry(const ClassRegistryEntry& entry, const char* className);

// For code that names a class itself: the registry first, then COM.
HRESULT CreateRegisteredInstance(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// For classes named by stored data: only the registry's own entries (a
// creator or a held class object); everything else REGDB_E_CLASSNOTREG,
// and COM is never asked.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv);

BOOL SetPreferOutOfProcess(BOOL prefer);
void RevokeAllClasses();
void RevokeAllClassesAtExit();

// The registry's current size, for diagnostics.
void GetClassRegistrySize(ULONG* count, ULONG* capacity);
// The CLSID of entry i (below the count), for diagnostics.
const CLSID* GetClassRegistryClsid(ULONG index);
// A copy of entry i (below the count), so that a caller that empties the
// registry can put it back with InsertClassEntry; false past the count. The
// copy takes no reference on the entry's class object.
bool GetClassRegistryEntry(ULONG index, ClassRegistryEntry* entry);
