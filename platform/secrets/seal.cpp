/*
 * Seals and opens secrets with one key file kept in the data root. Both directions fetch the key
 * through TheKey, which reads the file or, when it is missing, has MakeKey create it and reads it
 * back, so the bytes used are those on disk. SealSecret writes mark, nonce, ciphertext and tag
 * into one string, and OpenSealedSecret takes that layout apart. Both must feed the cipher the
 * same associated data, and no plaintext is handed out before the tag has been checked.
 */
#include "platform/secrets/seal.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/root/root.h"
#include "platform/win32/misc.h"

namespace {

constexpr char kMagic[8] = {'\0', 'T', 'H', 'S', 'E', 'A', 'L', '\1'};
constexpr size_t kKeyBytes = 32;
// GCM's default nonce length in OpenSSL, which is why neither direction sets one.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The key, wiped when it goes.
struct Key {
  unsigned char bytes[kKeyBytes] = {};
  // A plain memset just before the object dies could be optimised away.
  ~Key() { SecureZeroMemory(bytes, sizeof bytes); }
};

// A file's own fsync does not cover its directory entry; a new name needs this one.
bool SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool ReadAll(int fd, unsigned char* out, size_t size) {
  for (size_t got = 0; got < size;) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// Reads the key file: a regular file, not a link, of exactly the key's
// size, owned by this account (for root also the data root's owner, whom
// root gives what it makes there) and open to no other.
SecretsResult ReadKey(const std::string& path, Key* key) {
  // A link makes open fail with something other than ENOENT, so it ends as Denied and TheKey makes
  // no key.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? SecretsResult::Missing : SecretsResult::Denied;
  struct stat st {};
  SecretsResult result = SecretsResult::Ok;
  const bool stated = fstat(fd, &st) == 0;
  const bool owned = st.st_uid == geteuid() || (geteuid() == 0 && long(st.st_uid) == DataRootOwner());
  // Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is denied.
  if (!stated || !S_ISREG(st.st_mode) || !owned || (st.st_mode & 077) != 0) {
    result = SecretsResult::Denied;
  } else if (st.st_size != off_t(kKeyBytes) || !ReadAll(fd, key->bytes, kKeyBytes)) {
    result = SecretsResult::Failed;
  }
  close(fd);
  return result;
}

// Makes the key file whole beside the name and links it into place, so
// that of two processes making it at once one key wins and both use it.
SecretsResult MakeKey(const std::string& root, const std::string& path) {
  Key key;
  if (!RtlGenRandom(key.bytes, kKeyBytes)) return SecretsResult::Failed;
  // Made in the same directory because link does not work across file systems.
  std::string temp = root + "/.secrets.key-XXXXXX";
  const int fd = mkstemp(temp.data());  // created 0600
  if (fd < 0) return SecretsResult::Denied;
  GiveToDataRootOwner(fd);
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < kKeyBytes;) {
    const ssize_t n = write(fd, key.bytes + done, kKeyBytes - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // On disk before it is linked, so the final name does not stand for unwritten bytes after a
  // crash.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  const bool linked = ok && link(temp.c_str(), path.c_str()) == 0;
  // ok is tested first so that errno is link's, and errno is read before unlink can change it;
  // EEXIST means another process's key is in place.
  const bool taken = !linked && ok && errno == EEXIST;
  unlink(temp.c_str());
  if (!linked && !taken) return SecretsResult::Failed;
  return SyncDirectory(root) ? SecretsResult::Ok : SecretsResult::Failed;
}

SecretsResult TheKey(Key* key) {
  const std::string root = ComputerDataRoot();
  if (!EnsureDirectory(root)) return SecretsResult::Denied;
  const std::string path = root + "/secrets.key";
  SecretsResult result = ReadKey(path, key);
  if (result != SecretsResult::Missing) return result;
  result = MakeKey(root, path);
  if (result != SecretsResult::Ok) return result;
  result = ReadKey(path, key);
  // Missing does not leave this method: a key that vanished after being made is Failed.
  return result == SecretsResult::Missing ? SecretsResult::Failed : result;
}

// The associated data of a secret: the form's mark and the secret's name.
bool AddAssociatedData(EVP_CIPHER_CTX* ctx, std::string_view name) {
  // With a null output EVP_CipherUpdate takes the bytes as associated data; this has to come after
  // init and before the text.
  int unused = 0;
  return EVP_CipherUpdate(ctx, nullptr, &unused, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) ==
             1 &&
         (name.empty() || EVP_CipherUpdate(ctx, nullptr, &unused, reinterpret_cast<const unsigned char*>(name.data()),
                                           int(name.size())) == 1);
}

}  // namespace

bool IsSealedSecret(std::string_view stored) {
  // The size test guards memcmp and keeps OpenSealedSecret's subtraction from wrapping: 36 bytes
  // leave an empty secret, 35 are not sealed.
  return stored.size() >= kSealOverhead && std::memcmp(stored.data(), kMagic, sizeof kMagic) == 0;
}

void WipeSecretText(std::string* text) {
  if (!text->empty()) SecureZeroMemory(text->data(), text->size());
  text->clear();
}

SecretsResult SealSecret(std::string_view name, std::string_view plain, std::string* sealed) {
  sealed->clear();
  // EVP lengths are int, so larger sizes would not survive the casts below.
  if (plain.size() > size_t(0x7FFFFFFF) || name.size() > size_t(0x7FFFFFFF)) return SecretsResult::Failed;
  Key key;
  const SecretsResult read = TheKey(&key);
  if (read != SecretsResult::Ok) return read;
  unsigned char nonce[kNonceBytes];
  // GCM needs a nonce that does not repeat under one key, so each sealing draws its own.
  if (!RtlGenRandom(nonce, sizeof nonce)) return SecretsResult::Failed;
  Cipher ctx(EVP_CIPHER_CTX_new());
  std::string out(sizeof kMagic + kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, kMagic, sizeof kMagic);
  std::memcpy(bytes + sizeof kMagic, nonce, sizeof nonce);
  unsigned char* cipher = bytes + sizeof kMagic + kNonceBytes;
  int written = 0, last = 0;
  // The order is fixed: associated data, text, final, and then the tag, which exists once final
  // has run. GCM pads nothing, so 100 bytes give 100 of ciphertext and 136 in all.
  const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                  AddAssociatedData(ctx.get(), name) &&
                  (plain.empty() || EVP_EncryptUpdate(ctx.get(), cipher, &written,
                                                      reinterpret_cast<const unsigned char*>(plain.data()),
                                                      int(plain.size())) == 1) &&
                  EVP_EncryptFinal_ex(ctx.get(), cipher + written, &last) == 1 &&
                  size_t(written + last) == plain.size() &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), cipher + plain.size()) == 1;
  if (!ok) return SecretsResult::Failed;
  *sealed = std::move(out);
  return SecretsResult::Ok;
}

