#include "scheduler/standintask.h"

#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

REGISTER_STORABLE_CLASS(CSSStandInTask, CLSID_CSSStandInTask);

namespace {
constexpr DWORD kFormVersion = 1;
constexpr LONG kResultKey = 1;
}  // namespace

void* CSSStandInTask::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return CMiniTask::FindInterface(riid);
}

HRESULT CSSStandInTask::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  IWHSNodePtr at(node);
  at.SetU32(kResultKey, DWORD(runResult_));
  return at.Result();
}

HRESULT CSSStandInTask::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  DWORD result = 0;
  const HRESULT hr = ReadNodeField(node, HSGetU32(&result), {kResultKey});
  if (FAILED(hr)) return hr;
  runResult_ = HRESULT(result);
  return S_OK;
}

HRESULT CSSStandInTask::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CSSStandInTask); }

HRESULT CSSStandInTask::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  out.WriteU32(kFormVersion).WriteU32(DWORD(runResult_));
  return out.Result();
}

HRESULT CSSStandInTask::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD version = 0, result = 0;
  IinStreamPtr in(stream);
  in.ReadU32(&version);
  if (SUCCEEDED(in.Result()) && version != kFormVersion) return HS_E_DAMAGED;
  in.ReadU32(&result);
  if (FAILED(in.Result())) return in.Result();
  runResult_ = HRESULT(result);
  return S_OK;
}

HRESULT CSSStandInTask::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CSSStandInTask);
}
