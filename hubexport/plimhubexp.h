// The hub export library: hub records, and the exporter that merges them
// into the administration tool's settings file and starts the tool.
//
// The settings file ("PlimAdmin.INI" in the Windows directory) lists the
// hubs in section "PlimHubs" as Hub1, Hub2, ... = "\\server\share", and
// keeps each hub in a section of that name: "Enabled" (1 or 0), CID1,
// CID2, ... = "<slot>,<CID path>" and "Description". Section
// "Configuration" holds the tool's "LastStartupPath" and "LogFile".
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hubexport/api/hubexp.h"
#include "platform/win32/wintypes.h"

class ProfileImage;

// The members of the library's interface that are exported by name.
#define DRELLIN_EXPORT __attribute__((visibility("default")))

// A hub: a share with one CID path per product slot, an enabled flag and a
// description.
class CActCIDData {
 public:
  using CidPair = std::pair<PLIM_PRODUCTS, std::u16string>;

  CActCIDData() = default;
  CActCIDData(const CActCIDData&) = default;
  CActCIDData& operator=(const CActCIDData&) = default;
  virtual ~CActCIDData();

  // The CID path of a slot, or an empty text; valid until the pair changes.
  DRELLIN_EXPORT const WCHAR* GetCID(PLIM_PRODUCTS slot) const;
  // With `clear` non-zero every pair goes first; then a path that is given
  // replaces the path of its slot's pair, or is appended as a new pair.
  DRELLIN_EXPORT void SetCID(PLIM_PRODUCTS slot, const WCHAR* path, BOOL clear);
  // The pairs in the order they were set, at most one per slot.
  const std::vector<CidPair>& Cids() const { return cids_; }

  // The path from a text: what follows the first "\" after the first two
  // characters is the share, what comes before it the server, each without
  // the "\" and blanks around it; a text without such a "\" sets only the
  // server, a null text nothing.
  void SetHubPath(const WCHAR* text);
  // "\\", the server, "\" and the share, without a trailing "\".
  std::u16string HubPath() const;
  const std::u16string& Server() const { return server_; }
  const std::u16string& Share() const { return share_; }

  int Enabled() const { return enabled_; }
  void SetEnabled(int enabled) { enabled_ = enabled; }
  const std::u16string& Description() const { return description_; }
  void SetDescription(const WCHAR* text) { description_ = text ? text : u""; }

  // A new record: no pairs, enabled, no server, share or description.
  void Clear();

 private:
  std::vector<CidPair> cids_;
  int enabled_ = 1;
  std::u16string server_;
  std::u16string share_;
  std::u16string description_;
};

// The exporter the console creates: hubs added, then saved and the tool
// started.
class PlimHubExp final : public PlimHubExpBase {
 public:
  // The lock of the settings file: the named mutex the administration tool
  // takes too, held by one object as often as it takes it.
  class FileLock {
   public:
    explicit FileLock(DWORD timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // The first take waits up to the time-out (a mutex abandoned by an
    // owner that died counts as taken); each further take only counts.
    bool Take();
    // The last release frees the mutex.
    void Release();
    int Depth() const { return depth_; }

   private:
    HANDLE mutex_ = nullptr;
    DWORD timeoutMs_;
    int depth_ = 0;
  };

  explicit PlimHubExp(DWORD lockTimeoutMs = kPlimLockTimeoutMs);
  ~PlimHubExp() override;

  DRELLIN_EXPORT int Add(const WCHAR* hubPath, const WCHAR* cidSlot3, const WCHAR* cidSlot1, const WCHAR* cidSlot2,
                         const WCHAR* description) override;
  DRELLIN_EXPORT bool Save() override;
  bool StartAdminTool() override;

  size_t HubCount() const { return hubs_.size(); }
  FileLock& Lock() { return lock_; }

 private:
  std::vector<std::unique_ptr<CActCIDData>> hubs_;
  FileLock lock_;
};

// The steps of a save on an image of the settings file, for the exporter
// and its tests: reads hub N ("Hub<N>" of "PlimHubs" and its section) into
// a record; false when it has no path there.
bool ReadHub(const ProfileImage& image, int number, CActCIDData* hub);
// Merges the hubs the image lists, then `added` in their order, and writes
// them back as Hub1 ... Hubn.
void MergeHubs(ProfileImage* image, const std::vector<std::unique_ptr<CActCIDData>>& added);
