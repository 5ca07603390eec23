// The host of a package's deployment library for one CID update: it loads
// the library from verified bytes, asks it for its deployment object, runs
// the CID update through the updater that fits the object's interface,
// collects the status records the library wants reported, and frees it.
// The index objects reach it through the engine's services
// (IDeploymentHostImpl, index/engineservices.h).
#pragma once

#include <memory>

#include "engine/cid/cidupdater.h"
#include "engine/cid/deployment.h"
#include "engine/tasks/lumettasks.h"
#include "index/engineservices.h"
#include "platform/com/comptr.h"
#include "platform/win32/win32.h"

// The records of the host.
constexpr DWORD EV_DEPLOYMENT_DLL_LOAD = 0x40000d28;  // "Failed to load deployment DLL "%1"."
// A deployment library whose checksum the index does not give (no entry,
// not in the library, no checksum): it is not loaded.
constexpr DWORD EV_CHECKSUM_UNCHECKED = 0x40000d5a;
// Status entries taken from one library at most, so a library that never
// says "no more" cannot hold the task.
constexpr int kMaxDeploymentStatusEntries = 1024;

// The updater of a library that offers the new interface: the library
// does the work, the adapter calls it in order.
class CDeployment2Adapter final : public CCidUpdaterBase {
 public:
  CDeployment2Adapter() = default;
  ~CDeployment2Adapter() override = default;

  // Keeps the object and the record, creates the CID folder (a warning when
  // it cannot) and initialises the object; Initialise's answer.
  HRESULT Start(IDeployment2* object, IDistribution2* cid, IPackage* package, IWVFS* libraryVfs, IRStringData* cidPath,
                WORD integrity);
  // LockCid (a failure counted in the record), UpdateCid, UnlockCid.
  HRESULT UpdateCid() override;

 private:
  ComPtr<IDeployment2> object_;
  ComPtr<IDistribution2> cid_;
  CMBCSString cidPath_;
};

class CEngineDeploymentHost final : public IDeploymentHostImpl {
 public:
  CEngineDeploymentHost() = default;
  // The library's objects are released before the library is freed.
  ~CEngineDeploymentHost() override;
  CEngineDeploymentHost(const CEngineDeploymentHost&) = delete;
  CEngineDeploymentHost& operator=(const CEngineDeploymentHost&) = delete;

  // Loads only bytes whose MD5 is the checksum of the deployment library
  // that the package's root base package names, a file in the library:
  // no checksum, a file not in the library or other bytes give record
  // 0x40000d16 and E_ACCESSDENIED. A library that cannot be read or loaded
  // (an empty path among them) gives record 0x40000d28 and E_NOTIMPL.
  HRESULT LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath, IDistribution* distribution,
                            IRHSNode* settings, IPackage* package, WORD integrity, IWVFS* libraryVfs) override;
  // The CID update, then the library's status records.
  HRESULT Run() override;
  // The library's exports; E_NOTIMPL when it has none.
  HRESULT CallDllGetCLSID(CLSID* clsid);
  HRESULT CallDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

 private:
  HRESULT LoadVerified(const char* path, IPackage* package);
  HRESULT CreateDeployment(IDistribution* distribution, IPackage* package, IWVFS* libraryVfs, IRStringData* cidPath,
                           WORD integrity);

  bool loaded_ = false;
  HMODULE module_ = nullptr;
  DllGetClassObjectFunction getClassObject_ = nullptr;
  DllGetCLSIDFunction getClsid_ = nullptr;
  CCIDUpdater builtIn_;
  std::unique_ptr<CDeployment2Adapter> adapter_;
  CCidUpdaterBase* active_ = &builtIn_;
  ComPtr<IDeployment> deployment_;
};

// A new host, as the engine's services hand it to the index objects.
std::unique_ptr<IDeploymentHostImpl> MakeEngineDeploymentHost();

// The checksum the package's deployment library must have: that of the
// root base package's deployment-library file, when that file is in the
// library and has one; false otherwise.
bool ExpectedDeploymentChecksum(IPackage* package, BYTE checksum[16]);
