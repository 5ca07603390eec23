// rpccert: the certificates of the calls between computers.
//   rpccert init-ca DIR                makes the installation's CA: DIR/ca.pem
//                                      and its key DIR/ca.key
//   rpccert issue --ca DIR NAME OUTDIR a certificate for the computer NAME,
//                                      signed by that CA: OUTDIR/cert.pem, its
//                                      key OUTDIR/key.pem and OUTDIR/ca.pem
// Keys are written with mode 0600 (their folder 0700 when it is made) and an
// existing key is never overwritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Makes P-256 keys and X.509 certificates and writes them as PEM files. main picks InitCa or Issue
// from the arguments; both build the key and certificate in memory with NewCertificate, then write
// the key first and the certificates after it. The helpers report failure by null or false and
// print nothing, while InitCa and Issue turn it into one line from Fail and exit code 1. These two
// also own the OpenSSL objects and free them at their end on success and failure alike.
constexpr long kCaDays = 3650;
// NewCertificate turns days into seconds from the time of issue: 825 * 86400 = 71,280,000.
constexpr long kCertDays = 825;

// Help that was asked for goes to stdout with code 0, a wrong command line to stderr with code 2;
// failures of the work itself end with 1.
int Usage(FILE* to, int code) {
  std::fprintf(to,
               "usage: rpccert init-ca DIR\n"
               "       rpccert issue --ca DIR NAME OUTDIR\n"
               "  init-ca  makes the installation's CA (DIR/ca.pem, DIR/ca.key)\n"
               "  issue    makes the certificate of computer NAME (OUTDIR/cert.pem,\n"
               "           OUTDIR/key.pem, OUTDIR/ca.pem), signed by the CA in DIR\n");
  return code;
}

// Returns 1 so that callers can return its result directly as the exit code.
int Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "rpccert: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  return 1;
}

