// How code of this library that cannot see the file system providers (the
// stored-object file) gets the local file system of a directory: the
// module's library file access sets the maker at start-up.
#pragma once

#include "libfiles/vfs.h"

using LocalVfsMaker = HRESULT (*)(const char* root, IWVFS** vfs);
void SetLocalVfsMaker(LocalVfsMaker maker);
// REGDB_E_CLASSNOTREG while no maker is set.
HRESULT MakeLocalVfs(const char* root, IWVFS** vfs);
