// The registry of another computer, or this computer's through its host
// daemon for a process that cannot open the hives itself: the provider of
// the host link library (platform/win32/hostlink.h) behind RegConnectRegistry
// and the predefined keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

struct RegistryRemoteInfo {
  std::u16string keyClass;
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
  int64_t written = 0;  // FILETIME ticks
};

// One open key there. The calls answer what the registry calls answer;
// a daemon that cannot be reached any more ERROR_BAD_NETPATH.
struct RegistryRemoteKey {
  virtual LONG OpenKey(std::u16string_view subKey, REGSAM desired, RegistryRemoteKey** key) = 0;
  virtual LONG CreateKey(std::u16string_view subKey, const std::u16string* keyClass, DWORD options, REGSAM desired,
                         RegistryRemoteKey** key, DWORD* disposition) = 0;
  virtual LONG SetValue(std::u16string_view name, DWORD type, std::string_view data) = 0;
  virtual LONG QueryValue(std::u16string_view name, DWORD* type, std::string* data) = 0;
  virtual LONG DeleteKey(std::u16string_view subKey) = 0;
  virtual LONG DeleteValue(std::u16string_view name) = 0;
  virtual LONG EnumKey(DWORD index, std::u16string* name, std::u16string* keyClass, int64_t* written) = 0;
  virtual LONG EnumValue(DWORD index, std::u16string* name, DWORD* type, std::string* data) = 0;
  virtual LONG QueryInfo(RegistryRemoteInfo* info) = 0;
  // Ends the key; the object goes with it.
  virtual void Close() = 0;

 protected:
  ~RegistryRemoteKey() = default;
};

struct RegistryRemote {
  // The predefined key of a computer (null: this one, through its daemon);
  // ERROR_BAD_NETPATH when it cannot be reached.
  virtual LONG Connect(const char16_t* machine, HKEY predefined, RegistryRemoteKey** key) = 0;

 protected:
  ~RegistryRemote() = default;
};

// While one lives, this thread's registry calls use the hives as this
// process can open them and never go through the host daemon: the link
// holds one while it reaches the daemon, whose reading of the call layer's
// settings must not come round to itself.
class RegistryLocalOnly {
 public:
  RegistryLocalOnly();
  ~RegistryLocalOnly();
  RegistryLocalOnly(const RegistryLocalOnly&) = delete;
  RegistryLocalOnly& operator=(const RegistryLocalOnly&) = delete;

 private:
  bool previous_;
};
