// An installation package: a SQLite file of our own format (FORMAT.md),
// read whole into memory and checked before anything runs. A package is
// input from outside: it is opened read-only and immutable, in defensive
// mode, with its schema untrusted and no extensions; its tables and
// columns must be exactly the ones below; every name is relative, every
// size bounded, and every payload's SHA-256 is checked here, so a package
// that opens holds together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/msi/msiquery.h"

// The format's marks: PRAGMA application_id and user_version.
constexpr int32_t kPackageApplicationId = 0x54484D53;  // "THMS"
constexpr int32_t kPackageFormatVersion = 1;

// The bounds a package is held to.
constexpr uint64_t kMaxPackageBytes = 1ull << 30;
constexpr uint64_t kMaxPayloadBytes = 256ull << 20;
constexpr size_t kMaxRowsPerTable = 4096;
constexpr size_t kMaxTextUnits = 4096;
constexpr size_t kMaxKeyUnits = 72;
constexpr size_t kMaxFileNameUnits = 255;

// One column of a table: its name and declared type ("TEXT", "INTEGER" or
// "BLOB").
struct PackageColumn {
  const char* name;
  const char* type;
};
struct PackageTable {
  const char* name;
  std::vector<PackageColumn> columns;
};
// The tables of the format, in the order they are written and shown.
const std::vector<PackageTable>& PackageTables();

struct PackageProperty {
  std::u16string name;
  std::u16string value;     // the default value
  std::u16string registry;  // "KEY\VALUE" under HKLM, read when a run starts; or empty
  bool hidden = false;      // never logged, never recorded
};

struct PackageDirectory {
  std::u16string key;        // also the property that holds its path during a run
  std::u16string path;       // a template giving an absolute Windows path
  uint32_t mode = 0755;      // the folder's mode
  std::u16string condition;  // made only when it holds
};

struct PackageFile {
  std::u16string key;
  std::u16string directory;  // a Directory key
  std::u16string name;       // one relative name
  uint32_t mode = 0644;
  std::string sha256;  // 32 bytes
  std::string bytes;
};

struct PackageBinary {
  std::u16string name;
  std::string sha256;  // 32 bytes
  std::string bytes;
};

struct PackageSelfReg {
  std::u16string file;  // a File key
  bool registerOnInstall = true;
  bool unregisterOnRemove = true;
};

enum class PackagePhase { Install, Remove };

struct PackageExec {
  std::u16string key;
  PackagePhase phase = PackagePhase::Install;
  int64_t sequence = 0;  // the order within its phase
  std::u16string program;    // a template giving an absolute Windows path
  std::u16string arguments;  // a template
  std::u16string rollback;   // arguments run when the run is rolled back; or empty
};

struct PackageAccount {
  std::u16string key;
  std::u16string name;
  std::u16string passwordProperty;
  std::u16string groups;  // ";"-separated
  bool hidden = false;
};

struct PackageServiceControl {
  std::u16string key;
  PackagePhase phase = PackagePhase::Install;
  std::u16string name;
  bool start = true;  // else stop
};

struct PackageCustomAction {
  enum class Kind { Call, Set };
  enum class Run { Immediate, Deferred, Rollback };
  std::u16string action;
  Kind kind = Kind::Call;
  std::u16string source;  // Call: a Binary name; Set: the property
  std::u16string target;  // Call: the export; Set: the value's template
  Run run = Run::Immediate;
  bool stops = true;     // a non-zero return ends the run
  std::u16string data;   // the template of a deferred or rollback action's data
  bool hidden = false;   // its data is never logged
};

struct PackageStep {
  int64_t sequence = 0;
  std::u16string action;
  std::u16string condition;
};

struct Package {
  std::vector<PackageProperty> properties;
  std::vector<PackageDirectory> directories;
  std::vector<PackageFile> files;
  std::vector<PackageBinary> binaries;
  std::vector<PackageSelfReg> selfRegs;
  std::vector<PackageExec> execs;
  std::vector<PackageAccount> accounts;
  std::vector<PackageServiceControl> serviceControls;
  std::vector<PackageCustomAction> customActions;
  std::vector<PackageStep> installSequence;  // by sequence number
  std::vector<PackageStep> removeSequence;

  const PackageProperty* FindProperty(std::u16string_view name) const;
  const PackageDirectory* FindDirectory(std::u16string_view key) const;
  const PackageFile* FindFile(std::u16string_view key) const;
  const PackageBinary* FindBinary(std::u16string_view name) const;
  const PackageCustomAction* FindCustomAction(std::u16string_view action) const;
};

// The engine's own actions, by sequence.
bool IsInstallStandardAction(std::u16string_view action);
bool IsRemoveStandardAction(std::u16string_view action);

// Opens and checks the package at a native path. 0, or
// ERROR_INSTALL_PACKAGE_OPEN_FAILED (1619) when there is no file to open,
// or ERROR_INSTALL_FAILURE (1603) for a file that is no package of this
// format or breaks it; *why says what was wrong.
constexpr DWORD ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619;
DWORD OpenPackage(const std::string& nativePath, Package* package, std::string* why);

// The checks OpenPackage makes of what it read (also of a package made in
// memory before it is written): 0 or ERROR_INSTALL_FAILURE.
DWORD CheckPackage(const Package& package, std::string* why);

// Writes the package to a new file at a native path (one that exists is
// replaced); 0 or a Win32 error, *why saying what failed.
DWORD WritePackage(const Package& package, const std::string& nativePath, std::string* why);

// The package's tables as text, one block a table, with a payload shown by
// its size and SHA-256, never its bytes.
std::string PrintPackageTables(const Package& package);
