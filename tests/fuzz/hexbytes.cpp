// Turns a fixture of commented hex into its bytes: '#' starts a comment,
// "@repeat N: xx .." repeats the bytes N times. hexbytes <in.hex> <out>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/hex.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hexbytes <in.hex> <out>\n");
    return 2;
  }
  std::vector<unsigned char> bytes;
  std::string error;
  if (!testsupport::ReadHexFixture(argv[1], &bytes, &error)) {
    std::fprintf(stderr, "hexbytes: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out ? 0 : 1;
}
