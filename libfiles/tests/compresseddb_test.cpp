#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libfiles/compresseddb.h"
#include "libfiles/liberrors.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/testing/prefixes.h"
#include "storage/com/registrations.h"
#include "storage/streams/storable.h"
#include "storage/tests/fixtures.h"

// A stored object that writes which format id its stream answered, and on
// reading notes which one the reading stream answers.
COM_INTERFACE(IFormatProbe) : IUnknown {
  virtual BYTE SavedUnder() = 0;
  virtual BYTE LoadedUnder() = 0;

 protected:
  ~IFormatProbe() = default;
};
DECLARE_IID(IFormatProbe, "{7A3C0E21-5B44-4C1F-9E0D-2F6A8B1C3D42}");
constexpr CLSID CLSID_CFormatProbe = MakeGuid("{7A3C0E22-5B44-4C1F-9E0D-2F6A8B1C3D42}");

static BYTE FormatOf(IUnknown* stream) {
  ComPtr<IUnknown> marker;
  if (SUCCEEDED(stream->QueryInterface(DATABASE_FORMAT_V1, marker.PutVoid()))) return 1;
  if (SUCCEEDED(stream->QueryInterface(DATABASE_FORMAT_V2, marker.PutVoid()))) return 2;
  return 0;
}

class CFormatProbe final : public IFormatProbe, public IStreamable, public IHSStorable, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<IFormatProbe, IStreamable, IHSStorable>(this, riid);
  }
  BYTE SavedUnder() override { return saved_; }
  BYTE LoadedUnder() override { return loaded_; }
  HRESULT Load(IinStream* stream) override {
    loaded_ = FormatOf(stream);
    return stream->ReadU08(&saved_);
  }
  HRESULT Save(IoutStream* stream) override { return stream->WriteU08(FormatOf(stream)); }
  HRESULT SaveWithClassId(IoutStream* stream) override {
    return SaveStreamWithClassId(this, stream, CLSID_CFormatProbe);
  }
  HRESULT Load(IRHSNode*) override { return E_NOTIMPL; }
  HRESULT Save(IWHSNode*) override { return E_NOTIMPL; }
  HRESULT SaveWithClassId(IWHSNode*) override { return E_NOTIMPL; }

 private:
  BYTE saved_ = 9, loaded_ = 9;
};

REGISTER_STORABLE_CLASS(CFormatProbe, CLSID_CFormatProbe);

// A stored object whose save writes many bytes, then fails.
class CFailingSave final : public IStreamable, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IStreamable>(this, riid); }
  HRESULT Load(IinStream*) override { return E_NOTIMPL; }
  HRESULT Save(IoutStream* stream) override {
    const std::vector<BYTE> bytes(1 << 20, 0x5A);
    for (int i = 0; i < 3; ++i) {
      HRESULT hr = stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
      if (FAILED(hr)) return hr;
    }
    return E_FAIL;
  }
  HRESULT SaveWithClassId(IoutStream* stream) override { return Save(stream); }
};

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

// A file of the file system held in memory, counting what is done to it.
class CTestFile final : public IRVFSFile, public IWVFSFile, public CObjectBase {
 public:
  explicit CTestFile(Bytes bytes = {}) : bytes_(std::move(bytes)) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRVFSFile)) return static_cast<IRVFSFile*>(this);
    if (IsEqualIID(riid, IID_IWVFSFile)) return static_cast<IWVFSFile*>(this);
    return nullptr;
  }
  HRESULT Read(BYTE* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (reads++ == failingRead) return VFS_E_READ;
    const ULONG n = ULONG(std::min<size_t>(size, bytes_.size() - at_));
    std::copy_n(bytes_.begin() + long(at_), n, buffer);
    at_ += n;
    if (read) *read = n;
    return n == size ? S_OK : VFS_S_SHORT_READ;
  }
  HRESULT Write(const BYTE* data, ULONG size) override {
    if (writes++ == failingWrite) return VFS_E_WRITE;
    bytes_.insert(bytes_.end(), data, data + size);
    return S_OK;
  }
  HRESULT Close() override {
    ++closes;
    return S_OK;
  }
  const Bytes& bytes() const { return bytes_; }

  int reads = 0, writes = 0, closes = 0;
  int failingWrite = -1;  // the index of a write that fails
  int failingRead = -1;   // the index of a read that fails

 private:
  Bytes bytes_;
  size_t at_ = 0;
};

