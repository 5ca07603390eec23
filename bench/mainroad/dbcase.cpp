// The library database: a whole Commit (the index into the tree, the
// serialisation, the bzip2 stream, the generation file and its pointers,
// the fsyncs) against bzip2 -4 on the same serialised bytes, and a whole
// Open against bzip2 -dc of the generation's bzip2 stream. The in-memory
// serialisation and the object-tree parse are timed apart.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/mainroad/mainroad.h"
#include "engine/testsupport/libraryfixture.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringholders.h"

namespace mainroad {

namespace {

// The place under the root where Serialise saves the index and where the parse timing in OneSize
// looks for it. Both must use the same number, or the parse finds no index.
constexpr LONG kIndexNode = 2;
// Used only as a ceiling: MakeDatabase allows at most 20 * 2000 = 40000 new entries between two
// Commits.
constexpr long kFilesPerBatch = 2000;

// The serialised form of the library's tree with its index: the version
// word and the root object, as the generation file's bzip2 stream holds it.
bool Serialise(CSyncMCIDDB* sync, ComPtr<CMemBuff>* out) {
  // The index is put into the tree before the root is written. In the other order the buffer would
  // hold the tree as it stood before this save.
  if (FAILED(SaveObjectAtPath(sync->LibraryRoot(), sync->LibraryIndex(), {kIndexNode}))) return false;
  *out = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  // The order, version word and then root object, is the one the parse timing reads back. The
  // buffer is new on each call, so repeated calls do not append to one another.
  return SUCCEEDED((*out)->WriteU16(2)) && SUCCEEDED((*out)->WriteObject(sync->LibraryRoot()));
}

// Adds file entries to the open library's index, with names, locations,
// sizes and checksums drawn from the generator.
bool AddFiles(CSyncMCIDDB* sync, long first, long count, std::mt19937_64& rng) {
  // The caller passes the number of entries made so far as first, so names and ids run on across
  // batches and do not repeat.
  for (long n = first; n < first + count; ++n) {
    ComPtr<IIndexFile> file;
    if (FAILED(sync->LibraryIndex()->CreateFile(IID_IIndexFile, file.PutVoid())) || !file) return false;
    GUID id{};
    // The running number alone keeps the ids apart while it fits 32 bits, whatever the random tail
    // holds.
    id.Data1 = uint32_t(n);
    id.Data2 = 0xC100;
    id.Data3 = 0x4000;
    const uint64_t tail = rng();
    std::memcpy(id.Data4, &tail, sizeof id.Data4);
    file->SetMCIDID(&id);
    const std::string name = "file" + std::to_string(n) + ".dat";
    IZarnStringArrayPtr nameText(name.c_str());
    file->SetName(nameText.Get());
    // One folder name serves 100 entries: n = 1234 gives "/pkg/d12/file1234.dat". Only the index
    // entry is made here; no such file is written.
    IRStringDataPtr location(("/pkg/d" + std::to_string(n / 100) + "/" + name).c_str());
    file->SetLocation(location.Get());
    file->SetSize(DWORD(rng() % 1000000));
    BYTE checksum[16];
    // Two draws of 8 bytes fill the 16. Random bytes hardly compress, unlike the names and
    // locations, so they weigh on the size of the bzip2 stream.
    for (size_t i = 0; i < sizeof checksum; i += 8) {
      const uint64_t word = rng();
      std::memcpy(checksum + i, &word, 8);
    }
    file->SetChecksum(checksum);
    file->SetInLibrary(1);
  }
  return true;
}

// A library whose serialised tree is about `bytes` long, made once.
bool MakeDatabase(const std::string& scratch, uint64_t bytes, std::string* library) {
  *library = scratch + "/dbdata-" + std::to_string(bytes);
  // The stamp is written after the last batch. A folder without it was left half made, so it is
  // removed and built anew.
  const std::string stamp = *library + "/bench.stamp";
  if (std::filesystem::exists(stamp)) return true;
  std::error_code error;
  std::filesystem::remove_all(*library, error);
  enginetest::LibraryPlan plan;
  plan.pdl = "p = new Package().SetMCIDID(" + GuidToString(kBenchPackageId) + ").SetName(\"Bench\");\n";
  if (FAILED(enginetest::BuildLibrary(*library, plan))) return false;
  // The fixed seed repeats the same sequence of draws whenever a database is made.
  std::mt19937_64 rng(42);
  long made = 0;
  // Each turn opens the library afresh and measures its serialised size. It then either stops or
  // adds one more batch and commits it, so the size is taken from what was really stored.
  for (;;) {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    if (FAILED(sync->Open(nullptr, enginetest::StringObject(*library).Get(), nullptr, FALSE))) return false;
    ComPtr<CMemBuff> payload;
    if (!Serialise(sync.Get(), &payload)) return false;
    const uint64_t have = payload->Length();
    if (have >= bytes) {
      // The target is reached and this turn has nothing to store, so the session ends without a
      // Commit.
      sync->Rollback();
      break;
    }
    // The next batch, from the size each entry took so far.
    const uint64_t each = made > 0 ? have / uint64_t(made) : 0;
    // With 500 entries in 300000 bytes, each is 600; a target of 1000000 then gives 700000 / 600 +
    // 1 = 1167 entries. The + 1 keeps the batch above zero, so the loop always moves on. The fixed
    // part of the tree is counted in each, so a batch tends to fall short and the next turn makes
    // up the rest.
    long batch = each ? long((bytes - have) / each) + 1 : 500;
    if (batch > 20 * kFilesPerBatch) batch = 20 * kFilesPerBatch;
    if (!AddFiles(sync.Get(), made, batch, rng)) return false;
    made += batch;
    sync->SetChanged();
    if (FAILED(sync->Commit())) return false;
  }
  ClearRecords();
  std::ofstream(stamp) << made << " files\n";
  return true;
}

// The newest generation file of the library.
std::string GenerationFile(const std::string& library) {
  ComPtr<IWVFS> vfs;
  vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(library.c_str()));
  if (FAILED(vfs->Connect())) return "";
  // The pointer file names the current generation. When it is not valid the result is an empty
  // string, which OneSize takes as a failure.
  const PointerFileState state = ReadPointerFile(vfs.Get(), "/index/db.inf");
  if (!state.valid) return "";
  char name[32];
  // Eight lower-case hex digits with leading zeros: generation 26 is "/index/0000001a.db".
  std::snprintf(name, sizeof name, "/index/%08x.db", unsigned(state.generation));
  return library + name;
}

// Runs one size: the in-memory timings first, then the saves, the loads and the bzip2 runs. The
// result is 0 only when all timings succeeded and the stored stream equals the serialised bytes.
int OneSize(const std::string& scratch, int repeats, uint64_t bytes) {
  std::string library;
  if (!EnoughDisk(scratch, bytes) || !MakeDatabase(scratch, bytes, &library)) {
    std::fprintf(stderr, "mainroad: the database of %llu bytes was not made\n",
                 static_cast<unsigned long long>(bytes));
    return 1;
  }
  const std::string payloadFile = scratch + "/db.payload", packed = scratch + "/db.payload.bz2",
                    stream = scratch + "/db.stream.bz2";
  ULONG payloadBytes = 0;
  double serialise = -1, parse = -1;
  {
    // The serialised bytes for the reference, and the in-memory timings.
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    if (FAILED(sync->Open(nullptr, enginetest::StringObject(library).Get(), nullptr, FALSE))) return 1;
    ComPtr<CMemBuff> payload;
    // Every repeat replaces payload, so after Best it holds the bytes of the last run. The payload
    // file and the parse timing below both use those.
    serialise = Best(repeats, [&] {
      const auto start = Clock::now();
      if (!Serialise(sync.Get(), &payload)) return -1.0;
      return Seconds(start);
    });
    if (serialise < 0) return 1;
    payloadBytes = payload->Length();
    std::ofstream(payloadFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload->Data()), std::streamsize(payloadBytes));
    parse = Best(repeats, [&] {
      // Writing or an earlier parse leaves the position at the end, so the buffer is rewound
      // before each read, outside the timed part.
      payload->Rewind();
      const auto start = Clock::now();
      WORD version = 0;
      ComPtr<IRHSNode> root;
      ComPtr<IMCIndex> index;
      if (FAILED(payload->ReadU16(&version)) || FAILED(payload->ReadObject(IID_IRHSNode, root.PutVoid())) ||
          FAILED(CreateObjectAtPath(root.Get(), IID_IMCIndex, index.PutVoid(), {kIndexNode})))
        return -1.0;
      return Seconds(start);
    });
    // The session was only for measuring, so it ends without a Commit. The block then lets go of
    // the object before the save runs open the same library.
    sync->Rollback();
  }
  ClearRecords();
  const double mib = double(payloadBytes) / (1 << 20);
  std::printf("Database save and load: %.1f MiB serialised\n", mib);

