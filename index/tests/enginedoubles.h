// Stand-ins for the engine's notification and description readers and its
// deployment host: files are tables given by the test, and every reader and
// host made, every path opened and every call is recorded. An object of
// CTestEngineServices installs itself as the module's provider while it
// lives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "index/engineservices.h"
#include "platform/com/comptr.h"

// One message of a notification file.
struct NotificationRow {
  DWORD id;
  std::u16string text;
};

// One LoadDeploymentDll as the host received it.
struct DeploymentLoad {
  std::string libraryPath;
  IRStringData* cidPath;
  IDistribution* distribution;
  IRHSNode* settings;
  IPackage* package;
  WORD integrity;
  IWVFS* libraryVfs;
};

class CTestEngineServices final : public IEngineServices {
 public:
  CTestEngineServices();
  ~CTestEngineServices();
  CTestEngineServices(const CTestEngineServices&) = delete;
  CTestEngineServices& operator=(const CTestEngineServices&) = delete;

  std::unique_ptr<INotificationReaderImpl> MakeNotificationReader(BYTE mode) override;
  std::unique_ptr<IDescriptionReaderImpl> MakeDescriptionReader() override;
  std::unique_ptr<IDeploymentHostImpl> MakeDeploymentHost() override;

  // The files the readers can load, by full path. A message whose text
  // is "!" cannot be read, one with id 0 has no valid id.
  std::map<std::u16string, std::vector<NotificationRow>> notificationFiles;
  std::map<std::u16string, std::u16string> descriptionFiles;  // an empty text: no description
  bool failLoads = false;

  // What the readers did.
  int notificationReadersMade = 0;
  int descriptionReadersMade = 0;
  std::vector<BYTE> modes;
  std::vector<std::u16string> opened;  // every path a reader was asked to load
  std::vector<std::u16string> languages;

  // The host's script and record.
  HRESULT loadResult = S_OK;
  HRESULT runResult = S_OK;
  int hostsMade = 0;
  int hostsGone = 0;
  int runs = 0;
  std::vector<DeploymentLoad> loads;
};
