// regtool: shows what the hives hold, and sets single values.
//   regtool [--computer NAME] dump KEY    prints KEY, its values and every key below it
//   regtool [--computer NAME] set KEY NAME sz|dword VALUE
//                                         creates KEY when missing and sets the value
//                                         (NAME "" is the default value)
// KEY is ROOT[\path], ROOT one of HKLM, HKCU, HKCR, HKU or their long names
// (HKEY_LOCAL_MACHINE, ...), optionally after \\COMPUTER\; --computer NAME
// says the same as \\NAME\ before the key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/registry/utf16le.h"
#include "platform/types/toolusage.h"

namespace {

// Longer data is cut here in the dump and marked with " ...", while the count after it still gives
// the full size.
constexpr size_t kShownBinaryBytes = 256;

// Callers return this result as the exit code. Help that was asked for goes to stdout, a complaint
// about the arguments to stderr.
int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out, "usage: regtool [--computer NAME] dump KEY\n"
                             "       regtool [--computer NAME] set KEY NAME sz|dword VALUE\n"
                             "  dump prints KEY, its values and every key below it; set creates KEY when missing\n"
                             "  and sets the value (NAME \"\" is the default value).\n"
                             "  KEY: HKLM|HKCU|HKCR|HKU[\\path], optionally after \\\\COMPUTER\\; --computer NAME\n"
                             "  names another computer as \\\\NAME\\ does (through the host daemons).\n");
}

// UTF-8 for the terminal; a unit that is not text (a lone surrogate, a
// control character) is shown as \uXXXX, a quote as \".
std::string Printable(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The two halves of a surrogate pair must be converted together, as neither is text alone. The
    // bound on i + 1 covers a high half at the very end.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    std::string piece;
    if (c == u'"') {
      out += "\\\"";
    } else if (c >= 0x20 && c != 0x7F && Utf16ToUtf8(text.substr(i, pair ? 2 : 1), &piece)) {
      out += piece;
      i += pair ? 1 : 0;
    } else {
      // Backslash, u, four digits and the NUL take 7 bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

std::string Quoted(std::u16string_view text) {
  std::string out(1, '"');
  out += Printable(text);
  out += '"';
  return out;
}

// Bytes in hex and their count: 01 00 FF (3 bytes). The cast to uint8_t keeps a byte such as FF
// from being sign-extended to FFFFFFFF, which would not fit buf.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size() && i < kShownBinaryBytes; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", static_cast<uint8_t>(bytes[i]));
    out += buf;
  }
  if (bytes.size() > kShownBinaryBytes) out += " ...";
  return out + " (" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
}

// Starts at the last byte, the most significant one: 1E 00 00 00 gives 0x1E, or 30. Callers check
// the size first, as more than 8 bytes would push the upper ones out.
uint64_t LittleEndian(const std::string& bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
  return v;
}

// Null for a type without a name here; ShowValues then prints its number.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

// The typed form of a value's data.
std::string ShowData(DWORD type, const std::string& bytes) {
  const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
  // An odd number of bytes is not whole UTF-16 units, and the conversion would drop the last one,
  // so such data is shown in hex instead.
  if (text && bytes.size() % 2 == 0) {
    std::u16string units = registry_detail::FromLittleEndian(bytes);
    const bool terminated = !units.empty() && units.back() == u'\0';
    if (terminated) units.pop_back();
    std::string out;
    // A list ends in two NULs, one for its last string and one for itself. The units a@x 0 b 0 0
    // have lost one above and lose the other here, which leaves a@x 0 b and so "a@x" "b". An empty
    // list prints nothing.
    if (type == REG_MULTI_SZ) {
      if (!units.empty() && units.back() == u'\0') units.pop_back();  // the list's closing NUL
      for (size_t start = 0; !units.empty();) {
        const size_t end = units.find(u'\0', start);
        // For the last string npos stays as the length, so that substr takes all that is left.
        const size_t length = end == std::u16string::npos ? end : end - start;
        if (!out.empty()) out += ' ';
        out += Quoted(std::u16string_view(units).substr(start, length));
        if (end == std::u16string::npos) break;
        start = end + 1;
      }
    } else {
      out = Quoted(units);
    }
    return terminated ? out : out + " (no terminating NUL)";
  }
  // A number is shown as one just when its size is right; anything else goes to the hex form
  // below.
  if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && bytes.size() == 4) {
    uint64_t v = LittleEndian(bytes);
    // The bytes 00 00 00 1E were read as 0x1E000000; swapped they give 0x1E.
    if (type == REG_DWORD_BIG_ENDIAN) v = __builtin_bswap32(static_cast<uint32_t>(v));
    char buf[40];
    std::snprintf(buf, sizeof buf, "0x%08llX (%llu)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
    return buf;
  }
  if (type == REG_QWORD && bytes.size() == 8) {
    char buf[48];
    const auto v = static_cast<unsigned long long>(LittleEndian(bytes));
    std::snprintf(buf, sizeof buf, "0x%016llX (%llu)", v, v);
    return buf;
  }
  return Hex(bytes);
}

