// The interface of the host daemon's test servers: a LocalServer32
// program (host_test_server) and an in-process server for the surrogate
// (libhost_test_inproc.so).
#pragma once

#include "platform/com/com.h"

COM_INTERFACE(IHostTestObject) : IUnknown {
  // The serving process and the caller as it sees it ("COMPUTER\account",
  // and the COM_TRANSPORT_* it came by).
  virtual HRESULT Who(LONG* pid, LONG* uid, BSTR* caller, DWORD* transport) = 0;
  virtual HRESULT Echo(LONG value, LONG* echoed) = 0;

 protected:
  ~IHostTestObject() = default;
};
DECLARE_IID(IHostTestObject, "{E8047C3C-2AFD-407F-9083-2008B32B748C}");

// The class of the LocalServer32 program, and the in-process one.
inline constexpr CLSID CLSID_HostTestServer = MakeGuid("{1784FF5C-613B-46A4-ACE4-3538A81F6733}");
inline constexpr CLSID CLSID_HostTestInproc = MakeGuid("{44853952-A4D2-4607-AB57-3B7D1D1309FA}");
// The AppIDs the tests register them under.
inline constexpr GUID APPID_HostTestServer = MakeGuid("{4DAA32E6-06EC-4AF7-8FE5-86820AA9FA35}");
inline constexpr GUID APPID_HostTestSurrogate = MakeGuid("{EDCC361D-F7EE-42BE-B49A-D15F3960825D}");
