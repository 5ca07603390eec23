// Crafted stored forms: each is refused with its code, without a crash and
// without an allocation sized from a stored count (the tests run under an
// allocation cap).
#include <functional>

#include "storage/tests/fixtures.h"

namespace {

// Feeds hand-made bytes to the storage readers and checks the exact result code. The table test
// gives each case to ReadValue, ReadNode, ReadAnObject or a small lambda, and runs it twice, over
// a byte reader and over a memory buffer, so both sources must refuse alike. Concat and GuidBytes
// build inputs where a class id or a count stands in front of filler bytes. The last test watches
// the COM call log while an unknown class id is read.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes GuidBytes(const GUID& g) {
  const auto b = GuidToBytes(g);
  return Bytes(b.begin(), b.end());
}

// The value is built on a raw node pointer, so it is cleared while the node is still held. The
// code is kept in hr so that this cleanup also runs after a failed read.
HRESULT ReadValue(IinStream* in) {
  auto* node = new CHSNode;
  HSNodeValue value(node);
  HRESULT hr = value.ReadFrom(in);
  value.Clear();
  node->Release();
  return hr;
}

// Loads through IStreamable, so the input starts with the node itself and no class id.
HRESULT ReadNode(IinStream* in) {
  auto node = NewNode();
  ComPtr<IStreamable> loader;
  node.As(&loader);
  return loader->Load(in);
}

// ReadObject expects a class id in front of the object's own bytes, which is why these inputs
// begin with GuidBytes. Only the code is returned; an object that was made is released here.
HRESULT ReadAnObject(IinStream* in) {
  ComPtr<IUnknown> object;
  return in->ReadObject(IID_IUnknown, object.PutVoid());
}