void ShowError(const std::string& where, LONG error) {
  std::fprintf(stderr, "regtool: %s: error %ld\n", where.c_str(), static_cast<long>(error));
}

// Prints the values of one key; false when they could not all be read.
bool ShowValues(HKEY key, const std::string& path) {
  // A value name has at most 16383 characters, so with the NUL it fits and only the data buffer
  // has to grow.
  std::vector<WCHAR> name(16384);
  std::string data(256, '\0');
  for (DWORD index = 0;;) {
    // Both sizes are capacities going in and lengths coming out, so they are set again on every
    // pass.
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG error = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &dataSize);
    // Going round again is allowed only when the buffer will grow; otherwise the same call could
    // repeat for ever. Without growth the error is reported below.
    if (error == ERROR_MORE_DATA && dataSize > data.size()) {
      data.resize(dataSize);  // the same value again, with room for its data
      continue;
    }
    if (error == ERROR_NO_MORE_ITEMS) return true;
    if (error != ERROR_SUCCESS) {
      ShowError(path + " value " + std::to_string(index), error);
      return false;
    }
    const std::u16string valueName(name.data(), nameSize);
    const std::string shownName = valueName.empty() ? std::string("(default)") : Quoted(valueName);
    const char* typeName = TypeName(type);
    const std::string shownType = typeName ? typeName : "type " + std::to_string(type);
    // The buffer keeps the size of the largest value so far, so just the first dataSize bytes
    // belong to this one.
    std::printf("  %s = %s %s\n", shownName.c_str(), shownType.c_str(),
                ShowData(type, data.substr(0, dataSize)).c_str());
    ++index;
  }
}

// Walks the tree depth first with a stack of its own instead of recursion, so the open keys are
// those on the path from the top to the current one. A key that cannot be read is reported and the
// walk goes on, but the result is then 1. The root stays open for the caller to close.
int Dump(HKEY root, const std::u16string& subKey, const std::string& shownPath) {
  HKEY top = nullptr;
  LONG error = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &top);
  if (error != ERROR_SUCCESS) {
    ShowError(shownPath, error);
    return 1;
  }
  struct Frame {
    HKEY key;
    std::string path;
    DWORD next;
  };
  std::vector<Frame> stack{{top, shownPath, 0}};
  bool ok = true;
  std::printf("[%s]\n", shownPath.c_str());
  // ShowValues stands first so that it runs even after an earlier failure; with ok in front, the
  // && would skip it.
  ok = ShowValues(top, shownPath) && ok;
  while (!stack.empty()) {
    // This reference holds until the stack changes, so nothing may use it after the pop or the
    // push below.
    Frame& frame = stack.back();
    WCHAR name[256];
    DWORD nameSize = 256;
    // The index moves on before the child is opened, so a child that fails to open is passed over
    // and not tried again. Key names have at most 255 characters, which fit with their NUL.
    error = RegEnumKeyExW(frame.key, frame.next++, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
      if (error != ERROR_NO_MORE_ITEMS) {
        ShowError(frame.path, error);
        ok = false;
      }
      RegCloseKey(frame.key);
      stack.pop_back();
      continue;
    }
    const std::u16string childName(name, nameSize);
    const std::string childPath = frame.path + "\\" + Printable(childName);
    HKEY child = nullptr;
    error = RegOpenKeyExW(frame.key, childName.c_str(), 0, KEY_READ, &child);
    if (error != ERROR_SUCCESS) {
      ShowError(childPath, error);
      ok = false;
      continue;
    }
    std::printf("[%s]\n", childPath.c_str());
    ok = ShowValues(child, childPath) && ok;
    // The child's frame now owns its handle and is on top, so its subtree is printed before its
    // next sibling.
    stack.push_back(Frame{child, childPath, 0});
  }
  return ok ? 0 : 1;
}

// Both spellings must be in upper case, because the typed root is upper-cased before it is
// compared.
struct RootName {
  const char16_t* shortName;
  const char16_t* longName;
  HKEY key;
};

