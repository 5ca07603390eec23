// The stored forms of the six task classes (tasks/FORMAT.md): each class
// against its hand-built stream fixture, written byte-equal and read back
// equal; crafted streams and nodes refused; the node forms field by field
// and back.
#include <cstring>
#include <functional>

#include "platform/com/combstr.h"
#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "tasks/tests/goldentasks.h"
#include "tasks/tests/taskfixture.h"

namespace {

using namespace taskstest;
using Bytes = std::vector<unsigned char>;

Bytes Fixture(const char* name) { return GoldenTaskFixture(GOLDEN_DIR, name); }

class TaskForms : public TaskTest {};

TEST_F(TaskForms, EachClassWritesItsFixtureByteForByteAndReadsItBackEqual) {
  for (const GoldenCase& c : kGoldens) {
    SCOPED_TRACE(c.fixture);
    const Bytes fixture = Fixture(c.fixture);
    ASSERT_FALSE(fixture.empty());
    ComPtr<IUnknown> task = Make<IUnknown>(c.clsid);
    ASSERT_TRUE(task);
    c.fill(task.Get());
    EXPECT_EQ(testsupport::SpacedHexOf(StreamForm(task.Get())), testsupport::SpacedHexOf(fixture));
    // Read back through the class registry, as the service reads a stream.
    ComPtr<IUnknown> read;
    ASSERT_EQ(ReadForm(fixture, &read), S_OK);
    ASSERT_TRUE(read);
    ComPtr<ISSTask> asTask;
    EXPECT_EQ(read->QueryInterface(IID_ISSTask, asTask.PutVoid()), S_OK);
    EXPECT_EQ(testsupport::SpacedHexOf(StreamForm(read.Get())), testsupport::SpacedHexOf(fixture));
  }
}

TEST_F(TaskForms, AReadTaskCarriesItsPathsToTheScheduler) {
  ComPtr<IUnknown> read;
  ASSERT_EQ(ReadForm(Fixture("update.hex"), &read), S_OK);
  ComPtr<IKoTaskInfo> info;
  ASSERT_EQ(read->QueryInterface(IID_IKoTaskInfo, info.PutVoid()), S_OK);
  ComBstr library, parent;
  EXPECT_EQ(info->GetLibraryPath(library.Put()), S_OK);
  EXPECT_EQ(library.Text(), u"\\\\SERVER\\Lib");
  EXPECT_EQ(info->GetParentOverridePath(parent.Put()), S_OK);
  EXPECT_EQ(parent.Text(), u"http://parent.example/lib");
  ASSERT_EQ(ReadForm(Fixture("deployall.hex"), &read), S_OK);
  ASSERT_EQ(read->QueryInterface(IID_IKoTaskInfo, info.PutVoid()), S_OK);
  EXPECT_EQ(info->GetParentOverridePath(parent.Put()), S_FALSE);
  EXPECT_EQ(parent.Get(), nullptr);
}

// Bytes of a fixture with a piece replaced: from `at`, `cut` bytes go and
// `put` comes in their place.
Bytes Patched(Bytes bytes, size_t at, size_t cut, const Bytes& put) {
  bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + cut));
  bytes.insert(bytes.begin() + long(at), put.begin(), put.end());
  return bytes;
}

Bytes U32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

