// The scheduler's account store, in the form the engine reads it
// (engine/logon/credentials.h): under HKLM
// "SOFTWARE\Veltra\Tarnhold\Scheduler Service\Secure\<id>" a "Username"
// (REG_SZ) and a "Password" (REG_BINARY: the UTF-16 password with its NUL,
// RC2-encrypted with the key derived from the key material). The key
// material is 64 random bytes in the secrets store, made by the first
// write of a password; the registry holds only ciphertexts, so that only
// someone who can read both stores can read the passwords. That is still
// an obfuscation, not a protection against such a reader.
//
// Ids are 1 or more, each the lowest unused one when its account was
// added; a sub-key whose name is not a number's own decimal form (such as
// "0" or "01") holds no id. Every call runs under one lock of the process.
// Every copy of a password this code makes is wiped.
//
// ISSAccountManager (scheduler/interfaces.h) is the store's face to the
// service's clients; the service itself reads an account's password only
// to set up the library account (scheduler/libraryaccount.h).
#pragma once

#include <string>
#include <string_view>

#include "engine/logon/credentials.h"
#include "scheduler/interfaces.h"

constexpr size_t kMaxAccountPasswordChars = 255;
constexpr size_t kMaxAccountUserNameChars = 255;
constexpr ULONG kKeyMaterialRandomBytes = 64;

// Each call answers E_INVALIDARG for an id below 1 or one that no account
// has, and for a text longer than its bound or holding a NUL.
class CSSAccountStore {
 public:
  static HRESULT Add(std::u16string_view userName, std::u16string_view password, LONG* id);
  // A null password keeps the stored one.
  static HRESULT Set(LONG id, std::u16string_view userName, const std::u16string_view* password);
  static HRESULT GetUserName(LONG id, std::u16string* userName);
  // The user name and the decrypted password (without its NUL).
  static HRESULT ReadAccount(LONG id, std::u16string* userName, SecretWideText* password);
  static HRESULT Remove(LONG id);
  // The lowest id of 1 or more that no sub-key of the open Secure key
  // names.
  static HRESULT LowestUnusedId(HKEY secure, LONG* id);
};

// The ISSAccountManager that GetAccountManager hands out, asked for riid.
HRESULT CreateAccountManager(REFIID riid, void** ppv);
