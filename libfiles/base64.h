// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" filling
// the last group of four.
#pragma once

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);
// Decodes up to the first character outside the alphabet ("=", white space
// or the end of the text). False when the data ends in a lone character,
// which holds no whole byte.
bool Base64Decode(std::string_view text, std::string& bytes);
