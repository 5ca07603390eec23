// Texts that hold a password or a token built from one: their bytes are
// overwritten before the memory is given back or reused.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Overwrites every byte the string holds, its spare capacity included, and
// empties it.
void WipeText(std::string& text);

// The pieces joined in one buffer allocated at its final size, so that no
// partial copy of a secret is left in a freed buffer on the way.
std::string JoinTexts(std::initializer_list<std::string_view> pieces);

class CSecretText {
 public:
  CSecretText() = default;
  ~CSecretText() { WipeText(text_); }
  CSecretText(const CSecretText&) = delete;
  CSecretText& operator=(const CSecretText&) = delete;

  // The old text is wiped first; a null text counts as empty.
  void Assign(const char* text);
  void Assign(const std::string& text);
  void Clear() { WipeText(text_); }
  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }

 private:
  std::string text_;
};
