// The CID deploy against cp -r and rsync -a, the library file check at
// level 2 against md5sum, and the scale of the CID file-list match and of
// level-2 no-op deploys to several CIDs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/mainroad/mainroad.h"
#include "engine/cid/cidupdater.h"
#include "engine/progress/progress.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tasks/sstaskex.h"
#include "engine/testsupport/percenttask.h"
#include "platform/com/com.h"

namespace mainroad {

namespace {

// The task progress of a scheduled run, for the life of the object.
class TaskProgress {
 public:
  // The strings are registered and the progress started before the task becomes current; the
  // destructor undoes the three steps in reverse. The address of module_ is what the engine is
  // given, so the object must stay in one place while it lives.
  TaskProgress() : task_(ComPtr<enginetest::CPercentTask>::Adopt(new enginetest::CPercentTask)) {
    RegisterEngineStrings(&module_);
    StartTaskProgress(&module_);
    SetCurrentTask(task_.Get());
  }
  ~TaskProgress() {
    // The task is detached before task_ is released, so the engine is not left with a current task
    // that is about to go.
    SetCurrentTask(nullptr);
    EndTaskProgress();
    RemoveEngineStrings(&module_);
  }
  // Counts the reports over the whole life of the object, so in DeployCase it covers the full and
  // the no-op updates of all repeats together.
  unsigned long Reports() const { return static_cast<unsigned long>(task_->percents.size()); }

