#include "libfiles/secrettext.h"

#include "platform/win32/misc.h"

void WipeText(std::string& text) {
  SecureZeroMemory(text.data(), text.capacity());
  text.clear();
}

std::string JoinTexts(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string_view piece : pieces) joined.append(piece);
  return joined;
}

void CSecretText::Assign(const char* text) {
  WipeText(text_);
  if (text) text_.assign(text);
}

void CSecretText::Assign(const std::string& text) {
  WipeText(text_);
  text_.assign(text);
}
