// What passes between the engine and a package's deployment library: the
// two deployment interfaces of the library's object, the exports the host
// looks up, the record a library hands over for the task's report, the
// deployment flags of the old interface and the states of the CID file
// list's entries. The libraries are built with the same compiler, so the
// interfaces are plain vtables of this project's COM form.
#pragma once

#include "platform/com/com.h"
#include "platform/com/unknwn.h"

COM_INTERFACE(IRHSNode);
COM_INTERFACE(IRStringData);
COM_INTERFACE(IDistribution);
COM_INTERFACE(IDeployFileArray);
COM_INTERFACE(IPackage);
COM_INTERFACE(IWVFS);

// The old interface: the library takes part in the engine's own CID update.
// Each call may change the flags word.
COM_INTERFACE(IDeployment) : IUnknown {
  virtual HRESULT PreDeployment(IRHSNode * settings, IRStringData * cidPath, IDistribution * cid, DWORD * flags) = 0;
  virtual HRESULT IntermediateDeployment(IRHSNode * settings, IRStringData * cidPath, IDistribution * cid,
                                         IDeployFileArray * files, DWORD * flags) = 0;
  virtual HRESULT PostDeployment(IRHSNode * settings, IRStringData * cidPath, IDistribution * cid, DWORD * flags) = 0;

 protected:
  ~IDeployment() = default;
};
DECLARE_IID(IDeployment, "{715FF541-66EB-11D4-81FD-00500445A916}");

// The new interface: the library updates the CID itself.
COM_INTERFACE(IDeployment2) : IUnknown {
  virtual HRESULT Initialise(IPackage * package, IWVFS * libraryVfs, IRStringData * cidPath, WORD integrity) = 0;
  virtual HRESULT LockCid() = 0;
  virtual HRESULT UpdateCid() = 0;
  virtual HRESULT UnlockCid() = 0;

 protected:
  ~IDeployment2() = default;
};
DECLARE_IID(IDeployment2, "{FFB07BEC-B761-4033-A3D6-E3D275BC38E6}");

// The class the host asks for unless the library's DllGetCLSID names
// another.
inline constexpr CLSID CLSID_DefaultDeployment = MakeGuid("{F3409251-6DE0-11D4-8801-00104BB79039}");

// One record a library wants reported. The host starts with the numbers
// at 0xFFFFFFFF and no texts and frees the texts (SysFreeString) once,
// after the last call; a library that fills the entry again frees or
// reuses the texts it put there before.
struct DeploymentStatusEntry {
  HRESULT hr = static_cast<HRESULT>(0xFFFFFFFFu);
  DWORD type = 0xFFFFFFFFu;  // low 16 bits: 1 error, 2 warning, 4 information
  DWORD messageId = 0xFFFFFFFFu;
  BSTR inserts[3] = {};  // null: no insert
};

// The exports, with C linkage.
extern "C" {
using DllGetCLSIDFunction = HRESULT (*)(CLSID* clsid);
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
// Nonzero while it filled the entry with a record.
using DllGetStatusEntryFunction = BOOL (*)(DeploymentStatusEntry* entry, BOOL first);
}

// The deployment flags word of the old interface.
enum DeploymentFlags : DWORD {
  DEPLOY_INTERMEDIATE = 0x001,      // call IntermediateDeployment once the list is built
  DEPLOY_POST = 0x002,              // call PostDeployment at the end
  DEPLOY_READ_FILE_LIST = 0x004,    // read the CID file list of the last update
  DEPLOY_COLLECT_FILES = 0x008,     // walk the package's files; write the new list
  DEPLOY_COPY_NEW = 0x010,          // copy the entries in state DFS_COPY
  DEPLOY_DELETE_STALE = 0x020,      // delete the recorded files the package no longer holds
  DEPLOY_RECOPY_PRESENT = 0x040,    // copy the entries in state DFS_PRESENT as well
  DEPLOY_IGNORE_FILE_LIST = 0x080,  // never read the last list
  DEPLOY_NAMES_ONLY = 0x100,        // the names-and-sizes check does not compare sizes
  DEPLOY_DEFAULT = 0x03C,
};

// The states of the CID file list's entries.
enum DeployFileState : DWORD {
  DFS_UNSEEN = 0,   // recorded, not (yet) met in the package
  DFS_COPY = 1,     // to be copied to the CID
  DFS_PRESENT = 2,  // the CID holds a good copy
};
