// The converters of the configuration tool: each moves one section of the
// configuration between the library database (its settings nodes and its
// index) and the model of the configuration file, in either direction,
// and the dispatcher runs them in their order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "index/indexinterfaces.h"
#include "scheduler/interfaces.h"
#include "tool/config/location.h"
#include "tool/config/messages.h"
#include "tool/xml/xmlmodel.h"

// Import writes the file into the database; export reads the database
// into the file.
enum class ConfigDirection { Import = 0, Export = 1 };

// The sections of the dispatcher, in their order, each with the message
// that its failure prints.
enum class ConfigSection { Parents, Packages, Cids, Notifications, Global, Schedules };
DWORD FailureMessageOf(ConfigSection section);

// What the converters work on.
struct ConfigContext {
  ConfigContext(ConfigDirection direction, IWHSNode* root, IMCIndex* index, LibraryLocation library,
                const CMessages& messages)
      : direction(direction), root(root), index(index), library(std::move(library)), messages(messages) {}

  bool Exporting() const { return direction == ConfigDirection::Export; }
  // A note of a converter (23 to 25, 28 to 30); a dry run prints none.
  void Note(DWORD id, const char* text = nullptr) const;

  ConfigDirection direction;
  IWHSNode* root;   // the library database's root
  IMCIndex* index;  // the library's index
  LibraryLocation library;
  const CMessages& messages;
  // The check of an import: the conversion of a copy that is thrown away,
  // with nothing written outside it and nothing printed but failures.
  bool dryRun = false;
  // Export: passwords are exported (a passphrase was given); a password
  // left out sets passwordsLeftOut.
  bool withPasswords = false;
  bool passwordsLeftOut = false;
  // Import: the settings kept outside the database (the alert settings and
  // the parent passwords), written once the database is saved; each prints
  // what failed, and answers false when the import failed with it.
  std::vector<std::function<bool()>> afterSave;
  // Import: the account manager of the services computer's scheduler,
  // reached at its first use; and the ids of the accounts the import added
  // to its store, which go again unless the database is saved.
  std::function<HRESULT(ISSAccountManager** manager)> accountManager;
  std::vector<LONG> addedAccounts;
};

// The converters. E_UNEXPECTED (the parents), or the failure that ended
// the section; the caller prints the section's message.
HRESULT ConvertParents(ConfigContext& context, CXmlLibrary& file);
HRESULT ConvertPackages(ConfigContext& context, CXmlLibrary& file);
HRESULT ConvertCids(ConfigContext& context, CXmlLibrary& file);
HRESULT ConvertNotifications(ConfigContext& context, CXmlLibrary& file);
HRESULT ConvertGlobal(ConfigContext& context, CXmlLibrary& file);
HRESULT ConvertSchedules(ConfigContext& context, CXmlLibrary& file);

// Runs the converters of the sections in the dispatcher's order; the first
// that fails prints its message (17 to 22) and ends the run.
HRESULT ConvertSections(ConfigContext& context, CXmlLibrary& file, const std::vector<ConfigSection>& sections);
// Every section, and the three of the check of an import (parents,
// packages, schedules).
const std::vector<ConfigSection>& AllSections();
const std::vector<ConfigSection>& PreparedSections();
