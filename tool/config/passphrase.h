// The passphrase that seals the passwords of a configuration file: asked
// twice without echo on a terminal, else the first line of standard input.
#pragma once

#include <string>

#include "tool/config/messages.h"

class CPassphrase {
 public:
  explicit CPassphrase(const CMessages& messages) : messages_(messages) {}
  ~CPassphrase();
  CPassphrase(const CPassphrase&) = delete;
  CPassphrase& operator=(const CPassphrase&) = delete;

  // S_OK with the passphrase, empty when none was given (an empty line,
  // or no input at all); asked once, later calls give the same. E_FAIL
  // when the two typed at a terminal differ (message 205), or a line is
  // longer than kPassphraseMaxBytes (207).
  HRESULT Get(std::u16string* passphrase);

  static constexpr size_t kPassphraseMaxBytes = 1024;

 private:
  const CMessages& messages_;
  bool asked_ = false;
  HRESULT result_ = S_OK;
  std::u16string passphrase_;
};
