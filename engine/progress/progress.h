// Progress entries: ten nested levels (0 to 9), each with a position, a
// total, a step, a text and a text object, identified by a GUID; the
// engine's task progress (one writable entry per process, and the routines
// that turn a progress code into a text, a step and a percentage for the
// running task); the reporter that publishes snapshots of entries through
// the object directory, and the store that keeps the newest snapshot of
// each entry.
#pragma once

#include <mutex>
#include <string>

#include "engine/tasks/lumettasks.h"
#include "engine/tasks/sstaskex.h"
#include "platform/com/comptr.h"
#include "platform/host/objectdirectory.h"
#include "platform/win32/wintypes.h"
#include "storage/arrays/arrays.h"
#include "storage/com/objectbase.h"
#include "storage/status.h"

constexpr BYTE kProgressLevels = 10;

// ---- Interfaces ------------------------------------------------------------------
// Every level argument is 0 to 9; 10 or more answers E_UNEXPECTED and
// changes nothing. A null out pointer answers E_POINTER.

COM_INTERFACE(IRProgressEntry) : IUnknown {
  virtual HRESULT GetId(GUID* id) = 0;
  virtual HRESULT GetStep(DWORD* step, BYTE level) = 0;
  virtual HRESULT GetPosition(DWORD* position, BYTE level) = 0;
  virtual HRESULT GetTotal(DWORD* total, BYTE level) = 0;
  // The level's text object asked for riid; HS_E_ABSENT when it holds none.
  virtual HRESULT GetText(REFIID riid, void** ppv, BYTE level) = 0;
  virtual HRESULT Reserved(DWORD first, DWORD second) = 0;  // E_NOTIMPL
  // The combined percentage of every level.
  virtual HRESULT GetTotalPercent(float* percent) = 0;
  // position x 100 / total; E_UNEXPECTED, *percent untouched, for a total of
  // 0 or a position above the total.
  virtual HRESULT GetLevelPercent(float* percent, BYTE level) = 0;
  // A new read-only copy (texts, flags, and the same text objects).
  virtual HRESULT Clone(REFIID riid, void** ppv) = 0;
  // Writes the level's text object (the null marker for none) to the
  // stream's IoutStream; E_UNEXPECTED unless the level has a text flag of 1.
  virtual HRESULT SaveLevelObject(IUnknown* stream, BYTE level) = 0;
  // Frees *text (CoTaskMemFree), then hands out a task-memory copy of the
  // level's text, or null for an empty one.
  virtual HRESULT GetLevelText(char** text, BYTE level) = 0;

 protected:
  ~IRProgressEntry() = default;
};
DECLARE_IID(IRProgressEntry, "{61A15273-BFAD-4D0F-A553-EE35DF9FD40B}");

COM_INTERFACE(IWProgressEntry) : IUnknown {
  // Position, total and step to 0, the text object released; the text and
  // its flag stay.
  virtual HRESULT ResetLevel(BYTE level) = 0;
  virtual HRESULT StepIt(BYTE level) = 0;
  virtual HRESULT SetStep(DWORD step, BYTE level) = 0;
  virtual HRESULT SetId(const GUID* id) = 0;
  virtual HRESULT SetPosition(DWORD position, BYTE level) = 0;
  // Wraps modulo 2^32.
  virtual HRESULT AdvancePosition(DWORD amount, BYTE level) = 0;
  virtual HRESULT SetTotal(DWORD total, BYTE level) = 0;
  // A null object clears the text flag, keeps the object held and answers
  // HS_E_ABSENT.
  virtual HRESULT SetTextObject(IUnknown* object, BYTE level) = 0;
  virtual HRESULT Reserved(DWORD value) = 0;  // E_NOTIMPL
  // A new read-only copy, as IRProgressEntry::Clone.
  virtual HRESULT Snapshot(REFIID riid, void** ppv) = 0;
  virtual HRESULT ResetAll() = 0;
  // Replaces the level's object by the one the stream's IinStream reads.
  virtual HRESULT LoadLevelObject(IUnknown* stream, BYTE level) = 0;
  // Null sets "" and clears the text flag.
  virtual HRESULT SetLevelText(const char* text, BYTE level) = 0;

 protected:
  ~IWProgressEntry() = default;
};
DECLARE_IID(IWProgressEntry, "{C77ECC50-F682-4376-B2AD-45CBDAF856FA}");

COM_INTERFACE(IProgress) : IUnknown {
  // Hands a snapshot of the entry to the sink of the object directory.
  virtual HRESULT Report(IUnknown* entry) = 0;
  virtual HRESULT CreateMemoryBuffer(REFIID riid, void** ppv) = 0;

 protected:
  ~IProgress() = default;
};
DECLARE_IID(IProgress, "{EBF377AB-8984-42BC-808F-35B19A5A5C84}");

