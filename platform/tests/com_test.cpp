/*
 * Checks the COM layer through its public calls, from GUID text and BSTR memory to the class
 * table, initialisation and the exception guard. TestFactory serves as the class object, and its
 * reference count shows who holds it at each step. The class tests share one class identifier and
 * need it unregistered when they start, so the test that registers it also revokes it. The call
 * log is switched off again and initialisations are balanced for the same reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/com/com.h"

namespace {

// Widens char by char, which is right for ASCII text only; that is all these tests pass.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(GuidText, RoundTripsAndRefusals) {
  const GUID g = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
  struct Case {
    const char* text;
    HRESULT hr;
  } cases[] = {
      {"{D98085D1-7586-11D3-B08A-00105A305A2B}", S_OK},
      {"{d98085d1-7586-11d3-b08a-00105a305a2b}", S_OK},
      {"{d98085D1-7586-11d3-B08a-00105A305a2B}", S_OK},
      {"D98085D1-7586-11D3-B08A-00105A305A2B}", CO_E_CLASSSTRING},   // no opening brace, 37 units
      {"{D98085D1-7586-11D3-B08A-00105A305A2B", CO_E_CLASSSTRING},   // no closing brace
      {"D98085D1-7586-11D3-B08A-00105A305A2B", CO_E_CLASSSTRING},    // bare form
      {"{D98085D1-7586-11D3-B08A-00105A305A2G}", CO_E_CLASSSTRING},  // not hex
      {"{D98085D1+7586-11D3-B08A-00105A305A2B}", CO_E_CLASSSTRING},  // wrong separator
      {"{D98085D1-7586-11D3-B08A-00105A305A2B}x", CO_E_CLASSSTRING}, // trailing unit
      {"", CO_E_CLASSSTRING},
  };
  for (const auto& c : cases) {
    CLSID out{};
    const std::u16string text = U16(c.text);
    EXPECT_EQ(CLSIDFromString(text.c_str(), &out), c.hr) << c.text;
    if (c.hr == S_OK) {
      EXPECT_TRUE(IsEqualGUID(out, g)) << c.text;
      // 36 digits and hyphens, two braces and the closing zero make 39, and the returned count
      // includes the zero.
      OLECHAR buffer[39];
      ASSERT_EQ(StringFromGUID2(out, buffer, 39), 39);
      // The text comes back in upper case whichever case was read.
      EXPECT_EQ(std::u16string(buffer), U16("{D98085D1-7586-11D3-B08A-00105A305A2B}"));
    }
  }
  // Room for the 38 visible characters but not for the zero: nothing is cut short, the call
  // answers 0.
  OLECHAR shortBuffer[38];
  EXPECT_EQ(StringFromGUID2(g, shortBuffer, 38), 0);
  EXPECT_EQ(GuidToString(g), "{D98085D1-7586-11D3-B08A-00105A305A2B}");
}

TEST(Bstr, PrefixCountsBytesAndNonBmpIsTwoUnits) {
  const OLECHAR text[] = u"a\U0001F600b";  // 'a', a surrogate pair, 'b'
  BSTR s = SysAllocString(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(SysStringByteLen(s), 8u);
  uint32_t prefix;
  // The byte count lies in the four bytes just before the pointer. It is copied out with memcpy,
  // which avoids reading OLECHAR memory through a pointer of another type.
  std::memcpy(&prefix, reinterpret_cast<uint8_t*>(s) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  // The closing zero stands after the four counted units and is not part of the length.
  EXPECT_EQ(s[4], 0);
  // The call may move the string, so it takes the address of s, and only the new value may be used
  // or freed.
  EXPECT_TRUE(SysReAllocString(&s, u"xy"));
  EXPECT_EQ(SysStringLen(s), 2u);
  EXPECT_EQ(std::u16string(s), u"xy");
  SysFreeString(s);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // Three bytes hold one whole unit of two; the odd byte shows only in the byte length.
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);

  BSTR blank = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);
}

// A class object that counts its references and makes nothing but itself.
struct TestFactory final : IClassFactory {
  // Starts at 1 for the test that owns the object.
  std::atomic<int> refs{1};
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      // The pointer handed out carries a reference, which the caller has to give back with
      // Release.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because the factory is a local variable of the test.
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // The instance is the factory itself, so a reference to an instance that was not released
    // would show in refs as well.
    return QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

constexpr GUID kTestClass = MakeGuid("{11111111-2222-3333-4444-555555555555}");

TEST(ClassTable, UnregisteredAndRevoked) {
  // Not null at the start, so the check below proves that a failed creation clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoRevokeClassObject(0xDEAD), CO_E_OBJNOTREG);

  TestFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTestClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  // One reference is the test's own, the other belongs to the class table for as long as the
  // registration lasts.
  EXPECT_EQ(factory.refs, 2);
  // Served only for the contexts it was registered with.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(CoGetClassObject(kTestClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  // Back at 2: every pointer obtained above was released, and the table kept no extra reference
  // from serving them.
  EXPECT_EQ(factory.refs, 2);

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1);
  // A cookie is good for one revocation, and the second must not release the factory again.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(ClassTable, CallLogRecordsContexts) {
  ComCallLogEnable(TRUE);
  ComCallLogClear();
  void* p;
  // The class is not registered here, so both calls are recorded although they create nothing. The
  // context numbers must reach the log just as they were passed.
  CoCreateInstance(kTestClass, nullptr, 20, IID_IUnknown, &p);
  CoGetClassObject(kTestClass, 23, nullptr, IID_IUnknown, &p);
  std::vector<ComCallRecord> log;
  ComCallLogRead(&log);
  // Switched off before the first ASSERT, so that a failure cannot leave the log running for later
  // tests.
  ComCallLogEnable(FALSE);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].function, "CoCreateInstance");
  EXPECT_EQ(log[0].context, 20u);
  EXPECT_EQ(log[1].function, "CoGetClassObject");
  EXPECT_EQ(log[1].context, 23u);
  EXPECT_TRUE(IsEqualGUID(log[1].clsid, kTestClass));
}

TEST(ComInit, CountsPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A further call on the same thread only raises the count and says so with S_FALSE. It still
  // needs its own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  // S_OK instead of S_FALSE shows that the two calls above brought the count back to zero.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(ComGuard, TurnsExceptionsIntoCodes) {
  // The return type is spelled out because a lambda that only throws would otherwise be taken to
  // return void.
  EXPECT_EQ(ComGuard([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  // An int is not derived from std::exception, so the guard has to catch everything, not just the
  // standard types.
  EXPECT_EQ(ComGuard([]() -> HRESULT { throw 42; }), E_UNEXPECTED);
  EXPECT_EQ(ComGuard([]() -> HRESULT { return S_FALSE; }), S_FALSE);
}

}  // namespace

TEST(CoCreateGuid, RandomVersionFourIdentifiers) {
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_FALSE(IsEqualGUID(a, GUID{}));
  for (const GUID& g : {a, b}) {
    // The version is the top four bits of Data3: 0x4A31 shifted right by 12 gives 4.
    EXPECT_EQ(g.Data3 >> 12, 4u);          // version 4
    // Only the top two bits are looked at, so any first byte from 0x80 to 0xBF passes.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80u);  // variant bits 10
  }
}
