// The compilation: its target index, the symbol list, the error count and
// the reports, and the lock that keeps compilations apart.
#include <cstdio>
#include <mutex>
#include <thread>

#include "index/indexinterfaces.h"
#include "index/pdl/pdl.h"
#include "index/pdl/pdlstate.h"

namespace {

struct CompilerState {
  IMCIndex* target = nullptr;
  pdl::Symbol* newest = nullptr;
  int errors = 0;
  bool hasHeader = false;
  std::string headerName;
  pdl::Position position;
  uint64_t serial = 0;
  uint64_t statementEnd = 0;
};

CompilerState g_state;

// One compilation at a time: the thread that started one owns the lock
// until it releases the target.
std::mutex g_compileLock;
std::thread::id g_owner;
std::mutex g_ownerGuard;

bool OwnedByThisThread() {
  std::lock_guard<std::mutex> guard(g_ownerGuard);
  return g_owner == std::this_thread::get_id();
}

void TakeCompileLock() {
  g_compileLock.lock();
  std::lock_guard<std::mutex> guard(g_ownerGuard);
  g_owner = std::this_thread::get_id();
}

void DropCompileLock() {
  {
    std::lock_guard<std::mutex> guard(g_ownerGuard);
    g_owner = std::thread::id();
  }
  g_compileLock.unlock();
}

void Unlink(pdl::Symbol* entry) {
  if (entry->newer)
    entry->newer->older = entry->older;
  else
    g_state.newest = entry->older;
  if (entry->older) entry->older->newer = entry->newer;
  entry->newer = entry->older = nullptr;
}

void PushNewest(pdl::Symbol* entry) {
  entry->older = g_state.newest;
  entry->newer = nullptr;
  if (g_state.newest) g_state.newest->newer = entry;
  g_state.newest = entry;
}

void Free(pdl::Symbol* entry) {
  Unlink(entry);
  if (entry->object) entry->object->Release();
  delete entry;
}

void FreeAll() {
  while (g_state.newest) Free(g_state.newest);
}

}  // namespace

namespace pdl {

IMCIndex* TargetIndex() { return g_state.target; }

bool IsIndexObject(Kind kind) {
  switch (kind) {
    case Kind::Attribute:
    case Kind::AttributesSet:
    case Kind::Component:
    case Kind::Package:
    case Kind::File:
      return true;
    default:
      return false;
  }
}

uint64_t NextSerial() { return g_state.serial + 1; }

Symbol* NewTemp(Kind kind) {
  auto* entry = new Symbol;
  entry->kind = kind;
  entry->serial = ++g_state.serial;
  PushNewest(entry);
  return entry;
}

Symbol* NewName(const std::string& name) {
  Symbol* entry = NewTemp(Kind::NameOnly);
  entry->named = true;
  entry->name = name;
  return entry;
}

Symbol* FindName(const std::string& name) {
  for (Symbol* entry = g_state.newest; entry; entry = entry->older)
    if (entry->named && entry->name == name) return entry;
  return nullptr;
}

const Symbol* FindVariable(const char* name) {
  const Symbol* found = FindName(name);
  return found && found->kind != Kind::NameOnly ? found : nullptr;
}

void ReleaseTemporaries(uint64_t before) {
  Symbol* entry = g_state.newest;
  while (entry) {
    Symbol* older = entry->older;
    if (!entry->named && entry->serial < before) Free(entry);
    entry = older;
  }
}

void MarkStatementEnd() { g_state.statementEnd = NextSerial(); }
void EndStatement() { ReleaseTemporaries(g_state.statementEnd); }

// Moves a bound entry to the front: the list keeps the newest binding
// first.
void MakeNewest(Symbol* entry) {
  Unlink(entry);
  PushNewest(entry);
}

// Drops a temporary whose value another entry took over.
void DropTaken(Symbol* entry) {
  entry->object = nullptr;
  Free(entry);
}

Position& CurrentPosition() { return g_state.position; }
void CountError() { ++g_state.errors; }
void RuntimeError(HRESULT hr) { PdlReportError("runtime error:", hr); }

void SetHeaderName(const std::string& name) {
  g_state.hasHeader = true;
  g_state.headerName = name;
}

// The named index objects for the header, newest binding first.
std::vector<const Symbol*> NamedIndexObjects() {
  std::vector<const Symbol*> named;
  for (const Symbol* entry = g_state.newest; entry; entry = entry->older)
    if (entry->named && IsIndexObject(entry->kind) && entry->object) named.push_back(entry);
  return named;
}

}  // namespace pdl

void SetPdlTargetIndex(HRESULT* hr, IUnknown* index) {
  if (!OwnedByThisThread()) TakeCompileLock();
  HRESULT result = E_INVALIDARG;
  if (index) {
    if (g_state.target) g_state.target->Release();
    g_state.target = nullptr;
    result = index->QueryInterface(IID_IMCIndex, reinterpret_cast<void**>(&g_state.target));
    if (FAILED(result)) g_state.target = nullptr;
  }
  if (hr) *hr = result;
}

HRESULT CompilePdlFile(const char* path) {
  const bool ownLock = !OwnedByThisThread();
  if (ownLock) TakeCompileLock();
  g_state.errors = 0;
  g_state.position = pdl::Position{};
  HRESULT result = E_UNEXPECTED;
  FILE* file = path ? pdl::OpenInput(path) : nullptr;
  if (!file) {
    std::printf("error: Can't open file: %s \r\n", path ? path : "");
    std::fflush(stdout);
  } else {
    try {
      const int parsed = pdl::ParseFile(file, path);
      if (parsed == 0 && g_state.errors == 0) result = S_OK;
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    }
    pdl::ReleaseTemporaries(pdl::NextSerial());
  }
  std::fflush(stdout);
  if (ownLock) DropCompileLock();
  return result;
}

void ReleasePdlTargetIndex() {
  const bool owned = OwnedByThisThread();
  if (!owned) TakeCompileLock();
  if (g_state.target) g_state.target->Release();
  g_state.target = nullptr;
  if (g_state.hasHeader) pdl::WriteGuidHeader(g_state.headerName);
  FreeAll();
  g_state.hasHeader = false;
  g_state.headerName.clear();
  DropCompileLock();
}

void PdlReportError(const char* text, HRESULT hr) {
  ++g_state.errors;
  const pdl::Position& pos = g_state.position;
  int column = pos.column - int(pos.token.size()) + 1;
  if (column < 0) column = 0;
  if (hr == 0)
    std::printf("\r\nError: %s (around %d:%d) (symbol: %s)", text ? text : "", pos.line, column, pos.token.c_str());
  else
    std::printf("\r\nError: %s (around %d:%d) (hr=0x%lx) (symbol: %s)", text ? text : "", pos.line, column,
                static_cast<unsigned long>(static_cast<uint32_t>(hr)), pos.token.c_str());
  std::fflush(stdout);
}
