// The test's alert dispatcher and senders: a dispatcher of chosen senders
// that records what it is asked, its class factory, and the registration
// of the message module of the system's event source.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "alerts/veskalert.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "storage/com/objectbase.h"

inline constexpr char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesk Library";

// Names the message module of the event source "Vesk Library".
inline void RegisterEventMessageFile(const std::string& path) {
  HKEY key = nullptr;
  // An existing key is opened rather than refused, so a test may name another module later. A
  // failed assertion leaves only this helper, not the calling test.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value counts the terminating null, hence the one added to the length.
  ASSERT_EQ(RegSetValueExA(key, "EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII text only. A null BSTR gives an
// empty string, so null and empty look alike in the records.
inline std::string Narrow(BSTR text) {
  std::string out;
  if (!text) return out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += char(text[i]);
  return out;
}

struct Received {
  std::string text;
  LONG type;
  LONG category;
  std::string application;
  // Lets a test compare whole vectors of alerts; the stream operator below gives the text shown
  // when such a comparison fails.
  bool operator==(const Received&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << "{type " << r.type << ", category " << r.category << ", " << r.application << ": \"" << r.text
             << "\"}";
}

// A sender with chosen switches that records every alert.
class RecordingSender final : public IVeskAlertSender, public CObjectBase {
 public:
  // A failing settingsResult makes Settings refuse while Enabled still answers from the switches.
  explicit RecordingSender(const BasicSettings& switches, HRESULT settingsResult = S_OK)
      : switches_(switches), settingsResult_(settingsResult) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IVeskAlertSender, IDispatch>(this, riid); }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }

  HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) override {
    // The alert is recorded before the failure is returned, so a test can see that it arrived.
    received.push_back({Narrow(message), type, category, Narrow(application)});
    return E_FAIL;  // a sender that cannot deliver stops nobody
  }
  HRESULT Enabled(VARIANT_BOOL* enabled) override {
    *enabled = switches_.bEnabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Settings(BasicSettings* settings) override {
    // The caller's structure is left untouched on this path.
    if (FAILED(settingsResult_)) return settingsResult_;
    *settings = switches_;
    return S_OK;
  }

  std::vector<Received> received;

 private:
  BasicSettings switches_;
  HRESULT settingsResult_;
};

// The dispatcher: the test's senders, in order.
class RecordingAlerter final : public IVeskAlerter, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IVeskAlerter>(this, riid); }
  HRESULT Alert(BSTR message, LONG type, LONG category, BSTR application) override {
    ++alertCalls;
    // The call is recorded and not passed on: a sender's own list fills only when SendAlert is
    // called on that sender.
    alerts.push_back({Narrow(message), type, category, Narrow(application)});
    return alertResult;
  }
  HRESULT Count(LONG* count) override {
    if (FAILED(countResult)) return countResult;
    *count = LONG(senders.size());
    return S_OK;
  }
  HRESULT Item(LONG index, IVeskAlertSender** sender) override {
    *sender = nullptr;
    // The index counts from 1: with two senders, 1 and 2 are found, while 0 and 3 answer
    // E_INVALIDARG with a null sender. Testing for less than 1 first keeps a negative index from
    // becoming a huge size_t.
    if (index < 1 || size_t(index) > senders.size()) return E_INVALIDARG;
    *sender = senders[size_t(index) - 1].Get();
    (*sender)->AddRef();
    return S_OK;
  }

  // Held by their concrete type, so that a test can read each sender's received list.
  std::vector<ComPtr<RecordingSender>> senders;
  HRESULT countResult = S_OK;
  int alertCalls = 0;
  std::vector<Received> alerts;  // every Alert call
  HRESULT alertResult = S_OK;
};

class AlerterFactory final : public IClassFactory, public CObjectBase {
 public:
  explicit AlerterFactory(RecordingAlerter* alerter) : alerter_(alerter) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Counted before the failure switch is read, so refused creations count too.
    ++created;
    if (fails) return E_FAIL;
    // Hands out the one alerter on each call, so what it records adds up across creations.
    return alerter_->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  bool fails = false;
  int created = 0;  // CreateInstance calls

 private:
  ComPtr<RecordingAlerter> alerter_;
};