ComPtr<CTestFile> FileOf(const Bytes& bytes = {}) { return ComPtr<CTestFile>::Adopt(new CTestFile(bytes)); }
IUnknown* Unknown(CTestFile* f) { return static_cast<IRVFSFile*>(f); }


class CompressedDatabaseTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_EQ(g_registerCFormatProbe, S_OK);
    LibraryErrorStack().AttachThread();
  }
  void TearDown() override {
    LibraryErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }

  // The fixture's tree, built through the node interfaces.
  static ComPtr<IWHSNode> FixtureTree() {
    auto root = NewNode();
    DataOf(Child(root.Get(), 1).Get())->SetU32(10);
    DataOf(Child(root.Get(), 2).Get())->SetString08("Main library");
    auto three = Child(root.Get(), 3);
    DataOf(Child(three.Get(), 1).Get())->SetU16(7);
    DataOf(Child(three.Get(), 2).Get())->SetString16(u"Lib");
    Bytes blob;
    for (int i = 0; i < 50; ++i) blob.insert(blob.end(), {0x00, 0x01, 0xFE, 0xFF});
    DataOf(Child(root.Get(), 4).Get())->SetBlob(blob.data(), ULONG(blob.size()));
    DataOf(Child(root.Get(), 300).Get())->SetS32(-5);
    return root;
  }
  static Bytes Payload() { return LoadHex("generation_payload.hex"); }

  // A generation file of the given content, compressed by our coder.
  static Bytes FileWithContent(const Bytes& content) {
    auto c = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
    EXPECT_EQ(c->Put(content.data(), ULONG(content.size())), S_OK);
    c->Finish();
    Bytes file(kDatabaseFileHeader, kDatabaseFileHeader + kDatabaseFileHeaderSize);
    BYTE chunk[4096];
    ULONG got = 0;
    while (SUCCEEDED(c->Get(chunk, sizeof chunk, &got)) && got > 0) file.insert(file.end(), chunk, chunk + got);
    return file;
  }
  static Bytes Written(DatabaseVersionRecord* version, IUnknown* root) {
    auto file = FileOf();
    EXPECT_EQ(WriteCompressedDatabase(version, IID_IWVFSFile, Unknown(file.Get()), IID_IUnknown, root), S_OK);
    EXPECT_EQ(file->closes, 1);
    return file->bytes();
  }
  // The decompressed content of a generation file, by our decompressor.
  static Bytes Content(const Bytes& file) {
    auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
    EXPECT_EQ(d->Put(file.data() + kDatabaseFileHeaderSize, ULONG(file.size() - kDatabaseFileHeaderSize)), S_OK);
    Bytes out(1 << 16);
    ULONG got = 0;
    EXPECT_EQ(d->Get(out.data(), ULONG(out.size()), &got), S_OK);
    out.resize(got);
    return out;
  }
  static HRESULT Read(const Bytes& file, ComPtr<IUnknown>* root, DatabaseVersionRecord* version = nullptr) {
    auto source = FileOf(file);
    return ReadCompressedDatabase(version, IID_IRVFSFile, Unknown(source.Get()), IID_IUnknown, root->PutVoid());
  }
  static ComPtr<IUnknown> Probe() {
    ComPtr<IUnknown> probe;
    EXPECT_EQ(CreateRegisteredInstance(CLSID_CFormatProbe, IID_IUnknown, probe.PutVoid()), S_OK);
    return probe;
  }
  static const ErrorRecord* Find(DWORD event) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i)
      if (LibraryErrorStack().GetAt(i).messageId == event) return &LibraryErrorStack().GetAt(i);
    return nullptr;
  }
  std::string Path(const char* name) const { return root_ + "/" + name; }
  static void Save(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  static int Run(const std::string& command) { return std::system(("set -e; " + command).c_str()); }
};

