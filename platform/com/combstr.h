// A BSTR that frees itself: the out-parameter of a call that hands a text
// out, or a text kept until it is handed on.
#pragma once

#include <string>
#include <utility>

#include "platform/com/com.h"

class ComBstr {
 public:
  ComBstr() = default;
  ~ComBstr() { SysFreeString(p_); }
  ComBstr(const ComBstr&) = delete;
  ComBstr& operator=(const ComBstr&) = delete;

  // Frees what it held and gives the place a call writes a new BSTR to.
  BSTR* Put() {
    Reset();
    return &p_;
  }
  BSTR Get() const { return p_; }
  BSTR Detach() { return std::exchange(p_, nullptr); }
  void Reset() { SysFreeString(std::exchange(p_, nullptr)); }
  // The text's units, embedded NULs and all; empty for none.
  std::u16string Text() const { return p_ ? std::u16string(p_, SysStringLen(p_)) : std::u16string(); }

 private:
  BSTR p_ = nullptr;
};
