// The merge of a parent library's index into the library's own: a new
// index, built by importing from both sides object by object and list by
// list through the object database's imports.
#pragma once

#include "index/indexinterfaces.h"

// Builds a new index (created through the class registry, with a new empty
// database) from local, the library's index, and other, its parent's, and
// hands it out asked for riid. local is only read. other's package objects
// are changed when keepLocalBases re-bases one of them (its base package
// and rollout number), so other must not be reused afterwards. A base chain
// of other that comes back to itself or goes deeper than the package walks
// may makes the merge answer E_UNEXPECTED before anything is changed. On
// failure nothing is kept and *result is not written.
HRESULT MergeIndexes(IMCIndex* local, IUnknown* other, REFIID riid, void** result, BOOL keepLocalBases);

// S_OK when index publishes package, or publishes a package whose base
// chain reaches it (same MCIDID) through packages without record flag 1;
// S_FALSE when not; E_UNEXPECTED when a base chain of the index comes back
// to itself or goes too deep; E_INVALIDARG for null arguments.
HRESULT IsOfferedByIndex(IPackage* package, IMCIndex* index);

// S_OK when no package of package's base chain (without package itself) is
// unsupported, also when it has no base; S_FALSE when one is; E_UNEXPECTED
// for a chain that comes back to itself or goes too deep; E_INVALIDARG for
// null.
HRESULT HasOnlySupportedBases(IPackage* package);
