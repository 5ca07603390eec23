// The exporter: hubs added, merged into the settings file under its lock.
#include "hubexport/plimhubexp.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/profile.h"
#include "platform/win32/syncapi.h"

namespace {

// Values are read as into a buffer of this many characters.
constexpr size_t kValueBuffer = 2040;

constexpr char16_t kHubsSection[] = u"PlimHubs";

std::u16string Numbered(const char16_t* prefix, size_t number) {
  std::u16string text = prefix;
  for (const char c : std::to_string(number)) text += char16_t(c);
  return text;
}

// The number before a CID path, read as the profile calls read one.
long SlotNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long number = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && number < 1000000; ++i) number = number * 10 + (text[i] - u'0');
  return negative ? -number : number;
}

// The merged hubs of one save: one list per server (its name in upper
// case), the servers in the order first met, so that a file that did not
// change keeps its numbering.
class HubMap {
 public:
  void Merge(const CActCIDData& hub) {
    if (hub.Server().empty()) return;
    const std::u16string key = U16Upper(hub.Server());
    auto server = std::find_if(servers_.begin(), servers_.end(), [&](const Server& s) { return s.key == key; });
    if (server == servers_.end()) server = servers_.insert(servers_.end(), Server{key, {}});
    // A hub of the same path, whatever its case, gives way to the new one.
    const std::u16string path = hub.HubPath();
    std::erase_if(server->hubs, [&](const std::unique_ptr<CActCIDData>& h) {
      return U16CompareNoCase(h->HubPath().c_str(), path.c_str()) == 0;
    });
    server->hubs.push_back(std::make_unique<CActCIDData>(hub));
  }

  std::vector<const CActCIDData*> All() const {
    std::vector<const CActCIDData*> all;
    for (const Server& server : servers_) {
      for (const auto& hub : server.hubs) all.push_back(hub.get());
    }
    return all;
  }

 private:
  struct Server {
    std::u16string key;
    std::vector<std::unique_ptr<CActCIDData>> hubs;
  };
  std::vector<Server> servers_;
};

void WriteHubs(ProfileImage* image, const std::vector<const CActCIDData*>& hubs) {
  // The sections of hubs the file lists from the last number on.
  for (size_t n = hubs.size();; ++n) {
    const std::u16string name = Numbered(u"Hub", n);
    if (image->Read(kHubsSection, name, u"", kValueBuffer).empty()) break;
    image->DeleteSection(name);
  }
  image->DeleteSection(kHubsSection);
  for (size_t i = 0; i < hubs.size(); ++i) {
    const CActCIDData& hub = *hubs[i];
    const std::u16string name = Numbered(u"Hub", i + 1);
    image->DeleteSection(name);
    image->Set(kHubsSection, name, hub.HubPath());
    image->Set(name, u"Enabled", hub.Enabled() ? u"1" : u"0");
    for (size_t k = 0; k < hub.Cids().size(); ++k) {
      const auto& [slot, path] = hub.Cids()[k];
      image->Set(name, Numbered(u"CID", k + 1), Numbered(u"", size_t(slot)) + u"," + path);
    }
    image->Set(name, u"Description", hub.Description());
  }
}

}  // namespace

bool ReadHub(const ProfileImage& image, int number, CActCIDData* hub) {
  hub->Clear();
  const std::u16string name = Numbered(u"Hub", size_t(number));
  const std::u16string path = image.Read(kHubsSection, name, u"", kValueBuffer);
  if (path.empty()) return false;
  hub->SetHubPath(path.c_str());
  hub->SetEnabled(int(image.ReadInt(name, u"Enabled", 0)));
  for (size_t k = 1;; ++k) {
    const std::u16string value = image.Read(name, Numbered(u"CID", k), u"", kValueBuffer);
    if (value.empty()) break;
    const size_t comma = value.find(u',');
    if (comma == std::u16string::npos) continue;
    const long slot = SlotNumber(std::u16string_view(value).substr(0, comma));
    if (slot < 1 || slot > 4) continue;
    hub->SetCID(PLIM_PRODUCTS(slot), value.c_str() + comma + 1, FALSE);
  }
  hub->SetDescription(image.Read(name, u"Description", u"", kValueBuffer).c_str());
  return true;
}

void MergeHubs(ProfileImage* image, const std::vector<std::unique_ptr<CActCIDData>>& added) {
  HubMap map;
  CActCIDData read;
  for (int n = 1; ReadHub(*image, n, &read); ++n) map.Merge(read);
  for (const auto& hub : added) map.Merge(*hub);
  WriteHubs(image, map.All());
}

// ---- The lock ------------------------------------------------------------------

PlimHubExp::FileLock::FileLock(DWORD timeoutMs) : timeoutMs_(timeoutMs) {
  mutex_ = CreateMutexW(nullptr, FALSE, kPlimLockName);
}

PlimHubExp::FileLock::~FileLock() {
  if (depth_ > 0) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

bool PlimHubExp::FileLock::Take() {
  if (depth_ == 0) {
    if (!mutex_) return false;
    const DWORD taken = WaitForSingleObject(mutex_, timeoutMs_);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return false;
  }
  ++depth_;
  return true;
}

void PlimHubExp::FileLock::Release() {
  if (depth_ == 0) return;
  if (--depth_ == 0) ReleaseMutex(mutex_);
}

// ---- The exporter ------------------------------------------------------------------

PlimHubExp::PlimHubExp(DWORD lockTimeoutMs) : lock_(lockTimeoutMs) {}

PlimHubExp::~PlimHubExp() = default;

int PlimHubExp::Add(const WCHAR* hubPath, const WCHAR* cidSlot3, const WCHAR* cidSlot1, const WCHAR* cidSlot2,
                    const WCHAR* description) {
  if (!hubPath) return 0;
  try {
    auto hub = std::make_unique<CActCIDData>();
    hub->SetHubPath(hubPath);
    const std::pair<PLIM_PRODUCTS, const WCHAR*> cids[] = {
        {PLIM_PRODUCT_WIN95, cidSlot3}, {PLIM_PRODUCT_NT_INTEL, cidSlot1}, {PLIM_PRODUCT_NT_ALPHA, cidSlot2}};
    for (const auto& [slot, path] : cids) {
      if (path && *path) hub->SetCID(slot, path, FALSE);
    }
    if (description) hub->SetDescription(description);
    // The list grows in steps of 20.
    if (hubs_.size() == hubs_.capacity()) hubs_.reserve(hubs_.size() + 20);
    hubs_.push_back(std::move(hub));
    return int(hubs_.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool PlimHubExp::Save() {
  if (hubs_.empty() || !lock_.Take()) return false;
  bool saved = false;
  try {
    // One image read, changed and written whole under the lock: a write
    // that fails leaves the old file as it was, and the hubs stay held.
    std::string native;
    ProfileImage image;
    if (Win32ProfilePath(kPlimSettingsFile, &native) == NO_ERROR) {
      const DWORD read = image.Load(native);
      if (read == NO_ERROR || read == ERROR_FILE_NOT_FOUND) {
        MergeHubs(&image, hubs_);
        saved = image.Save(native) == NO_ERROR;
      }
    }
  } catch (const std::bad_alloc&) {
    saved = false;
  }
  lock_.Release();
  if (saved) hubs_.clear();
  return saved;
}

extern "C" DRELLIN_EXPORT PlimHubExpBase* CreatePlimHubExp() { return new (std::nothrow) PlimHubExp; }

extern "C" DRELLIN_EXPORT void DeletePlimHubExp(PlimHubExpBase* exporter) { delete exporter; }
