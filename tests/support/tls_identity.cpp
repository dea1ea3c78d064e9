/*
 * Makes an EC key and an X.509 certificate signed with that same key, then uses the pair twice: as
 * PEM text for clients and inside an SSL_CTX for the server. The constructor does all of this in
 * one pass, and the order matters because the signature covers the fields and extensions set
 * before it. A failed step throws through require; the smart pointers then release the key,
 * certificate and BIO, while the context is a raw pointer that the destructor frees.
 */
#include "support/tls_identity.hpp"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace rara::testing {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test TLS identity: ") + step + " failed");
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "an extension");
  // X509_add_ext stores a copy, so ext is still owned here and must be freed before require can
  // throw.
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  require(added, "adding an extension");
}

}  // namespace

TlsIdentity::TlsIdentity() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "the key");
  Certificate cert(X509_new());
  require(cert != nullptr, "the certificate");
  X509* c = cert.get();
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  require(X509_set_version(c, 2) == 1, "the version");
  require(ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1, "the serial number");
  // Offsets are seconds from now; starting an hour back tolerates a client clock that runs
  // slightly behind.
  require(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "the start of validity");
  require(X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600) != nullptr, "the end of validity");
  require(X509_set_pubkey(c, key.get()) == 1, "the public key");
  X509_NAME* name = X509_get_subject_name(c);
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                     0) == 1,
          "the name");
  require(X509_set_issuer_name(c, name) == 1, "the issuer");
  // libcurl checks an IP address against the subject's alternative names.
  add_extension(c, NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(c, NID_basic_constraints, "critical,CA:TRUE");
  // X509_sign returns the signature's size, not 1, on success.
  require(X509_sign(c, key.get(), EVP_sha256()) > 0, "signing");

  Bio pem(BIO_new(BIO_s_mem()));
  require(pem != nullptr && PEM_write_bio_X509(pem.get(), c) == 1, "writing the PEM");
  BUF_MEM* text = nullptr;
  // text points into the BIO's own buffer, so the PEM is copied out while pem is alive.
  BIO_get_mem_ptr(pem.get(), &text);
  require(text != nullptr, "reading the PEM");
  certificate_pem_.assign(text->data, text->length);

  context_ = SSL_CTX_new(TLS_server_method());
  require(context_ != nullptr, "the server context");
  // The context takes its own references, so key and cert may go when the constructor returns.
  if (SSL_CTX_use_certificate(context_, c) != 1 ||
      SSL_CTX_use_PrivateKey(context_, key.get()) != 1) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    SSL_CTX_free(context_);
    require(false, "loading the certificate and key");
  }
}

TlsIdentity::~TlsIdentity() { SSL_CTX_free(context_); }

}  // namespace rara::testing
