/*
 * Implements COM reference counting with atomic compare-and-swap loops, so the count neither
 * passes its maximum nor drops below zero, and counts the module's live objects.
 */
#include "storage/com/objectbase.h"

namespace {
std::atomic<LONG> g_moduleObjects{0};
constexpr ULONG kCountLimitReply = 0x8000FFFFu;
}  // namespace

// The count starts at 1: the creator owns the first reference and must release it.
CObjectBase::CObjectBase() : refs_(1) { ++g_moduleObjects; }

CObjectBase::~CObjectBase() { --g_moduleObjects; }

void CObjectBase::DeleteThis() { delete this; }

LONG CObjectBase::ModuleObjectCount() { return g_moduleObjects.load(); }

HRESULT CObjectBase::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = FindInterface(riid);
  if (!*ppv) return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG CObjectBase::AddRef() {
  LONG current = refs_.load();
  do {
    if (current == 0x7FFFFFFF) return kCountLimitReply;
  } while (!refs_.compare_exchange_weak(current, current + 1));
  return static_cast<ULONG>(current + 1);
}

ULONG CObjectBase::Release() {
  LONG current = refs_.load();
  do {
    if (current == 0) return kCountLimitReply;
  } while (!refs_.compare_exchange_weak(current, current - 1));
  // Only the call that moved the count from 1 to 0 gets here, so deletion happens once.
  if (current == 1) {
    DeleteThis();
    return 0;
  }
  return static_cast<ULONG>(current - 1);
}