// Splits ROOT[\path] (optionally after \\COMPUTER\) into its opened base key
// and the path below it. 0, or the exit code to give.
int ParseKey(const char* argument, HKEY* base, std::u16string* subKey) {
  std::u16string text;
  if (!Utf8ToUtf16(argument, &text)) {
    std::fprintf(stderr, "regtool: the key is not UTF-8 text\n");
    return 2;
  }
  std::u16string machine;
  // \\OTHER\HKLM\Software is split into the machine \\OTHER and the rest HKLM\Software. The search
  // starts at 2 to get past the leading backslashes.
  if (text.rfind(u"\\\\", 0) == 0) {
    const size_t end = text.find(u'\\', 2);
    if (end == std::u16string::npos) return Usage();
    machine = text.substr(0, end);
    text.erase(0, end + 1);
  }
  const size_t slash = text.find(u'\\');
  // Without a backslash, slash is npos and the whole text is the root, with an empty path below
  // it.
  const std::u16string rootText = U16Upper(text.substr(0, slash));
  *subKey = slash == std::u16string::npos ? std::u16string() : text.substr(slash + 1);
  static const RootName kRoots[] = {
      {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {u"HKU", u"HKEY_USERS", HKEY_USERS},
  };
  for (const RootName& root : kRoots) {
    if (rootText != root.shortName && rootText != root.longName) continue;
    *base = root.key;
    // Connecting replaces the predefined handle with one that the caller has to close.
    if (!machine.empty()) {
      const LONG error = RegConnectRegistryW(machine.c_str(), root.key, base);
      if (error != ERROR_SUCCESS) {
        ShowError(argument, error);
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "regtool: unknown root key in %s\n", argument);
  return 2;
}

// Tells a caller of ParseKey whether the base key is a fixed handle or a connection it must close.
bool IsPredefined(HKEY key) {
  return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT || key == HKEY_USERS;
}

int DumpCommand(const char* argument) {
  HKEY base = nullptr;
  std::u16string subKey;
  if (const int rc = ParseKey(argument, &base, &subKey)) return rc;
  // Keeps the user's spelling for the output. Trailing backslashes go, since each child path adds
  // its own.
  std::string shownPath = argument;
  while (shownPath.size() > 1 && shownPath.back() == '\\') shownPath.pop_back();
  const int rc = Dump(base, subKey, shownPath);
  if (!IsPredefined(base)) RegCloseKey(base);
  return rc;
}

int SetCommand(const char* argument, const char* name, const char* type, const char* value) {
  std::u16string wideName, wideValue;
  if (!Utf8ToUtf16(name, &wideName) || !Utf8ToUtf16(value, &wideValue)) {
    std::fprintf(stderr, "regtool: the name and the value must be UTF-8 text\n");
    return 2;
  }
  // The value is checked in full before the key is touched, so a bad type or number neither
  // connects to a computer nor creates a key.
  std::vector<BYTE> data;
  DWORD regType;
  if (std::strcmp(type, "sz") == 0) {
    regType = REG_SZ;
    const auto* bytes = reinterpret_cast<const BYTE*>(wideValue.c_str());
    // The stored size includes the NUL: "default" takes 8 units, or 16 bytes.
    data.assign(bytes, bytes + (wideValue.size() + 1) * 2);
  } else if (std::strcmp(type, "dword") == 0) {
    char* end = nullptr;
    // Base 0 accepts 0x1E as 30, but also reads a leading 0 as octal, so 010 is 8. A number too
    // large even for 64 bits comes back as the maximum and fails the limit below.
    const unsigned long long number = std::strtoull(value, &end, 0);
    if (!*value || *end || number > 0xFFFFFFFFull) {
      std::fprintf(stderr, "regtool: %s is not a 32-bit number\n", value);
      return 2;
    }
    regType = REG_DWORD;
    const DWORD n = DWORD(number);
    data.assign(reinterpret_cast<const BYTE*>(&n), reinterpret_cast<const BYTE*>(&n) + 4);
  } else {
    return Usage();
  }
  HKEY base = nullptr;
  std::u16string subKey;
  if (const int rc = ParseKey(argument, &base, &subKey)) return rc;
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(base, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) {
    // A null name means the default value. If this call fails, a key created just above stays.
    error = RegSetValueExW(key, wideName.empty() ? nullptr : wideName.c_str(), 0, regType, data.data(), DWORD(data.size()));
    RegCloseKey(key);
  }
  if (!IsPredefined(base)) RegCloseKey(base);
  if (error != ERROR_SUCCESS) {
    ShowError(argument, error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  std::vector<char*> args(argv, argv + argc);
  // --computer NAME: KEY of that computer, as \\NAME\KEY says it.
  std::string qualified;
  // Rewrites the arguments to the \\NAME\KEY form, so the commands below need to know just one way
  // to name a computer. OTHER with HKLM\Software becomes \\OTHER\HKLM\Software. The string lives
  // outside this block because args[2] points into it until the command returns.
  if (args.size() >= 3 && std::strcmp(args[1], "--computer") == 0) {
    const std::string computer = args[2];
    args.erase(args.begin() + 1, args.begin() + 3);
    // The count is taken after the two arguments are gone and must be checked before args[2] is
    // read.
    if (computer.empty() || computer.find('\\') != std::string::npos || args.size() < 3) return Usage();
    qualified = "\\\\" + computer + "\\" + args[2];
    args[2] = qualified.data();
  }
  if (args.size() == 3 && std::strcmp(args[1], "dump") == 0) return DumpCommand(args[2]);
  if (args.size() == 6 && std::strcmp(args[1], "set") == 0) return SetCommand(args[2], args[3], args[4], args[5]);
  return Usage();
}
