// Windows paths: parsing and normalising, mapping through the computer's
// tables, the case-insensitive lookup, and the directory queries.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

// Drive maps and shares may name further Windows paths; this many steps at most.
constexpr int kMaxMappingDepth = 8;
// The longest name a native component may have, in bytes.
constexpr size_t kMaxComponentBytes = 255;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Drive letters are stored in upper case, so ParsePath can compare them with == and DriveBase can
// build the table name from them directly.
char16_t UpperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Judges one UTF-16 unit of a component. Separators are not tested, since the text was already
// split at them.
bool ValidNameUnit(char16_t c, bool wildcards) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  if (c < 0x20) return false;
  if (c == u'*' || c == u'?') return wildcards;
  return std::u16string_view(u"<>:\"|").find(c) == std::u16string_view::npos;
}

DWORD CheckName(const std::u16string& name, bool wildcards) {
  for (char16_t c : name) {
    if (!ValidNameUnit(c, wildcards)) return ERROR_INVALID_NAME;
  }
  return NO_ERROR;
}

// Takes the text up to the next separator from `pos`.
std::u16string TakeSegment(std::u16string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() && !IsSeparator(text[*pos])) ++*pos;
  return std::u16string(text.substr(start, *pos - start));
}

// Appends the components of `rest` to `path`, resolving "." and "..".
DWORD AppendComponents(std::u16string_view rest, const ParseOptions& options, WinPath* path) {
  size_t pos = 0;
  while (pos < rest.size()) {
    if (IsSeparator(rest[pos])) {
      ++pos;
      continue;
    }
    std::u16string part = TakeSegment(rest, &pos);
    // Separators after a component do not stop it from being the last: in "a\b\\" the part "b"
    // still is.
    const bool last = pos >= rest.size() || rest.find_first_not_of(u"\\/", pos) == std::u16string_view::npos;
    if (part == u".") continue;
    if (part == u"..") {
      // At the root ".." has no effect, so a path cannot climb out of its drive or share:
      // "C:\..\a" becomes "C:\a".
      if (!path->parts.empty()) path->parts.pop_back();
      continue;
    }
    // A pattern such as "*." keeps its trailing dot, so the trimming below applies only to
    // ordinary names.
    const bool pattern = last && options.wildcardLast;
    if (!pattern) {
      // Windows drops trailing dots and blanks from a name.
      while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
      // A name made of dots or blanks alone, such as "...", trims to nothing and is skipped like
      // ".".
      if (part.empty()) continue;
    }
    if (options.checkNames) {
      if (const DWORD error = CheckName(part, pattern)) return error;
    }
    path->parts.push_back(std::move(part));
  }
  // Records a closing separator so that FormatPath can put it back; it is not a component of its
  // own.
  path->trailing = !rest.empty() && IsSeparator(rest.back());
  return NO_ERROR;
}

// Guards g_cwdKnown and g_cwd. The mutex is not recursive and ParsePath may take it through
// CurrentDirectory, so do not parse a path while holding it.
std::mutex g_cwdLock;
bool g_cwdKnown = false;
WinPath g_cwd;

WinPath InitialDirectory() {
  WinPath path;
  char buffer[PATH_MAX];
  std::u16string wide;
  // When getcwd fails or its bytes are not valid UTF-8, the result is a path without components.
  if (getcwd(buffer, sizeof buffer) && FromUtf8(buffer, &wide)) {
    ParseOptions lenient;
    // The directory already exists under this name, so characters that Windows forbids must not
    // make it fail.
    lenient.checkNames = false;
    AppendComponents(wide, lenient, &path);
    path.trailing = false;
  }
  return path;
}

// Keeps the drive, or the server and share, and drops the components below.
WinPath RootOf(const WinPath& path) {
  WinPath root = path;
  root.parts.clear();
  root.trailing = false;
  return root;
}

// The directory a native path lies in, for a drive or share target.
struct Base {
  std::string native;
  UINT driveType = DRIVE_FIXED;
};

// Declared early because the two call each other: a drive or share may map to another Windows
// path, which TargetDirectory resolves through here.
DWORD ResolveAt(const WinPath& path, int depth, Resolved* out);

