// The main-road benchmarks of the engine, each against the reference tool
// on the same data in the same run.
// Usage: mainroad CASE --scratch=DIR [flags]
//   db      library Commit and Open against bzip2 -4 / bzip2 -dc
//   deploy  CID deploy against cp -r and rsync -a
//   verify  library file check at level 2 against find | xargs md5sum
//   scale   the CID file-list match and level-2 no-op deploys to several CIDs
//   http    downloads from a web parent on a local nginx against curl
#include "bench/mainroad/mainroad.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/progress/progress.h"
#include "engine/report/notificationreader.h"
#include "engine/tasks/lumettasks.h"
#include "engine/testsupport/libraryfixture.h"
#include "index/engineservices.h"
#include "index/registrations.h"
#include "libfiles/liberrors.h"
#include "storage/com/registrations.h"
#include "storage/strings/stringholders.h"

namespace mainroad {

Flags::Flags(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    // rfind with position 0 tests only the start of the text. A bad argument is reported and the
    // loop goes on, so all of them are named before main stops.
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos) {
      std::fprintf(stderr, "mainroad: flags are --name=value, not %s\n", arg.c_str());
      bad_ = true;
      continue;
    }
    // "--mb=1,20" is stored as "mb" with "1,20". Only the first equals sign splits, so a value may
    // hold more of them, and a repeated flag replaces the earlier one.
    values_[arg.substr(2, equals - 2)] = arg.substr(equals + 1);
  }
}

// The fallback stands in only for a flag that was not given. A value without leading digits reads
// as 0.
long Flags::Int(const std::string& name, long fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
}

std::string Flags::Text(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

// Takes the smallest time: 2.0, 1.5 and 1.8 give 1.5. One negative result ends the runs and makes
// the whole result -1, which the callers test for. A count below 1 still runs once.
double Best(int repeats, const std::function<double()>& once) {
  double best = -1;
  for (int i = 0; i < (repeats < 1 ? 1 : repeats); ++i) {
    const double seconds = once();
    if (seconds < 0) return -1;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes in the shell, so a quote closes the text, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The time includes the start of the shell. Any non-zero status counts as failure and gives -1,
// the value Best stops at.
double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "mainroad: failed: %s\n", command.c_str());
    return -1;
  }
  return Seconds(start);
}

bool RunCommand(const std::string& command) { return TimeCommand(command) >= 0; }

bool EnoughDisk(const std::string& dir, uint64_t dataBytes) {
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0) {
    std::fprintf(stderr, "mainroad: cannot read the free space of %s\n", dir.c_str());
    return false;
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize; both are needed to
  // get bytes.
  const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
  // The threefold leaves room for the data and two copies of it: 256 MiB of data need 768 MiB
  // free.
  if (free >= 3 * dataBytes) return true;
  std::fprintf(stderr, "mainroad: %s has %.1f MiB free; the data needs %.1f MiB, three times that must be free\n",
               dir.c_str(), double(free) / (1 << 20), double(dataBytes) / (1 << 20));
  return false;
}

void Row(const std::string& name, const std::string& reference, const std::string& unit, double engineRate,
         double referenceRate) {
  // Dividing the rates this way round gives the ratio of the times: 50 MB/s against 100 MB/s is
  // 2.00, the engine taking twice as long. Below 1 the engine is faster.
  const double ratio = engineRate > 0 ? referenceRate / engineRate : 0;
  std::printf("  %-34s engine %10.1f %-7s %-16s %10.1f %-7s time ratio %.2f\n", name.c_str(), engineRate,
              unit.c_str(), reference.c_str(), referenceRate, unit.c_str(), ratio);
  // The same figures once more with fields split by bars, for a program to pick out. A name must
  // therefore hold no bar.
  std::printf("RESULT|%s|%.1f %s|%s %.1f %s|%.2f\n", name.c_str(), engineRate, unit.c_str(), reference.c_str(),
              referenceRate, unit.c_str(), ratio);
  std::fflush(stdout);
}

void Note(const std::string& name, const std::string& text) {
  std::printf("  %-34s %s\n", name.c_str(), text.c_str());
  std::printf("NOTE|%s|%s\n", name.c_str(), text.c_str());
  std::fflush(stdout);
}