TEST_F(TaskForms, CraftedStreamsAreRefusedAndMakeNoTask) {
  const Bytes update = Fixture("update.hex");  // library count at 20, presence at 48
  const Bytes deployAll = Fixture("deployall.hex");
  const Bytes check = Fixture("checkconn.hex");  // address count at 36
  Bytes text261 = U32(261);
  text261.insert(text261.end(), 261, 'a');
  Bytes text260 = U32(260);
  text260.insert(text260.end(), 260, 'a');
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"form version 2", Patched(update, 16, 4, U32(2))},
      {"form version 0 of the check", Patched(check, 16, 4, U32(0))},
      {"a check text of 261 bytes", Patched(check, 36, 29, text261)},
      {"a library count past the end", Patched(update, 20, 4, U32(0x1000))},
      {"a check text count past the end", Patched(check, 36, 4, U32(200))},
      {"a path of 32768 units", Patched(update, 20, 4, U32(65536))},
      {"an odd UTF-16 count", Patched(update, 20, 4, U32(23))},
      {"a NUL in the library path", Patched(update, 26, 2, {0, 0})},
      {"a presence byte of 2", Patched(update, 48, 1, {2})},
      {"a present parent override that is empty", Patched(update, 49, 54, U32(0))},
      {"cut in the package", Bytes(deployAll.begin(), deployAll.end() - 3)},
      {"cut in the check's test file", Bytes(check.begin(), check.end() - 1)},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> read;
    EXPECT_EQ(ReadForm(c.bytes, &read), HS_E_DAMAGED) << c.what;
    EXPECT_FALSE(read) << c.what;
  }
  // The longest text the check takes still reads.
  ComPtr<IUnknown> read;
  EXPECT_EQ(ReadForm(Patched(check, 36, 29, text260), &read), S_OK);
}

TEST_F(TaskForms, ARefusedLoadLeavesTheTaskAsItWas) {
  ComPtr<IUnknown> task = Make<IUnknown>(CLSID_UpdateTask);
  kGoldens[0].fill(task.Get());
  const Bytes before = StreamForm(task.Get());
  Bytes damaged = Fixture("deployall.hex");
  damaged.resize(damaged.size() - 1);
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  // The form without its class id, as Load reads it.
  static_cast<IoutStream*>(buffer.Get())->Write(damaged.data() + 16, ULONG(damaged.size() - 16), nullptr);
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(task->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  EXPECT_EQ(streamable->Load(static_cast<IinStream*>(buffer.Get())), HS_E_DAMAGED);
  EXPECT_EQ(StreamForm(task.Get()), before);
}

// ---- Node forms ----------------------------------------------------------------------------

ComPtr<IWHSNode> NodeOf(IUnknown* object) {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(object->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  EXPECT_EQ(storable->SaveWithClassId(node.Get()), S_OK);
  return node;
}

ComPtr<IUnknown> FromNode(IWHSNode* node, HRESULT* hr) {
  CLSID clsid{};
  ComPtr<IUnknown> made;
  *hr = ReadNodeClassId(node, &clsid);
  ComPtr<IHSStorableFactory> factory;
  if (SUCCEEDED(*hr)) *hr = GetLocalClassObject(clsid, IID_IHSStorableFactory, factory.PutVoid());
  ComPtr<IRHSNode> readable;
  if (SUCCEEDED(*hr)) *hr = node->QueryInterface(IID_IRHSNode, readable.PutVoid());
  if (SUCCEEDED(*hr)) *hr = factory->CreateFromNode(readable.Get(), IID_IUnknown, made.PutVoid());
  return made;
}

LONG TypeAt(IWHSNode* node, LONG key) {
  ComPtr<IRHSNode> child;
  if (FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return -1;
  ComPtr<IRHSNodeData> data;
  LONG type = -1;
  if (SUCCEEDED(child->GetData(IID_IRHSNodeData, data.PutVoid()))) data->GetType(&type);
  return type;
}

TEST_F(TaskForms, NodeFormsHoldEachFieldAtItsKeyAndReadBackEqual) {
  // The types at keys 1 to 13 (-1: no child), as FORMAT.md gives them.
  const struct {
    const char* fixture;
    std::vector<LONG> types;
  } cases[] = {
      {"update.hex", {HSV_U32, HSV_STRING16, HSV_STRING16, HSV_U32, HSV_U16, HSV_BLOB, HSV_U32, HSV_BLOB, -1}},
      {"deployall.hex", {HSV_U32, HSV_STRING16, -1, HSV_U32, HSV_U16, HSV_BLOB, HSV_U32, HSV_BLOB, -1}},
      {"deployone.hex", {HSV_U32, HSV_STRING16, -1, HSV_U32, HSV_U16, HSV_BLOB, HSV_U32, HSV_BLOB, -1}},
      {"updatedeployall.hex", {HSV_U32, HSV_STRING16, -1, HSV_U32, HSV_U16, HSV_BLOB, HSV_U32, HSV_BLOB, -1}},
      {"getfilesforpackage.hex", {HSV_U32, HSV_STRING16, -1, HSV_U32, HSV_U16, HSV_BLOB, HSV_U32, HSV_BLOB, -1}},
      {"checkconn.hex",
       {HSV_U32, HSV_BLOB, HSV_STRING08, HSV_STRING08, HSV_STRING08, HSV_U16, HSV_U32, HSV_STRING08, HSV_STRING08,
        HSV_STRING08, HSV_U16, HSV_STRING08, HSV_STRING08, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes fixture = Fixture(c.fixture);
    ComPtr<IUnknown> task;
    ASSERT_EQ(ReadForm(fixture, &task), S_OK);
    ComPtr<IWHSNode> node = NodeOf(task.Get());
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(TypeAt(node.Get(), LONG(i + 1)), c.types[i]) << "key " << i + 1;
    DWORD version = 0;
    EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&version), {1}), S_OK);
    EXPECT_EQ(version, 1u);
    HRESULT hr = E_FAIL;
    ComPtr<IUnknown> back = FromNode(node.Get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(testsupport::SpacedHexOf(StreamForm(back.Get())), testsupport::SpacedHexOf(fixture));
  }
  // The DeployOne node's values themselves.
  ComPtr<IUnknown> task;
  ASSERT_EQ(ReadForm(Fixture("deployone.hex"), &task), S_OK);
  ComPtr<IWHSNode> node = NodeOf(task.Get());
  CLSID clsid{};
  EXPECT_EQ(ReadNodeClassId(node.Get(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_DeployOneTask));
  WCHAR library[16] = {};
  ULONG length = 0;
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetString16(library, 16, &length), {2}), S_OK);
  EXPECT_EQ(std::u16string(library), u"/srv/lib");
  WORD level = 0;
  DWORD force = 0;
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU16(&level), {5}), S_OK);
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&force), {7}), S_OK);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(force, 5u);
  BYTE cid[16];
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetBlob(cid, 16, &length), {6}), S_OK);
  EXPECT_EQ(testsupport::HexOf(cid, 16), "4433221166558877" "99aabbccddeeff00");
}

