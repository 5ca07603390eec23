/*
 * Keeps the accounts in a text file of the secrets directory and answers whether a user may open a
 * share with a given password. Each operation reads and parses the whole file afresh, so nothing
 * is cached between calls. Changes go through ChangeTable, which holds the lock file from the read
 * to the write, so that two changes cannot overwrite each other. Names are validated both when an
 * account is added and when a line is read, because tabs, commas and line breaks are the file's
 * own separators.
 */
#include "platform/wnet/wnetaccounts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/nls/nls.h"
#include "platform/secrets/secretfiles.h"
#include "platform/win32/verifier.h"

namespace {

constexpr char kTableFile[] = "netaccounts";
constexpr char kLockFile[] = "netaccounts.lock";
constexpr size_t kMaxTableBytes = 4 << 20;
constexpr size_t kMaxNameBytes = 256;

// The verifier sits outside WNetAccount, so that WNetAccountList can hand out the account part
// without it.
struct Entry {
  WNetAccount account;
  std::string verifier;  // platform/win32/verifier.h
};

// Text that is not UTF-8 equals nothing, not even itself.
bool SameNoCase(std::string_view a, std::string_view b) {
  std::u16string wa, wb;
  if (!Utf8ToUtf16(a, &wa) || !Utf8ToUtf16(b, &wb)) return false;
  return U16CompareNoCase(wa.c_str(), wb.c_str()) == 0;
}

bool IsUtf8(std::string_view text) {
  std::u16string ignored;
  return Utf8ToUtf16(text, &ignored);
}

// A name of the table: UTF-8, short, without the separators of the table
// or of account and path names. `extra` lists more refused characters.
bool ValidName(std::string_view name, bool mayBeEmpty, const char* extra = "") {
  if (name.empty()) return mayBeEmpty;
  if (name.size() > kMaxNameBytes || !IsUtf8(name)) return false;
  for (const char c : name) {
    // The NUL test must come before strchr, which would find the terminator of extra and so match
    // a NUL for any list.
    if (c == '\t' || c == '\n' || c == '\r' || c == '\\' || c == '/' || c == '\0') return false;
    if (std::strchr(extra, c)) return false;
  }
  return true;
}

bool ValidAccount(const WNetAccount& a) {
  if (!ValidName(a.server, false) || !ValidName(a.domain, true) || !ValidName(a.user, false)) return false;
  for (const std::string& share : a.shares) {
    // A comma would split the name in two when the line is read back, and a lone "*" would turn
    // into every share.
    if (!ValidName(share, false, ",*")) return false;
  }
  return true;
}

// Gives at least one part and keeps empty ones: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. The parts point into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseLine(std::string_view line, Entry* e) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() != 5) return false;
  e->account.server = fields[0];
  e->account.domain = fields[1];
  e->account.user = fields[2];
  e->account.shares.clear();
  // "*" is stored as an empty list, which means every share. An empty field is something else:
  // Split gives one empty name, ValidAccount refuses it, and the line is dropped instead of
  // opening everything.
  if (fields[3] != "*") {
    for (const std::string_view share : Split(fields[3], ',')) e->account.shares.emplace_back(share);
  }
  if (!ValidAccount(e->account) || !IsPasswordVerifier(fields[4])) return false;
  e->verifier = fields[4];
  return true;
}

std::string FormatLine(const Entry& e) {
  std::string shares;
  for (const std::string& share : e.account.shares) {
    if (!shares.empty()) shares += ',';
    shares += share;
  }
  // The counterpart of ParseLine: an empty list has to be written as "*", since an empty field
  // would not be read back.
  if (e.account.shares.empty()) shares.assign(1, '*');
  return e.account.server + "\t" + e.account.domain + "\t" + e.account.user + "\t" + shares + "\t" + e.verifier + "\n";
}

DWORD ErrorOf(SecretsResult result) {
  switch (result) {
    case SecretsResult::Ok:
      return NO_ERROR;
    case SecretsResult::Denied:
      return ERROR_ACCESS_DENIED;
    case SecretsResult::Missing:
      return ERROR_FILE_NOT_FOUND;
    case SecretsResult::Failed:
      break;
  }
  return ERROR_CANTREAD;
}

