// The node and stream forms: the same bytes read as a value, as a node tree
// and as an object; what reads is written again and, for a tree, made into
// the object it describes.
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// An input stream over a memory byte reader, as files are read.
struct Input {
  Input(const uint8_t* data, size_t size) {
    reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(size)));
    HRESULT hr = S_OK;
    stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IByteReader*>(reader.Get()), &hr));
  }
  IinStream* In() const { return static_cast<IinStream*>(stream.Get()); }
  ComPtr<CMemoryByteReader> reader;
  ComPtr<CByteReaderInStream> stream;
};

void Rewrite(IStreamable* streamable) {
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  streamable->Save(buffer.Get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz::ReadRegistrations(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    auto* node = new CHSNode;
    {
      HSNodeValue value(node);
      Input in(data, size);
      if (SUCCEEDED(value.ReadFrom(in.In()))) {
        auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
        value.WriteTo(buffer.Get());
        ComPtr<IUnknown> object;
        value.GetObject(IID_IUnknown, object.PutVoid());
      }
    }
    node->Release();
  }
  {
    ComPtr<IWHSNode> node;
    ComPtr<IStreamable> loader;
    if (SUCCEEDED(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid())) &&
        SUCCEEDED(node.As(&loader))) {
      Input in(data, size);
      if (SUCCEEDED(loader->Load(in.In()))) {
        Rewrite(loader.Get());
        ComPtr<IUnknown> object;
        CreateObjectFromNode(node.Get(), IID_IUnknown, object.PutVoid());
      }
    }
  }
  {
    Input in(data, size);
    ComPtr<IUnknown> object;
    if (SUCCEEDED(in.In()->ReadObject(IID_IUnknown, object.PutVoid())) && object) {
      ComPtr<IStreamable> streamable;
      if (SUCCEEDED(object.As(&streamable))) Rewrite(streamable.Get());
    }
  }
  return 0;
}
