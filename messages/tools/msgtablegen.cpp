// Builds a module's message table from its source file.
//   msgtablegen SOURCE TABLE.cpp TABLE.bin
// SOURCE holds one message a line, "<0xXXXXXXXX> <NAME> <text>", and lines
// that start with "#" or are empty. TABLE.cpp defines the table in the
// module's message table section; TABLE.bin holds the same bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/msgtable.h"

namespace {

struct Message {
  uint32_t id;
  std::string name;
  std::string text;
};

[[noreturn]] void Fail(const std::string& source, size_t line, const std::string& what) {
  std::fprintf(stderr, "%s:%zu: %s\n", source.c_str(), line, what.c_str());
  std::exit(1);
}

// Accepts capitals, digits and underscores, with no digit first: "E_1" passes, "1E" and "e_1" do
// not.
bool IsName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool ParseId(const std::string& text, uint32_t* id) {
  // With exactly eight hex digits the value always fits in 32 bits, so the loop below cannot
  // overflow.
  if (text.size() != 10 || text[0] != '0' || text[1] != 'x') return false;
  uint32_t value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * 16 + uint32_t(digit);
  }
  *id = value;
  return true;
}

// The map keeps the messages sorted by id whatever their order in the source. The table needs that
// order, because the loader refuses ids that do not ascend.
std::map<uint32_t, Message> Read(const std::string& source) {
  std::ifstream in(source);
  if (!in) Fail(source, 0, "cannot be read");
  std::map<uint32_t, Message> messages;
  std::set<std::string> names;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find(' ');
    // Without a first space the second search is skipped and the line is refused.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) Fail(source, number, "not <id> <name> <text>");
    Message m;
    if (!ParseId(line.substr(0, first), &m.id)) Fail(source, number, "the id is not 0x and eight hex digits");
    m.name = line.substr(first + 1, second - first - 1);
    if (!IsName(m.name)) Fail(source, number, "the name is not a constant's name");
    // Everything after the second space is the text, further spaces at its start or end included.
    m.text = line.substr(second + 1);
    if (m.text.empty()) Fail(source, number, "the text is empty");
    if (m.text.size() > msgtable::kMaxTextLength) Fail(source, number, "the text is too long");
    for (const char c : m.text) {
      // This also refuses tabs and the carriage return that a line ending in CR LF leaves behind.
      // Bytes above 0x7E fail whether char is signed or not.
      if (c < 0x20 || c > 0x7E) Fail(source, number, "the text holds a character that is not printable ASCII");
    }
    if (messages.count(m.id)) Fail(source, number, "the id is there twice");
    if (!names.insert(m.name).second) Fail(source, number, "the name is there twice");
    messages.emplace(m.id, std::move(m));
  }
  return messages;
}

// Writes the low byte first on any host, so 0x40000403 becomes 03 04 00 40 through Put32.
void Put16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Table(const std::map<uint32_t, Message>& messages) {
  const uint32_t count = uint32_t(messages.size());
  // The texts start after the header and all entries, and offsets count from the start of the
  // table. With the texts "ab" and "c", the second begins 3 bytes after the first, as each ends in
  // a null.
  uint32_t offset = msgtable::kHeaderSize + count * msgtable::kEntrySize;
  std::string entries, texts;
  for (const auto& [id, m] : messages) {
    Put32(&entries, id);
    Put32(&entries, offset + uint32_t(texts.size()));
    // The stored length leaves out the terminating null.
    Put32(&entries, uint32_t(m.text.size()));
    texts += m.text;
    texts.push_back('\0');
  }
  std::string table(msgtable::kMagic, sizeof msgtable::kMagic);
  Put16(&table, msgtable::kVersion);
  Put16(&table, msgtable::kHeaderSize);
  Put32(&table, count);
  // The last header field is the size of the whole table, which the loader checks.
  Put32(&table, offset + uint32_t(texts.size()));
  return table + entries + texts;
}

std::string Definition(const std::string& source, const std::string& table) {
  std::ostringstream out;
  // "used" keeps the array although no code refers to it, and "extern" gives the const array
  // external linkage.
  out << "// Made by msgtablegen from " << source << ".\n"
      << "__attribute__((section(\"" << msgtable::kSectionName << "\"), used, aligned(4)))\n"
      << "extern const unsigned char kMessageTable[" << table.size() << "] = {";
  for (size_t i = 0; i < table.size(); ++i) {
    // Without the cast to unsigned char, the byte 0xC0 would print as 4294967232 instead of 192
    // where char is signed.
    out << (i % 16 ? " " : "\n    ") << unsigned(static_cast<unsigned char>(table[i])) << ",";
  }
  out << "\n};\n";
  return out.str();
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: msgtablegen SOURCE TABLE.cpp TABLE.bin\n");
    return 2;
  }
  // Read ends the program on bad input, so neither output file is opened before the whole source
  // has been checked.
  const std::string table = Table(Read(argv[1]));
  // Drops the directories, so the generated comment does not depend on where the build runs.
  // Without a slash, npos + 1 is 0 and the whole name stays.
  const std::string name = std::string(argv[1]).substr(std::string(argv[1]).find_last_of('/') + 1);
  if (!Write(argv[2], Definition(name, table)) || !Write(argv[3], table)) {
    std::fprintf(stderr, "msgtablegen: cannot write the table\n");
    return 1;
  }
  return 0;
}