TEST_F(CompressedDatabaseTest, TheFixtureIsTheTreesObjectForm) {
  const Bytes payload = Payload();
  ASSERT_EQ(payload.size(), 290u);
  EXPECT_EQ(Hex(Bytes(payload.begin(), payload.begin() + 18)),
            Hex({0x02, 0x00, 0xd1, 0x85, 0x80, 0xd9, 0x86, 0x75, 0xd3, 0x11, 0xb0, 0x8a, 0x00, 0x10, 0x5a, 0x30,
                 0x5a, 0x2b}));
  EXPECT_EQ(Hex(ObjectForm(FixtureTree().Get())), Hex(Bytes(payload.begin() + 2, payload.end())));
}

TEST_F(CompressedDatabaseTest, OurFileIsReadByTheBzip2Program) {
  const Bytes file = Written(nullptr, FixtureTree().Get());
  ASSERT_GT(file.size(), 19u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 15), std::string("DOVODEVI V1.0 \0", 15));
  EXPECT_EQ(std::string(file.begin() + 15, file.begin() + 19), "BZh4");
  Save(Path("f.db"), file);
  ASSERT_EQ(Run("tail -c +16 '" + Path("f.db") + "' | bzip2 -dc > '" + Path("f.out") + "'"), 0);
  EXPECT_EQ(Hex(testsupport::ReadFileBytes(Path("f.out"))), Hex(Payload()));
  EXPECT_EQ(Run("tail -c +16 '" + Path("f.db") + "' | bzip2 -t"), 0);
}

