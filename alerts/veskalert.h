// The alert dispatcher and its three senders (e-mail, network message,
// event log): their classes, interfaces, switches and results.
#pragma once

#include "platform/com/com.h"
#include "platform/smtp/smtp.h"

// ---- Automation ----------------------------------------------------------------
// The senders' interfaces are dual. No script client exists, so the four
// slots of IDispatch answer E_NOTIMPL.
using LCID = DWORD;
using DISPID = LONG;

COM_INTERFACE(IDispatch) : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, void** typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, void* parameters, void* result,
                         void* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};
DECLARE_IID(IDispatch, "{00020400-0000-0000-C000-000000000046}");

// ---- Switches and levels ---------------------------------------------------------

// One sender's switches: a switch is on when its byte is not 0.
struct BasicSettings {
  BYTE bEnabled;
  BYTE bDownloadInfo;
  BYTE bErrors;
  BYTE bPackageMaintenance;
  BYTE bRuntime;
  BYTE bWarnings;
  BYTE bInfo;
  BYTE reserved;
};
static_assert(sizeof(BasicSettings) == 8);

enum VESK_LOG_LEVEL : LONG {
  VESK_ERROR = 1,
  VESK_WARNING = 2,
  VESK_INFO = 4,
  VESK_RUNTIME = 8,
  VESK_PACKAGE_MAINTENANCE = 16,
  VESK_DOWNLOAD_INFO = 32,
};

// ---- Results -------------------------------------------------------------------
// The e-mail sender answers the SMTP_E codes of the mail client
// (0x88880001-0x88880006); the network-message sender these two, and
// SMTP_E_SETTINGS when it has no recipient.
constexpr HRESULT NETMSG_E_RECIPIENT = MakeHr(0x88880010u);  // a recipient that cannot be delivered to
constexpr HRESULT NETMSG_E_SPOOL = MakeHr(0x88880011u);      // the spool cannot be written

// ---- Interfaces ------------------------------------------------------------------

COM_INTERFACE(IVeskAlertSender) : IDispatch {
  // Delivers without looking at the switches.
  virtual HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) = 0;
  // VARIANT_TRUE when bEnabled is on.
  virtual HRESULT Enabled(VARIANT_BOOL* enabled) = 0;
  // The switches as the sender loaded them when it was created.
  virtual HRESULT Settings(BasicSettings* settings) = 0;

 protected:
  ~IVeskAlertSender() = default;
};
DECLARE_IID(IVeskAlertSender, "{C0B8EACF-AF16-45F9-913A-90E2A27C7534}");

COM_INTERFACE(IVeskMailSender) : IVeskAlertSender {
 protected:
  ~IVeskMailSender() = default;
};
DECLARE_IID(IVeskMailSender, "{7DA19E76-7F06-41FE-B0CE-7101A5C3CD89}");

// The e-mail sender's newer side: a test mail of the sender's own fixed
// text, through the server given, from the sender given, to the one
// recipient given, whatever the sender's settings say. S_OK when the
// server took it; the SMTP_E codes, E_POINTER for a null text.
COM_INTERFACE(IVeskMailSender2) : IVeskMailSender {
  virtual HRESULT SendTestMail(BSTR server, BSTR sender, BSTR recipient) = 0;

 protected:
  ~IVeskMailSender2() = default;
};
DECLARE_IID(IVeskMailSender2, "{889EF9B1-3EC0-4CB0-A9B6-7D3EF4C88B29}");

COM_INTERFACE(IVeskNetMessageSender) : IVeskAlertSender {
 protected:
  ~IVeskNetMessageSender() = default;
};
DECLARE_IID(IVeskNetMessageSender, "{2283830A-D582-452D-9820-3B26AFBEDA05}");

COM_INTERFACE(IVeskEventLogger) : IVeskAlertSender {
 protected:
  ~IVeskEventLogger() = default;
};
DECLARE_IID(IVeskEventLogger, "{116ED8D6-4DBE-4FAE-AAE0-B0C3C683BFC9}");

COM_INTERFACE(IVeskAlerter) : IUnknown {
  // Hands the message to every sender that is enabled and takes the level
  // of `type`: S_OK when none failed (or none took it), E_FAIL when every
  // sender that took it failed, else the number that failed. E_INVALIDARG
  // for a type that is not a level, E_POINTER for a null text.
  virtual HRESULT Alert(BSTR message, LONG type, LONG category, BSTR application) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  // The sender at a place counted from 1; *sender is null unless S_OK.
  virtual HRESULT Item(LONG index, IVeskAlertSender** sender) = 0;

 protected:
  ~IVeskAlerter() = default;
};
DECLARE_IID(IVeskAlerter, "{C0B8EACE-AF16-45F9-913A-90E2A27C7533}");

inline constexpr CLSID CLSID_VeskAlerter = MakeGuid("{81DBD7CC-4E1F-433B-9477-1740839DF7CD}");
inline constexpr CLSID CLSID_VeskMailSender = MakeGuid("{5A22315A-638A-40F0-9477-5F13EFB4119A}");
inline constexpr CLSID CLSID_VeskNetMessageSender = MakeGuid("{C17AE8A8-FE37-4F43-851B-6CFB01ADFA6E}");
inline constexpr CLSID CLSID_VeskEventLogger = MakeGuid("{A6D48ECF-C054-4E78-BCE5-3C7B36CC60D4}");
