#pragma once
// A self-signed certificate for 127.0.0.1 with its key, made in memory at
// construction, and the OpenSSL server context that presents them: the
// identity of the tests' private HTTPS server. A client trusts it by taking
// certificate_pem() as its one authority.

#include <string>

struct ssl_ctx_st;

namespace rara::testing {

class TlsIdentity {
 public:
  // Throws std::runtime_error when OpenSSL refuses a step.
  TlsIdentity();
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  const std::string& certificate_pem() const { return certificate_pem_; }
  ssl_ctx_st* server_context() const { return context_; }

 private:
  std::string certificate_pem_;
  ssl_ctx_st* context_ = nullptr;
};

}  // namespace rara::testing