 private:
  int module_ = 0;
  ComPtr<enginetest::CPercentTask> task_;
};

// One CID update of the package into the folder at the integrity level;
// its seconds, negative when it fails.
double Deploy(OpenLibrary& library, IDistribution2* cid, const std::string& folder, WORD integrity) {
  // Old records are cleared first, so that those printed after a failure belong to this update
  // alone. The updater is new on each call, and its setup is not timed.
  ClearRecords();
  CCIDUpdater updater;
  updater.Init(folder.c_str(), cid, nullptr, library.Package(), integrity, library.Sync()->LibraryFiles());
  const auto start = Clock::now();
  const HRESULT hr = updater.UpdateCid();
  const double seconds = Seconds(start);
  if (FAILED(hr)) {
    std::fprintf(stderr, "mainroad: the CID update of %s failed: 0x%08X\n", folder.c_str(), unsigned(hr));
    PrintRecords();
    return -1;
  }
  return seconds;
}

// The overload with an error code does not throw for a failed removal, and a path that does not
// exist is no error.
void Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

PackageData DataOf(const Flags& flags, const char* filesFlag, long files, const char* mibFlag, long mib) {
  PackageData data;
  data.files = flags.Int(filesFlag, files);
  // The flag is in MiB and the field in bytes: 256 << 20 is 268435456. File count, bytes and seed
  // all go into the folder name in MakePackageData, so changing a flag gives another data set.
  data.bytes = uint64_t(flags.Int(mibFlag, mib)) << 20;
  data.seed = uint32_t(flags.Int("seed", 42));
  return data;
}

}  // namespace

int DeployCase(const Flags& flags) {
  const std::string scratch = flags.Text("scratch", "");
  const int repeats = int(flags.Int("repeats", 3));
  PackageData data = DataOf(flags, "files", 10000, "mib", 256);
  if (!MakePackageData(scratch, &data)) return 1;
  // Two copies of the package are made beside it.
  if (!EnoughDisk(scratch, data.bytes)) return 1;
  const double mib = double(data.bytes) / (1 << 20);
  const double files = double(data.files);
  std::printf("CID deploy: %ld files, %.1f MiB\n", data.files, mib);

  OpenLibrary library(data.library);
  if (!library.Ok()) {
    std::fprintf(stderr, "mainroad: the library %s does not open\n", data.library.c_str());
    return 1;
  }
  const std::string cidFolder = scratch + "/cid", copy = scratch + "/copy";
  // The CID is added only to the index of the open library. No Commit follows, and the destructor
  // of OpenLibrary rolls it back, so the stored data set keeps no trace of it.
  ComPtr<IDistribution2> cid = library.AddCid(cidFolder);
  // With --progress=1 the updates report to a task as a scheduled run does.
  std::unique_ptr<TaskProgress> progress;
  if (flags.Int("progress", 1) != 0) {
    progress = std::make_unique<TaskProgress>();
    cid->SetIndex(library.Sync()->LibraryIndex());  // the sizes of the files come from the index
  }

  const double full = Best(repeats, [&] {
    // A full deploy must start without the folder, or it would find its files already there. The
    // sync writes out what the removal and earlier runs left pending, so that it does not fall
    // into the timed part. The last repeat leaves the CID in place for the diff and the no-op
    // runs.
    Remove(cidFolder);
    RunCommand("sync");
    return Deploy(library, cid.Get(), cidFolder, 1);
  });
  if (full < 0) return 1;
  // The package folder holds only the generated .bin files, so the two excluded names would count
  // as differences if the CID has them. diff ends with a non-zero status on any difference, which
  // RunCommand turns into false.
  if (!RunCommand("diff -r -x mcidchk.dat -x write.lok " + Quote(data.payload) + " " + Quote(cidFolder) + " >/dev/null")) {
    std::fprintf(stderr, "mainroad: the CID differs from the package\n");
    return 1;
  }
  // Relies on the CID left by the last full deploy; removing the folder before this point would
  // turn it into another full one.
  const double noop = Best(repeats, [&] { return Deploy(library, cid.Get(), cidFolder, 1); });
  const double cp = Best(repeats, [&] {
    // The removal is also needed for the layout: with the target present, cp -r would put the
    // package folder inside it.
    Remove(copy);
    RunCommand("sync");
    return TimeCommand("cp -r " + Quote(data.payload) + " " + Quote(copy));
  });
  const double rsyncFull = Best(repeats, [&] {
    Remove(copy);
    RunCommand("sync");
    // The slash after the source makes rsync copy the contents of the folder and not the folder
    // itself, so the layout matches that of the CID.
    return TimeCommand("rsync -a " + Quote(data.payload + "/") + " " + Quote(copy + "/"));
  });
  // The same command as before but without the removal, so rsync finds the copy from its last full
  // run and has nothing to send.
  const double rsyncNoop =
      Best(repeats, [&] { return TimeCommand("rsync -a " + Quote(data.payload + "/") + " " + Quote(copy + "/")); });
  Remove(copy);
  Remove(cidFolder);
  // Takes back the SetIndex made above, so the CID no longer refers to the index when the library
  // is closed.
  if (progress) cid->SetIndex(nullptr);
  if (noop < 0 || cp < 0 || rsyncFull < 0 || rsyncNoop < 0) return 1;
  if (progress) std::printf("  (%lu progress reports to the task)\n", progress->Reports());
  Row("CID deploy, full", "cp -r", "MB/s", mib / full, mib / cp);
  Row("CID deploy, full (rsync)", "rsync -a", "MB/s", mib / full, mib / rsyncFull);
  // A no-op moves hardly any data, so its rate is in files: 10000 files in 0.5 s are 20000
  // files/s.
  Row("CID deploy, no-op level 1", "rsync -a no-op", "files/s", files / noop, files / rsyncNoop);
  return 0;
}

int VerifyCase(const Flags& flags) {
  const std::string scratch = flags.Text("scratch", "");
  const int repeats = int(flags.Int("repeats", 3));
  PackageData data = DataOf(flags, "files", 10000, "mib", 256);
  if (!MakePackageData(scratch, &data)) return 1;
  const double mib = double(data.bytes) / (1 << 20);
  std::printf("Level-2 verification: %ld files, %.1f MiB\n", data.files, mib);

  const double ours = Best(repeats, [&] {
    // The library is opened anew for each repeat, outside the clock, so nothing held by one object
    // makes the next check faster.
    OpenLibrary library(data.library);
    if (!library.Ok()) return -1.0;
    ClearRecords();
    const auto start = Clock::now();
    const HRESULT hr = library.Sync()->CheckLibraryFiles(2);
    const double seconds = Seconds(start);
    const ULONG records = EngineErrorStack().GetCount();
    // The check must answer exactly S_OK, so another success code fails too, and it must leave no
    // record. ClearRecords above makes that count belong to this check alone.
    if (hr != S_OK || records != 0) {
      std::fprintf(stderr, "mainroad: the file check answered 0x%08X with %u records\n", unsigned(hr),
                   unsigned(records));
      return -1.0;
    }
    return seconds;
  });
  const double theirs = Best(repeats, [&] {
    // The -print0 and -0 pair passes the names separated by null bytes. xargs fails when an md5sum
    // run fails, and so does the timing.
    return TimeCommand("cd " + Quote(data.library) + " && find pkg -type f -print0 | xargs -0 md5sum >/dev/null");
  });
  if (ours < 0 || theirs < 0) return 1;
  Row("Level-2 verification", "md5sum", "MB/s", mib / ours, mib / theirs);
  return 0;
}

int ScaleCase(const Flags& flags) {
  const std::string scratch = flags.Text("scratch", "");
  const int repeats = int(flags.Int("repeats", 3));

  // The match of the package's files with the CID file list: a no-op
  // update at level 0 judges every file present without reading it, so
  // the match is what it does for each file.
  std::printf("Scale: CID file-list match (no-op CID update at level 0)\n");
  std::vector<double> matchTimes;
  std::vector<long> counts;
  const std::string list = flags.Text("match", "1000,10000,50000");
  for (size_t at = 0; at < list.size();) {
    const size_t comma = list.find(',', at);
    counts.push_back(std::strtol(list.substr(at, comma - at).c_str(), nullptr, 10));
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  for (long count : counts) {
    PackageData data;
    data.files = count;
    // A mean of 64 bytes keeps the data small, 3200000 bytes for 50000 files, so the time follows
    // the number of files and not their size.
    data.bytes = uint64_t(count) * 64;
    if (!MakePackageData(scratch, &data)) return 1;
    OpenLibrary library(data.library);
    if (!library.Ok()) return 1;
    const std::string folder = scratch + "/scalecid";
    ComPtr<IDistribution2> cid = library.AddCid(folder);
    Remove(folder);
    // This first update fills the folder and is not measured. The repeats below then find every
    // file in place.
    if (Deploy(library, cid.Get(), folder, 0) < 0) return 1;
    const double seconds = Best(repeats, [&] { return Deploy(library, cid.Get(), folder, 0); });
    Remove(folder);
    if (seconds < 0) return 1;
    matchTimes.push_back(seconds);
    char text[160];
    std::snprintf(text, sizeof text, "%.3f s (%.0f files/s)", seconds, double(count) / seconds);
    Note("match, " + std::to_string(count) + " files", text);
  }
  // Growth needs two points and a first time above zero to divide by. From 1000 to 50000 files is
  // 50 times the files, so a time about 50 times as long means steady cost per file.
  if (matchTimes.size() >= 2 && matchTimes.front() > 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%.1f times the time for %.0f times the files", matchTimes.back() / matchTimes.front(),
                  double(counts.back()) / double(counts.front()));
    Note("match growth", text);
  }

  // Level-2 no-op deploys to 1, 2 and 4 CIDs in one deploy run, with and
  // without checksums in the index: the library bytes hashed.
  std::printf("Scale: level-2 no-op deploy to several CIDs\n");
  // The two turns use separate libraries, since MakePackageData adds "-nosum" to the folder name
  // when checksums are off.
  for (const bool checksums : {true, false}) {
    PackageData data;
    data.files = flags.Int("cid-files", 1000);
    data.bytes = uint64_t(flags.Int("cid-mib", 32)) << 20;
    data.checksums = checksums;
    if (!MakePackageData(scratch, &data)) return 1;
    // EnoughDisk asks for three times its argument, so 4/3 of the data asks for the four CIDs made
    // below. For 32 MiB the argument is 44739243, and three times that is 134217729 bytes, just
    // over 4 * 33554432. The + 1 makes up for the division rounding down.
    if (!EnoughDisk(scratch, data.bytes * 4 / 3 + 1)) return 1;
    OpenLibrary library(data.library);
    if (!library.Ok()) return 1;
    std::vector<std::string> folders;
    std::vector<ComPtr<IDistribution2>> cids;
    // All four CIDs are filled at level 1 first, untimed. The rounds with 1, 2 and 4 CIDs then use
    // the first k of them.
    for (int k = 0; k < 4; ++k) {
      folders.push_back(scratch + "/multicid" + std::to_string(k));
      cids.push_back(library.AddCid(folders.back()));
      Remove(folders.back());
      if (Deploy(library, cids.back().Get(), folders.back(), 1) < 0) return 1;
    }
    for (int k : {1, 2, 4}) {
      ULONGLONG hashed = 0;
      const double seconds = Best(repeats, [&] {
        // The object lives through the k updates of one repeat and ends with it, so every repeat
        // is a deploy run of its own.
        CCIDUpdater::DeployRun run;
        // The counter belongs to the class and runs on over all updates, so the bytes of one
        // repeat are the difference between its values after and before.
        const ULONGLONG before = CCIDUpdater::LibraryBytesHashed();
        double total = 0;
        for (int i = 0; i < k; ++i) {
          const double one = Deploy(library, cids[size_t(i)].Get(), folders[size_t(i)], 2);
          if (one < 0) return -1.0;
          // Adds up the timed parts of the single updates; creating the updaters and clearing the
          // records between them is left out.
          total += one;
        }
        // Each repeat overwrites this, so the note shows the bytes of the last repeat beside the
        // time of the fastest.
        hashed = CCIDUpdater::LibraryBytesHashed() - before;
        return total;
      });
      if (seconds < 0) return 1;
      char text[200];
      std::snprintf(text, sizeof text, "%.3f s, library bytes hashed %llu (%.1f MiB)", seconds,
                    static_cast<unsigned long long>(hashed), double(hashed) / (1 << 20));
      Note(std::string("level-2 no-op, ") + std::to_string(k) + " CID" + (k > 1 ? "s" : "") +
               (checksums ? ", checksums" : ", no checksums"),
           text);
    }
    for (const std::string& folder : folders) Remove(folder);
  }
  return 0;
}

}  // namespace mainroad
