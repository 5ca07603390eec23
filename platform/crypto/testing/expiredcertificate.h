// A server certificate dated in the past, for the tests of the TLS client
// that must refuse it. The openssl tool cannot date a certificate before
// today, so this one is made with the library.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace cryptotest {

// Writes certificatePath and keyPath (PEM): a P-256 key and a certificate
// for DNS:name, valid from three days ago until yesterday, signed by the
// authority whose certificate and key are at authorityPath and
// authorityKeyPath. True when both were written.
inline bool MakeExpiredCertificate(const std::string& authorityPath, const std::string& authorityKeyPath,
                                   const std::string& name, const std::string& certificatePath,
                                   const std::string& keyPath) {
  std::FILE* caFile = std::fopen(authorityPath.c_str(), "r");
  std::FILE* caKeyFile = std::fopen(authorityKeyPath.c_str(), "r");
  X509* ca = caFile ? PEM_read_X509(caFile, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* caKey = caKeyFile ? PEM_read_PrivateKey(caKeyFile, nullptr, nullptr, nullptr) : nullptr;
  if (caFile) std::fclose(caFile);
  if (caKeyFile) std::fclose(caKeyFile);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool made = ca && caKey && key && cert;
  if (made) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3 * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), -24 * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, ca, cert, nullptr, nullptr, 0);
    X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, ("DNS:" + name).c_str());
    made = alt && X509_add_ext(cert, alt, -1) == 1 && X509_sign(cert, caKey, EVP_sha256()) > 0;
    X509_EXTENSION_free(alt);
  }
  if (made) {
    std::FILE* certOut = std::fopen(certificatePath.c_str(), "w");
    std::FILE* keyOut = std::fopen(keyPath.c_str(), "w");
    made = certOut && keyOut && PEM_write_X509(certOut, cert) == 1 &&
           PEM_write_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certOut) std::fclose(certOut);
    if (keyOut) std::fclose(keyOut);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  X509_free(ca);
  return made;
}

}  // namespace cryptotest
