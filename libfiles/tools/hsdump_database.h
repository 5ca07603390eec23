// The database part of hsdump.
#pragma once

#include "storage/db/dbinterfaces.h"
#include "storage/interfaces.h"

// Reads an object database in its stream form (after its class id when
// withClassId) and prints every record: id, MCIDID, flags, use count,
// rollout number, links and the class of its object.
HRESULT PrintDataBase(IinStream* stream, bool withClassId);