void EngineStartup(const std::string& scratch) {
  const std::string root = scratch + "/root";
  std::filesystem::create_directories(root);
  // Set before the engine calls below, so that they see the folder under scratch. The last
  // argument replaces a value already in the environment.
  setenv("TARNHOLD_ROOT", root.c_str(), 1);
  // Being static, this runs once per process. The sum only serves to make the four calls, and +
  // does not fix their order, so none of them may come to depend on another.
  static const int registered = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses() +
                                RegisterSyncClasses();
  (void)registered;
  // The library code and the index code are both given this one stack, so ClearRecords,
  // PrintRecords and the count in VerifyCase see the records of both.
  SetLibraryErrorStack(&EngineErrorStack());
  SetProgressModule(kBuiltInProgressTable);
  InstallEngineServices(&EngineReaderServices());
  EngineErrorStack().AttachThread();
  SetIndexEngineErrorStack(&EngineErrorStack());
}

// Called around the runs so that records of one do not pile up or get printed with those of the
// next.
void ClearRecords() { EngineErrorStack().PopToMarker(); }

void PrintRecords() {
  CErrorStack& stack = EngineErrorStack();
  // Only reads the stack; the records stay until ClearRecords is called.
  for (ULONG i = 0; i < stack.GetCount(); ++i) {
    const ErrorRecord& record = stack.GetAt(i);
    std::string line;
    for (const std::string& insert : record.inserts) line += " \"" + insert + "\"";
    std::fprintf(stderr, "  record %u %08X %08X%s\n", unsigned(record.type), unsigned(record.messageId),
                 unsigned(record.hr), line.c_str());
  }
}

// ---- The package data set ----------------------------------------------------

namespace {

// Used for both the folder of a file and its component, so one component covers exactly one
// folder.
constexpr long kFilesPerComponent = 100;

std::string Id(unsigned kind, long n) {
  char text[64];
  // Id(0xC1, 5) gives {C1000005-0000-4000-8000-000000000005}. The kind keeps file and component
  // ids apart, and the masks hold each field to its width.
  std::snprintf(text, sizeof text, "{%02X%06lX-0000-4000-8000-%012lX}", kind & 0xFF, n & 0xFFFFFF, n & 0xFFFFFFFFFFFF);
  return text;
}

std::string Location(long n) {
  char text[64];
  // File 250 lies at "/pkg/d2/f250.bin".
  std::snprintf(text, sizeof text, "/pkg/d%ld/f%ld.bin", n / kFilesPerComponent, n);
  return text;
}

}  // namespace

bool MakePackageData(const std::string& scratch, PackageData* data) {
  // The name carries every setting that shapes the data, so a stamped folder of this name can be
  // reused as it is: 10000 files of 256 MiB with seed 42 are in "pkgdata-10000-268435456-42".
  const std::string name = "pkgdata-" + std::to_string(data->files) + "-" + std::to_string(data->bytes) + "-" +
                           std::to_string(data->seed) + (data->checksums ? "" : "-nosum");
  data->library = scratch + "/" + name;
  // Both paths are set before the stamp is looked at, so the caller has them for reused data as
  // well.
  data->payload = data->library + "/pkg";
  const std::string stamp = data->library + "/bench.stamp";
  if (std::filesystem::exists(stamp)) return true;
  if (!EnoughDisk(scratch, data->bytes)) return false;
  std::error_code error;
  std::filesystem::remove_all(data->library, error);
  std::printf("  (making %ld files of %.1f MiB in all in %s)\n", data->files, double(data->bytes) / (1 << 20),
              data->library.c_str());
  std::fflush(stdout);

  std::mt19937_64 rng(data->seed);
  const uint64_t mean = data->files > 0 ? data->bytes / uint64_t(data->files) : 0;
  std::string pdl =
      "sel = new Attribute().SetMCIDID({B2000001-0000-4000-8000-000000000001});\n"
      "p = new Package().SetMCIDID(" +
      GuidToString(kBenchPackageId) + ").SetName(\"Bench\").SetComponentExpr(sel);\n";
  std::string list, content;
  for (long n = 0; n < data->files; ++n) {
    // Sizes from half to one and a half times the mean.
    const uint64_t size = data->files == 1 ? mean : mean / 2 + (mean > 0 ? rng() % (mean + 1) : 0);
    content.resize(size);
    for (size_t i = 0; i < size; i += 8) {
      const uint64_t word = rng();
      // The last word is cut to what is left: 20 bytes are filled by 8, 8 and 4, so nothing is
      // written past the end.
      std::memcpy(&content[i], &word, size - i < 8 ? size - i : 8);
    }
    const std::string location = Location(n);
    const std::string path = data->library + location;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out) {
      std::fprintf(stderr, "mainroad: cannot write %s\n", path.c_str());
      return false;
    }
    char text[256];
    std::snprintf(text, sizeof text, "f%ld = new File().SetMCIDID(%s).SetName(\"f%ld.bin\").SetSize(%llu)", n,
                  Id(0xC1, n).c_str(), n, static_cast<unsigned long long>(size));
    pdl += text;
    // Without this call the index has no checksum for the file; ScaleCase uses that to compare how
    // many library bytes are hashed.
    if (data->checksums) pdl.append(".SetChecksum(").append(enginetest::Md5Guid(content)).append(")");
    // The same string as in the path written above, so the index entry points at the real file.
    pdl.append(".SetLocation(\"").append(location).append("\");\n");
    std::snprintf(text, sizeof text, "%sf%ld", list.empty() ? "" : ", ", n);
    list += text;
    // A component is closed after every 100 files and after the last one, so a short rest is not
    // lost: 250 files make components 0 and 1 of 100 files and component 2 of 50.
    if ((n + 1) % kFilesPerComponent == 0 || n + 1 == data->files) {
      const long component = n / kFilesPerComponent;
      std::snprintf(text, sizeof text,
                    "c%ld = new Component().SetMCIDID(%s).SetRelativePath(\"/d%ld/\").AddAttribute(sel).AddFile(",
                    component, Id(0xD0, component).c_str(), component);
      pdl.append(text).append(list).append(");\n");
      list.clear();
    }
  }
  enginetest::LibraryPlan plan;
  plan.pdl = pdl;
  const HRESULT hr = enginetest::BuildLibrary(data->library, plan);
  if (FAILED(hr)) {
    std::fprintf(stderr, "mainroad: the library of %s was not made: 0x%08X\n", data->library.c_str(), unsigned(hr));
    return false;
  }
  // Written last, so a run that broke off leaves no stamp and the next one starts over.
  std::ofstream(stamp) << name << "\n";
  return true;
}

