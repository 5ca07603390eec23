#include "scheduler/tests/testtasklibrary.h"

#include <mutex>

#include "storage/com/module.h"

MODULE_EXPORT HRESULT DllRegisterServerEx(BOOL registerFlag, const WCHAR* surrogate, const WCHAR* account,
                                          const WCHAR* password);
MODULE_EXPORT void TestTaskLibraryCalls(std::vector<TaskLibraryCall>* calls);
MODULE_EXPORT void TestTaskLibraryReset(HRESULT result);

namespace {

std::mutex g_lock;
std::vector<TaskLibraryCall> g_calls;
HRESULT g_result = S_OK;

std::u16string TextOf(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(u"(null)"); }

}  // namespace

HRESULT DllRegisterServerEx(BOOL registerFlag, const WCHAR* surrogate, const WCHAR* account, const WCHAR* password) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back({registerFlag, TextOf(surrogate), TextOf(account), TextOf(password)});
  return g_result;
}

void TestTaskLibraryCalls(std::vector<TaskLibraryCall>* calls) {
  std::lock_guard<std::mutex> guard(g_lock);
  *calls = g_calls;
}

void TestTaskLibraryReset(HRESULT result) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_result = result;
}
