/*
 * Turns the text description of a package into a Package in memory, reading the files it refers to
 * on the way. The parser walks the text line by line: a "[Table]" line picks a reader from a map,
 * and each later row is split at its bars, wrapped in a Line and handed to that reader. The
 * readers take fields strictly in column order and append one record to the package. Errors are
 * not returned by the readers but gathered in the Line, which the main loop checks after each row;
 * the first bad row ends the parse.
 */
#include "platform/msi/engine/description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>

#include "platform/crypto/sealing.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"

namespace {

// Takes "\r" as a blank too, so text with CRLF line ends parses alike. A text of blanks alone
// gives an empty one.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Gives one field more than there are bars: "a | | b" becomes "a", "", "b", and "a|" becomes "a"
// and an empty second field. A bar has no escape, so a field cannot contain one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    fields.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// The fields of one row, taken in order; a field left off is its default.
class Line {
 public:
  Line(std::vector<std::string> fields, std::string where) : fields_(std::move(fields)), where_(std::move(where)) {}
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // Keeps the first failure only, as later ones in the same row may just follow from it. Reading
  // goes on after a failure, with fallback values, until the caller looks at ok().
  void Fail(const std::string& what) {
    if (why_.empty()) why_ = where_ + ": " + what;
  }
  bool Left() const { return next_ < fields_.size(); }

  std::u16string Text() {
    const std::string field = Take();
    std::u16string text;
    if (!Utf8ToUtf16(field, &text)) Fail("a field is no UTF-8");
    return text;
  }
  // An empty field gives the fallback without a failure. Otherwise the whole field must be a
  // number in this base: strtoll stops at the first odd character, so "12x" leaves *end at "x" and
  // fails, and errno catches a value out of range.
  int64_t Integer(int64_t fallback, int base = 10) {
    const std::string field = Take();
    if (field.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(field.c_str(), &end, base);
    if (errno || !end || *end) Fail("\"" + field + "\" is no number");
    return value;
  }
  bool Flag(bool fallback) {
    const std::string field = Take();
    if (field.empty()) return fallback;
    if (field == "1" || field == "yes") return true;
    if (field == "0" || field == "no") return false;
    Fail("\"" + field + "\" is neither yes nor no");
    return fallback;
  }
  // One of the words, by its index; the first when left off.
  int Word(std::initializer_list<const char*> words) {
    const std::string field = Take();
    if (field.empty()) return 0;
    int i = 0;
    for (const char* w : words) {
      if (field == w) return i;
      ++i;
    }
    Fail("\"" + field + "\" is none of the words this field takes");
    return 0;
  }
  std::string Raw() { return Take(); }

 private:
  // Past the last field this gives an empty string, which is why a field left off and a field left
  // blank mean the same to the readers.
  std::string Take() { return next_ < fields_.size() ? fields_[next_++] : std::string(); }
  std::vector<std::string> fields_;
  std::string where_;
  std::string why_;
  size_t next_ = 0;
};

// A file's bytes and their SHA-256, from below the files' folder.
bool ReadSource(const std::string& folder, const std::string& relative, std::string* bytes, std::string* sha256,
                Line& line) {
  // The slashes put around the path let one search find ".." as a whole component, at either end
  // too: "../x" becomes "/../x/" and is refused, while "a..b" passes.
  if (relative.empty() || relative[0] == '/' || ("/" + relative + "/").find("/../") != std::string::npos) {
    line.Fail("the file \"" + relative + "\" is no relative path below the files' folder");
    return false;
  }
  const std::string path = folder + "/" + relative;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    line.Fail("cannot read " + path);
    return false;
  }
  bytes->clear();
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) {
    bytes->append(block, size_t(n));
    // Stops once the limit is passed, so a huge file is not read to its end; the size test below
    // then refuses it.
    if (bytes->size() > kMaxPayloadBytes) break;
  }
  close(fd);
  BYTE digest[kSha256Bytes];
  // After the loop n is 0 at the end of the file and negative for a read error, so bytes read
  // before an error are not taken for the whole file.
  if (n < 0 || bytes->size() > kMaxPayloadBytes || !CryptoSha256(*bytes, digest)) {
    line.Fail("cannot take " + path);
    return false;
  }
  sha256->assign(reinterpret_cast<const char*>(digest), sizeof digest);
  return true;
}

}  // namespace

