// Status codes with the values the Windows headers give them.
#pragma once

#include "platform/types/types.h"

constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHr(0x800401F3u);
constexpr HRESULT CO_E_OBJNOTREG = MakeHr(0x800401FBu);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHr(0x800401F0u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9u);
// A medium holds as many bytes as it may.
constexpr HRESULT STG_E_MEDIUMFULL = MakeHr(0x80030070u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A Win32 error code as an HRESULT: zero and values already in HRESULT
// form (<= 0 as signed) pass unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t x) {
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                      : MakeHr(0x80070000u | (x & 0xFFFFu));
}

constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