TEST_F(CompressedDatabaseTest, TheBzip2ProgramsFileIsReadBack) {
  const Bytes payload = Payload();
  Save(Path("payload"), payload);
  for (const char* level : {"-4", "-9"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(Run("{ printf 'DOVODEVI V1.0 \\0'; bzip2 " + std::string(level) + " < '" + Path("payload") + "'; } > '" +
                  Path("theirs.db") + "'"),
              0);
    ComPtr<IUnknown> root;
    DatabaseVersionRecord version;
    ASSERT_EQ(Read(testsupport::ReadFileBytes(Path("theirs.db")), &root, &version), S_OK);
    ComPtr<IRHSNode> tree;
    ASSERT_EQ(root.As(&tree), S_OK);
    EXPECT_EQ(tree->IsEqual(FixtureTree().Get()), S_OK);
    EXPECT_EQ(Hex(ObjectForm(root.Get())), Hex(Bytes(payload.begin() + 2, payload.end())));
    EXPECT_EQ(version.version, 2u);
    EXPECT_EQ(version.writeVersion, 2u);
    EXPECT_EQ(version.set, 1u);
  }
}

TEST_F(CompressedDatabaseTest, VersionsAndTheirFormatIds) {
  struct Case {
    const char* name;
    bool withRecord;
    DatabaseVersionRecord record;
    BYTE word;         // the version word written
    BYTE savedUnder;   // the format id the writing stream answered: 0 none
    DWORD recordAfter;  // the record's first value afterwards
  } cases[] = {
      {"{1, 1, set}", true, {1, 1, 1}, 1, 1, 1},
      {"{2, 2, set}", true, {2, 2, 1}, 2, 2, 2},
      {"{0, 7, set}: any other version writes 2", true, {0, 7, 1}, 2, 2, 7},
      {"{5, 1, not set}", true, {5, 1, 0}, 2, 0, 5},
      {"no record", false, {}, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseVersionRecord record = c.record;
    const Bytes file = Written(c.withRecord ? &record : nullptr, Probe().Get());
    const Bytes content = Content(file);
    ASSERT_EQ(content.size(), 2u + 16 + 1);
    EXPECT_EQ(content[0], c.word);
    EXPECT_EQ(content[1], 0);
    EXPECT_EQ(content.back(), c.savedUnder);
    EXPECT_EQ(record.version, c.recordAfter);

    // Reading sets the record and gives the stream the id of the version read.
    ComPtr<IUnknown> root;
    DatabaseVersionRecord read;
    ASSERT_EQ(Read(file, &root, &read), S_OK);
    ComPtr<IFormatProbe> probe;
    ASSERT_EQ(root.As(&probe), S_OK);
    EXPECT_EQ(probe->LoadedUnder(), c.word);
    EXPECT_EQ(probe->SavedUnder(), c.savedUnder);
    EXPECT_EQ(read.version, c.word);
    EXPECT_EQ(read.writeVersion, c.word);
    EXPECT_EQ(read.set, 1u);
  }
}

TEST_F(CompressedDatabaseTest, AVersionOneFileIsWrittenAgainAsVersionOne) {
  Bytes content = Payload();
  content[0] = 1;
  ComPtr<IUnknown> root;
  DatabaseVersionRecord record;
  ASSERT_EQ(Read(FileWithContent(content), &root, &record), S_OK);
  EXPECT_EQ(record.version, 1u);
  EXPECT_EQ(record.writeVersion, 1u);
  EXPECT_EQ(record.set, 1u);
  const Bytes again = Content(Written(&record, root.Get()));
  EXPECT_EQ(Hex(again), Hex(content));
}

TEST_F(CompressedDatabaseTest, UnknownVersionsAndHeaders) {
  ComPtr<IUnknown> root;
  EXPECT_EQ(Read(FileWithContent({0x03, 0x00}), &root), E_UNEXPECTED);
  const ErrorRecord* record = Find(EV_DB_UNEXPECTED_VERSION);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hr, E_UNEXPECTED);
  EXPECT_EQ(record->inserts, std::vector<std::string>{"3"});
  EXPECT_EQ(root.Get(), nullptr);

  const Bytes good = Written(nullptr, FixtureTree().Get());
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"fourteen bytes", Bytes(good.begin(), good.begin() + 14)},
      {"lower case", [&] {
         Bytes b = good;
         for (int i = 0; i < 8; ++i) b[i] = BYTE(std::tolower(b[i]));
         return b;
       }()},
      {"no NUL", [&] {
         Bytes b = good;
         b[14] = ' ';
         return b;
       }()},
      {"another version", [&] {
         Bytes b = good;
         b[12] = '1';
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryErrorStack().DetachThread();
    LibraryErrorStack().AttachThread();
    EXPECT_EQ(Read(c.file, &root), VFS_E_UNKNOWN_CONTENT);
    const ErrorRecord* r = Find(EV_DB_NOT_IDENTIFIED);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hr, VFS_E_UNKNOWN_CONTENT);
    EXPECT_EQ(root.Get(), nullptr);
  }
}