OpenLibrary::OpenLibrary(const std::string& library) {
  sync_ = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  if (FAILED(sync_->Open(nullptr, enginetest::StringObject(library).Get(), nullptr, FALSE)) ||
      !sync_->LibraryIndex())
    return;
  if (FAILED(sync_->LibraryIndex()->FindObject(&kBenchPackageId, IID_IPackage, package_.PutVoid())) || !package_)
    return;
  // The mark is set only in the open library; the rollback in the destructor keeps it from being
  // stored.
  package_->SetComplete(1);
  // Reached only when the library opened, has an index and holds the bench package. Callers check
  // Ok() before they use the object.
  ok_ = true;
}

OpenLibrary::~OpenLibrary() {
  // Drops the mark on the package and the CIDs from AddCid, so the stored library stays the same
  // for the next case that reuses it.
  if (sync_) sync_->Rollback();
  ClearRecords();
}

// Needs a library that is Ok. The CID gets its folder, the bench package and a newly generated id;
// a failed creation gives an empty pointer.
ComPtr<IDistribution2> OpenLibrary::AddCid(const std::string& folder) {
  ComPtr<IDistribution2> cid;
  if (FAILED(sync_->LibraryIndex()->CreateDistribution(IID_IDistribution2, cid.PutVoid())) || !cid) return {};
  IRStringDataPtr path(folder.c_str());
  cid->SetObject(path.Get());
  cid->SetPackage(package_.Get());
  GUID id{};
  sync_->LibraryIndex()->GenerateGUID(&id);
  cid->SetMCIDID(&id);
  return cid;
}

}  // namespace mainroad

int main(int argc, char** argv) {
  using namespace mainroad;
  if (argc < 2) {
    std::fprintf(stderr, "usage: mainroad db|deploy|verify|scale|http --scratch=DIR [--repeats=N] [case flags]\n");
    return 2;
  }
  const std::string which = argv[1];
  const Flags flags(argc - 2, argv + 2);
  const std::string scratch = flags.Text("scratch", "");
  // Every case puts its data and copies under scratch, so there is no default for it. Wrong usage
  // ends with 2, while a case that fails ends with 1.
  if (flags.Bad() || scratch.empty()) {
    std::fprintf(stderr, "mainroad: --scratch=DIR is needed\n");
    return 2;
  }
  // Must come before the cases, because EnoughDisk cannot read the free space of a folder that
  // does not exist.
  std::filesystem::create_directories(scratch);
  EngineStartup(scratch);
  if (which == "db") return DatabaseCase(flags);
  if (which == "deploy") return DeployCase(flags);
  if (which == "verify") return VerifyCase(flags);
  if (which == "scale") return ScaleCase(flags);
  if (which == "http") return HttpCase(flags);
  std::fprintf(stderr, "mainroad: no case %s\n", which.c_str());
  return 2;
}
