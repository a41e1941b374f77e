// A throw-away certificate authority for TLS tests, made with OpenSSL.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "support/fake_server.hpp"

namespace kivo::test {
namespace {

// The deleters let unique_ptr free the OpenSSL objects also when a later step throws.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key make_key() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) throw std::runtime_error("test CA: key");
  return k;
}

// Builds an extension from OpenSSL's text form. The context names both certificates because the
// key identifiers are worked out from them.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test CA: extension");
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority; otherwise the result is a server certificate signed
// with issuer_key.
Cert make_cert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  Cert c(X509_new());
  X509* x = c.get();
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Starting an hour back leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  // Must come before the extensions, since the subject key identifier is a hash of this key.
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : x;
  // A self-signed certificate copies its own subject, so the name has to be filled in by now.
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  if (issuer == nullptr) {
    add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(x, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(x, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host they dialled against these names, so both the address and localhost
    // work.
    add_ext(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(x, signer, NID_subject_key_identifier, "hash");
    // "always" makes this fail unless the issuer has a subject key identifier, which the authority
    // gets above.
    add_ext(x, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all the fields set before.
  if (X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    throw std::runtime_error("test CA: sign");
  }
  return c;
}

// Writes the certificate when there is one, otherwise the private key, unencrypted.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("test CA: write");
  bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                            : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) throw std::runtime_error("test CA: write");
}

}  // namespace

// The authority comes first, since its name and key go into the server certificate. Its own key is
// never written, only its certificate.
TestCa::TestCa() {
  Key ca_key = make_key();
  Cert ca = make_cert(ca_key.get(), "kivo test CA", 1, nullptr, nullptr);
  Key server_key = make_key();
  Cert server = make_cert(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get());
  ca_ = dir_ / "ca.pem";
  cert_ = dir_ / "server.pem";
  key_ = dir_ / "server.key";
  write_pem(ca_, ca.get(), nullptr);
  write_pem(cert_, server.get(), nullptr);
  write_pem(key_, nullptr, server_key.get());
}

TestCa::~TestCa() = default;

}  // namespace kivo::test