TEST_F(CompressedDatabaseTest, DamagedStreamsGiveNoTree) {
  const Bytes good = Written(nullptr, FixtureTree().Get());
  ComPtr<IUnknown> root;
  ASSERT_EQ(Read(good, &root), S_OK);
  testsupport::ForEachPrefix(
      good,
      [&](const Bytes& cut, size_t length) {
        LibraryErrorStack().DetachThread();
        LibraryErrorStack().AttachThread();
        EXPECT_EQ(Read(cut, &root), BZ_E_DATA) << "cut at " << length;
        EXPECT_EQ(root.Get(), nullptr);
        const ErrorRecord* record = Find(EV_DB_NOT_IDENTIFIED);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->hr, BZ_E_DATA);
      },
      kDatabaseFileHeaderSize);
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(Read(longer, &root), BZ_E_DATA);
  EXPECT_EQ(root.Get(), nullptr);
  Bytes twice = good;
  twice.insert(twice.end(), good.begin() + kDatabaseFileHeaderSize, good.end());
  EXPECT_EQ(Read(twice, &root), BZ_E_DATA);
  EXPECT_EQ(root.Get(), nullptr);

  // A sound stream whose tree claims a blob of 2 GiB and holds 4 bytes of it:
  // refused as damaged, without an allocation of that size.
  const Bytes crafted = {0x02, 0x00,                                                  // version 2
                         0xD1, 0x85, 0x80, 0xD9, 0x86, 0x75, 0xD3, 0x11,              // CLSID of CHSNode
                         0xB0, 0x8A, 0x00, 0x10, 0x5A, 0x30, 0x5A, 0x2B,              //
                         0x04, 0xFF, 0xFF, 0xFF, 0xFF,                                // root: key -1, no count
                         0x0C, 0x0B, 0x00, 0x00, 0x00, 0x80, 'a', 'b', 'c', 'd'};     // blob of 0x80000000 bytes
  EXPECT_EQ(Read(FileWithContent(crafted), &root), HS_E_DAMAGED);
  EXPECT_EQ(root.Get(), nullptr);
}

TEST_F(CompressedDatabaseTest, TheSizeLimitStopsABomb) {
  const Bytes bomb = FileWithContent(Bytes(8 << 20, 0));
  ASSERT_LT(bomb.size(), 1000u);
  ComPtr<IUnknown> root;
  EXPECT_EQ(DatabaseSizeLimit(), 1024ull << 20);
  // Under the default limit the zeros are decoded: a version word 0.
  EXPECT_EQ(Read(bomb, &root), E_UNEXPECTED);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD zero = 0, one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"DatabaseSizeLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(DatabaseSizeLimit(), 1024ull << 20);
  ASSERT_EQ(RegSetValueExW(key, u"DatabaseSizeLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(DatabaseSizeLimit(), 1ull << 20);
  EXPECT_EQ(Read(bomb, &root), BZ_E_MEMORY);
  EXPECT_EQ(root.Get(), nullptr);
  const ErrorRecord* record = Find(EV_DB_NOT_IDENTIFIED);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hr, BZ_E_MEMORY);
  // A database within the limit still reads.
  EXPECT_EQ(Read(Written(nullptr, FixtureTree().Get()), &root), S_OK);
}

TEST_F(CompressedDatabaseTest, TheAdapters) {
  auto source = FileOf(FileWithContent({'a', 'b', 'c'}));
  auto in = ComPtr<CBufferedInFile>::Adopt(new CBufferedInFile);
  BYTE buffer[kDatabaseFileHeaderSize];
  ULONG got = 7;
  EXPECT_EQ(in->Read(buffer, 1, &got), VFS_E_NOT_ATTACHED);
  EXPECT_EQ(in->Close(), VFS_E_NOT_ATTACHED);
  auto decompressor = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  IUnknown* coder = static_cast<IStreamCoder*>(decompressor.Get());
  EXPECT_EQ(in->Attach(IID_IRVFSFile, nullptr, IID_IStreamCoder, coder), E_INVALIDARG);
  EXPECT_EQ(in->Attach(IID_IRVFSFile, Unknown(source.Get()), IID_IStreamCoder, Unknown(source.Get())), E_INVALIDARG);
  ASSERT_EQ(in->Attach(IID_IRVFSFile, Unknown(source.Get()), IID_IStreamCoder, coder), S_OK);
  EXPECT_EQ(in->Attach(IID_IRVFSFile, Unknown(source.Get()), IID_IStreamCoder, coder), VFS_E_ALREADY_ATTACHED);
  ULONG header = 0;
  ASSERT_EQ(source->Read(buffer, ULONG(kDatabaseFileHeaderSize), &header), S_OK);
  const int reads = source->reads;
  EXPECT_EQ(in->Read(buffer, 0, &got), S_OK);
  EXPECT_EQ(source->reads, reads);  // nothing taken from the source
  EXPECT_EQ(in->Read(buffer, 2, &got), S_OK);
  EXPECT_EQ(std::string(buffer, buffer + got), "ab");
  EXPECT_EQ(in->Read(buffer, 8, &got), VFS_S_SHORT_READ);
  EXPECT_EQ(std::string(buffer, buffer + got), "c");
  EXPECT_EQ(in->Read(buffer, 8, &got), VFS_S_SHORT_READ);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(in->Close(), S_OK);
  EXPECT_EQ(source->closes, 1);

  auto target = FileOf();
  auto out = ComPtr<CBufferedOutFile>::Adopt(new CBufferedOutFile);
  EXPECT_EQ(out->Write(buffer, 1), VFS_E_NOT_ATTACHED);
  EXPECT_EQ(out->Close(), VFS_E_NOT_ATTACHED);
  auto compressor = ComPtr<CBzip2Compressor>::Adopt(new CBzip2Compressor);
  ASSERT_EQ(out->Attach(IID_IWVFSFile, Unknown(target.Get()), IID_IStreamCoder,
                        static_cast<IStreamCoder*>(compressor.Get())),
            S_OK);
  EXPECT_EQ(out->Attach(IID_IWVFSFile, Unknown(target.Get()), IID_IStreamCoder,
                        static_cast<IStreamCoder*>(compressor.Get())),
            VFS_E_ALREADY_ATTACHED);
  // Small and large writes, around the gathering buffer.
  Bytes data;
  for (ULONG size : {1u, 3u, 70000u, 5u, 65536u, 200000u}) {
    Bytes part(size, BYTE(size));
    data.insert(data.end(), part.begin(), part.end());
    ASSERT_EQ(out->Write(part.data(), size), S_OK);
  }
  EXPECT_EQ(out->Close(), S_OK);
  const int writes = target->writes;
  EXPECT_EQ(out->Close(), S_OK);
  EXPECT_EQ(target->writes, writes);
  EXPECT_EQ(target->closes, 1);
  EXPECT_EQ(out->Write(buffer, 1), VFS_E_CLOSED);
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(target->bytes().data(), ULONG(target->bytes().size())), S_OK);
  EXPECT_TRUE(d->Ended());
  EXPECT_EQ(d->OutputSize(), data.size());
}

