// Directory searches with Windows' wildcard rules.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/nls/nls.h"
#include "platform/win32/findapi.h"
#include "platform/win32/internal.h"

using namespace win32_internal;

namespace {

struct FindObject : Object {
  FindObject() : Object(ObjectKind::Find) {}
  std::string dir;                 // the native directory searched
  std::vector<std::string> names;  // the matching names, UTF-8, in order
  size_t next = 0;
};

// Code points of lower-cased UTF-16 text (a lone surrogate stays one unit).
std::u32string Points(const std::u16string& text) {
  const std::u16string lower = U16Lower(text);
  std::u32string points;
  for (size_t i = 0; i < lower.size(); ++i) {
    const char16_t u = lower[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < lower.size() && lower[i + 1] >= 0xDC00 && lower[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lower[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(u);
    }
  }
  return points;
}

class Pattern {
 public:
  explicit Pattern(const std::u16string& text) {
    std::u16string p = text == u"*.*" ? std::u16string(u"*") : text;
    if (p.size() > 1 && p.back() == u'.') {
      // "name." and "*." ask for names without an extension.
      p.pop_back();
      noDot_ = true;
    }
    pattern_ = Points(p);
  }

  bool Matches(const std::u16string& name) const {
    const std::u32string n = Points(name);
    if (noDot_ && n.find(U'.') != std::u32string::npos) return false;
    // can[i][j]: pattern_[i..] matches n[j..], filled from the end.
    const size_t pl = pattern_.size(), nl = n.size();
    std::vector<std::vector<char>> can(pl + 1, std::vector<char>(nl + 1, 0));
    can[pl][nl] = 1;
    for (size_t i = pl; i-- > 0;) {
      for (size_t j = nl + 1; j-- > 0;) {
        const char32_t c = pattern_[i];
        bool ok = false;
        if (c == U'*') {
          ok = can[i + 1][j] || (j < nl && can[i][j + 1]);
        } else if (c == U'?') {
          // One character; none before a dot or at the end of the name.
          ok = (j < nl && n[j] != U'.' && can[i + 1][j + 1]) || ((j == nl || n[j] == U'.') && can[i + 1][j]);
        } else if (c == U'.' && j == nl) {
          ok = can[i + 1][j];  // "name.*" also matches "name"
        } else {
          ok = j < nl && n[j] == c && can[i + 1][j + 1];
        }
        can[i][j] = ok ? 1 : 0;
      }
    }
    return can[0][0] != 0;
  }

 private:
  std::u32string pattern_;
  bool noDot_ = false;
};

bool HasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The names of a directory that match, in the order of their lower-case
// forms; `dots` adds "." and ".." first.
std::vector<std::string> MatchingNames(const std::string& dir, const Pattern& pattern, bool dots) {
  std::vector<std::pair<std::u16string, std::string>> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      std::u16string wide;
      if (!FromUtf8(e->d_name, &wide) || !pattern.Matches(wide)) continue;
      found.emplace_back(U16Lower(wide), e->d_name);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  if (dots) {
    for (const char16_t* dot : {u".", u".."}) {
      std::string name;
      if (pattern.Matches(dot) && ToUtf8(dot, &name)) names.push_back(name);
    }
  }
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

template <typename Data>
void SetFacts(const FileFacts& facts, Data* data) {
  data->dwFileAttributes = facts.attributes;
  data->ftCreationTime = facts.creation;
  data->ftLastAccessTime = facts.access;
  data->ftLastWriteTime = facts.write;
  data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(facts.size & 0xFFFFFFFFu);
}

template <typename Data>
bool Describe(const FileFacts& facts, const std::string& name, Data* data) {
  std::u16string wide;
  if (!FromUtf8(name, &wide)) return false;
  std::memset(data, 0, sizeof *data);
  if constexpr (sizeof(data->cFileName[0]) == 1) {
    const std::string narrow = NarrowText(wide);
    if (narrow.size() >= MAX_PATH) return false;
    CopyTruncated(std::string_view(narrow), data->cFileName, MAX_PATH);
  } else {
    if (wide.size() >= MAX_PATH) return false;
    CopyTruncated(std::u16string_view(wide), data->cFileName, MAX_PATH);
  }
  SetFacts(facts, data);
  return true;
}

template <typename Data>
bool Fill(const FindObject& search, const std::string& name, Data* data) {
  FileFacts facts;
  return FactsOfPath(JoinNative(search.dir, name), &facts) && Describe(facts, name, data);
}

// The next entry that can still be described; false at the end.
template <typename Data>
bool Advance(FindObject* search, Data* data) {
  while (search->next < search->names.size()) {
    if (Fill(*search, search->names[search->next++], data)) return true;
  }
  return false;
}

// Splits a search path into its directory and its pattern. 0 or an error.
DWORD Prepare(const std::u16string& text, WinPath* dir, std::u16string* pattern) {
  size_t cut = text.size();
  while (cut > 0 && !IsSeparator(text[cut - 1])) --cut;
  if (cut == 0 && text.size() >= 2 && text[1] == u':') cut = 2;
  *pattern = text.substr(cut);
  if (pattern->empty()) return ERROR_FILE_NOT_FOUND;
  if (HasWildcard(*pattern)) {
    if (pattern->find_first_of(u"<>:\"|") != std::u16string::npos) return ERROR_INVALID_NAME;
    for (char16_t c : *pattern) {
      if (c < 0x20) return ERROR_INVALID_NAME;
    }
    if (cut == 0) {
      *dir = CurrentDirectory();
      return NO_ERROR;
    }
    return ParsePath(text.substr(0, cut), {}, dir);
  }
  // No wildcard: the path names one entry, found in its parent.
  if (const DWORD error = ParsePath(text, {}, dir)) return error;
  if (dir->parts.empty()) return ERROR_FILE_NOT_FOUND;
  *pattern = dir->parts.back();
  dir->parts.pop_back();
  return NO_ERROR;
}

// The first entry of a search: 0 with *data, the search left in *search for
// the entries after it; else the error.
template <typename C, typename Data>
DWORD FirstEntry(const C* name, Data* data, FindObject* search) {
  if (!data) return ERROR_INVALID_PARAMETER;
  // A plain name is its native path as spelled: present, it is found in one
  // look, its name as it is in every ANSI code page.
  std::string native;
  size_t leaf = 0;
  bool spelledLooked = false;
  if constexpr (sizeof(C) == 1) {
    if (PlainNativePath(name, &native, &leaf)) {
      FileFacts facts;
      if (FactsOfPath(native, &facts)) {
        std::memset(data, 0, sizeof *data);
        CopyTruncated(std::string_view(native).substr(leaf), data->cFileName, MAX_PATH);
        SetFacts(facts, data);
        search->names.push_back(native.substr(leaf));
        native.resize(leaf > 1 ? leaf - 1 : leaf);
        search->dir = std::move(native);
        search->next = 1;
        return NO_ERROR;
      }
      spelledLooked = true;
    }
  }
  std::u16string text;
  if (!WidenArgument(name, &text)) return GetLastError();
  WinPath dir;
  std::u16string pattern;
  if (const DWORD error = Prepare(text, &dir, &pattern)) return error;
  std::string asked;
  const bool plain = !HasWildcard(pattern) && ToUtf8(pattern, &asked);
  FileFacts facts;
  // A name present as spelled in a directory present as spelled is found
  // in one look, as the steps below would find it.
  if (std::string spelled; plain && !spelledLooked && NativeAsSpelled(dir, &spelled) &&
                           FactsOfPath(JoinNative(spelled, asked), &facts)) {
    if (!Describe(facts, asked, data)) return ERROR_FILE_NOT_FOUND;
    search->dir = std::move(spelled);
    search->names.push_back(std::move(asked));
    search->next = 1;
    return NO_ERROR;
  }
  Resolved r;
  if (const DWORD error = Resolve(dir, &r)) return error;
  const bool directory =
      r.found && (r.looked ? r.exists && S_ISDIR(r.st.st_mode) : FactsOfPath(r.native, &facts) && facts.directory);
  if (!directory) return ERROR_PATH_NOT_FOUND;
  const bool root = dir.parts.empty() && dir.kind != RootKind::Unc;
  search->dir = r.native;
  // A name without wildcards that is present as given is that entry, as a
  // path names it; the directory is read only for the name in another case.
  if (plain) {
    const std::string native = JoinNative(r.native, asked);
    struct stat st {};
    if (FactsOfPath(native, &facts)) {
      if (!Describe(facts, asked, data)) return ERROR_FILE_NOT_FOUND;
      search->names.push_back(std::move(asked));
      search->next = 1;
      return NO_ERROR;
    }
    if (lstat(native.c_str(), &st) == 0) search->names.push_back(std::move(asked));  // it cannot be described
  }
  if (search->names.empty()) search->names = MatchingNames(r.native, Pattern(pattern), !root);
  if (!Advance(search, data)) return ERROR_FILE_NOT_FOUND;
  return NO_ERROR;
}

template <typename C, typename Data>
HANDLE FindFirstImpl(const C* name, Data* data) {
  auto search = std::make_shared<FindObject>();
  if (const DWORD error = FirstEntry(name, data, search.get())) return Fail(error, INVALID_HANDLE_VALUE);
  return IssueHandle(std::move(search));
}

template <typename C, typename Data>
BOOL FindOneImpl(const C* name, Data* data) {
  FindObject search;
  if (const DWORD error = FirstEntry(name, data, &search)) return Fail(error, FALSE);
  return TRUE;
}

template <typename Data>
BOOL FindNextImpl(HANDLE handle, Data* data) {
  const auto search = LookupAs<FindObject>(handle, ObjectKind::Find);
  if (!search) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!Advance(search.get(), data)) return Fail(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) { return FindFirstImpl(pattern, data); }
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) { return FindFirstImpl(pattern, data); }
BOOL FindOneFileA(LPCSTR name, LPWIN32_FIND_DATAA data) { return FindOneImpl(name, data); }
BOOL FindOneFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) { return FindOneImpl(name, data); }
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data) { return FindNextImpl(search, data); }
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) { return FindNextImpl(search, data); }

BOOL FindClose(HANDLE search) {
  if (!TakeHandle(search, ObjectKind::Find)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}
