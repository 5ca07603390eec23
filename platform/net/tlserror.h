// How a TLS session fails, in the form of the Windows security package.
#pragma once

#include "platform/types/hresult.h"

constexpr HRESULT SEC_E_WRONG_PRINCIPAL = MakeHr(0x80090322u);  // the certificate names another host
constexpr HRESULT SEC_E_UNTRUSTED_ROOT = MakeHr(0x80090325u);   // the chain ends in no trusted authority
constexpr HRESULT SEC_E_ILLEGAL_MESSAGE = MakeHr(0x80090326u);  // any other failure of the TLS protocol
constexpr HRESULT SEC_E_CERT_EXPIRED = MakeHr(0x80090328u);     // a certificate outside its validity