TEST_F(CompressedDatabaseTest, AFailedWriteOfTheTailFailsTheWrite) {
  for (int failing : {0, 1}) {  // the header, then the first compressed piece
    SCOPED_TRACE(failing);
    auto file = FileOf();
    file->failingWrite = failing;
    EXPECT_EQ(WriteCompressedDatabase(nullptr, IID_IWVFSFile, Unknown(file.Get()), IID_IUnknown, FixtureTree().Get()),
              VFS_E_WRITE);
  }
  EXPECT_EQ(WriteCompressedDatabase(nullptr, IID_IWVFSFile, nullptr, IID_IUnknown, FixtureTree().Get()), E_INVALIDARG);
}

// A tree large enough that its stream spans many source pieces and its
// content many of the pieces the decoding thread hands to the parse.
ComPtr<IWHSNode> LargeTree() {
  auto root = NewNode();
  Bytes noise(300000);
  uint32_t state = 12345;
  for (auto& b : noise) {
    state = state * 1103515245u + 12345u;
    b = BYTE(state >> 24);
  }
  DataOf(Child(root.Get(), 1).Get())->SetBlob(noise.data(), ULONG(noise.size()));
  Bytes pattern(3 << 20);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = BYTE(i % 251);
  DataOf(Child(root.Get(), 2).Get())->SetBlob(pattern.data(), ULONG(pattern.size()));
  auto many = Child(root.Get(), 3);
  for (LONG key = 1; key <= 5000; ++key) DataOf(Child(many.Get(), key).Get())->SetU32(DWORD(key) * 7919u);
  return root;
}

