/*
 * Answers the LSA calls for secrets and account rights. LsaOpenPolicy decides once where a
 * handle's secrets live, either in sealed files in a local directory or behind a SecretsRemote,
 * and the store and retrieve calls follow that choice. Rights calls only check that the handle is
 * open and then work on the account table through AccountsOnComputer. Open handles are shared by
 * all threads in g_policies, under g_policyLock. Buffers handed out come from AllocateForCaller
 * and must go back through LsaFreeMemory.
 */
#include "platform/secrets/lsa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/secrets/seal.h"
#include "platform/secrets/secretfiles.h"
#include "platform/win32/accounts.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

// In bytes, so a key has at most 256 UTF-16 units.
constexpr size_t kMaxKeyBytes = 512;
// The largest even byte count that fits the 16-bit Length of LSA_UNICODE_STRING.
constexpr size_t kMaxSecretBytes = 0xFFFE;

// Where remote is set, the secrets calls use it and leave directory alone. The policy doesn't own
// remote, so LsaClose deletes only the policy.
struct Policy {
  ACCESS_MASK access = 0;
  std::string directory;
  SecretsRemote* remote = nullptr;  // the daemon keeps this process's secrets
};

// Policies handed out and not yet closed: a stale handle is refused, never used.
std::mutex g_policyLock;
// Guarded by g_policyLock.
std::set<Policy*> g_policies;

Policy* AsPolicy(LSA_HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_policyLock);
  // The handle is only compared with the set's entries before it is accepted, never followed, so
  // null or a made-up pointer gives nullptr instead of a crash.
  auto* p = static_cast<Policy*>(handle);
  return g_policies.count(p) ? p : nullptr;
}

std::u16string Text(const LSA_UNICODE_STRING* s) {
  if (!s || !s->Buffer) return {};
  // Length counts bytes and the buffer needs no NUL: a Length of 6 gives 3 units.
  return std::u16string(s->Buffer, s->Length / 2);
}

NTSTATUS StatusOf(SecretsResult result) {
  switch (result) {
    case SecretsResult::Ok:
      return STATUS_SUCCESS;
    case SecretsResult::Denied:
      return STATUS_ACCESS_DENIED;
    case SecretsResult::Missing:
      return STATUS_OBJECT_NAME_NOT_FOUND;
    case SecretsResult::Failed:
      break;
  }
  return STATUS_INTERNAL_DB_ERROR;
}

// A key's file name: its UTF-16LE bytes in hex, so no key can name a path.
std::string KeyFile(const std::u16string& key) {
  static const char digits[] = "0123456789abcdef";
  std::string name = "secret-";
  for (char16_t c : key) {
    // The order of the shifts puts the low byte first: u'A' (0x0041) gives 4, 1, 0, 0, so the key
    // "AB" becomes "secret-41004200". With four digits for each unit, different keys never share a
    // name, and keys that differ only in case are different secrets. Changing the order would
    // orphan the files already stored.
    for (int shift : {4, 0, 12, 8}) name += digits[(c >> shift) & 15];
  }
  return name;
}

// Memory handed to callers: a size header before the block, so that
// LsaFreeMemory can wipe all of it.
void* AllocateForCaller(size_t bytes) {
  // The header is two size_t wide though only the first is used, which keeps the block after it
  // aligned to 16 bytes on 64-bit systems. calloc's zeros matter as well: they are the NUL after a
  // secret, which nobody writes separately.
  auto* block = static_cast<size_t*>(std::calloc(1, sizeof(size_t) * 2 + bytes));
  if (!block) return nullptr;
  block[0] = bytes;
  return block + 2;
}

std::string SidKey(PSID sid) {
  LPSTR text = nullptr;
  // An empty result means the SID didn't convert; the rights calls answer it with
  // STATUS_INVALID_PARAMETER.
  if (!ConvertSidToStringSidA(sid, &text)) return {};
  std::string out = text;
  LocalFree(text);
  return out;
}