TEST(Crafted, RefusedWithTheirCodes) {
  Bytes deep;
  // Each level takes four bytes and announces one child, so the input is 400,000 bytes long and
  // its innermost level still announces a child that never comes. A reader that recursed without a
  // limit could run out of stack here.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x09, 0x01, 0x00, 0x01});  // key 1, one child

  struct Case {
    const char* name;
    Bytes input;
    std::function<HRESULT(IinStream*)> read;
    HRESULT expected;
  } cases[] = {
      {"value: length size class 5", {0x0D, 0x07, 0, 0, 0, 0, 0}, ReadValue, HS_E_DAMAGED},
      {"value: length size class 6", {0x0E, 0x07, 0, 0, 0, 0, 0, 0}, ReadValue, HS_E_DAMAGED},
      {"value: length size class 7", {0x0F, 0x07, 0, 0, 0, 0, 0, 0, 0}, ReadValue, HS_E_DAMAGED},
      {"value: tag size class 5", {0x29, 7, 0, 0, 0, 0, 4}, ReadValue, HS_E_DAMAGED},
      {"value: tag size class 7", {0x39, 7, 0, 0, 0, 0, 0, 0, 4}, ReadValue, HS_E_DAMAGED},
      {"value: tag 4 with length 4", {0x09, 0x04, 0x04, 1, 2, 3, 4}, ReadValue, HS_E_DAMAGED},
      {"value: String16 of 0x7FFFFFFF units in 20 bytes",
       Concat({{0x0C, 0x09, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes(14, 0x41)}), ReadValue, HS_E_DAMAGED},
      {"value: blob of 4 GiB in 10 bytes", Concat({{0x0C, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(4, 1)}), ReadValue,
       HS_E_DAMAGED},
      {"value: unknown tag whose length runs past the end", {0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, ReadValue,
       HS_E_DAMAGED},
      {"node: key size class 5", {0x05, 0, 0, 0, 0, 0, 0x00}, ReadNode, HS_E_DAMAGED},
      {"node: key size class 7", {0x07, 0, 0, 0, 0, 0, 0, 0, 0x00}, ReadNode, HS_E_DAMAGED},
      {"node: count size class 5", {0x28, 0x00, 0, 0, 0, 0, 1}, ReadNode, HS_E_DAMAGED},
      {"node: count size class 6", {0x30, 0x00, 0, 0, 0, 0, 0, 1}, ReadNode, HS_E_DAMAGED},
      {"node: 0xFFFFFFFF children in 8 bytes", {0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, ReadNode,
       HS_E_DAMAGED},
      {"node: 100 000 nested children", deep, ReadNode, HS_E_DAMAGED},
      {"object: memory buffer of 0xFFFFFFFF bytes with 8 behind",
       Concat({GuidBytes(CLSID_CMemBuff), {0xFF, 0xFF, 0xFF, 0xFF}, Bytes(8, 7)}), ReadAnObject, HS_E_DAMAGED},
      {"object: node-tree marker with a null node", Concat({GuidBytes(NODE_TREE_MARKER), GuidBytes(UNSET_GUID)}),
       ReadAnObject, HS_E_DAMAGED},
      {"ReadString08: count 10 into 8 bytes", {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
       [](IinStream* in) {
         // The mark in the first byte shows whether the call wrote before refusing. All 10
         // announced characters are present, so the refusal comes from the 8-byte buffer and not
         // from short input.
         char buffer[8] = {'#'};
         HRESULT hr = in->ReadString08(buffer, sizeof buffer);
         EXPECT_EQ(buffer[0], '#');  // nothing copied
         return hr;
       },
       HS_E_BUFFER_TOO_SMALL},
      {"ReadString16: odd byte count", {3, 0, 0, 0, 'a', 0, 'b'},
       [](IinStream* in) {
         // The stored count is in bytes: 3 bytes are one and a half UTF-16 units.
         WCHAR buffer[8];
         return in->ReadString16(buffer, 8);
       },
       HS_E_DAMAGED},
      {"ReadString16: text cut short", {8, 0, 0, 0, 'a', 0, 'b', 0},
       [](IinStream* in) {
         // The count of 8 bytes means 4 units, which fit the buffer, but only 4 bytes follow. The
         // missing text alone must cause the failure.
         WCHAR buffer[8];
         return in->ReadString16(buffer, 8);
       },
       HS_E_DAMAGED},
      {"ReadU32 with 3 bytes left", {1, 2, 3},
       [](IinStream* in) {
         DWORD v = 0;
         return in->ReadU32(&v);
       },
       HS_E_DAMAGED},
      {"ReadGUID with 15 bytes left", Bytes(15, 1),
       [](IinStream* in) {
         GUID g;
         return in->ReadGUID(&g);
       },
       HS_E_DAMAGED},
  };
  for (const auto& c : cases) {
    // Once over a byte reader, as a file is read, and once from memory.
    ReaderStream file(c.input);
    EXPECT_EQ(c.read(file.In()), c.expected) << c.name << " (byte reader)";
    // The byte reader was used up by the first pass, so the second gets a fresh buffer with the
    // same bytes.
    auto memory = BufferOf(c.input);
    EXPECT_EQ(c.read(memory.Get()), c.expected) << c.name << " (memory)";
  }
}

// REGDB_E_CLASSNOTREG is also what COM itself answers for an unknown class, so the code alone
// proves little. The empty log shows that the refusal was made without asking COM.
TEST(Crafted, UnknownClassNeverReachesCom) {
  static constexpr CLSID unknown = MakeGuid("{0DDC1A55-0000-4000-8000-00000000DEAD}");
  ComCallLogEnable(TRUE);
  ComCallLogClear();
  // The 24 bytes behind the class id keep the input from ending right after it.
  ReaderStream in(Concat({GuidBytes(unknown), Bytes(24, 0)}));
  // EXPECT rather than ASSERT lets the test go on after a mismatch, so logging is still switched
  // off below.
  EXPECT_EQ(ReadAnObject(in.In()), REGDB_E_CLASSNOTREG);
  std::vector<ComCallRecord> log;
  ComCallLogRead(&log);
  ComCallLogEnable(FALSE);
  EXPECT_TRUE(log.empty());
}

}  // namespace
