// The names of the directories the lookup without regard to case has read,
// kept for as long as the kernel's change notices (inotify) keep them true:
// each creation, deletion or rename in a kept directory, by any process,
// is applied to its names before the next answer, so an answer is what a
// fresh read of the directory would give. Only directories of local file
// systems are kept (a network file system does not report the changes of
// other computers).
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/nls/nls.h"
#include "platform/win32/internal.h"

namespace {

constexpr size_t kMaxDirectories = 256;
// A directory with more names than this is read each time instead.
constexpr size_t kMaxNames = 65536;
constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR | IN_EXCL_UNLINK;

// File systems whose changes all pass through this kernel.
bool LocalFileSystem(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

// Forks of this process, counted in each child: a child makes its own
// notice descriptor (the one it inherits reads the parent's notices).
std::atomic<unsigned> g_forks{0};

struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  int watch = -1;
  std::string dir;
  // The names by their lower-case UTF-16 form, each set in byte order.
  std::unordered_map<std::u16string, std::set<std::string>> names;
  size_t count = 0;
  uint64_t used = 0;
};

bool FoldName(const std::string& name, std::u16string* key) {
  std::u16string wide;
  if (name == "." || name == ".." || !win32_internal::FromUtf8(name, &wide)) return false;
  *key = U16Lower(wide);
  return true;
}

class DirectoryNames;
DirectoryNames& Names();

class DirectoryNames {
 public:
  // True with *best (empty for none) when the kept names answer, false
  // when the caller must read the directory itself.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  bool Find(const std::string& dir, const struct stat* dirStat, const std::u16string& wanted, std::string* best) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!Ready()) return false;
    Drain();
    struct stat st {};
    if (dirStat) {
      st = *dirStat;
    } else if (stat(dir.c_str(), &st) != 0) {
      return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    Listing* listing = nullptr;
    if (const auto it = byPath_.find(dir); it != byPath_.end()) {
      if (it->second->device == st.st_dev && it->second->inode == st.st_ino) {
        listing = it->second.get();
      } else {
        Drop(it->second.get(), true);
      }
    }
    if (!listing) listing = Read(dir, st);
    if (!listing) return false;
    listing->used = ++clock_;
    const auto found = listing->names.find(U16Lower(wanted));
    if (found == listing->names.end() || found->second.empty()) {
      best->clear();
    } else {
      *best = *found->second.begin();
    }
    return true;
  }

 private:
  // The notice descriptor of this process (a child of a fork makes its own:
  // the parent's notices stay the parent's).
  bool Ready() {
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (!started_ || forks != forks_) {
      if (fd_ >= 0) close(fd_);
      byPath_.clear();
      byWatch_.clear();
      started_ = true;
      forks_ = forks;
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return fd_ >= 0;
  }

  // Applies every notice queued so far.
  void Drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        return;
      }
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Apply(*event);
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
      // A read that left room for the largest notice took all there were.
      if (size_t(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
  }

  void Apply(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      DropAll();
      return;
    }
    const auto it = byWatch_.find(event.wd);
    if (it == byWatch_.end()) return;
    Listing* listing = it->second;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      Drop(listing, !(event.mask & IN_IGNORED));
      return;
    }
    if (event.len == 0) return;
    const std::string name(event.name, strnlen(event.name, event.len));
    std::u16string key;
    if (!FoldName(name, &key)) return;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      if (listing->names[key].insert(name).second) ++listing->count;
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      const auto entry = listing->names.find(key);
      if (entry != listing->names.end() && entry->second.erase(name) > 0) {
        --listing->count;
        if (entry->second.empty()) listing->names.erase(entry);
      }
    }
    if (listing->count > kMaxNames) Drop(listing, true);
  }

  // Watches the directory, then reads it: a change after the watch began
  // is applied by the next drain, whether or not the reading saw it.
  Listing* Read(const std::string& dir, const struct stat& st) {
    if (!LocalFileSystem(dir)) return nullptr;
    if (byPath_.size() >= kMaxDirectories) DropOldest();
    const int watch = inotify_add_watch(fd_, dir.c_str(), kWatched);
    if (watch < 0) return nullptr;
    if (byWatch_.count(watch)) return nullptr;  // the same directory by another path
    auto listing = std::make_unique<Listing>();
    listing->device = st.st_dev;
    listing->inode = st.st_ino;
    listing->watch = watch;
    listing->dir = dir;
    DIR* d = opendir(dir.c_str());
    bool ok = d != nullptr;
    if (ok) {
      struct stat opened {};
      ok = fstat(dirfd(d), &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
      while (ok) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
          ok = errno == 0;
          break;
        }
        const std::string name = e->d_name;
        std::u16string key;
        if (!FoldName(name, &key)) continue;
        if (listing->names[key].insert(name).second) ++listing->count;
        if (listing->count > kMaxNames) ok = false;
      }
      closedir(d);
    }
    if (!ok) {
      inotify_rm_watch(fd_, watch);
      return nullptr;
    }
    Listing* kept = listing.get();
    byWatch_[watch] = kept;
    byPath_[dir] = std::move(listing);
    Drain();
    const auto still = byWatch_.find(watch);
    return still != byWatch_.end() && still->second == kept ? kept : nullptr;
  }

  void Drop(Listing* listing, bool unwatch) {
    if (unwatch) inotify_rm_watch(fd_, listing->watch);
    byWatch_.erase(listing->watch);
    const std::string dir = listing->dir;
    byPath_.erase(dir);  // frees the listing
  }

  void DropOldest() {
    Listing* oldest = nullptr;
    for (const auto& entry : byPath_)
      if (!oldest || entry.second->used < oldest->used) oldest = entry.second.get();
    if (oldest) Drop(oldest, true);
  }

  void DropAll() {
    for (const auto& entry : byPath_) inotify_rm_watch(fd_, entry.second->watch);
    byWatch_.clear();
    byPath_.clear();
  }

  std::mutex lock_;
  int fd_ = -1;
  bool started_ = false;
  unsigned forks_ = 0;
  uint64_t clock_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Listing>> byPath_;
  std::unordered_map<int, Listing*> byWatch_;
};

DirectoryNames& Names() {
  static DirectoryNames* names = [] {
    // No fork happens while the names are in use, so that a child's lock is free.
    pthread_atfork([] { Names().Lock(); }, [] { Names().Unlock(); },
                   [] {
                     g_forks.fetch_add(1, std::memory_order_relaxed);
                     Names().Unlock();
                   });
    return new DirectoryNames;  // lives until the process ends
  }();
  return *names;
}

}  // namespace

namespace win32_internal {

bool FindNameNoCase(const std::string& dir, const struct stat* dirStat, const std::u16string& wanted,
                    std::string* best) {
  return Names().Find(dir, dirStat, wanted, best);
}

}  // namespace win32_internal