// Null rights are accepted only with a count of 0. An empty right, or one with a tab or newline
// (the separators of the "rights" file), clears *valid and ends the loop. The list still contains
// the refused entry then, so callers must check *valid before using it.
std::vector<std::u16string> RightsOf(const LSA_UNICODE_STRING* rights, ULONG count, bool* valid) {
  std::vector<std::u16string> out;
  *valid = rights || !count;
  for (ULONG i = 0; *valid && i < count; ++i) {
    const std::u16string right = Text(&rights[i]);
    if (right.empty() || right.find_first_of(u"\t\n") != std::u16string::npos) *valid = false;
    out.push_back(right);
  }
  return out;
}

// Rights that an earlier layout kept beside the secrets, in the file
// "rights" (one "<SID>\t<right>" line each, UTF-8), move into the
// computer's account table once, and the file goes.
void MoveEarlierRights(const std::string& dir) {
  constexpr size_t kMaxRightsBytes = 4 << 20;
  std::string text;
  // Usually there is no such file, and the move ends here.
  if (SecretsReadFile(dir, "rights", kMaxRightsBytes, &text) != SecretsResult::Ok) return;
  std::map<std::string, std::vector<std::u16string>> table;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline. A line such as "S-1-5-32-544\tSeServiceLogonRight" is
    // split at its first tab; lines with no tab, bad UTF-8 or an empty right are passed over.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    std::u16string right;
    if (tab != std::string::npos && Utf8ToUtf16(line.substr(tab + 1), &right) && !right.empty())
      table[line.substr(0, tab)].push_back(right);
    start = end + 1;
  }
  for (const auto& [sid, rights] : table) {
    if (RightsAdd(sid, rights) != NO_ERROR) return;  // tried again the next time
  }
  // Reached only when every account's rights are in the table; removing the file earlier would
  // lose those not yet added.
  SecretsRemoveFile(dir, "rights");
}

// A secret sealed under its file's name and written in its place.
NTSTATUS StoreSealed(const std::string& dir, const std::string& file, std::string_view plain) {
  std::string sealed;
  // The file name goes into the seal, and LsaRetrievePrivateData gives the same name to
  // OpenSealedSecret, so a sealed file can't simply be renamed. If sealing fails, nothing is
  // written and the earlier secret stays.
  const SecretsResult made = SealSecret(file, plain, &sealed);
  if (made != SecretsResult::Ok) return StatusOf(made);
  return StatusOf(SecretsWriteFile(dir, file, sealed.data(), sealed.size()));
}

}  // namespace

NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING system, LSA_OBJECT_ATTRIBUTES*, ACCESS_MASK access, PLSA_HANDLE policy) {
  if (!policy) return STATUS_INVALID_PARAMETER;
  *policy = nullptr;
  // A null system name becomes an empty text here, which stands for this computer.
  if (!IsThisComputer(Text(system))) return RPC_NT_SERVER_UNAVAILABLE;
  std::string dir;
  SecretsRemote* remote = nullptr;
  const SecretsResult prepared = SecretsPrepareDirectory(&dir);
  // Only a refusal because the data root belongs to another account leads to the daemon. Any other
  // failure, including a refusal in a root of our own, is returned as it is.
  if (prepared == SecretsResult::Denied && DataRootIsAnothers()) {
    // Another account's secrets: the host daemon decides.
    remote = HostLinkProvider<SecretsRemote>("TarnholdSecretsRemote");
    if (!remote) return STATUS_ACCESS_DENIED;
  } else if (NTSTATUS status = StatusOf(prepared)) {
    return status;
  } else {
    // Only a process that can open the directory itself gets here, so the move never runs for
    // policies that use the daemon.
    MoveEarlierRights(dir);
  }
  auto* p = new (std::nothrow) Policy;
  if (!p) return STATUS_NO_MEMORY;
  p->access = access;
  p->directory = dir;
  p->remote = remote;
  {
    std::lock_guard<std::mutex> guard(g_policyLock);
    // Registered before the caller sees the handle, since AsPolicy refuses whatever is not in the
    // set.
    g_policies.insert(p);
  }
  *policy = p;
  return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE handle) {
  auto* p = static_cast<Policy*>(handle);
  {
    std::lock_guard<std::mutex> guard(g_policyLock);
    // Erasing under the lock settles which caller closes: of two closes of one handle, one deletes
    // the policy and the other gets STATUS_INVALID_HANDLE.
    if (!g_policies.erase(p)) return STATUS_INVALID_HANDLE;
  }
  delete p;
  return STATUS_SUCCESS;
}

