#include "storage/tests/storable_only.h"

#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"

REGISTER_STORABLE_CLASS(CTestNodeOnly, CLSID_CTestNodeOnly);
REGISTER_STORABLE_CLASS(CTestFailingLoad, CLSID_CTestFailingLoad);

HRESULT CTestNodeOnly::Load(IRHSNode* node) { return IRHSNodePtr(node).GetU32(11, &field_).Result(); }
HRESULT CTestNodeOnly::Save(IWHSNode* node) { return IWHSNodePtr(node).SetU32(11, field_).Result(); }
HRESULT CTestNodeOnly::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CTestNodeOnly); }