// A computer name as a certificate's subject and DNS name carry it.
bool ValidName(const std::string& name) {
  // The empty test must stand first, since front() and back() need a character. 63 is the longest
  // label DNS allows.
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    // Dots are refused, so "pc-1" passes and "pc.example" does not. NewCertificate pastes the name
    // into an extension string where a comma would begin another entry; keep that in mind before
    // widening the set.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool MakeDirectory(const std::string& dir) {
  // Makes only the last folder of the path; its parent must exist. A folder already there is
  // accepted and keeps its mode.
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st {};
  // errno is read before stat runs, because stat may overwrite it.
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A new file of the given mode, refused when one is there.
BIO* CreateFile(const std::string& path, mode_t mode) {
  // O_EXCL makes the test for an existing file and the creation one step, so a file that appeared
  // after an earlier Exists check is still refused.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  // open applies the umask, fchmod does not: under umask 077 a mode of 0644 would become 0600, and
  // this restores it.
  fchmod(fd, mode);
  // With BIO_CLOSE the descriptor belongs to the BIO, and the callers' BIO_free closes it.
  return BIO_new_fd(fd, BIO_CLOSE);
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  BIO* out = CreateFile(path, 0600);
  if (!out) return false;
  // No cipher is passed, so the key is stored unencrypted and the file's mode alone limits who
  // reads it.
  const bool ok = PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(out);
  // A half-written key would make the next run stop at its existing-key check, so it is removed.
  if (!ok) unlink(path.c_str());
  return ok;
}

bool WriteCert(const std::string& path, X509* cert, bool replace) {
  // CreateFile refuses an existing file, so replacing means removing the old one first.
  if (replace) unlink(path.c_str());
  BIO* out = CreateFile(path, 0644);
  if (!out) return false;
  const bool ok = PEM_write_bio_X509(out, cert) == 1;
  BIO_free(out);
  return ok;
}

EVP_PKEY* ReadKey(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  if (!in) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return key;
}

X509* ReadCert(const std::string& path) {
  BIO* in = BIO_new_file(path.c_str(), "r");
  if (!in) return nullptr;
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return cert;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context tells OpenSSL which certificates the value refers to: "hash" is computed from the
  // subject's public key, "keyid" is taken from the issuer's key identifier.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so ext is freed on success and failure alike.
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate of subject CN=name for key, valid for days, signed by
// signer (itself when issuer is null).
X509* NewCertificate(const std::string& name, EVP_PKEY* key, long days, X509* issuer, EVP_PKEY* signer, bool ca) {
  X509* cert = X509_new();
  if (!cert) return nullptr;
  unsigned char serial[16];
  bool ok = RAND_bytes(serial, sizeof serial) == 1;
  // Clears the sign bit so that the serial number is positive and fits in 16 bytes: a first byte
  // of 0xC3 becomes 0x43.
  serial[0] &= 0x7F;
  BIGNUM* number = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
  // Version fields count from 0, so 2 means X.509 v3, which extensions need. The validity starts
  // an hour back, so a computer whose clock is slightly behind accepts a new certificate. The
  // public key has to be set before the "hash" extension below.
  ok = number && X509_set_version(cert, 2) == 1 && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) &&
       X509_gmtime_adj(X509_getm_notBefore(cert), -3600) && X509_gmtime_adj(X509_getm_notAfter(cert), days * 86400) &&
       X509_set_pubkey(cert, key) == 1;
  BN_free(number);
  X509_NAME* subject = X509_get_subject_name(cert);
  ok = ok && X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1;
  X509* signedBy = issuer ? issuer : cert;
  // Comes after the subject's entry is added, because a self-signed certificate copies its issuer
  // name from its own subject.
  ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(signedBy)) == 1;
  if (ca) {
    ok = ok && AddExtension(cert, signedBy, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert, signedBy, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(cert, signedBy, NID_subject_key_identifier, "hash");
  } else {
    const std::string san = "DNS:" + name;
    // Both uses are listed because a computer presents the same certificate when it accepts and
    // when it dials. The name is in it twice: the accepting side reads the CN, the dialing side
    // checks the DNS name. keyid:always needs the key identifier that the CA branch adds.
    ok = ok && AddExtension(cert, signedBy, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert, signedBy, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert, signedBy, NID_ext_key_usage, "serverAuth,clientAuth") &&
         AddExtension(cert, signedBy, NID_subject_alt_name, san.c_str()) &&
         AddExtension(cert, signedBy, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field and extension. X509_sign returns
  // the signature's length, hence the comparison with 0.
  ok = ok && X509_sign(cert, signer, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

int InitCa(const std::string& dir) {
  if (!MakeDirectory(dir)) return Fail("cannot make the folder", dir);
  const std::string keyPath = dir + "/ca.key";
  // A new key would cut off the certificates the old CA signed, so an existing one ends the run
  // before anything is made.
  if (Exists(keyPath)) return Fail("a CA is there already", dir);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return Fail("cannot make a key");
  X509* cert = NewCertificate("Tarnhold installation CA", key, kCaDays, nullptr, key, true);
  int rc = 0;
  if (!cert) {
    rc = Fail("cannot make the CA certificate");
  } else if (!WriteKey(keyPath, key)) {
    // The key goes first: if it cannot be created, an existing ca.pem has not been touched yet.
    rc = Fail("cannot write", keyPath);
  } else if (!WriteCert(dir + "/ca.pem", cert, true)) {
    rc = Fail("cannot write", dir + "/ca.pem");
  }
  // Both free functions accept null, so each failure path can end here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return rc;
}

int Issue(const std::string& caDir, const std::string& name, const std::string& outDir) {
  if (!ValidName(name)) return Fail("not a computer name (letters, digits and '-', up to 63)", name);
  EVP_PKEY* caKey = ReadKey(caDir + "/ca.key");
  X509* caCert = ReadCert(caDir + "/ca.pem");
  // Both files may load and still not belong together; a certificate signed with the wrong key
  // would not verify against ca.pem.
  if (!caKey || !caCert || X509_check_private_key(caCert, caKey) != 1) {
    EVP_PKEY_free(caKey);
    X509_free(caCert);
    return Fail("no CA in", caDir);
  }
  int rc = 0;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  const std::string keyPath = outDir + "/key.pem";
  // Each step runs only when those before it succeeded, and the assignments inside the conditions
  // leave key and cert null if their step was not reached.
  if (!MakeDirectory(outDir)) {
    rc = Fail("cannot make the folder", outDir);
  } else if (Exists(keyPath)) {
    rc = Fail("a key is there already", keyPath);
  } else if (!(key = EVP_EC_gen("P-256"))) {
    rc = Fail("cannot make a key");
  } else if (!(cert = NewCertificate(name, key, kCertDays, caCert, caKey, false))) {
    rc = Fail("cannot make the certificate");
  } else if (!WriteKey(keyPath, key)) {
    rc = Fail("cannot write", keyPath);
  } else if (!WriteCert(outDir + "/cert.pem", cert, true) || !WriteCert(outDir + "/ca.pem", caCert, true)) {
    rc = Fail("cannot write the certificates in", outDir);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(caCert);
  EVP_PKEY_free(caKey);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return Usage(stdout, 0);
  if (argc == 3 && !std::strcmp(argv[1], "init-ca")) return InitCa(argv[2]);
  // The order is fixed: argv[3] is the CA's folder, argv[4] the name and argv[5] the output
  // folder. Other forms fall through to the usage text.
  if (argc == 6 && !std::strcmp(argv[1], "issue") && !std::strcmp(argv[2], "--ca")) return Issue(argv[3], argv[4], argv[5]);
  return Usage(stderr, 2);
}
