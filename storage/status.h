// Status codes of the storage library shared by several classes.
#pragma once

#include "platform/types/hresult.h"

constexpr HRESULT HS_E_BUFFER_TOO_SMALL = MakeHr(0x80040200u);  // the needed length is reported
constexpr HRESULT HS_S_NULL_OBJECT = MakeHr(0x00040201u);       // a null object was written or read
constexpr HRESULT HS_S_END_OF_DATA = MakeHr(0x00040202u);       // fewer bytes than asked: the end
constexpr HRESULT HS_E_ABSENT = MakeHr(0x80040203u);            // no stream, node, record, link, property
constexpr HRESULT HS_E_ALREADY_PRESENT = MakeHr(0x80040204u);   // duplicate registration or member
constexpr HRESULT HS_E_WRONG_TYPE = MakeHr(0x80040500u);        // node value of the wrong type, or missing
constexpr HRESULT HS_E_NO_CHILD = MakeHr(0x80040501u);          // no child with that key, or no parent
constexpr HRESULT HS_E_DAMAGED = MakeHr(0x80040503u);           // damaged or truncated stored form
constexpr HRESULT HS_S_SHORT_READ = MakeHr(0x00040411u);        // a byte reader gave fewer bytes than asked
