#include "tool/config/values.h"

#include "engine/report/packageusage.h"
#include "platform/nls/nls.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"

namespace {

// The child under key, when there is one.
HRESULT ChildAt(IUnknown* node, LONG key, ComPtr<IUnknown>* child) {
  const HRESULT hr = OpenNodePath(FALSE, node, IID_IUnknown, child->PutVoid(), {key});
  return hr == HS_E_NO_CHILD ? S_FALSE : hr;
}

template <typename T, typename Getter>
HRESULT ReadNumber(IUnknown* node, LONG key, T fallback, T* value) {
  *value = fallback;
  ComPtr<IUnknown> child;
  HRESULT hr = ChildAt(node, key, &child);
  if (hr != S_OK) return hr;
  T read{};
  hr = GetNodePathValue(child.Get(), Getter(&read), {});
  if (hr == HS_E_WRONG_TYPE) return S_FALSE;
  if (FAILED(hr)) return hr;
  *value = read;
  return S_OK;
}

}  // namespace

HRESULT ReadU8(IUnknown* node, LONG key, BYTE fallback, BYTE* value) {
  return ReadNumber<BYTE, HSGetU08>(node, key, fallback, value);
}
HRESULT ReadU16(IUnknown* node, LONG key, WORD fallback, WORD* value) {
  return ReadNumber<WORD, HSGetU16>(node, key, fallback, value);
}
HRESULT ReadU32(IUnknown* node, LONG key, DWORD fallback, DWORD* value) {
  return ReadNumber<DWORD, HSGetU32>(node, key, fallback, value);
}

HRESULT ReadText(IUnknown* node, LONG key, std::u16string* text) {
  text->clear();
  ComPtr<IUnknown> child;
  HRESULT hr = ChildAt(node, key, &child);
  if (hr != S_OK) return hr;
  CMBCSString read;
  hr = GetMBCSStringAt(node, key, &read);
  if (hr == HS_E_WRONG_TYPE || hr == HS_E_ABSENT) return S_FALSE;
  if (FAILED(hr)) return hr;
  *text = WideOf(read.GetBuffer() ? read.GetBuffer() : "");
  return S_OK;
}

HRESULT WriteText(IUnknown* node, LONG key, std::u16string_view text) {
  std::string ansi;
  if (!AnsiOf(text, &ansi)) return E_INVALIDARG;
  return SetMBCSStringAt(node, key, CMBCSString(ansi.c_str()));
}

std::u16string WideOf(std::string_view ansi) { return CodePageToUtf16(CP_ACP, ansi); }

bool AnsiOf(std::u16string_view text, std::string* ansi) {
  bool lossy = false;
  *ansi = Utf16ToCodePage(CP_ACP, text, &lossy);
  if (text.find(u'\0') != std::u16string_view::npos) return false;
  return !lossy && (text.empty() || !ansi->empty());
}

HRESULT NameOfObject(IIndexObject* object, std::u16string* name) {
  name->clear();
  std::string text;
  const HRESULT hr = IndexObjectName(object, &text);
  if (hr == HS_E_ABSENT) return S_FALSE;
  if (FAILED(hr)) return hr;
  *name = WideOf(text);
  return S_OK;
}

namespace {

HRESULT TranslatableOf(std::u16string_view text, ComPtr<IUnknown>* object) {
  std::string ansi;
  if (!AnsiOf(text, &ansi)) return E_INVALIDARG;
  IZarnStringArrayPtr made(CMBCSString(ansi.c_str()));
  if (FAILED(made.Result())) return made.Result();
  *object = ComPtr<IUnknown>(made.Get());
  return *object ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT SetNameOfObject(IIndexObject* object, std::u16string_view name) {
  ComPtr<IUnknown> text;
  const HRESULT hr = TranslatableOf(name, &text);
  return FAILED(hr) ? hr : object->SetName(text.Get());
}

HRESULT SetDescriptionOfObject(IIndexObject* object, std::u16string_view description) {
  ComPtr<IUnknown> text;
  const HRESULT hr = TranslatableOf(description, &text);
  return FAILED(hr) ? hr : object->SetDescription(text.Get());
}

GUID IdOfObject(IIndexObject* object) {
  const GUID* id = nullptr;
  if (object->GetMCIDID(&id) != S_OK || !id) return GUID_NULL;
  return *id;
}
