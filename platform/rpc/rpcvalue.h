// One argument or output of a call between processes, as proxies and stubs
// hand it to the call layer and get it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/unknwn.h"

enum class RpcKind : uint8_t {
  kNone = 0,
  kN8,
  kN16,
  kN32,
  kN64,
  kF32,
  kGuid,
  kBstr,       // UTF-16 units; isNull for the null BSTR
  kBytes,      // isNull for a null block
  kInterface,  // guid is the IID; object the interface pointer for it, or null
  kByValue,    // guid is the CLSID; bytes the stream form after it; isNull for none
};

// Move-only: an interface value holds one counted reference to its object,
// released with the value.
class RpcValue {
 public:
  RpcValue() = default;
  ~RpcValue() { Reset(); }
  RpcValue(RpcValue&& other) noexcept { MoveFrom(other); }
  RpcValue& operator=(RpcValue&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(other);
    }
    return *this;
  }
  RpcValue(const RpcValue&) = delete;
  RpcValue& operator=(const RpcValue&) = delete;

  static RpcValue Number(RpcKind kind, uint64_t value);
  static RpcValue Float(float value);
  static RpcValue Guid(REFGUID value);
  // units is ignored for a null text.
  static RpcValue Bstr(const char16_t* text, size_t units);
  static RpcValue Bytes(const void* data, size_t size, bool isNull = false);
  // Takes a new reference to object (an interface pointer of iid), or none.
  static RpcValue Interface(REFIID iid, IUnknown* object);
  static RpcValue ByValue(REFCLSID clsid, std::vector<uint8_t> form);
  static RpcValue NullByValue();

  // Gives up the object's reference to the caller.
  IUnknown* TakeObject() {
    IUnknown* o = object;
    object = nullptr;
    return o;
  }

  RpcKind kind = RpcKind::kNone;
  uint64_t number = 0;
  float real = 0;
  GUID guid{};
  bool isNull = false;
  std::u16string text;
  std::vector<uint8_t> bytes;
  IUnknown* object = nullptr;

 private:
  void Reset();
  void MoveFrom(RpcValue& other) noexcept;
};

using RpcValues = std::vector<RpcValue>;