// A table value that names a directory: native ("/..."), or a further
// Windows path mapped in turn.
DWORD TargetDirectory(const std::string& target, int depth, std::string* native) {
  if (!target.empty() && target[0] == '/') {
    *native = target;
    while (native->size() > 1 && native->back() == '/') native->pop_back();
    return NO_ERROR;
  }
  if (depth >= kMaxMappingDepth) return ERROR_CANT_RESOLVE_FILENAME;
  std::u16string wide;
  if (!FromUtf8(target, &wide)) return ERROR_PATH_NOT_FOUND;
  if (wide.size() < 2 || !((IsSeparator(wide[0]) && IsSeparator(wide[1])) || (IsLetter(wide[0]) && wide[1] == u':'))) {
    return ERROR_PATH_NOT_FOUND;  // only absolute Windows forms
  }
  WinPath inner;
  if (const DWORD error = ParsePath(wide, {}, &inner)) return error;
  Resolved r;
  // A missing directory is not an error at this point: r.found is not looked at, and the outer
  // ResolveAt notices when it stats the base.
  if (const DWORD error = ResolveAt(inner, depth + 1, &r)) return error;
  *native = r.native;
  return NO_ERROR;
}

// An unknown or empty word counts as a fixed disk.
UINT DriveTypeWord(const std::string& word) {
  if (word == "cdrom") return DRIVE_CDROM;
  if (word == "removable") return DRIVE_REMOVABLE;
  if (word == "ramdisk") return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

DWORD DriveBase(char16_t letter, int depth, Base* base) {
  std::string value;
  const std::string name = {static_cast<char>(letter), ':'};
  if (!ComputerTableLookup(ComputerTable::Drives, name, &value)) return ERROR_PATH_NOT_FOUND;
  std::string target = value, type;
  // The value is a target with an optional type after a tab: "/mnt/cd", a tab and "cdrom" give the
  // target "/mnt/cd" and DRIVE_CDROM. Without a tab the whole value is the target.
  if (const size_t tab = value.find('\t'); tab != std::string::npos) {
    target = value.substr(0, tab);
    type = value.substr(tab + 1);
  }
  if (target.empty()) return ERROR_PATH_NOT_FOUND;
  // The type word counts only for a native target; a drive mapped to another Windows path reports
  // as remote.
  base->driveType = target[0] == '/' ? DriveTypeWord(type) : DRIVE_REMOTE;
  return TargetDirectory(target, depth, &base->native);
}

// Maps a server and share to a directory. This computer's own name is looked up in the Shares
// table, any other server in MountPoints, whose names have the form server\share or server/share.
DWORD UncBase(const WinPath& path, int depth, Base* base) {
  base->driveType = DRIVE_REMOTE;
  std::string server, share;
  if (!ToUtf8(path.server, &server) || !ToUtf8(path.share, &share)) return ERROR_INVALID_NAME;
  if (SameNoCase(path.server, ComputerName())) {
    std::string target;
    if (share.empty() || !ComputerTableLookup(ComputerTable::Shares, share, &target)) return ERROR_BAD_NET_NAME;
    return TargetDirectory(target, depth, &base->native);
  }
  bool serverKnown = false;
  for (const auto& e : ComputerTableRead(ComputerTable::MountPoints)) {
    const size_t sep = e.name.find_first_of("\\/");
    if (sep == std::string::npos) continue;
    if (!SameNoCaseUtf8(e.name.substr(0, sep), server)) continue;
    // Remembered so that the error can tell a known server without this share (ERROR_BAD_NET_NAME)
    // from an unknown server (ERROR_BAD_NETPATH).
    serverKnown = true;
    if (!share.empty() && SameNoCaseUtf8(e.name.substr(sep + 1), share)) {
      return TargetDirectory(e.value, depth, &base->native);
    }
  }
  return serverKnown ? ERROR_BAD_NET_NAME : ERROR_BAD_NETPATH;
}

// Uses stat, so a link to a directory counts as one.
bool IsDirectory(const std::string& native) {
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name under which `wanted` lies in `dir`: itself when present, else the
// first (in byte order) of the names equal to it without regard to case.
// Empty when there is none.
// lstatError is the errno of an lstat of the name as asked just made (0 when
// it succeeded), or -1 for one to be made here; dirStat a stat of dir just
// made, when there is one.
std::string FindEntry(const std::string& dir, const std::u16string& wanted, const std::string& wanted8,
                      bool* exact, int lstatError = -1, const struct stat* dirStat = nullptr) {
  *exact = false;
  // lstat rather than stat, so that a link whose target is missing still counts as a present name.
  if (lstatError < 0) {
    struct stat st {};
    lstatError = lstat(JoinNative(dir, wanted8).c_str(), &st) == 0 ? 0 : errno;
  }
  if (lstatError == 0) {
    *exact = true;
    return wanted8;
  }
  // Only a name that is surely absent is worth a search in other cases. After an error such as
  // EACCES the entry counts as not found.
  if (lstatError != ENOENT) return {};
  std::string best;
  // When FindNameNoCase returns true its answer is final, even if best is empty. Otherwise the
  // directory is read here.
  if (FindNameNoCase(dir, dirStat, wanted, &best)) return best;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::u16string wide;
    if (!FromUtf8(name, &wide) || !SameNoCase(wide, wanted)) continue;
    // readdir gives names in no fixed order, so the smallest is taken to make the choice
    // repeatable: with "README" and "Readme" present, "readme" finds "README", because 'E' sorts
    // before 'e'.
    if (best.empty() || name < best) best = name;
  }
  closedir(d);
  return best;
}

// The native form of the components before `count` under `base`, each as
// asked; false when one does not convert, is too long or holds a NUL (the
// walk below then decides).
bool JoinAsAsked(const std::string& base, const WinPath& path, size_t count, std::string* native) {
  *native = base;
  for (size_t i = 0; i < count; ++i) {
    std::string name8;
    // An embedded NUL would cut the path short at the system call and name another file.
    if (!ToUtf8(path.parts[i], &name8) || name8.size() > kMaxComponentBytes ||
        name8.find('\0') != std::string::npos) {
      return false;
    }
    *native = JoinNative(*native, name8);
  }
  return true;
}

// The common case in one or two stats: every component present under its
// own name (or all but the last, then looked up alone). False when the
// component walk must decide.
bool ResolveAsAsked(const WinPath& path, const Base& base, Resolved* out) {
  const size_t count = path.parts.size();
  std::string parent, native, name8;
  if (count == 0) {
    // Without components the path is the drive or share root itself.
    native = base.native;
  } else {
    if (!JoinAsAsked(base.native, path, count - 1, &parent) || !ToUtf8(path.parts.back(), &name8) ||
        name8.size() > kMaxComponentBytes || name8.find('\0') != std::string::npos)
      return false;
    native = JoinNative(parent, name8);
  }
  // The name itself, then what a link names.
  struct stat st {}, parentStat {};
  const bool named = lstat(native.c_str(), &st) == 0;
  const int lstatError = named ? 0 : errno;
  const bool link = named && S_ISLNK(st.st_mode);
  // For a link the second stat replaces st with the target's data. A dangling link is therefore
  // named but does not exist.
  const bool exists = named && (!link || stat(native.c_str(), &st) == 0);
  // A root must be a directory to count, while a last component may be of any kind.
  const bool whole = exists && (count > 0 || S_ISDIR(st.st_mode));
  if (count > 0) {
    // When the leaf is missing its parent must be a directory under the names as asked. Otherwise
    // some component above may differ in case, and only the walk in ResolveAt can tell. *out is
    // untouched up to here.
    if (!whole && (stat(parent.c_str(), &parentStat) != 0 || !S_ISDIR(parentStat.st_mode))) return false;
  } else if (!whole) {
    return false;
  }
  out->driveType = base.driveType;
  out->isRoot = count == 0;
  out->found = true;
  out->parentFound = true;
  out->leafExact = true;
  out->native = native;
  out->parent.clear();
  out->leaf.clear();
  // Tells NativePathImpl that exists, link and st are already filled in, which saves it two system
  // calls.
  out->looked = true;
  out->exists = exists;
  out->link = link;
  if (!exists) st = {};
  out->st = st;
  if (count == 0) return true;
  out->parent = parent;
  out->asked = name8;
  out->leaf = name8;
  if (!whole) {
    bool exact = false;
    // Passes on the lstat result and the parent's stat from above so that FindEntry need not
    // repeat them. A dangling link arrives with error 0 and is found under its exact name.
    std::string entry = FindEntry(parent, path.parts.back(), name8, &exact, lstatError, &parentStat);
    out->found = !entry.empty();
    out->leafExact = exact;
    if (!entry.empty()) out->leaf = entry;
    out->native = JoinNative(parent, out->leaf);
    // The name in another case was not looked at.
    if (!exact && !entry.empty()) out->looked = false;
  }
  return true;
}

// The directory the root of a path lies in.
DWORD BaseOf(const WinPath& path, int depth, Base* base) {
  switch (path.kind) {
    case RootKind::Native:
      base->native.assign(1, '/');
      break;
    case RootKind::Drive:
      return DriveBase(path.drive, depth, base);
    case RootKind::Unc:
      return UncBase(path, depth, base);
  }
  return NO_ERROR;
}

// Maps the root, then finds the components below it. A missing component is no error: NO_ERROR
// comes back with found or parentFound false and native holding the path as it would be, so that
// callers can create it.
DWORD ResolveAt(const WinPath& path, int depth, Resolved* out) {
  Base base;
  if (const DWORD error = BaseOf(path, depth, &base)) return error;
  if (ResolveAsAsked(path, base, out)) {
    if (out->native.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
  }
  if (!IsDirectory(base.native)) return ERROR_PATH_NOT_FOUND;
  out->driveType = base.driveType;
  out->isRoot = path.parts.empty();
  out->native = base.native;
  out->parent.clear();
  out->leaf.clear();
  out->found = true;
  out->parentFound = true;
  out->leafExact = true;
  bool walking = true;
  // The deepest directory present under the names as asked: every
  // component down to it would be found under its own name, so the walk
  // starts below it (a missing branch deep in a long path costs a few
  // looks, not one per component from the root).
  size_t start = 0;
  // Starts two above the leaf, because ResolveAsAsked has already tried the direct parent. For
  // five components k runs 3, 2, 1; if none is a directory the walk starts at the base.
  for (size_t k = path.parts.size() >= 2 ? path.parts.size() - 2 : 0; k > 0; --k) {
    std::string prefix;
    // No result is lost by giving up here: the walk then begins at the base and reports the name
    // that does not convert or is too long.
    if (!JoinAsAsked(base.native, path, k, &prefix)) break;
    if (IsDirectory(prefix)) {
      out->native = std::move(prefix);
      start = k;
      break;
    }
  }
  // Example: the base is /srv, only /srv/data exists, and Data\Old\f.txt is asked for. "Data" is
  // found as "data", "Old" is absent and ends the walking, and the result is /srv/data/Old/f.txt
  // with parentFound and found false.
  for (size_t i = start; i < path.parts.size(); ++i) {
    const bool last = i + 1 == path.parts.size();
    std::string name8;
    if (!ToUtf8(path.parts[i], &name8)) return ERROR_INVALID_NAME;
    if (name8.size() > kMaxComponentBytes) return ERROR_FILENAME_EXCED_RANGE;
    bool exact = false;
    std::string entry = walking ? FindEntry(out->native, path.parts[i], name8, &exact) : std::string();
    const bool present = !entry.empty();
    // A missing component keeps the spelling asked for.
    if (!present) entry = name8;
    const std::string next = JoinNative(out->native, entry);
    if (last) {
      out->parent = out->native;
      out->leaf = entry;
      out->asked = name8;
      out->parentFound = walking;
      out->found = walking && present;
      out->leafExact = exact;
    } else if (!present || !IsDirectory(next)) {
      // Below a missing component, or one that is not a directory, nothing is looked up any more.
      // The loop goes on to check and append the remaining names.
      walking = false;
    }
    out->native = next;
  }
  if (out->native.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

}  // namespace

namespace win32_internal {

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + '/' + name;
}

WinPath CurrentDirectory() {
  std::lock_guard<std::mutex> guard(g_cwdLock);
  // The process's directory is read once, on first use. After that only SetCurrentDirectoryImpl
  // changes the value, so a chdir made elsewhere is not seen here.
  if (!g_cwdKnown) {
    g_cwd = InitialDirectory();
    g_cwdKnown = true;
  }
  return g_cwd;
}

// Splits a path into its root and components without resolving it on disk. The tests depend on
// their order: two separators mean a server, so "//srv/x" is not native, and a single '/' is
// native before '\' is taken as the current root. *out is written only on success.
DWORD ParsePath(std::u16string_view text, const ParseOptions& options, WinPath* out) {
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  WinPath path;
  std::u16string_view rest;
  if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    size_t pos = 2;
    path.kind = RootKind::Unc;
    path.server = TakeSegment(text, &pos);
    if (path.server.empty()) return ERROR_BAD_PATHNAME;
    if (pos < text.size()) {
      ++pos;
      path.share = TakeSegment(text, &pos);
    }
    if (options.checkNames && (CheckName(path.server, false) || CheckName(path.share, false))) {
      return ERROR_INVALID_NAME;
    }
    rest = text.substr(pos);
    // With a server alone, anything after its name is a trailing separator: "\\srv\" has 6 units,
    // more than 2 + 3. No components are appended in this case, so the flag is set here.
    if (path.share.empty()) path.trailing = text.size() > 2 + path.server.size();
  } else if (text[0] == u'/') {
    path.kind = RootKind::Native;
    rest = text.substr(1);
  } else if (text.size() >= 2 && IsLetter(text[0]) && text[1] == u':') {
    const char16_t letter = UpperLetter(text[0]);
    if (text.size() >= 3 && IsSeparator(text[2])) {
      path.kind = RootKind::Drive;
      path.drive = letter;
      rest = text.substr(3);
    } else {
      // "X:name": relative to the current directory when it is on that
      // drive, else to the drive's root.
      const WinPath cwd = CurrentDirectory();
      if (cwd.kind == RootKind::Drive && cwd.drive == letter) {
        // Starts from the components of the current directory: with C:\work current, "C:a" becomes
        // C:\work\a.
        path = cwd;
      } else {
        path.kind = RootKind::Drive;
        path.drive = letter;
      }
      rest = text.substr(2);
    }
  } else if (IsSeparator(text[0])) {
    // A single backslash means the root of the current drive or share, or "/" when the current
    // directory is native.
    path = RootOf(CurrentDirectory());
    rest = text.substr(1);
  } else {
    path = CurrentDirectory();
    rest = text;
  }
  const bool uncRootOnly = path.kind == RootKind::Unc && path.share.empty();
  if (!uncRootOnly) {
    if (const DWORD error = AppendComponents(rest, options, &path)) return error;
  }
  *out = std::move(path);
  return NO_ERROR;
}

// The reverse of ParsePath for an absolute path. Native paths use '/', the others '\'.
std::u16string FormatPath(const WinPath& path) {
  std::u16string text;
  char16_t sep = u'\\';
  switch (path.kind) {
    case RootKind::Native:
      sep = u'/';
      text = u"/";
      break;
    case RootKind::Drive:
      text = {path.drive, u':', u'\\'};
      break;
    case RootKind::Unc:
      text = u"\\\\" + path.server;
      // A server or share without components returns here, since its closing separator is
      // optional, while a drive root is "C:\" in any case.
      if (path.share.empty()) return path.trailing ? text + u'\\' : text;
      text += u'\\' + path.share;
      if (path.parts.empty()) return path.trailing ? text + u'\\' : text;
      text += u'\\';
      break;
  }
  for (size_t i = 0; i < path.parts.size(); ++i) {
    if (i) text += sep;
    text += path.parts[i];
  }
  // A root without components already ends in its separator, so a second one is not added.
  if (path.trailing && !path.parts.empty()) text += sep;
  return text;
}

DWORD Resolve(const WinPath& path, Resolved* out) {
  *out = Resolved{};
  if (path.kind == RootKind::Unc && path.share.empty()) {
    Base base;
    // Without a share there is no directory to resolve. The call serves only to choose the error,
    // which depends on whether the server is known.
    const DWORD error = UncBase(path, 0, &base);
    return error ? error : ERROR_BAD_NET_NAME;
  }
  return ResolveAt(path, 0, out);
}

// Maps the root and joins the components as written, without looking for them on disk or trying
// other cases. False when the root does not map or a name does not convert.
bool NativeAsSpelled(const WinPath& path, std::string* native) {
  if (path.kind == RootKind::Unc && path.share.empty()) return false;
  Base base;
  return BaseOf(path, 0, &base) == NO_ERROR && JoinAsAsked(base.native, path, path.parts.size(), native);
}

namespace {

bool IsSeparatorByte(char c) { return c == '\\' || c == '/'; }

// A component the parse keeps exactly as spelled, in printable ASCII.
bool PlainComponent(std::string_view part) {
  // The trailing-dot test also refuses "." and "..", so the caller never has to resolve them.
  if (part.empty() || part.size() > kMaxComponentBytes || part.back() == '.' || part.back() == ' ') return false;
  for (const char c : part) {
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7F).
    if (c < 0x20 || c >= 0x7F) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '|': case '*': case '?':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The segment of text from *pos to the next separator.
std::string_view TakeByteSegment(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() && !IsSeparatorByte(text[*pos])) ++*pos;
  return text.substr(start, *pos - start);
}

}  // namespace

// A shortcut for plain absolute names that skips the UTF-16 conversion and the component lookup.
// False means only that the name needs the full parse, not that it is invalid, and leaves both
// outputs untouched.
bool PlainNativePath(const char* name, std::string* native, size_t* leafStart) {
  if (!name) return false;
  const std::string_view text(name);
  WinPath root;
  size_t pos = 0;
  if (text.size() >= 2 && IsSeparatorByte(text[0]) && IsSeparatorByte(text[1])) {
    pos = 2;
    const std::string_view server = TakeByteSegment(text, &pos);
    // A server without a share has no directory to map to.
    if (pos >= text.size()) return false;
    ++pos;
    const std::string_view share = TakeByteSegment(text, &pos);
    if (!PlainComponent(server) || !PlainComponent(share)) return false;
    root.kind = RootKind::Unc;
    root.server.assign(server.begin(), server.end());
    root.share.assign(share.begin(), share.end());
  } else if (!text.empty() && text[0] == '/') {
    pos = 1;
  } else if (text.size() >= 3 && IsLetter(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
             IsSeparatorByte(text[2])) {
    root.kind = RootKind::Drive;
    root.drive = UpperLetter(static_cast<unsigned char>(text[0]));
    pos = 3;
  } else {
    return false;
  }
  // A closing separator is left to the full parse, which records it. The text is not empty here,
  // since each branch above that goes on has matched at least one character.
  if (IsSeparatorByte(text.back())) return false;
  Base base;
  if (BaseOf(root, 0, &base) != NO_ERROR) return false;
  std::string out = std::move(base.native);
  size_t leaf = std::string::npos;
  while (pos < text.size()) {
    if (IsSeparatorByte(text[pos])) {
      ++pos;
      continue;
    }
    const std::string_view part = TakeByteSegment(text, &pos);
    if (!PlainComponent(part)) return false;
    if (!out.empty() && out.back() != '/') out += '/';
    // The last component decides the result: for "/home/x.txt" leaf is first 1 and then 6, where
    // "x.txt" starts.
    leaf = out.size();
    out.append(part);
  }
  // A root alone has no leaf to point to.
  if (leaf == std::string::npos) return false;
  *native = std::move(out);
  *leafStart = leaf;
  return true;
}

DWORD ResolveName(const WCHAR* name, Resolved* out, const ParseOptions& options) {
  if (!name) return ERROR_INVALID_PARAMETER;
  WinPath path;
  if (const DWORD error = ParsePath(name, options, &path)) return error;
  return Resolve(path, out);
}

DWORD ResolveName(const char* name, Resolved* out, const ParseOptions& options) {
  std::u16string wide;
  // WidenName reports its failure through the last error, which is turned into the return value
  // here.
  if (!WidenName(name, &wide)) return GetLastError();
  return ResolveName(wide.c_str(), out, options);
}

}  // namespace win32_internal

// ---- The public calls -----------------------------------------------------------

namespace {

// Runs a query that yields a wide text and hands it out as W or A text.
template <typename C>
DWORD Give(const std::u16string& text, C* buffer, DWORD size) {
  if constexpr (sizeof(C) == 1) {
    // The narrowed text is a temporary that lives until the end of this statement, so the view of
    // it is valid throughout CopyOut.
    return CopyOut(std::string_view(NarrowText(text)), buffer, size);
  } else {
    return CopyOut(std::u16string_view(text), buffer, size);
  }
}

// Changes both the process's directory and the Windows path kept in g_cwd. chdir comes first, so a
// failure leaves g_cwd as it was.
template <typename C>
BOOL SetCurrentDirectoryImpl(const C* name) {
  std::u16string wide;
  if (!WidenArgument(name, &wide)) return FALSE;
  WinPath path;
  if (const DWORD error = ParsePath(wide, {}, &path)) return Fail(error, FALSE);
  Resolved r;
  if (const DWORD error = Resolve(path, &r)) return Fail(error, FALSE);
  if (!r.found) return Fail(MissingError(r), FALSE);
  if (!IsDirectory(r.native)) return Fail(ERROR_DIRECTORY, FALSE);
  if (chdir(r.native.c_str()) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  path.trailing = false;
  // Taken only now, because ParsePath above may lock the same mutex through CurrentDirectory.
  std::lock_guard<std::mutex> guard(g_cwdLock);
  g_cwd = path;
  g_cwdKnown = true;
  return TRUE;
}

// Works on the text alone: the path need not exist, and names with forbidden characters pass.
template <typename C>
DWORD GetFullPathNameImpl(const C* name, DWORD size, C* buffer, C** filePart) {
  std::u16string wide;
  if (!WidenArgument(name, &wide)) return 0;
  ParseOptions lenient;
  lenient.checkNames = false;
  WinPath path;
  if (const DWORD error = ParsePath(wide, lenient, &path)) return Fail(error, 0u);
  const DWORD result = Give(FormatPath(path), buffer, size);
  if (filePart) {
    // The text after the last separator, unless the path ends with one.
    *filePart = nullptr;
    // The buffer is read only when the result is below size, that is, when the whole text fitted.
    // For C:\a\b.txt the loop stops at cut = 5 and filePart points at "b.txt".
    if (result < size && result > 0 && buffer[result - 1] != C('\\') && buffer[result - 1] != C('/')) {
      DWORD cut = result;
      while (cut > 0 && buffer[cut - 1] != C('\\') && buffer[cut - 1] != C('/')) --cut;
      *filePart = buffer + cut;
    }
  }
  SetLastError(NO_ERROR);
  return result;
}

// The path must exist, but the text comes back as it was given; no 8.3 name is made up.
template <typename C>
DWORD GetShortPathNameImpl(const C* name, C* buffer, DWORD size) {
  std::u16string wide;
  if (!WidenArgument(name, &wide)) return 0;
  Resolved r;
  if (const DWORD error = ResolveExisting(wide.c_str(), &r)) return Fail(error, 0u);
  return Give(wide, buffer, size);
}

std::u16string TempPath() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  std::u16string wide;
  if (!FromUtf8(dir, &wide)) wide = u"/tmp";
  // The result must end in a separator of the path's own style: "/var/tmp" gets '/', "C:\t" gets
  // '\'.
  if (!IsSeparator(wide.back())) wide += (wide[0] == u'/') ? u'/' : u'\\';
  return wide;
}

// A directory of the data root, made when missing.
std::u16string RootDirectory(const char* name) {
  const std::string dir = ComputerDataPath(name);
  EnsureDirectory(dir);
  std::u16string wide;
  FromUtf8(dir, &wide);
  return wide;
}

// A null root asks about the root of the current directory. DRIVE_NO_ROOT_DIR stands for each
// failure: a bad name, an unmapped drive or a missing directory.
template <typename C>
UINT GetDriveTypeImpl(const C* root) {
  WinPath path;
  if (root) {
    std::u16string wide;
    if (!WidenArgument(root, &wide)) return DRIVE_NO_ROOT_DIR;
    // "X:" names the drive as "X:\" does.
    if (wide.size() == 2 && IsLetter(wide[0]) && wide[1] == u':') wide += u'\\';
    if (ParsePath(wide, {}, &path) != NO_ERROR) return DRIVE_NO_ROOT_DIR;
  } else {
    path = RootOf(CurrentDirectory());
  }
  // A share counts as remote without being looked up, so this also holds for one that does not
  // exist.
  if (path.kind == RootKind::Unc) return DRIVE_REMOTE;
  Resolved r;
  if (Resolve(path, &r) != NO_ERROR) return DRIVE_NO_ROOT_DIR;
  if (path.kind == RootKind::Native) return r.found && IsDirectory(r.native) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
  // For a drive only its root qualifies: "C:\dir" gives DRIVE_NO_ROOT_DIR even when the directory
  // exists.
  return r.isRoot ? r.driveType : DRIVE_NO_ROOT_DIR;
}

// Only the parent must exist, so that callers get a native path for a file they are about to
// create. The facts may cost extra system calls and are gathered on request.
template <typename C>
DWORD NativePathImpl(const C* name, std::string* native, NativePathFacts* facts = nullptr) {
  Resolved r;
  if (const DWORD error = ResolveName(name, &r)) return error;
  if (!r.parentFound) return ERROR_PATH_NOT_FOUND;
  if (facts) {
    if (!r.looked) {
      r.link = lstat(r.native.c_str(), &r.st) == 0 && S_ISLNK(r.st.st_mode);
      // stat comes after lstat on purpose: both write r.st, and the target's data must be what
      // remains.
      r.exists = stat(r.native.c_str(), &r.st) == 0;
    }
    facts->exists = r.exists;
    facts->link = r.link;
    // For a dangling link st still holds the link's own data from lstat, so it is cleared.
    if (!r.exists) r.st = {};
    facts->st = r.st;
  }
  if (native) *native = std::move(r.native);
  return NO_ERROR;
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) { return Give(FormatPath(CurrentDirectory()), buffer, size); }
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return Give(FormatPath(CurrentDirectory()), buffer, size); }
BOOL SetCurrentDirectoryW(LPCWSTR path) { return SetCurrentDirectoryImpl(path); }
BOOL SetCurrentDirectoryA(LPCSTR path) { return SetCurrentDirectoryImpl(path); }

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  return GetFullPathNameImpl(path, size, buffer, filePart);
}
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
  return GetFullPathNameImpl(path, size, buffer, filePart);
}

DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) { return GetShortPathNameImpl(path, buffer, size); }
DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) { return GetShortPathNameImpl(path, buffer, size); }

DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return Give(TempPath(), buffer, size); }
DWORD GetTempPathA(DWORD size, LPSTR buffer) { return Give(TempPath(), buffer, size); }

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return Give(RootDirectory("system"), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return Give(RootDirectory("system"), buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return Give(RootDirectory("windows"), buffer, size); }
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return Give(RootDirectory("windows"), buffer, size); }

UINT GetDriveTypeW(LPCWSTR root) { return GetDriveTypeImpl(root); }
UINT GetDriveTypeA(LPCSTR root) { return GetDriveTypeImpl(root); }

DWORD Win32NativePathW(LPCWSTR path, std::string* native) { return NativePathImpl(path, native); }
DWORD Win32NativePathA(LPCSTR path, std::string* native) { return NativePathImpl(path, native); }
DWORD Win32NativePathA(LPCSTR path, std::string* native, NativePathFacts* facts) {
  return NativePathImpl(path, native, facts);
}

// True for a regular file, not itself a link, that belongs to the effective user, is not writable
// by group or others, and lies below folder once links are resolved. Any failed lookup gives
// false.
bool Win32IsOwnFileInside(LPCSTR folder, LPCSTR path) {
  std::string file, root;
  NativePathFacts facts;
  if (!folder || !path || NativePathImpl(path, &file, &facts) != NO_ERROR || !facts.exists || facts.link) return false;
  if (NativePathImpl(folder, &root) != NO_ERROR) return false;
  struct stat st {};
  // lstat looks at the name itself, so a link that has taken the file's place since the lookup
  // above fails the regular-file test.
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
      st.st_uid != geteuid())
    return false;
  char* realFile = realpath(file.c_str(), nullptr);
  char* realRoot = realpath(root.c_str(), nullptr);
  // The added "/" makes the match end at a whole component; without it /opt/app2/x would count as
  // inside /opt/app.
  const bool inside = realFile && realRoot && std::string(realFile).rfind(std::string(realRoot) + "/", 0) == 0;
  // realpath allocates its result, and free accepts the null of a failed call.
  std::free(realFile);
  std::free(realRoot);
  return inside;
}

// Returns 0 or an error code, and *facts is cleared first, so it holds defaults on failure. The
// facts describe the target when path is a link.
DWORD Win32ProgramFileFactsA(LPCSTR path, ProgramFileFacts* facts) {
  if (!facts) return ERROR_INVALID_PARAMETER;
  *facts = ProgramFileFacts{};
  std::string native;
  NativePathFacts found;
  if (const DWORD error = NativePathImpl(path, &native, &found)) return error;
  if (!found.exists) return ERROR_FILE_NOT_FOUND;
  facts->regular = S_ISREG(found.st.st_mode);
  // Either write bit is enough: mode 0775 gives true through the group bit, 0755 gives false.
  facts->othersMayWrite = (found.st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return 0;
}
