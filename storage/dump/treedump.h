// How node trees and stored objects are shown (hsdump, the console's
// --dump): one line per node or object, indented two blanks a level.
#pragma once

#include "platform/com/unknwn.h"
#include "storage/interfaces.h"

// The name of a class or format id the tool knows, or null.
const char* HsdumpKnownName(const GUID& id);
// A node with its value and, below it, its children.
void HsdumpPrintTree(IRHSNode* node, int depth);
// A stored object: string objects, node trees, and storable objects with
// their fields.
void HsdumpPrintObject(IUnknown* object, int depth);