NTSTATUS LsaEnumerateTrustedDomains(LSA_HANDLE policy, ULONG* enumerationContext, void** buffer, ULONG,
                                    PULONG countReturned) {
  if (!enumerationContext || !buffer || !countReturned) return STATUS_INVALID_PARAMETER;
  *buffer = nullptr;
  *countReturned = 0;
  // The outputs are cleared first, so the caller finds null and 0 even when the handle is refused.
  if (!AsPolicy(policy)) return STATUS_INVALID_HANDLE;
  return STATUS_NO_MORE_ENTRIES;
}

NTSTATUS LsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING key, PLSA_UNICODE_STRING data) {
  Policy* p = AsPolicy(policy);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!key || !key->Buffer || key->Length == 0 || key->Length % 2 || key->Length > kMaxKeyBytes)
    return STATUS_INVALID_PARAMETER;
  // Data with a Length of 0 is a secret that is empty, and its Buffer may be null; only a null
  // data pointer means deletion.
  if (data && data->Length && !data->Buffer) return STATUS_INVALID_PARAMETER;
  if (p->remote) {
    if (!data) return p->remote->Store(Text(key), nullptr);
    const std::string bytes(reinterpret_cast<const char*>(data->Buffer), data->Length);
    const NTSTATUS status = p->remote->Store(Text(key), &bytes);
    // The copy made for the call holds the secret in the clear, so it is wiped before its memory
    // is given back.
    SecureZeroMemory(const_cast<char*>(bytes.data()), bytes.size());
    return status;
  }
  const std::string file = KeyFile(Text(key));
  if (!data) return StatusOf(SecretsRemoveFile(p->directory, file));
  // The secret is taken as bytes, not text, so an odd Length is accepted here, unlike in the key.
  return StoreSealed(p->directory, file,
                     std::string_view(reinterpret_cast<const char*>(data->Buffer), data->Length));
}

