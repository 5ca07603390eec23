#include "tool/config/passphrase.h"

#include "platform/nls/nls.h"
#include "platform/win32/consoleinput.h"
#include "platform/win32/misc.h"

namespace {

// One line (none at all is an empty one); false when it is too long.
bool ReadLine(const std::string& prompt, std::string* line) {
  line->assign(CPassphrase::kPassphraseMaxBytes, '\0');
  size_t length = 0;
  const DWORD error = ReadConsoleLine(prompt.c_str(), TRUE, line->data(), line->size(), &length);
  SecureZeroMemory(line->data() + length, line->size() - length);
  line->resize(length);
  return error != ERROR_INSUFFICIENT_BUFFER;
}

void Wipe(std::string* text) {
  SecureZeroMemory(text->data(), text->size());
  text->clear();
}

}  // namespace

CPassphrase::~CPassphrase() { SecureZeroMemory(passphrase_.data(), passphrase_.size() * sizeof(char16_t)); }

HRESULT CPassphrase::Get(std::u16string* passphrase) {
  if (!asked_) {
    asked_ = true;
    std::string first, second;
    if (!ReadLine(messages_.Format(MSG_PASSPHRASE_PROMPT), &first)) {
      result_ = messages_.Print(E_FAIL, MSG_PASSPHRASE_TOO_LONG);
    } else if (IsConsoleInput()) {
      if (!ReadLine(messages_.Format(MSG_PASSPHRASE_AGAIN), &second))
        result_ = messages_.Print(E_FAIL, MSG_PASSPHRASE_TOO_LONG);
      else if (first != second)
        result_ = messages_.Print(E_FAIL, MSG_PASSPHRASES_DIFFER);
    }
    if (SUCCEEDED(result_) && !Utf8ToUtf16(first, &passphrase_)) passphrase_ = CodePageToUtf16(CP_ACP, first);
    Wipe(&first);
    Wipe(&second);
  }
  *passphrase = SUCCEEDED(result_) ? passphrase_ : std::u16string();
  return result_;
}
