// The task classes of the task library and the interfaces through which
// their parameters are set: five tasks that drive the engine and the
// connection check. Each class's AppID is its CLSID. Slots are in the order
// given here; every operation answers an HRESULT.
#pragma once

#include "platform/com/com.h"
#include "tasks/taskregistration.h"

// ---- The classes ------------------------------------------------------------------------

// Updates the library from its parent (the engine's UpdateTask).
inline constexpr CLSID CLSID_UpdateTask = MakeGuid("{1974B754-532F-11D4-87E8-00104BB79039}");
// Deploys the library to all its CIDs (UpdateDeploy): CLSID_DeployAll, in
// taskregistration.h, since its registration names the task library.
// Deploys the library to one CID (UpdateDeployOne).
inline constexpr CLSID CLSID_DeployOneTask = MakeGuid("{1974B753-532F-11D4-87E8-00104BB79039}");
// Updates the library, then deploys it to all its CIDs whatever the update
// gave (UpdateTask, then UpdateDeploy).
inline constexpr CLSID CLSID_UpdateDeployAllTask = MakeGuid("{3E2E4965-2518-40A4-A72B-95FCE2809D03}");
// Checks a connection at once, without the engine.
inline constexpr CLSID CLSID_CheckConnTask = MakeGuid("{1F3712D4-6203-4720-BA3F-ECB49643B62B}");
// Fetches the files of one package from the parent (GetFilesForPackage).
inline constexpr CLSID CLSID_GetFilesForPackageTask = MakeGuid("{D4E17F8E-A52A-4A13-8D08-16438162B1A9}");

inline constexpr char kUpdateProgId[] = "Lumet.Update.1";
inline constexpr char kDeployAllProgId[] = "Lumet.DeployAll.1";
inline constexpr char kDeployOneProgId[] = "Lumet.DeployOne.1";
inline constexpr char kUpdateDeployAllProgId[] = "Lumet.UpdateDeployAll.1";
inline constexpr char kCheckConnProgId[] = "Lumet.CheckConn.1";
inline constexpr char kGetFilesForPackageProgId[] = "Lumet.GetFilesForPackage.1";

// ---- The engine tasks' parameters -----------------------------------------------------

// Every engine task: the library it works on, a string object holding the
// library's path (UNC, drive or native).
COM_INTERFACE(IMiniTask) : IUnknown {
  // E_INVALIDARG for null or an object without text.
  virtual HRESULT SetLibrary(IUnknown* library) = 0;

 protected:
  ~IMiniTask() = default;
};
DECLARE_IID(IMiniTask, "{1974B751-532F-11D4-87E8-00104BB79039}");

// Update, UpdateDeployAll and GetFilesForPackage.
COM_INTERFACE(IUpdateTask) : IMiniTask {
  virtual HRESULT SetUpdateFlag(LONG flag) = 0;
  // 0 no check, 1 names and sizes, 2 checksums, 3 the library's own setting
  // (the default).
  virtual HRESULT SetIntegrityLevel(WORD level) = 0;
  // A string object with the path of the parent that takes the place of the
  // library's own; null for none.
  virtual HRESULT SetParentOverride(IUnknown* parent) = 0;

 protected:
  ~IUpdateTask() = default;
};
DECLARE_IID(IUpdateTask, "{807865E8-1744-4D03-A5B4-7EEE0C44DD72}");

// DeployOne.
COM_INTERFACE(IDeployOneTask) : IMiniTask {
  // The CID's id; the force value becomes 0.
  virtual HRESULT SetCid(REFGUID cid) = 0;
  // The force value handed to the engine: 0 deploys only a CID whose
  // package changed since it was last deployed (or that never was), any
  // other value deploys in any case.
  virtual HRESULT SetCidCount(LONG force) = 0;
  virtual HRESULT SetIntegrityLevel(WORD level) = 0;

 protected:
  ~IDeployOneTask() = default;
};
DECLARE_IID(IDeployOneTask, "{C6D5E5B1-5350-11D4-87E8-00104BB79039}");

// GetFilesForPackage.
COM_INTERFACE(IGetFilesForPackageTask) : IMiniTask {
  virtual HRESULT SetPackage(REFGUID package) = 0;

 protected:
  ~IGetFilesForPackageTask() = default;
};
DECLARE_IID(IGetFilesForPackageTask, "{557E0388-A872-45D4-ACCA-E02FEE5E4FFC}");

// ---- The connection check -----------------------------------------------------------

// The checks a CheckConn runs.
inline constexpr GUID kCheckParentLogin = MakeGuid("{2E6FA773-7C6B-4B51-B276-56D1FDA054D0}");
inline constexpr GUID kCheckVerifyCidFolder = MakeGuid("{E520C03C-4342-4555-9CC1-93AD0058B9A7}");
inline constexpr GUID kCheckCreateCidFolder = MakeGuid("{BDD63F1A-1A14-4791-B823-74E210BFECC9}");
inline constexpr GUID kCheckTestMail = MakeGuid("{8BA57761-0981-4B92-B7F8-87760D5A3E81}");

// The outcomes of the two CID folder checks: the test file was written and
// no connection with the stored account failed; it was written although
// the account's connection failed; it was not written.
constexpr HRESULT CHECKCONN_S_WRITTEN = MakeHr(0x00040D2Bu);
constexpr HRESULT CHECKCONN_S_WRITTEN_ACCOUNT_FAILED = MakeHr(0x00040D2Au);
constexpr HRESULT CHECKCONN_S_NOT_WRITTEN = MakeHr(0x00040D29u);

COM_INTERFACE(ICheckConnTask) : IUnknown {
  // One of the four checks above; any other GUID is kept, and Execute then
  // answers E_INVALIDARG.
  virtual HRESULT SetCheck(REFGUID check) = 0;

 protected:
  ~ICheckConnTask() = default;
};
DECLARE_IID(ICheckConnTask, "{7F31E658-E001-423D-A1B7-D50EE912D69F}");

// The longest text a setting holds, in bytes of the ANSI code page.
constexpr ULONG kCheckConnMaxText = 260;

// What the checks read, each in its own way. The texts are 8-bit ANSI text
// of at most kCheckConnMaxText bytes (a longer one gives E_INVALIDARG and
// leaves the setting as it was); null sets the empty text.
COM_INTERFACE(ICheckConnSettings) : IUnknown {
  virtual HRESULT SetAddress(const char* text) = 0;
  virtual HRESULT SetUserName(const char* text) = 0;
  virtual HRESULT SetPassword(const char* text) = 0;
  virtual HRESULT SetPort(WORD port) = 0;
  virtual HRESULT SetOption(LONG option) = 0;
  virtual HRESULT SetProxyAddress(const char* text) = 0;
  virtual HRESULT SetProxyUserName(const char* text) = 0;
  virtual HRESULT SetProxyPassword(const char* text) = 0;
  virtual HRESULT SetProxyPort(WORD port) = 0;
  virtual HRESULT SetExtraText(const char* text) = 0;
  virtual HRESULT SetTestFile(const char* text) = 0;

 protected:
  ~ICheckConnSettings() = default;
};
DECLARE_IID(ICheckConnSettings, "{85338744-FC62-4E02-9FBE-69386E7CFBF9}");
