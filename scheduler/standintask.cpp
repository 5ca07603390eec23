#include "scheduler/standintask.h"

#include <vector>

#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

REGISTER_STORABLE_CLASS(CSSStandInTask, CLSID_CSSStandInTask);

namespace {

constexpr DWORD kFormVersionResultOnly = 1;
constexpr DWORD kFormVersion = 2;
constexpr LONG kResultKey = 1;
constexpr LONG kLibraryKey = 2;
constexpr LONG kParentKey = 3;
constexpr LONG kRunTimeKey = 4;
constexpr BYTE kHasLibrary = 0x01;
constexpr BYTE kHasParent = 0x02;

// The UTF-16 string of an optional child: S_FALSE without the child, damage
// for a longer text than the stand-in keeps.
HRESULT ReadOptionalText(IRHSNode* node, LONG key, std::u16string* text, bool* present) {
  *present = false;
  ComPtr<IRHSNode> child;
  if (FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return S_FALSE;
  ComPtr<IRHSNodeData> data;
  HRESULT hr = child->GetData(IID_IRHSNodeData, data.PutVoid());
  ULONG needed = 0;
  if (SUCCEEDED(hr)) hr = data->GetString16(nullptr, 0, &needed);
  if (FAILED(hr)) return HS_E_DAMAGED;
  if (needed == 0 || needed > kStandInMaxPath + 1) return HS_E_DAMAGED;
  std::vector<WCHAR> buffer(needed);
  if (FAILED(data->GetString16(buffer.data(), needed, &needed))) return HS_E_DAMAGED;
  text->assign(buffer.data());
  *present = true;
  return S_OK;
}

HRESULT ReadOptionalU32(IRHSNode* node, LONG key, DWORD* value) {
  ComPtr<IRHSNode> child;
  if (FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return S_FALSE;
  ComPtr<IRHSNodeData> data;
  HRESULT hr = child->GetData(IID_IRHSNodeData, data.PutVoid());
  if (SUCCEEDED(hr)) hr = data->GetU32(value);
  return FAILED(hr) ? HS_E_DAMAGED : S_OK;
}

}  // namespace

void* CSSStandInTask::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
  return CMiniTask::FindInterface(riid);
}

HRESULT CSSStandInTask::Run() {
  BSTR text = SysAllocString(kStandInProgressText);
  SetProgress(text, kStandInProgressPercent);
  SysFreeString(text);
  if (const DWORD milliseconds = runMilliseconds_.load()) WaitForStop(milliseconds);
  return runResult_.load();
}

HRESULT CSSStandInTask::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  ComBstr library, parent;
  GetLibraryPath(library.Put());
  GetParentOverridePath(parent.Put());
  IWHSNodePtr at(node);
  at.SetU32(kResultKey, DWORD(runResult_.load()));
  if (library.Get()) at.Set(kLibraryKey, HSSetString16(library.Get()));
  if (parent.Get()) at.Set(kParentKey, HSSetString16(parent.Get()));
  if (const DWORD milliseconds = runMilliseconds_.load()) at.SetU32(kRunTimeKey, milliseconds);
  return at.Result();
}

HRESULT CSSStandInTask::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  DWORD result = 0;
  HRESULT hr = ReadNodeField(node, HSGetU32(&result), {kResultKey});
  if (FAILED(hr)) return hr;
  std::u16string library, parent;
  bool hasLibrary = false, hasParent = false;
  DWORD milliseconds = 0;
  if (FAILED(hr = ReadOptionalText(node, kLibraryKey, &library, &hasLibrary))) return hr;
  if (FAILED(hr = ReadOptionalText(node, kParentKey, &parent, &hasParent))) return hr;
  if (FAILED(hr = ReadOptionalU32(node, kRunTimeKey, &milliseconds))) return hr;
  if (FAILED(hr = SetLibraryPath(hasLibrary ? library.c_str() : nullptr))) return hr;
  if (FAILED(hr = SetParentOverridePath(hasParent ? parent.c_str() : nullptr))) return hr;
  runResult_ = HRESULT(result);
  runMilliseconds_ = milliseconds;
  return S_OK;
}

HRESULT CSSStandInTask::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CSSStandInTask); }

HRESULT CSSStandInTask::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  ComBstr library, parent;
  GetLibraryPath(library.Put());
  GetParentOverridePath(parent.Put());
  const BYTE flags = BYTE((library.Get() ? kHasLibrary : 0) | (parent.Get() ? kHasParent : 0));
  IoutStreamPtr out(stream);
  out.WriteU32(kFormVersion).WriteU32(DWORD(runResult_.load())).WriteU32(runMilliseconds_.load()).WriteU08(flags);
  if (library.Get()) out.WriteString16(library.Get());
  if (parent.Get()) out.WriteString16(parent.Get());
  return out.Result();
}

HRESULT CSSStandInTask::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD version = 0, result = 0, milliseconds = 0;
  BYTE flags = 0;
  IinStreamPtr in(stream);
  in.ReadU32(&version);
  if (SUCCEEDED(in.Result()) && version != kFormVersion && version != kFormVersionResultOnly) return HS_E_DAMAGED;
  in.ReadU32(&result);
  if (version == kFormVersion) in.ReadU32(&milliseconds).ReadU08(&flags);
  if (FAILED(in.Result())) return in.Result();
  if (flags & ~(kHasLibrary | kHasParent)) return HS_E_DAMAGED;
  std::vector<WCHAR> library(kStandInMaxPath + 1), parent(kStandInMaxPath + 1);
  HRESULT hr = S_OK;
  if ((flags & kHasLibrary) && FAILED(hr = stream->ReadString16(library.data(), ULONG(library.size()))))
    return hr == HS_E_BUFFER_TOO_SMALL ? HS_E_DAMAGED : hr;
  if ((flags & kHasParent) && FAILED(hr = stream->ReadString16(parent.data(), ULONG(parent.size()))))
    return hr == HS_E_BUFFER_TOO_SMALL ? HS_E_DAMAGED : hr;
  if (FAILED(hr = SetLibraryPath((flags & kHasLibrary) ? library.data() : nullptr))) return hr;
  if (FAILED(hr = SetParentOverridePath((flags & kHasParent) ? parent.data() : nullptr))) return hr;
  runResult_ = HRESULT(result);
  runMilliseconds_ = milliseconds;
  return S_OK;
}

HRESULT CSSStandInTask::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CSSStandInTask);
}
