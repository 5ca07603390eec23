// Where a computer keeps a secret, for the end-to-end script of setup's
// remote installation: reads the LSA secret KEY (its key counted with the
// NUL) of the computer TARNHOLD_ROOT names and lists every file under that
// root that holds its text, as UTF-8 or UTF-16LE, never the text itself.
//   setup_secretscan KEY
// Exit status 0 when the secret is there and only files under secrets/
// hold it, 1 otherwise, 2 usage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/secrets/lsa.h"
#include "platform/types/toolusage.h"
#include "platform/win32/misc.h"

namespace {

constexpr char kUsage[] =
    "usage: setup_secretscan KEY\n"
    "  lists the files under this computer's data root that hold the text of the secret KEY; exit\n"
    "  status 0 when the secret is there and only files under secrets/ hold it.\n";

std::u16string Secret(const std::u16string& name) {
  std::u16string key = name;
  key.push_back(u'\0');
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy) != 0) return {};
  LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
  LSA_UNICODE_STRING* data = nullptr;
  std::u16string value;
  if (LsaRetrievePrivateData(policy, &k, &data) == 0 && data) {
    value.assign(data->Buffer, data->Length / 2);
    if (const size_t nul = value.find(u'\0'); nul != std::u16string::npos) value.resize(nul);
    LsaFreeMemory(data);
  }
  LsaClose(policy);
  return value;
}

// Whether the file holds either text, read a block at a time; each block
// keeps the end of the one before, so that a text across two is found.
bool Holds(const std::string& path, const std::string& a, const std::string& b) {
  std::ifstream in(path, std::ios::binary);
  const size_t keep = std::max(a.size(), b.size());
  std::string window;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    const size_t got = size_t(in.gcount());
    if (got == 0) break;
    window.append(block.data(), got);
    if (window.find(a) != std::string::npos || window.find(b) != std::string::npos) return true;
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  const char* root = std::getenv("TARNHOLD_ROOT");
  if (argc != 2 || !root) return PrintToolUsage(stderr, kUsage);
  std::u16string name;
  Utf8ToUtf16(argv[1], &name);
  std::u16string secret = Secret(name);
  if (secret.empty()) {
    std::printf("no secret %s\n", argv[1]);
    return 1;
  }
  std::string utf8;
  Utf16ToUtf8(secret, &utf8);
  const std::string utf16(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  SecureZeroMemory(secret.data(), secret.size() * 2);
  namespace fs = std::filesystem;
  bool elsewhere = false;
  std::error_code ignored;
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored)) {
    if (!e.is_regular_file(ignored) || e.is_symlink(ignored)) continue;
    if (!Holds(e.path().string(), utf8, utf16)) continue;
    const std::string relative = fs::relative(e.path(), root).string();
    std::printf("%s\n", relative.c_str());
    elsewhere = elsewhere || relative.rfind("secrets/", 0) != 0;
  }
  return elsewhere ? 1 : 0;
}
