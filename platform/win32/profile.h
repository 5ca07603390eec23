// Settings files: "[section]" lines, each followed by its "key=value" lines.
//
// ProfileImage is one file in memory, with the rules the profile calls
// follow:
//   - sections and keys are compared without regard to case, and the first
//     match wins: a section or key that is there twice is found, changed
//     and deleted at its first place only;
//   - blanks (spaces and tabs) around names and values are trimmed; a value
//     read loses one pair of double quotes that encloses it;
//   - a section line is "[" and the name up to "]" (or the end of the
//     line); a line that starts with ";" is a comment; any other line in a
//     section is a key, the name up to its first "=" (all of it when it has
//     none, and then no value); lines before the first section belong to
//     none;
//   - lines end in CR LF when written (LF alone is read as well);
//   - a file that begins with the UTF-16LE byte order mark is read and
//     written as UTF-16LE, any other as CP_ACP; a new file is CP_ACP, and a
//     character the code page lacks is written as "?";
//   - a file larger than kProfileFileLimit counts as unreadable.
// Changes keep every other line as it was: a changed key is written as its
// name in the file, "=" and the new value; a new key goes after the last
// line of its section that is not blank; a new section goes at the end of
// the file; deleting a section deletes its line and every line up to the
// next section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

constexpr uint64_t kProfileFileLimit = 4ull << 20;

class ProfileImage {
 public:
  enum class Encoding { Ansi, Utf16 };

  ProfileImage() = default;

  // The image of a file's bytes.
  static ProfileImage Parse(std::string_view bytes);
  // Reads the file at a native path: 0, ERROR_FILE_NOT_FOUND for a file
  // that is not there (the image is then empty), ERROR_FILE_TOO_LARGE above
  // the limit, ERROR_BAD_FILE_TYPE for something that is no regular file,
  // or the error of reading it (the image is then left as it was).
  DWORD Load(const std::string& native);
  // The file's bytes.
  std::string Serialise() const;
  // Replaces the file at a native path atomically (WriteFileAtomically's
  // rules: a file in the same folder, flushed, renamed into place); a new
  // file gets mode 0644. 0 or the Win32 error, the old file untouched.
  DWORD Save(const std::string& native) const;

  Encoding FileEncoding() const { return encoding_; }
  void SetFileEncoding(Encoding encoding) { encoding_ = encoding; }

  // The value of a key (trimmed, without its quotes); false when the
  // section or the key is not there.
  bool Find(std::u16string_view section, std::u16string_view key, std::u16string* value) const;
  // What a caller's buffer of `bufferSize` characters receives: the value,
  // else the default without its trailing blanks, cut to bufferSize - 1
  // characters (nothing for a size of 0).
  std::u16string Read(std::u16string_view section, std::u16string_view key, std::u16string_view defaultValue,
                      size_t bufferSize) const;
  // The value as a number: optional blanks and sign, then decimal digits up
  // to the first other character (none: 0); the default when the key is
  // not there or its value is empty. Beyond 32 bits the low 32 are kept.
  UINT ReadInt(std::u16string_view section, std::u16string_view key, INT defaultValue) const;
  // The names in file order (a section there twice is named twice).
  std::vector<std::u16string> SectionNames() const;
  std::vector<std::u16string> KeyNames(std::u16string_view section) const;

  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // False when there was nothing to delete.
  bool DeleteKey(std::u16string_view section, std::u16string_view key);
  bool DeleteSection(std::u16string_view section);

 private:
  enum class Kind { Other, Section, Key, Comment };
  struct Line {
    std::u16string text;  // as in the file, without its line end
    Kind kind = Kind::Other;
    std::u16string name;  // a section's or a key's, trimmed
    std::u16string folded;  // the name as it is compared
    bool hasValue = false;
    std::u16string value;  // a key's, trimmed (quotes kept)
  };
  static Line MakeLine(std::u16string text, bool inSection);
  // The first section of that name: the index of its line, and the index
  // one past its last line; false when there is none.
  bool FindSection(std::u16string_view section, size_t* begin, size_t* end) const;
  // The first key of that name in [begin, end); end when there is none.
  size_t FindKey(std::u16string_view key, size_t begin, size_t end) const;

  std::vector<Line> lines_;
  Encoding encoding_ = Encoding::Ansi;
};

// The native path of a settings file as the profile calls take its name:
// a name without "\" or "/" lies in the Windows directory; any other is a
// path as the layer maps paths. 0 or the Win32 error
// (ERROR_INVALID_PARAMETER for a null name).
WINBASEAPI DWORD Win32ProfilePath(LPCWSTR fileName, std::string* native);

// The profile calls, each on the whole file. GetPrivateProfileStringW
// copies the value (or the default) into the buffer by the image's Read
// rule and answers its length; with a null key it gives the section's key
// names and with a null section the section names, each ended by a NUL
// and the whole by another, cut to what fits with both NULs (the answer is
// then size - 2). A file that cannot be read counts as empty
// (ERROR_FILE_NOT_FOUND is the last error for one that is not there).
WINBASEAPI DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                          DWORD size, LPCWSTR fileName);
WINBASEAPI UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
// Sets a key; a null value deletes the key, a null key the whole section.
// The file is replaced atomically; a file larger than the limit, or one
// that cannot be read, is left alone (FALSE with the error). FALSE with
// ERROR_INVALID_PARAMETER for a null section; deleting what is not there
// succeeds and leaves the file as it is (or not made).
WINBASEAPI BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
