// Writes and reads about 100 MiB of node data as a database generation file
// (WriteCompressedDatabase, ReadCompressedDatabase through the local file
// system), and runs bzip2 -4 and bzip2 -dc on the same payload in the same
// run. Each measurement runs in a process of its own, so that its peak
// resident size is its own.
// Usage: generationbench DIR [MiB]   (files are made in DIR, 100 MiB unless given)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libfiles/compresseddb.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/nodes/node.h"
#include "storage/streams/streams.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

using Clock = std::chrono::steady_clock;

constexpr LONG kLeavesPerNode = 32;
constexpr size_t kLeafBytes = 2048;

// A tree of about `bytes` of values: texts with repetition and blocks of
// mixed bytes, 32 leaves under each child of the root.
ComPtr<IWHSNode> NodeData(size_t bytes) {
  std::mt19937 rng(42);
  const char* words[] = {"library ", "parent ", "package ", "central ", "installation ", "deploy ",
                         "schedule ", "<Message id=\"17\">", "update ", "checksum "};
  ComPtr<IWHSNode> root;
  CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid());
  std::string text;
  std::vector<BYTE> block;
  size_t made = 0;
  for (LONG group = 0; made < bytes; ++group) {
    ComPtr<IWHSNode> node;
    root->CreateChild(group, IID_IWHSNode, node.PutVoid());
    for (LONG leaf = 0; leaf < kLeavesPerNode && made < bytes; ++leaf) {
      ComPtr<IWHSNode> child;
      node->CreateChild(leaf, IID_IWHSNode, child.PutVoid());
      ComPtr<IWHSNodeData> data;
      child.As(&data);
      if (leaf % 4 == 3) {
        block.clear();
        while (block.size() < kLeafBytes) {
          if (rng() % 4 == 0) {
            for (int i = 0; i < 64; ++i) block.push_back(BYTE(rng()));
          } else {
            const char* w = words[rng() % 10];
            block.insert(block.end(), w, w + std::strlen(w));
          }
        }
        data->SetBlob(block.data(), ULONG(block.size()));
        made += block.size();
      } else {
        text.clear();
        while (text.size() < kLeafBytes) text += words[rng() % 10];
        data->SetString08(text.c_str());
        made += text.size();
      }
    }
  }
  return root;
}

struct Measure {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs `work` in a child process; it answers a number (the seconds it
// timed, or the size it made), negative on failure.
Measure InChild(const std::function<double()>& work) {
  int fds[2];
  Measure m;
  if (pipe(fds) != 0) return m;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double seconds = work();
    if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(3);
    _exit(seconds < 0 ? 1 : 0);
  }
  close(fds[1]);
  double seconds = -1;
  if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && seconds >= 0;
  m.seconds = seconds;
  m.peakKiB = usage.ru_maxrss;
  return m;
}

// bzip2 with its arguments, from one file into another.
Measure Command(const char* const* args, const std::string& in, const std::string& out) {
  Measure m;
  // Spawned without a copy of this process, so that the peak is the command's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.peakKiB = usage.ru_maxrss;
  return m;
}

ComPtr<IUnknown> Locator(const char* text) {
  ComPtr<IUnknown> locator;
  CreateLocator(text, locator.Put());
  return locator;
}

ComPtr<IWVFS> Directory(const std::string& dir) {
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(dir.c_str()));
  if (FAILED(vfs->Connect())) return {};
  return vfs;
}

// A byte writer that compares what it is given with a file.
class CCompareWriter final : public IByteWriter, public CObjectBase {
 public:
  explicit CCompareWriter(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~CCompareWriter() override {
    if (file_) std::fclose(file_);
  }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IByteWriter>(this, riid); }
  HRESULT Write(const BYTE* data, ULONG count) override {
    expected_.resize(count);
    if (!file_ || std::fread(expected_.data(), 1, count, file_) != count ||
        std::memcmp(expected_.data(), data, count) != 0)
      return E_FAIL;
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }
  bool AtEnd() { return file_ && std::fgetc(file_) == EOF; }

 private:
  FILE* file_;
  std::vector<BYTE> expected_;
};

// The decompressed content of the file: the version word and the tree.
std::vector<BYTE> Payload(IUnknown* root) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  buffer->WriteU16(2);
  buffer->WriteObject(root);
  return std::vector<BYTE>(buffer->Data(), buffer->Data() + buffer->Length());
}

