// What the main-road benchmarks share: flags, the scratch directory and its
// free-space check, best-of timing, the reference commands, the result
// rows, the engine's start-up in this process, and the package data set
// (a library of generated files, made once with a fixed seed).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/sync/syncmciddb.h"
#include "platform/com/comptr.h"

namespace mainroad {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// --name=value flags.
class Flags {
 public:
  Flags(int argc, char** argv);
  long Int(const std::string& name, long fallback) const;
  std::string Text(const std::string& name, const std::string& fallback) const;
  bool Bad() const { return bad_; }

 private:
  std::map<std::string, std::string> values_;
  bool bad_ = false;
};

// The best (least) of `repeats` timings; each run answers its seconds, or
// a negative number when it failed, which makes the whole answer negative.
double Best(int repeats, const std::function<double()>& once);

// Runs a shell command and answers its seconds, negative when it fails.
double TimeCommand(const std::string& command);
// Runs a shell command untimed; true when it succeeds.
bool RunCommand(const std::string& command);
std::string Quote(const std::string& text);

// False, with a message, when the disk of dir has less than three times
// `dataBytes` free.
bool EnoughDisk(const std::string& dir, uint64_t dataBytes);

// One result: the engine's and the reference's rate in `unit` (higher is
// better) and the engine's time as a multiple of the reference's. Printed
// for the reader, and as one "RESULT" line for bench/run.sh.
void Row(const std::string& name, const std::string& reference, const std::string& unit, double engineRate,
         double referenceRate);
// A measurement without a reference, for run.sh's table.
void Note(const std::string& name, const std::string& text);

// The engine's classes and record stack in this process, with the data
// root below the scratch directory.
void EngineStartup(const std::string& scratch);
// Drops every record of the engine's stack.
void ClearRecords();
// Prints the records of the engine's stack on stderr.
void PrintRecords();

// The generated package: `files` files of about `bytes` in all, 100 files
// to a component ("/pkg/dNNN/fNNNNN.bin"), with an MD5 checksum in the
// index unless `checksums` is false. Made below the scratch directory once
// for each set of sizes (a stamp file marks a finished one).
struct PackageData {
  long files = 0;
  uint64_t bytes = 0;
  bool checksums = true;
  uint32_t seed = 42;
  std::string library;  // the library directory
  std::string payload;  // the package's files in the library ("<library>/pkg")
};
inline constexpr GUID kBenchPackageId = MakeGuid("{E0000003-0000-4000-8000-000000000003}");

// Makes (or finds) the data set; false with a message when it cannot.
bool MakePackageData(const std::string& scratch, PackageData* data);

// The library opened by a synchronisation object (no parent), its package
// and CID records made in its index for the deploys.
class OpenLibrary {
 public:
  explicit OpenLibrary(const std::string& library);
  ~OpenLibrary();
  bool Ok() const { return ok_; }
  CSyncMCIDDB* Sync() { return sync_.Get(); }
  IPackage* Package() { return package_.Get(); }
  // A CID record of the package for the folder.
  ComPtr<IDistribution2> AddCid(const std::string& folder);

 private:
  ComPtr<CSyncMCIDDB> sync_;
  ComPtr<IPackage> package_;
  bool ok_ = false;
};

// The cases.
int DatabaseCase(const Flags& flags);
int DeployCase(const Flags& flags);
int VerifyCase(const Flags& flags);
int ScaleCase(const Flags& flags);
int HttpCase(const Flags& flags);

}  // namespace mainroad
