// Settings files in memory, and the profile calls on them.
#include "platform/win32/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/nls/nls.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string Folded(std::u16string_view name) { return U16Lower(name); }

// Every profile call of this process reads and writes its file whole; one
// call at a time, so that two threads do not lose each other's writes.
std::mutex g_fileLock;

}  // namespace

ProfileImage::Line ProfileImage::MakeLine(std::u16string text, bool inSection) {
  Line line;
  line.text = std::move(text);
  const std::u16string_view trimmed = Trim(line.text);
  if (!trimmed.empty() && trimmed.front() == u'[') {
    std::u16string_view name = trimmed.substr(1);
    const size_t close = name.find(u']');
    if (close != std::u16string_view::npos) name = name.substr(0, close);
    line.kind = Kind::Section;
    line.name = std::u16string(Trim(name));
    line.folded = Folded(line.name);
    return line;
  }
  if (!trimmed.empty() && trimmed.front() == u';') {
    line.kind = Kind::Comment;
    return line;
  }
  if (!inSection || trimmed.empty()) return line;
  line.kind = Kind::Key;
  const size_t equals = trimmed.find(u'=');
  if (equals == std::u16string_view::npos) {
    line.name = std::u16string(trimmed);
  } else {
    line.name = std::u16string(Trim(trimmed.substr(0, equals)));
    line.hasValue = true;
    line.value = std::u16string(Trim(trimmed.substr(equals + 1)));
  }
  line.folded = Folded(line.name);
  return line;
}

ProfileImage ProfileImage::Parse(std::string_view bytes) {
  ProfileImage image;
  std::u16string text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    image.encoding_ = Encoding::Utf16;
    text.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    }
  } else {
    text = CodePageToUtf16(CP_ACP, bytes);
  }
  bool inSection = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == u'\r') piece.pop_back();
    start = end + 1;
    Line line = MakeLine(std::move(piece), inSection);
    if (line.kind == Kind::Section) inSection = true;
    image.lines_.push_back(std::move(line));
  }
  return image;
}

DWORD ProfileImage::Load(const std::string& native) {
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      *this = ProfileImage();
      return ERROR_FILE_NOT_FOUND;
    }
    return ErrorFromErrno(errno, false, true);
  }
  struct stat st {};
  DWORD error = NO_ERROR;
  std::string bytes;
  if (fstat(fd, &st) != 0) {
    error = ErrorFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = ERROR_BAD_FILE_TYPE;
  } else if (uint64_t(st.st_size) > kProfileFileLimit) {
    error = ERROR_FILE_TOO_LARGE;
  } else {
    // One byte more than the limit tells a file that grew meanwhile.
    bytes.resize(size_t(kProfileFileLimit) + 1);
    size_t got = 0;
    if (const int err = ReadFully(fd, bytes.data(), bytes.size(), &got)) error = ErrorFromErrno(err);
    else if (got > kProfileFileLimit) error = ERROR_FILE_TOO_LARGE;
    bytes.resize(got);
  }
  close(fd);
  if (error) return error;
  *this = Parse(bytes);
  return NO_ERROR;
}

std::string ProfileImage::Serialise() const {
  std::u16string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += u"\r\n";
  }
  if (encoding_ == Encoding::Ansi) return Utf16ToCodePage(CP_ACP, text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

DWORD ProfileImage::Save(const std::string& native) const { return WriteFileAtomically(native, Serialise(), 0644); }

bool ProfileImage::FindSection(std::u16string_view section, size_t* begin, size_t* end) const {
  const std::u16string wanted = Folded(Trim(section));
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Section || lines_[i].folded != wanted) continue;
    size_t j = i + 1;
    while (j < lines_.size() && lines_[j].kind != Kind::Section) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

size_t ProfileImage::FindKey(std::u16string_view key, size_t begin, size_t end) const {
  const std::u16string wanted = Folded(Trim(key));
  for (size_t i = begin; i < end; ++i) {
    if (lines_[i].kind == Kind::Key && lines_[i].folded == wanted) return i;
  }
  return end;
}

bool ProfileImage::Find(std::u16string_view section, std::u16string_view key, std::u16string* value) const {
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return false;
  const size_t at = FindKey(key, begin + 1, end);
  if (at == end) return false;
  std::u16string found = lines_[at].value;
  if (found.size() >= 2 && found.front() == u'"' && found.back() == u'"') found = found.substr(1, found.size() - 2);
  *value = std::move(found);
  return true;
}

std::u16string ProfileImage::Read(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultValue, size_t bufferSize) const {
  if (bufferSize == 0) return {};
  std::u16string value;
  if (!Find(section, key, &value)) {
    while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
    value = std::u16string(defaultValue);
  }
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

UINT ProfileImage::ReadInt(std::u16string_view section, std::u16string_view key, INT defaultValue) const {
  std::u16string value;
  if (!Find(section, key, &value) || value.empty()) return UINT(defaultValue);
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  uint32_t number = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) number = number * 10 + uint32_t(value[i] - u'0');
  return negative ? UINT(0u - number) : UINT(number);
}

std::vector<std::u16string> ProfileImage::SectionNames() const {
  std::vector<std::u16string> names;
  for (const Line& line : lines_) {
    if (line.kind == Kind::Section) names.push_back(line.name);
  }
  return names;
}

std::vector<std::u16string> ProfileImage::KeyNames(std::u16string_view section) const {
  std::vector<std::u16string> names;
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return names;
  for (size_t i = begin + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::Key) names.push_back(lines_[i].name);
  }
  return names;
}

