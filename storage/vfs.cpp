/*
 * Holds one process-wide maker function; MakeLocalVfs calls it, or answers REGDB_E_CLASSNOTREG
 * while none is set.
 */
#include "storage/vfs.h"

#include <atomic>

namespace {
std::atomic<LocalVfsMaker> g_maker{nullptr};
}

void SetLocalVfsMaker(LocalVfsMaker maker) { g_maker = maker; }

HRESULT MakeLocalVfs(const char* root, IWVFS** vfs) {
  if (!vfs) return E_INVALIDARG;
  *vfs = nullptr;
  const LocalVfsMaker maker = g_maker.load();
  return maker ? maker(root, vfs) : REGDB_E_CLASSNOTREG;
}
