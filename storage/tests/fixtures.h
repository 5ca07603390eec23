// Helpers shared by the storage tests: hand-built byte fixtures and the
// round trips through memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/testing/hex.h"
#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"

using Bytes = std::vector<BYTE>;

// Reads a fixture of commented hex: '#' starts a comment, "@repeat N: xx .."
// repeats the bytes N times.
inline Bytes LoadHex(const std::string& name) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(testsupport::ReadHexFixture(std::string(GOLDEN_DIR) + "/" + name, &out, &error)) << error;
  return out;
}

inline ComPtr<CMemBuff> NewBuffer() { return ComPtr<CMemBuff>::Adopt(new CMemBuff); }

inline Bytes Contents(CMemBuff* buffer) { return Bytes(buffer->Data(), buffer->Data() + buffer->Length()); }

// A memory buffer holding the given bytes, read position at the start.
inline ComPtr<CMemBuff> BufferOf(const Bytes& bytes) {
  auto buffer = NewBuffer();
  if (!bytes.empty()) buffer->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  return buffer;
}

// An input stream over a byte reader on the bytes, as files are read.
struct ReaderStream {
  explicit ReaderStream(const Bytes& b) : bytes(b) {
    reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
    HRESULT hr = S_OK;
    stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IByteReader*>(reader.Get()), &hr));
    EXPECT_EQ(hr, S_OK);
  }
  IinStream* In() const { return static_cast<IinStream*>(stream.Get()); }
  Bytes bytes;
  ComPtr<CMemoryByteReader> reader;
  ComPtr<CByteReaderInStream> stream;
};

inline ComPtr<IWHSNode> NewNode() {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
  return node;
}

inline ComPtr<IWHSNode> Child(IWHSNode* parent, LONG key) {
  ComPtr<IWHSNode> child;
  parent->CreateChild(key, IID_IWHSNode, child.PutVoid());
  return child;
}

inline ComPtr<IWHSNodeData> DataOf(IUnknown* node) {
  ComPtr<IWHSNodeData> data;
  EXPECT_EQ(node->QueryInterface(IID_IWHSNodeData, data.PutVoid()), S_OK);
  return data;
}

// The object form of object, as WriteObject puts it into a stream.
inline Bytes ObjectForm(IUnknown* object) {
  auto buffer = NewBuffer();
  HRESULT hr = buffer->WriteObject(object);
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  return Contents(buffer.Get());
}

// The node-tree stream form of node.
inline Bytes TreeForm(IUnknown* node) {
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(node->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  auto buffer = NewBuffer();
  EXPECT_EQ(streamable->Save(buffer.Get()), S_OK);
  return Contents(buffer.Get());
}

inline std::string Hex(const Bytes& b) { return testsupport::SpacedHexOf(b); }