// The table's entries; a missing table is an empty one.
DWORD ReadTable(const std::string& dir, std::vector<Entry>* entries) {
  entries->clear();
  std::string text;
  const SecretsResult read = SecretsReadFile(dir, kTableFile, kMaxTableBytes, &text);
  if (read == SecretsResult::Missing) return NO_ERROR;
  if (read != SecretsResult::Ok) return ErrorOf(read);
  for (std::string_view line : Split(text, '\n')) {
    if (line.empty()) continue;
    Entry e;
    // A line that does not parse is skipped, so one damaged entry does not lock out the others.
    // ChangeTable writes back only what was read here.
    if (ParseLine(line, &e)) entries->push_back(std::move(e));
  }
  return NO_ERROR;
}

DWORD WriteTable(const std::string& dir, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) text += FormatLine(e);
  const SecretsResult written = SecretsWriteFile(dir, kTableFile, text.data(), text.size());
  if (written == SecretsResult::Ok) return NO_ERROR;
  return written == SecretsResult::Denied ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

DWORD ReadCurrentTable(std::vector<Entry>* entries) {
  std::string dir;
  if (SecretsPrepareDirectory(&dir) != SecretsResult::Ok) return ERROR_ACCESS_DENIED;
  return ReadTable(dir, entries);
}

// Reads the table, lets `change` change it (its error ends the change) and
// writes it again, under the table's lock.
template <typename Change>
DWORD ChangeTable(const Change& change) {
  std::string dir;
  if (SecretsPrepareDirectory(&dir) != SecretsResult::Ok) return ERROR_ACCESS_DENIED;
  // Held until the function returns, so the read, the change and the write are one step for others
  // that take this lock.
  SecretsLock lock(dir, kLockFile);
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  std::vector<Entry> entries;
  if (const DWORD error = ReadTable(dir, &entries)) return error;
  if (const DWORD error = change(entries)) return error;
  return WriteTable(dir, entries);
}

bool SameAccount(const WNetAccount& a, std::string_view server, std::string_view domain, std::string_view user) {
  return SameNoCase(a.server, server) && SameNoCase(a.domain, domain) && SameNoCase(a.user, user);
}

}  // namespace

DWORD WNetAccountAdd(const WNetAccount& account, std::string_view passwordUtf8, uint32_t iterations) {
  if (!ValidAccount(account) || passwordUtf8.size() > kAccountMaxPasswordBytes || !IsUtf8(passwordUtf8) ||
      iterations < kAccountMinIterations || iterations > kAccountMaxIterations) {
    return ERROR_INVALID_PARAMETER;
  }
  Entry entry;
  entry.account = account;
  // Derived before ChangeTable is entered, so the lock is not held during the iterations.
  if (!MakePasswordVerifier(passwordUtf8, iterations, &entry.verifier)) return ERROR_GEN_FAILURE;

  return ChangeTable([&](std::vector<Entry>& entries) {
    for (Entry& e : entries) {
      if (SameAccount(e.account, account.server, account.domain, account.user)) {
        // Replaces shares and verifier together and keeps the entry's place in the table.
        e = entry;
        return NO_ERROR;
      }
    }
    entries.push_back(entry);
    return NO_ERROR;
  });
}

DWORD WNetAccountRemove(std::string_view server, std::string_view domain, std::string_view user) {
  return ChangeTable([&](std::vector<Entry>& entries) {
    const size_t before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return SameAccount(e.account, server, domain, user); });
    // The error makes ChangeTable return before WriteTable, so the file is untouched when nothing
    // matched.
    return entries.size() == before ? ERROR_NOT_FOUND : NO_ERROR;
  });
}

DWORD WNetAccountList(std::vector<WNetAccount>* accounts) {
  accounts->clear();
  std::vector<Entry> entries;
  if (const DWORD error = ReadCurrentTable(&entries)) return error;
  for (Entry& e : entries) accounts->push_back(std::move(e.account));
  return NO_ERROR;
}

// The first entry that matches server, domain and user decides. Any failure to read the table
// counts as a refusal.
bool WNetAccountAccepts(std::string_view server, std::string_view domain, std::string_view user,
                        std::string_view share, std::string_view passwordUtf8) {
  std::vector<Entry> entries;
  if (ReadCurrentTable(&entries) != NO_ERROR) return false;
  for (const Entry& e : entries) {
    if (!SameAccount(e.account, server, domain, user)) continue;
    bool opens = e.account.shares.empty();
    for (const std::string& s : e.account.shares) opens = opens || SameNoCase(s, share);
    // The password is not checked for a share the account does not open; the caller gets the same
    // false as for a wrong password.
    if (!opens) return false;
    return CheckPasswordVerifier(e.verifier, passwordUtf8);
  }
  return false;
}