  const double save = Best(repeats, [&] {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    if (FAILED(sync->Open(nullptr, enginetest::StringObject(library).Get(), nullptr, FALSE))) return -1.0;
    // Opening and marking the change stay outside the clock; only Commit is timed. A new object
    // per repeat makes each Commit start from a freshly opened library.
    sync->SetChanged();
    const auto start = Clock::now();
    const HRESULT hr = sync->Commit();
    const double seconds = Seconds(start);
    ClearRecords();
    return FAILED(hr) ? -1.0 : seconds;
  });
  const double load = Best(repeats, [&] {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    const auto start = Clock::now();
    const HRESULT hr = sync->Open(nullptr, enginetest::StringObject(library).Get(), nullptr, FALSE);
    const double seconds = Seconds(start);
    sync->Rollback();
    ClearRecords();
    return FAILED(hr) || !sync ? -1.0 : seconds;
  });
  // Looked up after the save runs, since their Commits write generations and move the pointers.
  const std::string generation = GenerationFile(library);
  // tail -c +16 starts its output at the 16th byte. The 15 bytes before it are dropped, so the
  // file starts where the bzip2 stream does.
  if (generation.empty() || !RunCommand("tail -c +16 " + Quote(generation) + " > " + Quote(stream))) return 1;
  const double compress = Best(repeats, [&] {
    // The sync of the output is part of the timed command, because the engine's Commit is timed
    // with its own fsyncs.
    return TimeCommand("bzip2 -4 -c " + Quote(payloadFile) + " > " + Quote(packed) + " && sync " + Quote(packed));
  });
  const double decompress = Best(repeats, [&] { return TimeCommand("bzip2 -dc " + Quote(stream) + " >/dev/null"); });
  // The generation's stream holds the same serialised bytes.
  const bool same = RunCommand("bzip2 -dc " + Quote(stream) + " | cmp -s - " + Quote(payloadFile));
  // The work files are removed before the results are judged, so a failed timing does not leave
  // them behind.
  for (const auto& path : {payloadFile, packed, stream}) std::remove(path.c_str());
  if (save < 0 || load < 0 || compress < 0 || decompress < 0 || parse < 0) return 1;
  if (!same) std::fprintf(stderr, "mainroad: the generation's stream differs from the serialised tree\n");
  // Sizes are asked for in units of 1000000 bytes but shown in units of 1 << 20: 20000000 bytes
  // are 19.07 and give the label "19 MB".
  const std::string size = std::to_string(int(mib + 0.5)) + " MB";
  Row("Database save (Commit), " + size, "bzip2 -4", "MB/s", mib / save, mib / compress);
  Row("Database load (Open), " + size, "bzip2 -dc", "MB/s", mib / load, mib / decompress);
  char text[200];
  std::snprintf(text, sizeof text, "serialisation %.1f MB/s (%.3f s), object-tree parse %.1f MB/s (%.3f s)",
                mib / serialise, serialise, mib / parse, parse);
  Note("Database in memory, " + size, text);
  return same ? 0 : 1;
}

}  // namespace

int DatabaseCase(const Flags& flags) {
  const std::string scratch = flags.Text("scratch", "");
  const int repeats = int(flags.Int("repeats", 3));
  const std::string list = flags.Text("mb", "1,20");
  int result = 0;
  for (size_t at = 0; at < list.size();) {
    // For "1,20" the first turn reads 1 and moves at to 2. The second finds no comma, and substr
    // clips the huge length to the end of the text.
    const size_t comma = list.find(',', at);
    const long mb = std::strtol(list.substr(at, comma - at).c_str(), nullptr, 10);
    at = comma == std::string::npos ? list.size() : comma + 1;
    // Zero, negative and non-numeric entries are skipped, strtol giving 0 for the last. A size
    // that fails sets the result but does not stop the sizes after it.
    if (mb > 0 && OneSize(scratch, repeats, uint64_t(mb) * 1000000) != 0) result = 1;
  }
  return result;
}

}  // namespace mainroad
