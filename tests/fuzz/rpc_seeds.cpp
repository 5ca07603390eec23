// Writes the seeds of the call target: the client sessions the call layer's
// tests send, well-formed and hostile.
//   rpc_seeds OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "fennet/tests/rpctest.h"
#include "platform/rpc/testing/wire.h"
#include "storage/interfaces.h"

namespace {

template <typename... V>
RpcValues Values(RpcValue first, V... rest) {
  RpcValues list;
  list.push_back(std::move(first));
  (list.push_back(std::move(rest)), ...);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: rpc_seeds OUTDIR\n  writes the seeds of the call target into OUTDIR\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: rpc_seeds OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string hello = rpctesting::Hello();
  const std::string activate = rpctesting::GetClassObject(2, CLSID_RpcTestEcho, IID_IRpcTestEcho);
  auto invoke = [&](uint16_t method, RpcValues args) {
    return hello + activate + rpctesting::Invoke(3, 2, IID_IRpcTestEcho, method, args);
  };
  const std::string memBuffForm = std::string("\x05\0\0\0hello", 9);
  const std::vector<uint8_t> form(memBuffForm.begin(), memBuffForm.end());
  struct Seed {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"hello", hello},
      {"activate", hello + activate},
      {"numbers", invoke(3, Values(RpcValue::Number(RpcKind::kN8, 1), RpcValue::Number(RpcKind::kN16, 2),
                                   RpcValue::Number(RpcKind::kN32, 3), RpcValue::Number(RpcKind::kN64, 4),
                                   RpcValue::Float(5)))},
      {"guid", invoke(4, Values(RpcValue::Guid(CLSID_CMemBuff)))},
      {"text", invoke(5, Values(RpcValue::Bstr(u"a\U0001F600", 3)))},
      {"null_text", invoke(5, Values(RpcValue::Bstr(nullptr, 0)))},
      {"bytes", invoke(6, Values(RpcValue::Bytes("abc", 3), RpcValue::Number(RpcKind::kN32, 3)))},
      {"fill", invoke(7, Values(RpcValue::Number(RpcKind::kN32, 8), RpcValue::Number(RpcKind::kN32, 4)))},
      {"by_value", invoke(8, Values(RpcValue::ByValue(CLSID_CMemBuff, form)))},
      {"make_object", invoke(9, {})},
      {"caller", invoke(15, {})},
      {"create_stream", invoke(17, Values(RpcValue::Guid(IID_IoutStream)))},
      {"wrong_kind", invoke(4, Values(RpcValue::Number(RpcKind::kN32, 7)))},
      {"bad_ordinal", invoke(999, {})},
      {"local_method", invoke(16, {})},
      {"bad_iid", hello + activate + rpctesting::Invoke(3, 2, IID_IoutStream, 3, {})},
      {"unknown_class", invoke(8, Values(RpcValue::ByValue(MakeGuid("{3C57D70D-0D3B-4A1B-AA28-968551AABD39}"), form)))},
      {"query_interface", hello + activate + rpctesting::Invoke(3, 2, IID_IUnknown, 0, Values(RpcValue::Guid(IID_IClassFactory)))},
      {"oversize", rpctesting::HeaderClaiming(0x7FFFFFFF)},
      {"truncated", hello.substr(0, hello.size() - 20)},
      {"garbage", hello + std::string(64, '\xFF')},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(dir + "/" + seed.name, std::ios::binary);
    out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "rpc_seeds: cannot write %s/%s\n", dir.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
