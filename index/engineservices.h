// What the index objects use of the synchronisation engine: the readers of
// a package's notification and description files and the host that runs a
// package's deployment library. The classes are used on the caller's stack
// as the engine gives them; each one reaches its implementation through the
// provider that the engine installs when its module starts. Without a
// provider every load fails: the readers answer false and the host
// E_UNEXPECTED.
#pragma once

#include <memory>
#include <string>

#include "index/indexinterfaces.h"
#include "storage/errors/errorstack.h"
#include "storage/strings/stringbuffers.h"
#include "storage/strings/stringdata.h"

COM_INTERFACE(IWVFS);

// One message of a notification file, as the reader fills it and formats it.
struct NotificationMessage {
  DWORD number = 0;  // 0: no valid message
  std::u16string issuedAt;
  std::u16string text;
};

// The engine's side of each class; the provider makes one per object.
class INotificationReaderImpl {
 public:
  virtual ~INotificationReaderImpl() = default;
  virtual bool Load(LPCWSTR path) = 0;
  virtual bool NextMessage() = 0;
  virtual bool GetMessageId(DWORD* id) = 0;
  virtual bool ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language) = 0;
  virtual bool FormatText(NotificationMessage* message, std::u16string* text) = 0;
};

class IDescriptionReaderImpl {
 public:
  virtual ~IDescriptionReaderImpl() = default;
  virtual bool Load(LPCWSTR path) = 0;
  virtual bool GetDescription(std::u16string* text) = 0;
};

class IDeploymentHostImpl {
 public:
  // Frees the library when it is still loaded.
  virtual ~IDeploymentHostImpl() = default;
  virtual HRESULT LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath, IDistribution* distribution,
                                    IRHSNode* settings, IPackage* package, WORD integrity, IWVFS* libraryVfs) = 0;
  virtual HRESULT Run() = 0;
};

class IEngineServices {
 public:
  // mode 0: a package's own file ("snf.xml"); 1: the global file ("sgnf.xml").
  virtual std::unique_ptr<INotificationReaderImpl> MakeNotificationReader(BYTE mode) = 0;
  virtual std::unique_ptr<IDescriptionReaderImpl> MakeDescriptionReader() = 0;
  virtual std::unique_ptr<IDeploymentHostImpl> MakeDeploymentHost() = 0;

 protected:
  ~IEngineServices() = default;
};

// The provider of this module, kept as given (not owned); null removes it.
// Installed once at start-up, before any package operation runs.
void InstallEngineServices(IEngineServices* services);
IEngineServices* InstalledEngineServices();

// The engine's error stack as the index objects reach it, for the few
// records they report themselves. The engine's module hands over its own
// stack when it starts; until then, and in every module without the
// engine, the index library keeps a stack of its own.
CErrorStack& IndexEngineErrorStack();
// Makes stack the one IndexEngineErrorStack gives (null: the library's own
// again). The stack must outlive the index objects' use of it.
void SetIndexEngineErrorStack(CErrorStack* stack);
// Pushes the record (hr, type 1 error, 2 warning or 4 information, the
// event message id, up to three inserts, null for none) on that stack and
// returns hr.
HRESULT PushIndexEngineError(HRESULT hr, WORD type, DWORD messageId, const char* insert1 = nullptr,
                             const char* insert2 = nullptr, const char* insert3 = nullptr);

// The reader of a notification file: made, loaded once, walked, destroyed.
class CNotificationReader {
 public:
  explicit CNotificationReader(BYTE mode);
  ~CNotificationReader();
  CNotificationReader(const CNotificationReader&) = delete;
  CNotificationReader& operator=(const CNotificationReader&) = delete;

  // True when the file was opened and parsed.
  bool Load(LPCWSTR path);
  // Selects the next message; false after the last.
  bool NextMessage();
  // The current message's id; false when it is missing, 0 or 0xFFFFFFFF.
  bool GetMessageId(DWORD* id);
  bool ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language);
  // The message as one text.
  bool FormatText(NotificationMessage* message, std::u16string* text);

 private:
  std::unique_ptr<INotificationReaderImpl> impl_;
};

// The reader of a description file.
class CDescriptionReader {
 public:
  CDescriptionReader();
  ~CDescriptionReader();
  CDescriptionReader(const CDescriptionReader&) = delete;
  CDescriptionReader& operator=(const CDescriptionReader&) = delete;

  bool Load(LPCWSTR path);
  // False when the file gives no description.
  bool GetDescription(std::u16string* text);

 private:
  std::unique_ptr<IDescriptionReaderImpl> impl_;
};

// The host of a package's deployment library for one CID update:
// LoadDeploymentDll, then Run; the library is freed when the host goes
// (Unload, or the destructor), on every path.
class CDeploymentHost {
 public:
  CDeploymentHost();
  ~CDeploymentHost();
  CDeploymentHost(const CDeploymentHost&) = delete;
  CDeploymentHost& operator=(const CDeploymentHost&) = delete;

  // An empty libraryPath for a package without a deployment library. A
  // host loads once: a second call answers E_UNEXPECTED.
  HRESULT LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath, IDistribution* distribution,
                            IRHSNode* settings, IPackage* package, WORD integrity, IWVFS* libraryVfs);
  // Runs the CID update and collects the library's status records; the
  // update's result. E_UNEXPECTED before a successful load.
  HRESULT Run();
  // Releases the deployment object and frees the library; later calls do
  // nothing.
  void Unload();

 private:
  std::unique_ptr<IDeploymentHostImpl> impl_;
  bool tried_ = false;
  bool loaded_ = false;
};
