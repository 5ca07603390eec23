// What the library session calls outside the console: the library
// database (a read without a lock, and a save in two halves under the
// library lock), the scheduler on the services computer (task progress,
// job publishing, the run-now runners) and the clock of its waits. The
// console module hands the session the real ones; the tests hand fakes.
#pragma once

#include <string>

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/interfaces.h"

class CLibrarySession;

// The format a database was stored in, as its read found it.
struct LibraryFormat {
  BOOL stored = FALSE;  // the stored-format flag
  DWORD major = 2;
  DWORD minor = 2;
  // The old format: the flag set and both versions 1.
  bool IsOld() const { return stored && major == 1 && minor == 1; }
};

// The database's answer when another writer saved since it was read.
inline constexpr HRESULT SESSION_E_MODIFIED = MakeHr(0x80040A10u);

class ILibraryDatabase {
 public:
  // Checks the stored format of the database at the path.
  virtual HRESULT CheckFormat(const std::u16string& path, LibraryFormat* format) = 0;
  // Reads the database without a lock: its root and a handle naming the
  // generation read.
  virtual HRESULT Read(const std::u16string& path, LibraryFormat* format, ComPtr<IWHSNode>* root,
                       ComPtr<IUnknown>* generation) = 0;
  // The first half of a save: takes the library lock and checks that the
  // stored generation is still `generation`. S_OK with *lock held;
  // SESSION_E_MODIFIED when another writer saved since (no lock held);
  // any other failure with *retry set when the lock was busy.
  virtual HRESULT LockUnchanged(const std::u16string& path, IUnknown* generation, BOOL* retry,
                                ComPtr<IUnknown>* lock) = 0;
  // The second half: writes the root as the new generation under the lock;
  // *generation names it.
  virtual HRESULT WriteLocked(const std::u16string& path, IWHSNode* root, const LibraryFormat& format,
                              IUnknown* lock, ComPtr<IUnknown>* generation) = 0;
  virtual void Unlock(ComPtr<IUnknown>* lock) = 0;

 protected:
  ~ILibraryDatabase() = default;
};

class ILibraryScheduler {
 public:
  // Connects to the scheduler on the computer and calls its Start. A
  // failure is remembered and answered again until a call with reset.
  virtual HRESULT Connect(const std::u16string& computer, BOOL reset) = 0;
  // S_OK while a task of the library runs (its name and percentage),
  // S_FALSE when none does; failures are answered.
  virtual HRESULT GetLibraryTaskProgress(const std::u16string& library, std::string* name, float* percent) = 0;
  // Forgets the remembered connection failure.
  virtual void ResetConnectionFailure() = 0;
  // Publishes the library's jobs from the index; and takes them all away.
  virtual HRESULT AddLibraryJobs(const std::u16string& library, IMCIndex* index, BOOL update) = 0;
  virtual HRESULT RemoveAllJobs(const std::u16string& library) = 0;
  // The update of the whole library, with its dialog; and the deployment
  // of one CID with an integrity level (3: the stored setting, 2: every
  // file checked by MD5).
  virtual HRESULT RunUpdate(CLibrarySession* session, LONG* cancelled) = 0;
  // A download of the library from its parent, or from the folder that
  // overrides the parent (a CD drive's root).
  virtual HRESULT Download(CLibrarySession* session, const std::u16string& parentOverride, LONG* cancelled) = 0;
  virtual HRESULT DeployOne(CLibrarySession* session, IDistribution* cid, WORD integrityLevel) = 0;

 protected:
  ~ILibraryScheduler() = default;
};

class ISessionClock {
 public:
  // A pause between two tries of a save.
  virtual void Pause(DWORD milliseconds) = 0;
  // The task monitor's wait: true when the stop came within the time.
  virtual bool WaitForStop(DWORD milliseconds) = 0;
  // Ends every wait at once.
  virtual void Stop() = 0;
  // Makes the clock ready for another monitor.
  virtual void Rearm() = 0;

 protected:
  ~ISessionClock() = default;
};