void ProfileImage::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const std::u16string keyName(Trim(key));
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) {
    lines_.push_back(MakeLine(u"[" + std::u16string(Trim(section)) + u"]", false));
    lines_.push_back(MakeLine(keyName + u"=" + std::u16string(value), true));
    return;
  }
  const size_t at = FindKey(keyName, begin + 1, end);
  if (at != end) {
    lines_[at] = MakeLine(lines_[at].name + u"=" + std::u16string(value), true);
    return;
  }
  size_t after = end;
  while (after > begin + 1 && Trim(lines_[after - 1].text).empty()) --after;
  lines_.insert(lines_.begin() + ptrdiff_t(after), MakeLine(keyName + u"=" + std::u16string(value), true));
}

bool ProfileImage::DeleteKey(std::u16string_view section, std::u16string_view key) {
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return false;
  const size_t at = FindKey(key, begin + 1, end);
  if (at == end) return false;
  lines_.erase(lines_.begin() + ptrdiff_t(at));
  return true;
}

bool ProfileImage::DeleteSection(std::u16string_view section) {
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return false;
  lines_.erase(lines_.begin() + ptrdiff_t(begin), lines_.begin() + ptrdiff_t(end));
  return true;
}

DWORD Win32ProfilePath(LPCWSTR fileName, std::string* native) {
  if (!fileName || !native) return ERROR_INVALID_PARAMETER;
  std::u16string path(fileName);
  if (path.find_first_of(u"\\/") == std::u16string::npos) {
    WCHAR windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ERROR_PATH_NOT_FOUND;
    path = std::u16string(windows, n) + u"/" + path;
  }
  return Win32NativePathW(path.c_str(), native);
}

namespace {

// The image of a settings file; false (last error set) when it cannot be
// read, a file that is not there giving an empty image and true.
bool LoadProfile(LPCWSTR fileName, std::string* native, ProfileImage* image, bool* missing) {
  const DWORD pathError = Win32ProfilePath(fileName, native);
  if (pathError) return Fail(pathError, false);
  const DWORD error = image->Load(*native);
  *missing = error == ERROR_FILE_NOT_FOUND;
  if (error && !*missing) return Fail(error, false);
  return true;
}

// Names, each ended by a NUL and the list by another, cut to the buffer.
DWORD CopyNames(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  std::u16string list;
  for (const auto& name : names) {
    list += name;
    list += u'\0';
  }
  if (list.size() + 1 > size) {
    list.resize(size - 2);
    list += u'\0';
    std::copy(list.begin(), list.end(), buffer);
    buffer[size - 1] = 0;
    return size - 2;
  }
  std::copy(list.begin(), list.end(), buffer);
  buffer[list.size()] = 0;
  if (list.empty() && size > 1) buffer[1] = 0;
  return DWORD(list.size());
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
  if (!buffer || size == 0) return Fail(ERROR_INVALID_PARAMETER, 0u);
  std::lock_guard<std::mutex> guard(g_fileLock);
  std::string native;
  ProfileImage image;
  bool missing = false;
  const bool loaded = LoadProfile(fileName, &native, &image, &missing);
  const DWORD error = loaded ? (missing ? ERROR_FILE_NOT_FOUND : NO_ERROR) : GetLastError();
  if (!section || !key) {
    const DWORD n = CopyNames(section ? image.KeyNames(section) : image.SectionNames(), buffer, size);
    SetLastError(error);
    return n;
  }
  const std::u16string value = image.Read(section, key, defaultValue ? defaultValue : u"", size);
  std::copy(value.begin(), value.end(), buffer);
  buffer[value.size()] = 0;
  SetLastError(error);
  return DWORD(value.size());
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  if (!section || !key) return Fail(ERROR_INVALID_PARAMETER, UINT(defaultValue));
  std::lock_guard<std::mutex> guard(g_fileLock);
  std::string native;
  ProfileImage image;
  bool missing = false;
  if (!LoadProfile(fileName, &native, &image, &missing)) return UINT(defaultValue);
  return image.ReadInt(section, key, defaultValue);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(g_fileLock);
  std::string native;
  ProfileImage image;
  bool missing = false;
  if (!LoadProfile(fileName, &native, &image, &missing)) return FALSE;
  // Deleting what is not there leaves the file as it is.
  if (!key) {
    if (!image.DeleteSection(section)) return TRUE;
  } else if (!value) {
    if (!image.DeleteKey(section, key)) return TRUE;
  } else {
    image.Set(section, key, value);
  }
  const DWORD error = image.Save(native);
  return error ? Fail(error, FALSE) : TRUE;
}
