/*
 * Turns a console's state into the bytes of its file and back, and moves those bytes from and to
 * the disk. Encoding builds the host block and the snap-in list in memory, then wraps them and the
 * snap-ins' streams as named entries with their lengths in front. Decoding takes two steps:
 * ReadConsoleFileEntries checks the layout and splits the entries, then DecodeConsoleFile checks
 * names, duplicates and that streams and snap-ins match. The Put functions and Cursor must agree
 * on widths and byte order (low byte first), so a change to one side needs the same change on the
 * other.
 */
#include "console/host/consolefile.h"

#include <cstring>
#include <map>
#include <set>

#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/win32/fileapi.h"

namespace {

// Bits above the low 16 are dropped, so a length or count handed in has to be at most 65535.
// 0x1234 is written as 34 12.
void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t unit : text) PutU16(out, unit);
}

// The name's length counts UTF-16 units while the data's length counts bytes. An entry "Host" with
// 3 bytes of data takes 2 + 8 + 4 + 3 = 17 bytes.
void PutEntry(std::vector<uint8_t>* out, const std::u16string& name, const std::vector<uint8_t>& data) {
  PutU16(out, uint32_t(name.size()));
  PutText(out, name);
  PutU32(out, uint32_t(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}

// Reads numbers and texts from a block, each checked against what is left.
class Cursor {
 public:
  Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  // Each read compares with this before it moves at_, so at_ stays at or below size_ and the
  // subtraction cannot wrap.
  size_t Left() const { return size_ - at_; }
  bool U16(uint32_t* v) {
    if (Left() < 2) return false;
    *v = uint32_t(bytes_[at_]) | (uint32_t(bytes_[at_ + 1]) << 8);
    at_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (Left() < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= uint32_t(bytes_[at_ + size_t(i)]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Text(size_t units, std::u16string* text) {
    // Halving what is left, and not doubling `units`, keeps the comparison free of overflow. With
    // 5 bytes left, 2 units can be read and 3 are refused.
    if (Left() / 2 < units) return false;
    text->clear();
    for (size_t i = 0; i < units; ++i) {
      uint32_t unit = 0;
      // The answer needs no test: the check above already made sure that all the units are there.
      U16(&unit);
      text->push_back(char16_t(unit));
    }
    return true;
  }
  bool Bytes(size_t count, std::vector<uint8_t>* out) {
    if (Left() < count) return false;
    out->assign(bytes_ + at_, bytes_ + at_ + count);
    at_ += count;
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

// The index of a snap-in stream entry's name, or -1.
long StreamIndexOf(const std::u16string& name) {
  const std::u16string prefix = u"SnapIn.";
  const std::u16string suffix = u"/SnapinRoot";
  // The prefix has 7 units and the suffix 11, so a name needs at least 19 to have a digit between
  // them. Testing the size first also keeps the subtractions below from wrapping.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return -1;
  }
  const std::u16string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // An index has one spelling: "7" is taken and "07" refused. Two different names can then not
  // reach the same index, and the check for equal names in DecodeConsoleFile is enough to find a
  // doubled stream.
  if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == u'0')) return -1;
  long n = 0;
  for (char16_t d : digits) {
    if (d < u'0' || d > u'9') return -1;
    n = n * 10 + (d - u'0');
  }
  // With a limit of 64, "63" answers 63 and "64" answers -1, as a name that is no stream does.
  return n < long(kMaxConsoleSnapins) ? n : -1;
}

// Everything is read into a local state that is moved out at the end, so *host keeps its old value
// when a check fails.
bool DecodeHost(const std::vector<uint8_t>& data, ConsoleHostState* host) {
  Cursor c(data.data(), data.size());
  uint32_t v[4] = {};
  for (uint32_t& field : v) {
    if (!c.U32(&field)) return false;
  }
  ConsoleHostState read;
  // The numbers were stored as their unsigned bit patterns, and the cast brings the sign back: a
  // window at x = -8 lies in the file as F8 FF FF FF.
  read.x = int32_t(v[0]);
  read.y = int32_t(v[1]);
  read.width = int32_t(v[2]);
  read.height = int32_t(v[3]);
  // The size must lie in the range that ConsoleHost::Contents clamps to before saving. The
  // position has no limits here and may be negative.
  if (read.width < 1 || read.width > 32767 || read.height < 1 || read.height > 32767) return false;
  uint32_t count = 0;
  if (!c.U16(&count) || count > kMaxScopePath) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    std::u16string name;
    if (!c.U16(&length) || length > kMaxScopeName || !c.Text(length, &name)) return false;
    read.selectedPath.push_back(std::move(name));
  }
  if (c.Left() != 0) return false;
  *host = std::move(read);
  return true;
}

bool DecodeSnapins(const std::vector<uint8_t>& data, std::vector<CLSID>* snapins, std::string* reason) {
  Cursor c(data.data(), data.size());
  uint32_t count = 0;
  if (!c.U32(&count)) {
    *reason = "its SnapIns entry is damaged";
    return false;
  }
  if (count > kMaxConsoleSnapins) {
    *reason = "it names more than 64 snap-ins";
    return false;
  }
  // An exact match is asked for, neither short nor long: 2 snap-ins need 32 bytes. It is also why
  // the result of Bytes in the loop below is not tested.
  if (c.Left() != size_t(count) * 16) {
    *reason = "its SnapIns entry is damaged";
    return false;
  }
  snapins->clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> id;
    c.Bytes(16, &id);
    snapins->push_back(GuidFromBytes(id.data()));
  }
  return true;
}

}  // namespace

// The counterpart of StreamIndexOf: index 12 gives "SnapIn.12/SnapinRoot", without leading zeros,
// which the reader would refuse.
std::u16string SnapinStreamEntry(size_t index) {
  std::u16string digits;
  const std::string text = std::to_string(index);
  for (char ch : text) digits.push_back(char16_t(ch));
  return u"SnapIn." + digits + u"/SnapinRoot";
}

std::vector<uint8_t> EncodeConsoleFile(const ConsoleFileContents& contents) {
  std::vector<uint8_t> host;
  // DecodeHost reads these four by position, so their order is part of the format.
  for (int32_t v : {contents.host.x, contents.host.y, contents.host.width, contents.host.height}) {
    PutU32(&host, uint32_t(v));
  }
  PutU16(&host, uint32_t(contents.host.selectedPath.size()));
  for (const std::u16string& name : contents.host.selectedPath) {
    PutU16(&host, uint32_t(name.size()));
    PutText(&host, name);
  }
  std::vector<uint8_t> snapins;
  PutU32(&snapins, uint32_t(contents.snapins.size()));
  for (const CLSID& id : contents.snapins) {
    const auto bytes = GuidToBytes(id);
    snapins.insert(snapins.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> out(kConsoleFileMagic, kConsoleFileMagic + 4);
  // The 2 stands for the Host and SnapIns entries; a console of three snap-ins writes 5. `streams`
  // has to be as long as `snapins`, or DecodeConsoleFile refuses the result.
  PutU32(&out, uint32_t(2 + contents.streams.size()));
  PutEntry(&out, kHostEntry, host);
  PutEntry(&out, kSnapInsEntry, snapins);
  for (size_t i = 0; i < contents.streams.size(); ++i) PutEntry(&out, SnapinStreamEntry(i), contents.streams[i]);
  return out;
}

bool ReadConsoleFileEntries(const uint8_t* bytes, size_t size, std::vector<ConsoleFileEntry>* entries,
                            std::string* reason) {
  entries->clear();
  // The first three bytes tell the kind of file and the fourth its version, tested apart so that
  // each gets its own reason. The size comes first, so no byte is read from a shorter block.
  if (size < 3 || std::memcmp(bytes, kConsoleFileMagic, 3) != 0) {
    *reason = "it is not a console file";
    return false;
  }
  if (size < 4 || bytes[3] != uint8_t(kConsoleFileMagic[3])) {
    *reason = size < 4 ? "it ends before its version" : "its version is not known";
    return false;
  }
  if (size > kMaxConsoleFile) {
    *reason = "it is larger than a console file can be";
    return false;
  }
  Cursor c(bytes + 4, size - 4);
  uint32_t count = 0;
  if (!c.U32(&count)) {
    *reason = "it ends before its number of entries";
    return false;
  }
  if (count > 2 + kMaxConsoleSnapins) {
    *reason = "it has more entries than a console file can hold";
    return false;
  }
  // Entries read before a failure remain in *entries, so the list has a meaning only when the
  // answer is true.
  for (uint32_t i = 0; i < count; ++i) {
    ConsoleFileEntry entry;
    uint32_t nameLength = 0;
    if (!c.U16(&nameLength)) {
      *reason = "it ends inside the name of an entry";
      return false;
    }
    if (nameLength == 0 || nameLength > kMaxEntryName) {
      *reason = "an entry's name has a length of " + std::to_string(nameLength);
      return false;
    }
    if (!c.Text(nameLength, &entry.name)) {
      *reason = "it ends inside the name of an entry";
      return false;
    }
    uint32_t dataLength = 0;
    if (!c.U32(&dataLength)) {
      *reason = "it ends before the length of the entry " + Utf8(entry.name);
      return false;
    }
    // The limit is tested before Bytes copies anything, so a large length in the file does not
    // lead to a large allocation.
    if (dataLength > kMaxConsoleEntryData) {
      *reason = "the entry " + Utf8(entry.name) + " is larger than 16 MiB";
      return false;
    }
    if (!c.Bytes(dataLength, &entry.data)) {
      *reason = "the entry " + Utf8(entry.name) + " runs past the end of the file";
      return false;
    }
    entries->push_back(std::move(entry));
  }
  if (c.Left() != 0) {
    *reason = "it has " + std::to_string(c.Left()) + " bytes after its last entry";
    return false;
  }
  return true;
}

bool DecodeConsoleFile(const uint8_t* bytes, size_t size, ConsoleFileContents* contents, std::string* reason) {
  std::vector<ConsoleFileEntry> entries;
  if (!ReadConsoleFileEntries(bytes, size, &entries, reason)) return false;
  std::set<std::u16string> seen;
  // These pointers, and those in `streams`, point into `entries`, which must stay unchanged until
  // the contents have been copied out.
  const std::vector<uint8_t>* host = nullptr;
  const std::vector<uint8_t>* snapins = nullptr;
  std::map<long, const std::vector<uint8_t>*> streams;
  for (const ConsoleFileEntry& entry : entries) {
    if (!seen.insert(entry.name).second) {
      *reason = "the entry " + Utf8(entry.name) + " is there twice";
      return false;
    }
    if (entry.name == kHostEntry) {
      host = &entry.data;
    } else if (entry.name == kSnapInsEntry) {
      snapins = &entry.data;
    } else if (const long index = StreamIndexOf(entry.name); index >= 0) {
      streams[index] = &entry.data;
    } else {
      *reason = Utf8(entry.name) + " is not an entry of a console file";
      return false;
    }
  }
  ConsoleFileContents read;
  // Missing entries are looked for after the loop because the entries may come in any order.
  if (!host) {
    *reason = "it has no Host entry";
    return false;
  }
  if (!DecodeHost(*host, &read.host)) {
    *reason = "its Host entry is damaged";
    return false;
  }
  if (!snapins) {
    *reason = "it has no SnapIns entry";
    return false;
  }
  if (!DecodeSnapins(*snapins, &read.snapins, reason)) return false;
  for (size_t i = 0; i < read.snapins.size(); ++i) {
    const auto it = streams.find(long(i));
    if (it == streams.end()) {
      *reason = "the stream of snap-in " + std::to_string(i) + " is missing";
      return false;
    }
    read.streams.push_back(*it->second);
  }
  // The loop above found the streams 0 to n - 1, so a larger number means one beyond the list: 2
  // snap-ins with the streams 0, 1 and 5 give 3 against 2.
  if (streams.size() != read.snapins.size()) {
    *reason = "it holds the stream of a snap-in it does not name";
    return false;
  }
  *contents = std::move(read);
  return true;
}

bool ReadConsoleFileBytes(const std::u16string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  bytes->clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken at once, before the building of the text can change the thread's last error.
    const DWORD error = GetLastError();
    *reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "it does not exist"
                                                                             : "it cannot be read (error " +
                                                                                   std::to_string(error) + ")";
    return false;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size);
  if (ok && uint64_t(size.QuadPart) > kMaxConsoleFile) {
    CloseHandle(file);
    *reason = "it is larger than a console file can be";
    return false;
  }
  if (ok) {
    // An empty file skips the loop and succeeds with no bytes; DecodeConsoleFile then says that it
    // is not a console file.
    bytes->resize(size_t(size.QuadPart));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      DWORD read = 0;
      // ReadFile may deliver less than asked, hence the loop. A read of 0 bytes before the
      // expected end, as when the file has shrunk, counts as a failure and not as a reason to try
      // again for ever.
      ok = ReadFile(file, bytes->data() + done, DWORD(bytes->size() - done), &read, nullptr) && read > 0;
      done += read;
    }
  }
  // Read before CloseHandle, which may set another error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    bytes->clear();
    *reason = "it cannot be read (error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

HRESULT WriteConsoleFileBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  // The file layer takes the path in the ANSI code page: it must arrive whole.
  bool lossy = false;
  const std::string narrow = Utf16ToCodePage(CP_ACP, path, &lossy);
  if (narrow.empty() || lossy) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  const size_t slash = narrow.find_last_of("/\\");
  // "x/a.tcf" gives the directory "x", "a.tcf" gives ".", and "/a.tcf", with its slash at 0, gives
  // "/" and not an empty text.
  const std::string directory = slash == std::string::npos ? std::string(".") : narrow.substr(0, slash ? slash : 1);
  const std::string name = slash == std::string::npos ? narrow : narrow.substr(slash + 1);
  // A path that ends in a separator names no file.
  if (name.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  auto vfs = ComPtr<CLocalVFS>::Adopt(new CLocalVFS(directory.c_str()));
  HRESULT hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  // Locators start below the root with a separator.
  hr = WriteFileInPlace(vfs.Get(), "/" + name, ".part", true, [&](IWVFSFile* output) {
    return bytes.empty() ? S_OK : output->Write(bytes.data(), ULONG(bytes.size()));
  });
  // Runs after a failed write too; `hr` still holds the result of the write.
  vfs->Disconnect();
  return hr;
}
