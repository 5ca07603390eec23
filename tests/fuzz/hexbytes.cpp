// Turns a fixture of commented hex into its bytes: '#' starts a comment,
// "@repeat N: xx .." repeats the bytes N times. hexbytes <in.hex> <out>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Parse(const std::string& text, std::vector<unsigned char>* out) {
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    if (w.size() != 2 || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    out->push_back(static_cast<unsigned char>(std::stoul(w, nullptr, 16)));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hexbytes <in.hex> <out>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "hexbytes: %s: cannot be opened\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    bool good = true;
    if (line.rfind("@repeat", 0) == 0) {
      const size_t colon = line.find(':');
      std::vector<unsigned char> unit;
      unsigned long times = 0;
      good = colon != std::string::npos && Parse(line.substr(colon + 1), &unit);
      if (good) times = std::stoul(line.substr(7, colon - 7));
      for (unsigned long i = 0; good && i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
    } else {
      good = Parse(line, &bytes);
    }
    if (!good) {
      std::fprintf(stderr, "hexbytes: %s:%d: not a line of hex\n", argv[1], number);
      return 1;
    }
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out ? 0 : 1;
}
