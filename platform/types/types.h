// Fixed-width Windows type names as the system's interfaces use them.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

#ifndef TRUE
// BOOL is a 32-bit integer, so other non-zero values count as true as well; compare with FALSE
// rather than TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

static_assert(sizeof(BYTE) == 1);
static_assert(sizeof(WORD) == 2);
static_assert(sizeof(DWORD) == 4);
static_assert(sizeof(ULONG) == 4);
// The built-in long has 8 bytes on 64-bit Linux, hence int32_t.
static_assert(sizeof(LONG) == 4);
static_assert(sizeof(BOOL) == 4);
static_assert(sizeof(HRESULT) == 4);
// wchar_t has 4 bytes on Linux, so literals for these types need the u prefix.
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(OLECHAR) == 2);