NTSTATUS LsaRetrievePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING key, PLSA_UNICODE_STRING* data) {
  Policy* p = AsPolicy(policy);
  if (!p) return STATUS_INVALID_HANDLE;
  if (!data || !key || !key->Buffer || key->Length == 0 || key->Length % 2 || key->Length > kMaxKeyBytes)
    return STATUS_INVALID_PARAMETER;
  *data = nullptr;
  if (p->remote) {
    std::string bytes;
    const NTSTATUS status = p->remote->Retrieve(Text(key), &bytes);
    if (status != STATUS_SUCCESS) return status;
    if (bytes.size() > kMaxSecretBytes) return STATUS_INTERNAL_DB_ERROR;
    // One block holds the structure, the bytes and two zero bytes as a terminator, so a single
    // LsaFreeMemory releases everything. On a 64-bit system a 10-byte secret takes 16 + 10 + 2 =
    // 28 bytes.
    auto* out = static_cast<LSA_UNICODE_STRING*>(AllocateForCaller(sizeof(LSA_UNICODE_STRING) + bytes.size() + 2));
    if (!out) return STATUS_NO_MEMORY;
    auto* copy = reinterpret_cast<char*>(out + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    SecureZeroMemory(bytes.data(), bytes.size());
    out->Buffer = reinterpret_cast<WCHAR*>(copy);
    out->Length = USHORT(bytes.size());
    out->MaximumLength = USHORT(bytes.size() + 2);
    *data = out;
    return STATUS_SUCCESS;
  }
  const std::string file = KeyFile(Text(key));
  std::string stored, plain;
  // The file holds the sealed form, so the limit allows for the seal on top of the largest secret.
  const SecretsResult read = SecretsReadFile(p->directory, file, kMaxSecretBytes + kSealOverhead, &stored);
  if (read == SecretsResult::Missing) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (read != SecretsResult::Ok) return STATUS_INTERNAL_DB_ERROR;
  NTSTATUS status = STATUS_SUCCESS;
  if (IsSealedSecret(stored)) {
    const SecretsResult opened = OpenSealedSecret(file, stored, &plain);
    if (opened != SecretsResult::Ok)
      status = opened == SecretsResult::Denied ? STATUS_ACCESS_DENIED : STATUS_INTERNAL_DB_ERROR;
  } else {
    // A secret stored before secrets were sealed opens this once as it is,
    // and is sealed in its place.
    plain = stored;
    StoreSealed(p->directory, file, plain);
  }
  // Wiped even though it is usually sealed: for a file from before sealing it is the secret
  // itself.
  WipeSecretText(&stored);
  // Checked again because an unsealed file may use the room meant for the seal and exceed the
  // limit, and Length below has only 16 bits.
  if (status == STATUS_SUCCESS && plain.size() > kMaxSecretBytes) status = STATUS_INTERNAL_DB_ERROR;
  auto* out = status == STATUS_SUCCESS
                  ? static_cast<LSA_UNICODE_STRING*>(AllocateForCaller(sizeof(LSA_UNICODE_STRING) + plain.size() + 2))
                  : nullptr;
  if (status == STATUS_SUCCESS && !out) status = STATUS_NO_MEMORY;
  // All failures after the read meet here, so that the plain text is wiped on each of them.
  if (status != STATUS_SUCCESS) {
    WipeSecretText(&plain);
    return status;
  }
  auto* bytes = reinterpret_cast<char*>(out + 1);
  if (!plain.empty()) std::memcpy(bytes, plain.data(), plain.size());
  out->Buffer = reinterpret_cast<WCHAR*>(bytes);
  out->Length = USHORT(plain.size());
  out->MaximumLength = USHORT(plain.size() + 2);
  WipeSecretText(&plain);
  *data = out;
  return STATUS_SUCCESS;
}

NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights, ULONG count) {
  if (!AsPolicy(policy)) return STATUS_INVALID_HANDLE;
  const std::string sid = SidKey(account);
  bool valid = false;
  const std::vector<std::u16string> list = RightsOf(rights, count, &valid);
  if (sid.empty() || !valid) return STATUS_INVALID_PARAMETER;
  // Receives both ways of making the change, directly in the table or through an AccountsRemote;
  // either yields a Win32 error, which is translated once here.
  return LsaStatusOfWin32(AccountsOnComputer(
      nullptr, [&] { return RightsAdd(sid, list); },
      [&](AccountsRemote* r, const char16_t* server) { return r->RightsAdd(server, sid, list); }));
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights, PLSA_UNICODE_STRING rights,
                                ULONG count) {
  if (!AsPolicy(policy)) return STATUS_INVALID_HANDLE;
  const std::string sid = SidKey(account);
  bool valid = false;
  // With allRights the rights argument isn't read at all and valid stays false, which is why the
  // check below looks at valid only when allRights is not set.
  const std::vector<std::u16string> list = allRights ? std::vector<std::u16string>() : RightsOf(rights, count, &valid);
  if (sid.empty() || (!allRights && !valid)) return STATUS_INVALID_PARAMETER;
  return LsaStatusOfWin32(AccountsOnComputer(
      nullptr, [&] { return RightsRemove(sid, list, allRights); },
      [&](AccountsRemote* r, const char16_t* server) { return r->RightsRemove(server, sid, list, allRights); }));
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING* rights, PULONG count) {
  if (!AsPolicy(policy)) return STATUS_INVALID_HANDLE;
  const std::string sid = SidKey(account);
  if (sid.empty() || !rights || !count) return STATUS_INVALID_PARAMETER;
  *rights = nullptr;
  *count = 0;
  std::vector<std::u16string> list;
  const DWORD error = AccountsOnComputer(
      nullptr, [&] { return RightsList(sid, &list); },
      [&](AccountsRemote* r, const char16_t* server) { return r->RightsList(server, sid, &list); });
  if (error) return error == ERROR_FILE_NOT_FOUND ? STATUS_OBJECT_NAME_NOT_FOUND : LsaStatusOfWin32(error);
  // Sizes one block: the array of structures first, then the texts, each with its NUL. Rights of 3
  // and 5 units take 2 * 16 + (4 + 6) * 2 = 52 bytes on a 64-bit system.
  size_t bytes = list.size() * sizeof(LSA_UNICODE_STRING);
  for (const auto& r : list) bytes += (r.size() + 1) * 2;
  auto* out = static_cast<LSA_UNICODE_STRING*>(AllocateForCaller(bytes));
  if (!out) return STATUS_NO_MEMORY;
  // The texts start right behind the array, and every Buffer points into the same block, so
  // callers must free only *rights, never a single Buffer.
  auto* text = reinterpret_cast<WCHAR*>(out + list.size());
  ULONG i = 0;
  for (const auto& r : list) {
    std::memcpy(text, r.c_str(), (r.size() + 1) * 2);
    out[i].Buffer = text;
    out[i].Length = USHORT(r.size() * 2);
    out[i].MaximumLength = USHORT(r.size() * 2 + 2);
    text += r.size() + 1;
    ++i;
  }
  *rights = out;
  *count = i;
  return STATUS_SUCCESS;
}

