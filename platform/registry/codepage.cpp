// The computer's ANSI code page comes from the registry, as on Windows:
// HKLM\System\CurrentControlSet\Control\Nls\CodePage, value "ACP".
#include <sys/stat.h>

#include <string>

#include "platform/nls/nls.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"

using namespace registry_detail;

namespace {

// The page number of a REG_SZ: decimal digits, then the NUL.
bool ParseCodePage(const std::u16string& text, UINT* page) {
  UINT value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 5; ++i) value = value * 10 + (text[i] - u'0');
  if (i == 0 || (i < text.size() && text[i] != u'\0')) return false;
  *page = value;
  return true;
}

bool ReadAnsiCodePage(UINT* page) {
  const std::string path = ComputerDataPath("registry/HKLM.db");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;  // a computer without a registry yet
  // A hive of its own, opened only for this and closed again: nothing is
  // created, and no connection stays open in a process that may fork.
  Hive hive(path, false);
  static const char16_t* const kPath[] = {u"System", u"CurrentControlSet", u"Control", u"Nls", u"CodePage"};
  std::string data;
  int64_t type = REG_NONE;
  const LONG error = hive.Read([&](sqlite3* db) -> LONG {
    int64_t id = kRootKey;
    for (const char16_t* part : kPath) {
      Statement s(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
      if (s.Bind(1, id).BindBlob(2, FoldName(part)).Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
      id = s.Int(0);
    }
    Statement s(db, "SELECT type, data FROM vals WHERE key = ? AND folded = ?");
    if (s.Bind(1, id).BindBlob(2, FoldName(u"ACP")).Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
    type = s.Int(0);
    data = s.Blob(1);
    return ERROR_SUCCESS;
  });
  return error == ERROR_SUCCESS && type == REG_SZ && ParseCodePage(FromLittleEndian(data), page);
}

__attribute__((constructor)) void ApplyAnsiCodePageAtLoad() { RegApplyAnsiCodePageSetting(); }

}  // namespace

REGAPI void RegApplyAnsiCodePageSetting() {
  UINT page = 0;
  if (ReadAnsiCodePage(&page)) SetAnsiCodePage(page);
}
