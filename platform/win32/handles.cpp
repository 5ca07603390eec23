// The table of handles the layer issues: files, searches, processes.
#include <mutex>
#include <unordered_map>

#include "platform/win32/internal.h"

using namespace win32_internal;

namespace {

std::mutex g_handleLock;
std::unordered_map<uintptr_t, std::shared_ptr<Object>> g_handles;
// Handles are multiples of 4 and never used twice, so a stale one stays invalid.
uintptr_t g_nextHandle = 0x1000;

}  // namespace

namespace win32_internal {

HANDLE IssueHandle(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  const uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupAnyHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second;
}

std::shared_ptr<Object> LookupHandle(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<Object> object = LookupAnyHandle(handle);
  return object && object->kind == kind ? object : nullptr;
}

std::shared_ptr<Object> TakeHandle(HANDLE handle, ObjectKind kind) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end() || it->second->kind != kind) return nullptr;
  std::shared_ptr<Object> object = std::move(it->second);
  g_handles.erase(it);
  return object;
}

}  // namespace win32_internal

BOOL CloseHandle(HANDLE handle) {
  const std::shared_ptr<Object> object = LookupAnyHandle(handle);
  // A search ends with FindClose, never with CloseHandle.
  if (!object || object->kind == ObjectKind::Find) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!TakeHandle(handle, object->kind)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}
