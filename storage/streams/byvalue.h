// Storable objects that cross to another process by value: the form that
// IoutStream::WriteObject gives them, split into the class and the bytes
// after it, and the object made again from the two.
#pragma once

#include <cstddef>
#include <vector>

#include "storage/interfaces.h"

// The object's CLSID (or the node-tree marker of an object stored as a node
// tree) and the rest of its stream form.
HRESULT SaveObjectByValue(IUnknown* object, CLSID* clsid, std::vector<BYTE>* form);

// Makes the object again through this module's own class registry, asked
// for riid: REGDB_E_CLASSNOTREG for a class (at any depth) the registry
// lacks, and then nothing is made; HS_E_DAMAGED for a form that does not
// read, or for objects nested deeper than maxNesting (the object itself is
// the first level).
HRESULT LoadObjectByValue(REFCLSID clsid, const BYTE* form, size_t size, int maxNesting, REFIID riid, void** ppv);