// Several errors share a status, so translating back with LsaNtStatusToWinError needn't return the
// original: ERROR_INVALID_SID comes back as ERROR_INVALID_PARAMETER.
NTSTATUS LsaStatusOfWin32(DWORD error) {
  switch (error) {
    case NO_ERROR:
      return STATUS_SUCCESS;
    case ERROR_ACCESS_DENIED:
      return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_SID:
      return STATUS_INVALID_PARAMETER;
    case ERROR_NOT_ENOUGH_MEMORY:
      return STATUS_NO_MEMORY;
    case ERROR_FILE_NOT_FOUND:
      return STATUS_OBJECT_NAME_NOT_FOUND;
    case RPC_S_SERVER_UNAVAILABLE:
      return RPC_NT_SERVER_UNAVAILABLE;
    default:
      return STATUS_INTERNAL_DB_ERROR;
  }
}

NTSTATUS LsaFreeMemory(void* buffer) {
  if (!buffer) return STATUS_SUCCESS;
  // Steps back over the header to reach the start of the allocation and its size. The buffer must
  // therefore be exactly a pointer that AllocateForCaller returned; one from elsewhere, or one
  // into the middle of a block, would make it read a false size.
  auto* block = static_cast<size_t*>(buffer) - 2;
  SecureZeroMemory(buffer, block[0]);
  std::free(block);
  return STATUS_SUCCESS;
}

ULONG LsaNtStatusToWinError(NTSTATUS status) {
  // NTSTATUS is signed and the failure codes have the top bit set, so the switch compares unsigned
  // values to match the literals.
  switch (uint32_t(status)) {
    case 0: return ERROR_SUCCESS;
    case 0xC0000008u: return ERROR_INVALID_HANDLE;
    case 0xC000000Du: return ERROR_INVALID_PARAMETER;
    case 0xC0000017u: return ERROR_NOT_ENOUGH_MEMORY;
    case 0xC0000022u: return ERROR_ACCESS_DENIED;
    case 0xC0000034u: return ERROR_FILE_NOT_FOUND;
    case 0xC0000158u: return 1360;  // ERROR_INTERNAL_DB_ERROR
    case 0xC0020017u: return RPC_S_SERVER_UNAVAILABLE;
    default: return 317;  // ERROR_MR_MID_NOT_FOUND: no mapping
  }
}