COM_INTERFACE(IProgressStore) : IUnknown {
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
  virtual HRESULT EnumEntries(REFIID riid, void** ppv) = 0;

 protected:
  ~IProgressStore() = default;
};
DECLARE_IID(IProgressStore, "{B15DE8F2-5298-4A1A-B82A-26ECF11DEC1D}");

COM_INTERFACE(IProgressEntryEnum) : IUnknown {
  // Up to count entries, each a new clone with a reference for the caller;
  // S_FALSE at the end. *fetched (when given) receives the number handed out.
  virtual HRESULT Next(ULONG count, IRProgressEntry** entries, ULONG* fetched) = 0;
  // S_FALSE when fewer than count entries were left.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator over a copy of the entries, at the first entry.
  virtual HRESULT Clone(IProgressEntryEnum** copy) = 0;

 protected:
  ~IProgressEntryEnum() = default;
};
DECLARE_IID(IProgressEntryEnum, "{B523A24C-3981-46B6-BA70-3E77F74505D8}");

// The object directory (IObjectDirectory, IObjectCollection and the
// IProgressSink its collections answer) is the computer's, served by its
// host daemon: platform/host/objectdirectory.h.
inline constexpr GUID ProgressStoreKey = MakeGuid("{0F5DC91D-303E-4B04-A090-C9A776446EBC}");
// The directory's collection kind under which the stores are kept.
constexpr LONG kProgressCollectionKind = 1;

inline constexpr CLSID CLSID_CProgressEntry = MakeGuid("{1D7F8659-4D63-4F49-B0DE-37A70BF9DCD1}");
inline constexpr CLSID CLSID_CWProgressEntry = MakeGuid("{21369FE2-699C-42A2-85CE-D1C86C34B6F7}");
inline constexpr CLSID CLSID_CProgress = MakeGuid("{A800CFAD-F7FF-4E6A-A14D-FBD362020526}");
inline constexpr CLSID CLSID_CProgressStore = MakeGuid("{C93EB8EE-C790-4685-B704-1884EEB639CB}");

// ---- Classes ---------------------------------------------------------------------

// One level of an entry.
struct ProgressLevel {
  DWORD position = 0;
  DWORD total = 0;
  DWORD step = 0;
  ComPtr<IUnknown> textObject;
  DWORD textFlag = 0;
  std::string text;
};

// The read-only view of an entry.
class CProgressEntry : public IRProgressEntry, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRProgressEntry>(this, riid); }

  HRESULT GetId(GUID* id) override;
  HRESULT GetStep(DWORD* step, BYTE level) override;
  HRESULT GetPosition(DWORD* position, BYTE level) override;
  HRESULT GetTotal(DWORD* total, BYTE level) override;
  HRESULT GetText(REFIID riid, void** ppv, BYTE level) override;
  HRESULT Reserved(DWORD first, DWORD second) override;
  HRESULT GetTotalPercent(float* percent) override;
  HRESULT GetLevelPercent(float* percent, BYTE level) override;
  HRESULT Clone(REFIID riid, void** ppv) override;
  HRESULT SaveLevelObject(IUnknown* stream, BYTE level) override;
  HRESULT GetLevelText(char** text, BYTE level) override;

 protected:
  // A new CProgressEntry with this entry's fields, asked for riid.
  HRESULT CopyAs(REFIID riid, void** ppv);

  GUID id_{};
  ProgressLevel levels_[kProgressLevels];
  float accumulator_ = 0;
};

// The writable entry.
class CWProgressEntry final : public CProgressEntry, public IWProgressEntry {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<IWProgressEntry, IRProgressEntry>(this, riid);
  }

  HRESULT ResetLevel(BYTE level) override;
  HRESULT StepIt(BYTE level) override;
  HRESULT SetStep(DWORD step, BYTE level) override;
  HRESULT SetId(const GUID* id) override;
  HRESULT SetPosition(DWORD position, BYTE level) override;
  HRESULT AdvancePosition(DWORD amount, BYTE level) override;
  HRESULT SetTotal(DWORD total, BYTE level) override;
  HRESULT SetTextObject(IUnknown* object, BYTE level) override;
  HRESULT Reserved(DWORD value) override;
  HRESULT Snapshot(REFIID riid, void** ppv) override;
  HRESULT ResetAll() override;
  HRESULT LoadLevelObject(IUnknown* stream, BYTE level) override;
  HRESULT SetLevelText(const char* text, BYTE level) override;

  // Reads the identifier and every level's position, total and step of an
  // entry through its IRProgressEntry (a read that fails leaves 0).
  void CopyNumbersFrom(IUnknown* entry);

  using CProgressEntry::Reserved;
};

