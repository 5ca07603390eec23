// Downloads from a web parent: a library whose primary parent is a local
// nginx serving a parent library, its package subscribed, and the engine's
// whole download (DownloadPackages: the copy pass through the web parent
// with its temporary files and renames, and the verify pass) against one
// curl invocation that fetches the same files over one connection into the
// same file system. One file of 256 MiB, and 10 000 files of about 10 KB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/mainroad/mainroad.h"
#include "engine/parent/siteparams.h"
#include "engine/tasks/lumettasks.h"
#include "engine/testsupport/libraryfixture.h"
#include "libfiles/tests/peers.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"

namespace mainroad {

namespace {

constexpr LONG kParentsNode = 1;
constexpr BYTE kKindWebsite = 3;

void Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

// Puts a new object in place of the caller's, dropping the caller's hold on the earlier one before
// the library is opened again. withParent asks for the parent too; callers that need it still
// check ParentIndex.
HRESULT OpenSync(const std::string& library, BOOL withParent, ComPtr<CSyncMCIDDB>* sync) {
  *sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  return (*sync)->Open(nullptr, enginetest::StringObject(library).Get(), nullptr, withParent);
}

// A new library whose primary parent is the URL, with the bench package
// taken from the parent's index and subscribed.
bool MakeChild(const std::string& library, const std::string& url) {
  // The child cannot be kept from an earlier run, because its stored parent URL holds the port of
  // the nginx started for this one.
  Remove(library);
  enginetest::LibraryPlan plan;
  // The child starts with one attribute and without the bench package, so the package can only
  // come from the parent.
  plan.pdl = "a = new Attribute().SetMCIDID({B9000001-0000-4000-8000-000000000001});\n";
  if (FAILED(enginetest::BuildLibrary(library, plan))) return false;
  ComPtr<CSyncMCIDDB> sync;
  if (FAILED(OpenSync(library, FALSE, &sync))) return false;
  ComPtr<IWHSNode> settings;
  HRESULT hr = OpenNodePath(TRUE, sync->LibraryRoot(), IID_IWHSNode, settings.PutVoid(), {kParentsNode, 1});
  // Each step runs only while hr is still a success, so the code reported at the end is that of
  // the first step to fail.
  if (SUCCEEDED(hr)) hr = SetNodePathValue(settings.Get(), HSSetU08(kKindWebsite), {1});
  if (SUCCEEDED(hr)) hr = SetMBCSStringAt(settings.Get(), kParentUrlKey, CMBCSString(url.c_str()));
  if (SUCCEEDED(hr)) hr = SetNodePathValue(settings.Get(), HSSetU16(0), {kParentUseAccountKey});
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  // The parent settings are committed first, and then a new object opens the library with its
  // parent.
  if (SUCCEEDED(hr)) hr = OpenSync(library, TRUE, &sync);
  // Open can succeed without giving a parent index, and then there is nothing to update from, so
  // this counts as a failure.
  if (SUCCEEDED(hr) && !sync->ParentIndex()) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = sync->UpdateFromParent(FALSE, 1);
  ComPtr<IPackage> package;
  if (SUCCEEDED(hr)) hr = sync->LibraryIndex()->FindObject(&kBenchPackageId, IID_IPackage, package.PutVoid());
  // Possible only after UpdateFromParent has brought the package into the index. The Commit that
  // follows stores the subscription, so each copy of this library has it.
  if (SUCCEEDED(hr)) hr = package->SetSubscribed(1);
  if (SUCCEEDED(hr)) sync->SetChanged();
  if (SUCCEEDED(hr)) hr = sync->Commit();
  if (FAILED(hr)) {
    std::fprintf(stderr, "mainroad: the child library was not made: 0x%08X\n", unsigned(hr));
    PrintRecords();
  }
  ClearRecords();
  return SUCCEEDED(hr);
}

int OneSet(const std::string& scratch, int repeats, WORD level, PackageData parent, const std::string& name) {
  if (!MakePackageData(scratch, &parent)) return 1;
  // The library's copy and curl's copy.
  if (!EnoughDisk(scratch, parent.bytes)) return 1;
  NginxPeer nginx;
  const std::string web = scratch + "/nginx";
  std::filesystem::create_directories(web);
  // The root is the library folder and not its pkg folder, because the child also reads the
  // parent's index. The high keepalive_requests lets one connection serve thousands of files
  // without nginx closing it at its request limit.
  const std::string server =
      "server {\n"
      "  listen 127.0.0.1:{PORT};\n"
      "  root " +
      parent.library +
      ";\n"
      "  access_log off;\n"
      "  sendfile on;\n"
      "  keepalive_requests 1000000;\n"
      "}\n";
  if (!nginx.Start(web, server)) {
    std::fprintf(stderr, "mainroad: nginx did not start:\n%s\n", nginx.ErrorLog().c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/";
  const std::string pristine = scratch + "/httplib.pristine", library = scratch + "/httplib",
                    curlDir = scratch + "/curlcopy", config = scratch + "/curl.config";
  // The child is made once and copied for every repeat, since a download changes the library it
  // runs on.
  if (!MakeChild(pristine, url)) return 1;

  // curl's list: every file of the package, into the same layout.
  {
    std::ofstream out(config);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(parent.payload)) {
      if (!entry.is_regular_file()) continue;
      // Taken relative to the library, as in "pkg/d0/f0.bin", so both the URL and the output path
      // keep the pkg folder that the later diff expects.
      const std::string relative = std::filesystem::relative(entry.path(), parent.library).string();
      out << "url = \"" << url << relative << "\"\noutput = \"" << curlDir << "/" << relative << "\"\n";
    }
  }

  const double ours = Best(repeats, [&] {
    Remove(library);
    // cp -a and sync are done before the clock starts, so writing out the copy is not charged to
    // the download.
    if (!RunCommand("cp -a " + Quote(pristine) + " " + Quote(library) + " && sync")) return -1.0;
    ComPtr<CSyncMCIDDB> sync;
    if (FAILED(OpenSync(library, TRUE, &sync)) || !sync->ParentIndex()) return -1.0;
    ClearRecords();
    const auto start = Clock::now();
    const HRESULT hr = sync->DownloadPackages(level);
    const double seconds = Seconds(start);
    sync->Rollback();
    if (FAILED(hr)) {
      std::fprintf(stderr, "mainroad: DownloadPackages answered 0x%08X\n", unsigned(hr));
      PrintRecords();
      return -1.0;
    }
    ClearRecords();
    // Compares the bytes after every repeat, once the time is taken; a fast download with wrong
    // files fails the whole set.
    if (!RunCommand("diff -r " + Quote(parent.payload) + " " + Quote(library + "/pkg") + " >/dev/null")) {
      std::fprintf(stderr, "mainroad: the downloaded files differ from the parent's\n");
      return -1.0;
    }
    return seconds;
  });
  const double theirs = Best(repeats, [&] {
    Remove(curlDir);
    RunCommand("sync");
    // With -f an HTTP error fails the command instead of saving the error page. One curl process
    // reads the whole list, so it can reuse its connection.
    return TimeCommand("curl -s -f --create-dirs -K " + Quote(config));
  });
  // Must come before curlDir is removed, and is skipped when curl failed.
  const bool same = theirs >= 0 && RunCommand("diff -r " + Quote(parent.payload) + " " + Quote(curlDir + "/pkg"));
  nginx.Stop();
  Remove(library);
  Remove(curlDir);
  if (ours < 0 || theirs < 0 || !same) return 1;
  const double mib = double(parent.bytes) / (1 << 20);
  Row("HTTP download, " + name, "curl", "MB/s", mib / ours, mib / theirs);
  return 0;
}

}  // namespace

int HttpCase(const Flags& flags) {
  const std::string scratch = flags.Text("scratch", "");
  const int repeats = int(flags.Int("repeats", 3));
  const WORD level = WORD(flags.Int("http-level", 2));
  std::printf("Parent download over HTTP (integrity level %u)\n", unsigned(level));
  std::fflush(stdout);
  PackageData large;
  large.files = 1;
  large.bytes = uint64_t(flags.Int("http-mib", 256)) << 20;
  PackageData small;
  small.files = flags.Int("http-files", 10000);
  // 10000 files of 10000 bytes are 100000000 bytes in all, about 95.4 MiB. This is a mean:
  // MakePackageData spreads the sizes from 5000 to 15000.
  small.bytes = uint64_t(small.files) * uint64_t(flags.Int("http-file-bytes", 10000));
  int result = OneSet(scratch, repeats, level, large, "one file of " + std::to_string(large.bytes >> 20) + " MiB");
  // Runs even when the large file failed, so one call reports both sets.
  if (OneSet(scratch, repeats, level, small, std::to_string(small.files) + " small files") != 0) result = 1;
  return result;
}

}  // namespace mainroad