SecretsResult OpenSealedSecret(std::string_view name, std::string_view sealed, std::string* plain) {
  WipeSecretText(plain);
  if (!IsSealedSecret(sealed) || sealed.size() > size_t(0x7FFFFFFF) || name.size() > size_t(0x7FFFFFFF))
    return SecretsResult::Failed;
  Key key;
  const SecretsResult read = TheKey(&key);
  if (read != SecretsResult::Ok) return read;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = bytes + sizeof kMagic;
  const unsigned char* cipher = nonce + kNonceBytes;
  const size_t length = sealed.size() - kSealOverhead;
  unsigned char tag[kTagBytes];
  std::memcpy(tag, cipher + length, sizeof tag);
  Cipher ctx(EVP_CIPHER_CTX_new());
  std::string out(length, '\0');
  auto* clear = reinterpret_cast<unsigned char*>(out.data());
  int written = 0, last = 0;
  // The tag must be set before final, whose success is what proves key, name and bytes.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                  AddAssociatedData(ctx.get(), name) &&
                  (length == 0 || EVP_DecryptUpdate(ctx.get(), clear, &written, cipher, int(length)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(sizeof tag), tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), clear + written, &last) == 1 && size_t(written + last) == length;
  if (!ok) {
    // Update may already have written decrypted bytes that the tag did not confirm, so they are
    // wiped.
    WipeSecretText(&out);
    return SecretsResult::Failed;
  }
  *plain = std::move(out);
  return SecretsResult::Ok;
}
