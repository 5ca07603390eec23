// The classes of the alert module: the three senders, the dispatcher and
// their class factory, and the settings the senders load.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "alerts/settings.h"
#include "alerts/veskalert.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"

// The switch of an alert level; null for a type that is not a level.
const BYTE* LevelSwitch(const BasicSettings& settings, LONG type);
// The level in words: "Error", "Warning", "Information", "Run-time",
// "Package maintenance", "Download information"; "Information" for any
// other type.
const char* LevelWords(LONG type);

// The event ids of an alert in the event log and the pieces of its text.
constexpr DWORD EV_ALERT_TEXT = 0xC0000FF1u;
constexpr DWORD EV_ALERT_TEXT_TWO_PIECES = 0xC0000FF2u;
constexpr DWORD EV_ALERT_TEXT_THREE_PIECES = 0xC0000FF3u;
constexpr size_t kAlertPieceLength = 32766;
// A text of up to kAlertPieceLength characters is one piece (0xc0000ff1);
// a longer one is cut into pieces of that length, two (0xc0000ff2) or
// three (0xc0000ff3); what lies past the third piece is dropped.
std::vector<std::u16string> SplitAlertText(std::u16string_view text, DWORD* eventId);

// What every sender shares: its settings, IDispatch and the two readers of
// its switches.
template <typename Interface>
class CAlertSenderBase : public Interface, public CObjectBase {
 public:
  explicit CAlertSenderBase(SenderSettings settings) : settings_(std::move(settings)) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<Interface, IVeskAlertSender, IDispatch>(this, riid);
  }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }

  HRESULT Enabled(VARIANT_BOOL* enabled) override {
    if (!enabled) return E_POINTER;
    *enabled = settings_.flags.bEnabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Settings(BasicSettings* settings) override {
    if (!settings) return E_POINTER;
    *settings = settings_.flags;
    return S_OK;
  }

 protected:
  const SenderSettings settings_;
};

// The fixed text of the test mail.
inline constexpr char kTestMailSubject[] = "Vesk Library test e-mail";
inline constexpr char kTestMailBody[] =
    "This e-mail was sent by the Vesk Library to test its e-mail settings. It needs no answer.\n";

class CVeskMailSender final : public CAlertSenderBase<IVeskMailSender2> {
 public:
  CVeskMailSender() : CAlertSenderBase(LoadSenderSettings(AlertChannel::Email)) {}
  explicit CVeskMailSender(SenderSettings settings) : CAlertSenderBase(std::move(settings)) {}
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVeskMailSender)) return static_cast<IVeskMailSender*>(this);
    return CAlertSenderBase::FindInterface(riid);
  }
  // Mails the message to every recipient. SMTP_E_SETTINGS, before any
  // connection, for incomplete settings, a sender or recipient that is not
  // ASCII, or a CR or LF in the sender, a recipient or the subject.
  HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) override;
  // The test mail (kTestMailSubject, kTestMailBody) through that server,
  // from that sender, to that recipient, by the same rules; the settings
  // are not read.
  HRESULT SendTestMail(BSTR server, BSTR sender, BSTR recipient) override;

 private:
  static HRESULT Mail(const std::u16string& server, const std::u16string& sender,
                      const std::vector<std::u16string>& recipients, const std::string& subject,
                      const std::string& body);
};

class CVeskNetMessageSender final : public CAlertSenderBase<IVeskNetMessageSender> {
 public:
  CVeskNetMessageSender() : CAlertSenderBase(LoadSenderSettings(AlertChannel::NetMsg)) {}
  explicit CVeskNetMessageSender(SenderSettings settings) : CAlertSenderBase(std::move(settings)) {}
  // Sends the message to each recipient on this computer; fails only when
  // nobody received it, with the first failure.
  HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) override;
};

class CVeskEventLogger final : public CAlertSenderBase<IVeskEventLogger> {
 public:
  CVeskEventLogger() : CAlertSenderBase(LoadSenderSettings(AlertChannel::EventLog)) {}
  explicit CVeskEventLogger(SenderSettings settings) : CAlertSenderBase(std::move(settings)) {}
  // One entry under the source named by the application: an error for type
  // 1, a warning for 2, information for any other; the text split as
  // SplitAlertText says. E_INVALIDARG for a category outside 0-65535.
  HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) override;
};

class CVeskAlerter final : public IVeskAlerter, public CObjectBase {
 public:
  // The three senders in their order: e-mail, network message, event log.
  CVeskAlerter();
  explicit CVeskAlerter(std::vector<ComPtr<IVeskAlertSender>> senders) : senders_(std::move(senders)) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IVeskAlerter>(this, riid); }

  HRESULT Alert(BSTR message, LONG type, LONG category, BSTR application) override;
  HRESULT Count(LONG* count) override;
  HRESULT Item(LONG index, IVeskAlertSender** sender) override;

 private:
  std::vector<ComPtr<IVeskAlertSender>> senders_;
};

// True while a LockServer(TRUE) of a class factory holds the module.
bool IsAlertModuleLocked();

class CAlertFactoryBase : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT LockServer(BOOL lock) override;
};

template <typename T>
class CAlertFactory final : public CAlertFactoryBase {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return ComGuard([&] {
      T* object = new T;
      const HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    });
  }
};