TEST_F(TaskForms, CraftedNodesAreRefused) {
  const std::string text261(261, 'a');
  const struct {
    const char* what;
    const char* fixture;
    std::function<void(IWHSNode*)> damage;
  } cases[] = {
      {"form version 2", "deployone.hex", [](IWHSNode* n) { SetNodePathValue(n, HSSetU32(2), {1}); }},
      {"no version", "deployone.hex", [](IWHSNode* n) { n->RemoveChild(1); }},
      {"no level", "deployone.hex", [](IWHSNode* n) { n->RemoveChild(5); }},
      {"a level of another type", "deployone.hex", [](IWHSNode* n) { n->RemoveChild(5); SetNodePathValue(n, HSSetU32(2), {5}); }},
      {"a CID of 15 bytes", "deployone.hex",
       [](IWHSNode* n) {
         const BYTE b[15] = {};
         n->RemoveChild(6);
         SetNodePathValue(n, HSSetBlob(b, 15), {6});
       }},
      {"an empty library path", "deployone.hex",
       [](IWHSNode* n) { n->RemoveChild(2); SetNodePathValue(n, HSSetString16(u""), {2}); }},
      {"a check text of 261 bytes", "checkconn.hex",
       [&](IWHSNode* n) { n->RemoveChild(3); SetNodePathValue(n, HSSetString08(text261.c_str()), {3}); }},
      {"no test file", "checkconn.hex", [](IWHSNode* n) { n->RemoveChild(13); }},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> task;
    ASSERT_EQ(ReadForm(Fixture(c.fixture), &task), S_OK);
    ComPtr<IWHSNode> node = NodeOf(task.Get());
    c.damage(node.Get());
    HRESULT hr = S_OK;
    ComPtr<IUnknown> back = FromNode(node.Get(), &hr);
    EXPECT_EQ(hr, HS_E_DAMAGED) << c.what;
    EXPECT_FALSE(back) << c.what;
  }
}

}  // namespace