void Row(const char* who, const Measure& m, double mib) {
  std::printf("%-32s %7.1f MB/s   peak RSS %7.1f MiB%s\n", who, mib / m.seconds, double(m.peakKiB) / 1024,
              m.ok ? "" : "   FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generationbench DIR [MiB]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const std::string payload = dir + "/generation.payload", packed = payload + ".bz2", unpacked = payload + ".out";

  // The payload, written once for the bzip2 program and for the check.
  size_t payloadBytes = 0;
  const Measure made = InChild([&] {
    const std::vector<BYTE> bytes = Payload(NodeData(mib << 20).Get());
    FILE* f = std::fopen(payload.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    return ok ? double(bytes.size()) : -1.0;
  });
  if (!made.ok) {
    std::fprintf(stderr, "generationbench: cannot write %s\n", payload.c_str());
    return 1;
  }
  payloadBytes = size_t(made.seconds);
  const double payloadMiB = double(payloadBytes) / (1 << 20);

  const Measure ourWrite = InChild([&] {
    ComPtr<IWHSNode> root = NodeData(mib << 20);
    ComPtr<IWVFS> vfs = Directory(dir);
    ComPtr<IWVFSFile> file;
    if (!vfs || FAILED(vfs->OpenWrite(IID_IUnknown, Locator("/generation.db").Get(), FALSE, IID_IWVFSFile,
                                      file.PutVoid())))
      return -1.0;
    const auto start = Clock::now();
    const HRESULT hr = WriteCompressedDatabase(nullptr, IID_IWVFSFile, file.Get(), IID_IWHSNode, root.Get());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return SUCCEEDED(hr) ? seconds : -1.0;
  });
  const Measure ourRead = InChild([&] {
    ComPtr<IWVFS> vfs = Directory(dir);
    ComPtr<IRVFSFile> file;
    if (!vfs ||
        FAILED(vfs->OpenRead(IID_IUnknown, Locator("/generation.db").Get(), IID_IRVFSFile, file.PutVoid())))
      return -1.0;
    const auto start = Clock::now();
    ComPtr<IUnknown> root;
    const HRESULT hr = ReadCompressedDatabase(nullptr, IID_IRVFSFile, file.Get(), IID_IUnknown, root.PutVoid());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (FAILED(hr) || !root) return -1.0;
    // The tree read back is the one written: its stored form is compared
    // with the payload file as it is written out.
    auto compare = ComPtr<CCompareWriter>::Adopt(new CCompareWriter(payload));
    HRESULT result = S_OK;
    auto stream = ComPtr<CByteWriterOutStream>::Adopt(
        new CByteWriterOutStream(static_cast<IByteWriter*>(compare.Get()), &result));
    if (SUCCEEDED(result)) result = stream->WriteU16(2);
    if (SUCCEEDED(result)) result = stream->WriteObject(root.Get());
    return SUCCEEDED(result) && compare->AtEnd() ? seconds : -1.0;
  });
  const char* const compress[] = {"bzip2", "-4", nullptr};
  const char* const decompress[] = {"bzip2", "-dc", nullptr};
  const Measure theirWrite = Command(compress, payload, packed);
  const Measure theirRead = Command(decompress, packed, unpacked);
  const bool sameOutput = std::system(("cmp -s '" + payload + "' '" + unpacked + "'").c_str()) == 0;
  for (const auto& p : {payload, packed, unpacked, dir + "/generation.db"}) std::remove(p.c_str());

  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("%.1f MiB of node data (payload of the generation file)\n", payloadMiB);
  std::printf("(each peak counts from that of the launching process, %.1f MiB)\n", double(self.ru_maxrss) / 1024);
  Row("WriteCompressedDatabase", ourWrite, payloadMiB);
  Row("bzip2 -4", theirWrite, payloadMiB);
  Row("ReadCompressedDatabase", ourRead, payloadMiB);
  Row("bzip2 -dc", theirRead, payloadMiB);
  if (ourWrite.ok && theirWrite.ok && ourRead.ok && theirRead.ok) {
    std::printf("write takes %.0f%% of the command's time, read %.0f%%\n", 100 * ourWrite.seconds / theirWrite.seconds,
                100 * ourRead.seconds / theirRead.seconds);
  }
  const bool ok = ourWrite.ok && ourRead.ok && theirWrite.ok && theirRead.ok && sameOutput;
  std::printf("%s\n", ok ? "both round trips exact" : "ROUND TRIP FAILED");
  return ok ? 0 : 1;
}
