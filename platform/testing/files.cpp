/*
 * Reads whole files in binary mode through one routine, the two-argument ReadWholeFile. The other
 * readers drop its answer, so to their callers a missing file looks like an empty one.
 */
#include "platform/testing/files.h"

#include <fstream>
#include <iterator>

namespace testsupport {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  // *bytes keeps its earlier content here.
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace testsupport