// The content of a generation file: the version word and the object form.
Bytes ContentOf(WORD word, IUnknown* root) {
  Bytes content = {BYTE(word), BYTE(word >> 8)};
  const Bytes form = ObjectForm(root);
  content.insert(content.end(), form.begin(), form.end());
  return content;
}

TEST_F(CompressedDatabaseTest, ALargeTreeIsTheSameStreamAndReadsBack) {
  const auto tree = LargeTree();
  const Bytes content = ContentOf(2, tree.Get());
  ASSERT_GT(content.size(), 3u << 20);
  // Written while a second thread compresses: byte for byte the one coder's file.
  const Bytes file = Written(nullptr, tree.Get());
  const Bytes single = FileWithContent(content);
  ASSERT_GT(file.size(), 4u * 65535);
  EXPECT_TRUE(file == single) << "the written file differs from the one coder's";

  auto source = FileOf(file);
  ComPtr<IUnknown> root;
  DatabaseVersionRecord version;
  ASSERT_EQ(ReadCompressedDatabase(&version, IID_IRVFSFile, Unknown(source.Get()), IID_IUnknown, root.PutVoid()),
            S_OK);
  ComPtr<IRHSNode> read;
  ASSERT_EQ(root.As(&read), S_OK);
  EXPECT_EQ(read->IsEqual(tree.Get()), S_OK);
  EXPECT_EQ(version.version, 2u);
  // The source is read as before: the header, then pieces of 65535 bytes up
  // to the short one.
  const size_t stream = file.size() - kDatabaseFileHeaderSize;
  EXPECT_EQ(source->reads, int(1 + stream / 65535 + 1));
  EXPECT_EQ(LibraryErrorStack().GetCount(), 0u);
}

TEST_F(CompressedDatabaseTest, ATreeWhoseBlocksAreLeftToOneThreadReadsBack) {
  // Zeros far beyond a block's size: the blocks after the first expand too far
  // to be held, and the stream is decoded again in one thread from where the
  // first block ended.
  auto tree = LargeTree();
  const Bytes zeros(size_t(24) << 20, 0);
  DataOf(Child(tree.Get(), 4).Get())->SetBlob(zeros.data(), ULONG(zeros.size()));
  DataOf(Child(tree.Get(), 5).Get())->SetU32(77);
  const Bytes file = Written(nullptr, tree.Get());
  auto source = FileOf(file);
  ComPtr<IUnknown> root;
  ASSERT_EQ(ReadCompressedDatabase(nullptr, IID_IRVFSFile, Unknown(source.Get()), IID_IUnknown, root.PutVoid()),
            S_OK);
  ComPtr<IRHSNode> read;
  ASSERT_EQ(root.As(&read), S_OK);
  EXPECT_EQ(read->IsEqual(tree.Get()), S_OK);
  const size_t stream = file.size() - kDatabaseFileHeaderSize;
  EXPECT_EQ(source->reads, int(1 + stream / 65535 + 1));
  EXPECT_EQ(LibraryErrorStack().GetCount(), 0u);
}

