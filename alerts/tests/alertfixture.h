// What the alert tests share: a fresh data root, the senders' settings in
// its registry and BSTRs that free themselves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/senders.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"

// A BSTR owned by the test.
class Bstr {
 public:
  // The length is passed on, so embedded zeros survive and an empty text becomes an empty BSTR
  // rather than a null one.
  explicit Bstr(std::u16string_view text) : text_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

class AlertTest : public FreshRootTest {
 protected:
  // The event log's key doubles as the default, which gives every path through the switch a return
  // value.
  static const char16_t* KeyOf(AlertChannel channel) {
    switch (channel) {
      case AlertChannel::Email:
        return u"Software\\Veltra\\Tarnhold\\Email";
      case AlertChannel::NetMsg:
        return u"Software\\Veltra\\Tarnhold\\NetMsg";
      default:
        return u"Software\\Veltra\\Tarnhold\\EventLog";
    }
  }
  // A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes
  // on to its next line.
  static void SetValue(AlertChannel channel, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyOf(channel), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetFlags(AlertChannel channel, const BasicSettings& flags) {
    SetValue(channel, u"Settings", REG_BINARY, &flags, sizeof flags);
  }
  static void SetText(AlertChannel channel, const char16_t* name, const std::u16string& text) {
    // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    SetValue(channel, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * 2));
  }
  // Each text keeps its own terminator and one more closes the list: {"a", "bc"} becomes 6 units,
  // 12 bytes.
  static void SetTexts(AlertChannel channel, const char16_t* name, const std::vector<std::u16string>& texts) {
    std::u16string multi;
    for (const auto& t : texts) multi += t + u'\0';
    multi += u'\0';
    SetValue(channel, name, REG_MULTI_SZ, multi.data(), DWORD(multi.size() * 2));
  }
};

// The switches with bEnabled and the given levels on.
inline BasicSettings EnabledFor(std::initializer_list<LONG> levels) {
  // Zeroed first, so every level that is not listed stays off.
  BasicSettings s{};
  s.bEnabled = 1;
  // The cast is allowed because `s` itself is not const. The result is not checked for null, so
  // pass only levels that have a switch.
  for (const LONG level : levels) const_cast<BYTE&>(*LevelSwitch(s, level)) = 1;
  return s;
}