// Resets *package first and fills it as it goes, so after a failure it holds the rows read up to
// then and must not be used. *why is written only on failure.
DWORD ParsePackageDescription(const std::string& text, const std::string& filesFolder, Package* package,
                              std::string* why) {
  using Kind = PackageCustomAction::Kind;
  using Run = PackageCustomAction::Run;
  *package = Package();
  Package& p = *package;
  // Word gives the index, so "remove" (1) counts as true; "install" (0) is also the default for a
  // blank field.
  auto phase = [](Line& l) { return l.Word({"install", "remove"}) ? PackagePhase::Remove : PackagePhase::Install; };
  auto step = [](Line& l, std::vector<PackageStep>* steps) {
    PackageStep s;
    s.sequence = l.Integer(0);
    s.action = l.Text();
    s.condition = l.Text();
    steps->push_back(std::move(s));
  };
  // The order of the calls in each reader is the table's column order, since each call takes the
  // next field. Swapping two of them changes the format without any error from the compiler.
  const std::map<std::string, std::function<void(Line&)>> rows = {
      {"Property",
       [&](Line& l) {
         PackageProperty v;
         v.name = l.Text();
         v.value = l.Text();
         v.registry = l.Text();
         v.hidden = l.Flag(false);
         p.properties.push_back(std::move(v));
       }},
      {"Directory",
       [&](Line& l) {
         PackageDirectory v;
         v.key = l.Text();
         v.path = l.Text();
         // Modes are read in base 8, so "755" and "0755" both give 493, the same as the default.
         v.mode = uint32_t(l.Integer(0755, 8));
         v.condition = l.Text();
         p.directories.push_back(std::move(v));
       }},
      {"File",
       [&](Line& l) {
         PackageFile v;
         v.key = l.Text();
         v.directory = l.Text();
         v.name = l.Text();
         v.mode = uint32_t(l.Integer(0644, 8));
         // The result can be ignored because ReadSource records its failure in the Line; the
         // incomplete record is still added, but the main loop then ends the parse.
         ReadSource(filesFolder, l.Raw(), &v.bytes, &v.sha256, l);
         p.files.push_back(std::move(v));
       }},
      {"Binary",
       [&](Line& l) {
         PackageBinary v;
         v.name = l.Text();
         ReadSource(filesFolder, l.Raw(), &v.bytes, &v.sha256, l);
         p.binaries.push_back(std::move(v));
       }},
      {"SelfReg",
       [&](Line& l) {
         PackageSelfReg v;
         v.file = l.Text();
         v.registerOnInstall = l.Flag(true);
         v.unregisterOnRemove = l.Flag(true);
         p.selfRegs.push_back(std::move(v));
       }},
      {"Exec",
       [&](Line& l) {
         PackageExec v;
         v.key = l.Text();
         v.phase = phase(l);
         v.sequence = l.Integer(0);
         v.program = l.Text();
         v.arguments = l.Text();
         v.rollback = l.Text();
         p.execs.push_back(std::move(v));
       }},
      {"Account",
       [&](Line& l) {
         PackageAccount v;
         v.key = l.Text();
         v.name = l.Text();
         v.passwordProperty = l.Text();
         v.groups = l.Text();
         v.hidden = l.Flag(false);
         p.accounts.push_back(std::move(v));
       }},
      {"ServiceControl",
       [&](Line& l) {
         PackageServiceControl v;
         v.key = l.Text();
         v.phase = phase(l);
         v.name = l.Text();
         v.start = l.Word({"start", "stop"}) == 0;
         p.serviceControls.push_back(std::move(v));
       }},
      {"CustomAction",
       [&](Line& l) {
         PackageCustomAction v;
         v.action = l.Text();
         v.kind = l.Word({"call", "set"}) ? Kind::Set : Kind::Call;
         v.source = l.Text();
         v.target = l.Text();
         // The index is cast straight to the enum, so the order of these words must match the
         // order of Run's values.
         v.run = Run(l.Word({"immediate", "deferred", "rollback"}));
         v.stops = l.Flag(true);
         v.data = l.Text();
         v.hidden = l.Flag(false);
         p.customActions.push_back(std::move(v));
       }},
      {"InstallSequence", [&](Line& l) { step(l, &p.installSequence); }},
      {"RemoveSequence", [&](Line& l) { step(l, &p.removeSequence); }},
  };
  std::function<void(Line&)> current;
  size_t number = 0;
  // With "<=" the text after the last newline counts as a line as well, even when empty. For "a\n"
  // the second pass starts at 2, finds nothing and skips it; start then becomes 3 and the loop
  // ends.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number);
    if (line.empty() || line[0] == '#') continue;
    // A row that begins with "[" and ends with "]" is taken for a table heading too, so such a row
    // cannot be written.
    if (line.front() == '[' && line.back() == ']') {
      const auto it = rows.find(line.substr(1, line.size() - 2));
      if (it == rows.end()) {
        *why = where + ": no table is named " + line;
        return ERROR_INVALID_DATA;
      }
      current = it->second;
      continue;
    }
    if (!current) {
      *why = where + ": a row before the first table";
      return ERROR_INVALID_DATA;
    }
    Line row(Fields(line), where);
    current(row);
    // Only after the reader has run is it known how many fields the table takes. A trailing bar
    // after the last column counts as one field too many.
    if (row.ok() && row.Left()) row.Fail("more fields than the table has");
    if (!row.ok()) {
      *why = row.why();
      return ERROR_INVALID_DATA;
    }
  }
  return ERROR_SUCCESS;
}
