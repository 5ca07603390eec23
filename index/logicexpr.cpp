#include "index/logicexpr.h"

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"

namespace {

// The expression as IU32Enum, reset, with its first element checked.
HRESULT OpenExpression(IUnknown* expression, ComPtr<IU32Enum>* values) {
  HRESULT hr = expression->QueryInterface(IID_IU32Enum, values->PutVoid());
  if (FAILED(hr)) return hr;
  (*values)->Reset();
  DWORD first = 0;
  hr = (*values)->Next(1, &first, nullptr);
  if (FAILED(hr)) return hr;
  return hr == S_OK && first == LOGIC_HEADER ? S_OK : E_UNEXPECTED;
}

// The expression opened after its header, and a new array that holds the
// header: the start of every translation of one form into the other.
HRESULT BeginCopy(IUnknown* expression, ComPtr<IU32Enum>* source, ComPtr<IU32Array>* copy) {
  HRESULT hr = OpenExpression(expression, source);
  if (SUCCEEDED(hr)) hr = NewLogicExprArray(copy);
  return FAILED(hr) ? hr : (*copy)->Add(LOGIC_HEADER, nullptr);
}

// The next element: S_OK with it, S_FALSE at the end.
HRESULT NextValue(IU32Enum* values, DWORD* value) { return values->Next(1, value, nullptr); }

}  // namespace

// Also the evaluator's stack.
HRESULT NewLogicExprArray(ComPtr<IU32Array>* array) {
  HRESULT hr = CreateRegisteredInstance(CLSID_CU32Array, IID_IU32Array, array->PutVoid());
  if (FAILED(hr)) return hr;
  (*array)->SetSorted(FALSE);
  (*array)->SetAllowDuplicates(TRUE);
  return S_OK;
}

bool IsLogicOperator(DWORD value) {
  switch (value) {
    case LOGIC_AND:
    case LOGIC_OR:
    case LOGIC_XOR:
    case LOGIC_NOT:
    case LOGIC_TRUE:
    case LOGIC_FALSE:
      return true;
    default:
      return false;
  }
}

bool IsLogicOperand(DWORD value) { return value != LOGIC_HEADER && !IsLogicOperator(value); }

HRESULT ReadLogicExpr(IUnknown* expression, std::vector<DWORD>* values) {
  if (!expression || !values) return E_INVALIDARG;
  return ComGuard([&] {
    values->clear();
    ComPtr<IU32Enum> source;
    HRESULT hr = OpenExpression(expression, &source);
    if (FAILED(hr)) return hr;
    values->push_back(LOGIC_HEADER);
    DWORD value = 0;
    while ((hr = NextValue(source.Get(), &value)) == S_OK) values->push_back(value);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT ImportLogicExpr(IHSDataBaseRecord* record, IUnknown* expression, REFIID riid, void** ppv) {
  if (!expression || !ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record) return E_UNEXPECTED;
  ComPtr<IU32Enum> source;
  ComPtr<IU32Array> stored;
  HRESULT hr = BeginCopy(expression, &source, &stored);
  if (FAILED(hr)) return hr;
  std::vector<DWORD> madeKeys;
  hr = ComGuard([&] {
    DWORD value = 0;
    HRESULT step = S_OK;
    while ((step = NextValue(source.Get(), &value)) == S_OK) {
      if (IsLogicOperand(value)) {
        DWORD key = 0;
        step = record->SetLink(&key, value, 0);
        if (FAILED(step)) return step;
        madeKeys.push_back(key);
        value = key;
      }
      step = stored->Add(value, nullptr);
      if (FAILED(step)) return step;
    }
    return FAILED(step) ? step : S_OK;
  });
  if (SUCCEEDED(hr)) hr = stored->QueryInterface(riid, ppv);
  if (FAILED(hr))
    for (DWORD key : madeKeys) record->RemoveLink(key);
  return hr;
}

HRESULT ExportLogicExpr(IHSDataBaseRecord* record, IUnknown* stored, REFIID riid, void** ppv) {
  if (!stored || !ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!record) return E_UNEXPECTED;
  ComPtr<IU32Enum> source;
  ComPtr<IU32Array> external;
  HRESULT hr = BeginCopy(stored, &source, &external);
  if (FAILED(hr)) return hr;
  DWORD value = 0;
  while ((hr = NextValue(source.Get(), &value)) == S_OK) {
    if (IsLogicOperand(value)) {
      DWORD id = 0;
      hr = record->GetLinkId(value, &id, nullptr);
      if (FAILED(hr)) return hr;
      if (hr != S_OK) return E_UNEXPECTED;  // an operand whose link is gone
      value = id;
    }
    hr = external->Add(value, nullptr);
    if (FAILED(hr)) return hr;
  }
  return FAILED(hr) ? hr : external->QueryInterface(riid, ppv);
}

HRESULT ReleaseLogicExprLinks(IHSDataBaseRecord* record, IUnknown* stored) {
  if (!stored) return S_OK;
  if (!record) return E_UNEXPECTED;
  ComPtr<IU32Enum> source;
  HRESULT hr = OpenExpression(stored, &source);
  if (FAILED(hr)) return hr;
  DWORD value = 0;
  while ((hr = NextValue(source.Get(), &value)) == S_OK)
    if (IsLogicOperand(value)) record->RemoveLink(value);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT EvaluateLogicExpr(IU32Array* expression, IU32Array* ids) {
  if (!expression || !ids) return S_FALSE;
  ComPtr<IU32Enum> source;
  ComPtr<IU32Array> stack;
  HRESULT hr = OpenExpression(expression, &source);
  if (SUCCEEDED(hr)) hr = NewLogicExprArray(&stack);
  if (FAILED(hr)) return hr;
  ULONG top = 0;
  hr = stack->Add(0, &top);
  if (FAILED(hr)) return hr;
  auto push = [&](DWORD value) { return stack->Add(value, &top); };
  auto pop = [&](DWORD* value) {
    HRESULT step = stack->GetAt(value, top);
    if (SUCCEEDED(step)) step = stack->RemoveAt(top);
    if (SUCCEEDED(step)) --top;  // below the bottom it wraps: the next pop fails
    return step;
  };
  DWORD token = 0;
  while ((hr = NextValue(source.Get(), &token)) == S_OK) {
    DWORD a = 0, b = 0;
    switch (token) {
      case LOGIC_AND:
      case LOGIC_OR:
      case LOGIC_XOR:
        hr = pop(&a);
        if (SUCCEEDED(hr)) hr = pop(&b);
        if (SUCCEEDED(hr)) {
          const bool x = a != 0, y = b != 0;
          const bool result = token == LOGIC_AND ? (x && y) : token == LOGIC_OR ? (x || y) : (x != y);
          hr = push(result ? 1 : 0);
        }
        break;
      case LOGIC_NOT:
        hr = pop(&a);
        if (SUCCEEDED(hr)) hr = push(a == 0 ? 1 : 0);
        break;
      case LOGIC_TRUE:
        hr = push(1);
        break;
      case LOGIC_FALSE:
        hr = push(0);
        break;
      case LOGIC_HEADER:  // the marker before an operand
        break;
      default:
        hr = ids->Find(token, nullptr);
        if (SUCCEEDED(hr)) hr = push(hr == S_OK ? 1 : 0);
        break;
    }
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr)) return hr;
  DWORD result = 0;
  hr = stack->GetAt(&result, top);
  if (FAILED(hr)) return hr;
  return result == 1 ? S_OK : S_FALSE;
}