TEST_F(CompressedDatabaseTest, TheDecodingsFailureOutweighsTheParse) {
  const auto tree = LargeTree();
  Bytes content = ContentOf(2, tree.Get());
  const Bytes good = FileWithContent(content);
  content[0] = 9;  // a version this library does not read
  const Bytes unknownVersion = FileWithContent(content);
  // Bytes after the tree are not looked at by the parse, only decoded.
  Bytes followed = ContentOf(2, FixtureTree().Get());
  uint32_t state = 99;
  for (int i = 0; i < (1 << 20); ++i) {
    state = state * 1103515245u + 12345u;
    followed.push_back(BYTE(state >> 24));
  }
  const Bytes longer = FileWithContent(followed);
  auto flipped = [](Bytes b) {
    b[b.size() - 3] ^= 0x40;  // in the stream's closing check value
    return b;
  };
  auto cut = [](const Bytes& b) { return Bytes(b.begin(), b.end() - 100); };
  struct Case {
    const char* name;
    Bytes file;
    HRESULT expected;
    DWORD event;  // the record the failure leaves (0: none)
  } cases[] = {
      {"whole", good, S_OK, 0},
      {"whole, with bytes after the tree", longer, S_OK, 0},
      {"an unknown version: the parse stops at once, the decoding ends well", unknownVersion, E_UNEXPECTED,
       EV_DB_UNEXPECTED_VERSION},
      {"an unknown version in a damaged stream", flipped(unknownVersion), BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
      {"an unknown version in a stream cut short", cut(unknownVersion), BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
      {"the tree read whole, the stream damaged after it", flipped(longer), BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
      {"the tree read whole, the stream cut short after it", cut(longer), BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
      {"the tree cut short", cut(good), BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
      {"followed by more", [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       BZ_E_DATA, EV_DB_NOT_IDENTIFIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryErrorStack().DetachThread();
    LibraryErrorStack().AttachThread();
    ComPtr<IUnknown> root;
    DatabaseVersionRecord version{7, 7, 0};
    EXPECT_EQ(Read(c.file, &root, &version), c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(root.Get(), nullptr);
      // The version is taken only from a stream that decoded whole.
      EXPECT_EQ(version.version, 7u);
      ASSERT_EQ(LibraryErrorStack().GetCount(), 1u);
      EXPECT_EQ(LibraryErrorStack().GetAt(0).messageId, c.event);
      EXPECT_EQ(LibraryErrorStack().GetAt(0).hr, c.expected);
    } else {
      EXPECT_NE(root.Get(), nullptr);
      EXPECT_EQ(version.version, 2u);
      EXPECT_EQ(LibraryErrorStack().GetCount(), 0u);
    }
  }
}

TEST_F(CompressedDatabaseTest, AReadFailureStopsTheReadingAtThatPiece) {
  const Bytes file = Written(nullptr, LargeTree().Get());
  for (int failing : {1, 2, 4}) {  // the first piece after the header, and later ones
    SCOPED_TRACE(failing);
    auto source = FileOf(file);
    source->failingRead = failing;
    ComPtr<IUnknown> root;
    EXPECT_EQ(ReadCompressedDatabase(nullptr, IID_IRVFSFile, Unknown(source.Get()), IID_IUnknown, root.PutVoid()),
              VFS_E_READ);
    EXPECT_EQ(root.Get(), nullptr);
    EXPECT_EQ(source->reads, failing + 1);  // nothing read after the failure
    const ErrorRecord* record = Find(EV_DB_NOT_IDENTIFIED);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hr, VFS_E_READ);
  }
}

TEST_F(CompressedDatabaseTest, AFailedSaveStillEndsTheStream) {
  auto tree = LargeTree();
  auto failing = ComPtr<IUnknown>::Adopt(static_cast<IStreamable*>(new CFailingSave));
  ASSERT_EQ(DataOf(Child(tree.Get(), 4).Get())->SetInterface(failing.Get()), S_OK);
  auto file = FileOf();
  EXPECT_EQ(WriteCompressedDatabase(nullptr, IID_IWVFSFile, Unknown(file.Get()), IID_IUnknown, tree.Get()),
            E_INVALIDARG);
  EXPECT_EQ(file->closes, 1);
  // What was serialised before the failure is a whole stream in the file.
  auto d = ComPtr<CBzip2Decompressor>::Adopt(new CBzip2Decompressor);
  ASSERT_EQ(d->Put(file->bytes().data() + kDatabaseFileHeaderSize,
                   ULONG(file->bytes().size() - kDatabaseFileHeaderSize)),
            S_OK);
  EXPECT_TRUE(d->Ended());
  EXPECT_GT(d->OutputSize(), ULONGLONG(3) << 20);
}

}  // namespace