// The reporter: hands snapshots to the sink of the object directory.
class CProgress final : public IProgress, public CObjectBase {
 public:
  ~CProgress() override = default;
  // Fetches the sink; a failure is the construction's result.
  HRESULT Construct();

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IProgress>(this, riid); }

  HRESULT Report(IUnknown* entry) override;
  HRESULT CreateMemoryBuffer(REFIID riid, void** ppv) override;

 private:
  ComPtr<IProgressSink> sink_;
};

// The store: the newest snapshot of each entry, in the order of their last
// update (the most recent last), one pair per identifier.
class CProgressStore final : public IProgressStore, public IProgressSink, public CObjectBase {
 public:
  // Creates the entries; a failure is the construction's result.
  HRESULT Construct();

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IProgressStore, IProgressSink>(this, riid); }

  HRESULT Register() override;
  HRESULT Unregister() override;
  HRESULT EnumEntries(REFIID riid, void** ppv) override;
  HRESULT UpdateEntry(IUnknown* entry) override;

 private:
  // Adds the store to the directory's collection, or removes it.
  HRESULT ChangeRegistration(bool add);

  BOOL registered_ = FALSE;
  ComPtr<IGuidUnkArray> entries_;
  ComPtr<IObjectCollection> collection_;
  std::mutex lock_;  // guards entries_
};

// An enumerator over its own copy of a list of entries.
class CProgressEntryEnum final : public IProgressEntryEnum, public CObjectBase {
 public:
  // An independent copy of the list when it answers IUnkArray, else an
  // empty list; the cursor at the first entry.
  explicit CProgressEntryEnum(IUnknown* list);

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IProgressEntryEnum>(this, riid); }

  HRESULT Next(ULONG count, IRProgressEntry** entries, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IProgressEntryEnum** copy) override;

 private:
  ComPtr<IUnkArray> list_;
};

// The four classes in the module's class registry; answers how many.
int RegisterProgressClasses();

// ---- The engine's task progress ------------------------------------------------
// Process-wide values without a lock of their own: the engine runs one call
// at a time per process.

// Keeps the text module and creates the process progress entry with a new
// identifier; without an entry the routines below do nothing.
void StartTaskProgress(HINSTANCE module);
// Releases the process progress entry.
HRESULT EndTaskProgress();
// The process progress entry, no reference added; null when there is none.
IWProgressEntry* GetTaskProgress();
// The running task that SetProgressText reports to (not owned), or null.
void SetCurrentTask(ISSTaskEx* task);
ISSTaskEx* GetCurrentTask();
// The text of the code's row on its level, a step of that level when the
// row says so, and the combined percentage (with the text for a level-2
// row) to the current task.
HRESULT SetProgressText(DWORD code);
// E_FAIL without a process entry.
HRESULT ResetTaskProgress();
HRESULT ResetTaskProgressLevel(BYTE level);

// The engine's progress codes and the ids of the module's string table.
constexpr DWORD PROGRESS_OPENING_LIBRARY = 0x40d17;
constexpr DWORD PROGRESS_STEP_PHASE = 0x40d18;
constexpr DWORD PROGRESS_STEP_FILE = 0x40d19;
constexpr DWORD PROGRESS_STEP_BLOCK = 0x40d1a;
constexpr DWORD PROGRESS_CHECKING_PACKAGES = 0x40d1b;
constexpr DWORD PROGRESS_CLOSING_LIBRARY = 0x40d1c;
constexpr DWORD PROGRESS_LOOKING_FOR_UPDATES = 0x40d1d;
constexpr DWORD PROGRESS_LISTING_DOWNLOADS = 0x40d20;
constexpr DWORD PROGRESS_DOWNLOADING = 0x40d21;
constexpr DWORD PROGRESS_UPDATING_LIBRARY = 0x40d22;
constexpr DWORD PROGRESS_UPDATING_CIDS = 0x40d28;

constexpr UINT IDS_OPENING_LIBRARY = 46;
constexpr UINT IDS_CHECKING_PACKAGES = 47;
constexpr UINT IDS_CLOSING_LIBRARY = 48;
constexpr UINT IDS_LOOKING_FOR_UPDATES = 49;
constexpr UINT IDS_LISTING_DOWNLOADS = 53;
constexpr UINT IDS_DOWNLOADING = 54;
constexpr UINT IDS_UPDATING_LIBRARY = 55;
constexpr UINT IDS_NOTIFICATIONS_FOR = 59;
constexpr UINT IDS_GLOBAL_NOTIFICATIONS = 60;
constexpr UINT IDS_UPDATING_CIDS = 61;

// The language of the module's string table (English, United Kingdom).
constexpr WORD kEngineStringLanguage = 2057;

// The built-in progress code table, ended by a row of code 0.
extern const ProgressRow kBuiltInProgressTable[];
// Gives the module's string table to the platform under its handle.
void RegisterEngineStrings(HINSTANCE module);
void RemoveEngineStrings(HINSTANCE module);
