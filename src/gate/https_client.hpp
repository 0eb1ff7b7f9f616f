#pragma once
// The gate's one HTTPS client: GET only, HTTPS only, certificate and host
// checks on, no redirects, a total and a connect time limit, and a body cap
// enforced while the body arrives.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "gate/gate_error.hpp"

struct HttpsSettings {
  std::string user_agent = "Skarvel";
  long total_timeout_ms = 8000;
  long connect_timeout_ms = 5000;
  std::string ca_pem;  // the trusted certificates (PEM); empty: the system's certificate store
  std::size_t body_cap = 16384;
};

using FetchResult = std::variant<std::string, GateError>;

class HttpsClient {
 public:
  // Nothing but an error text when the HTTP library cannot be set up.
  static std::expected<std::unique_ptr<HttpsClient>, std::string> build(HttpsSettings settings);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // One GET. Only status 200 with a body of at most the cap is a body:
  // a transport failure before the reply is Network "tempo esgotado",
  // "sem conexao" (no connection, no TLS agreement) or "pedido"; another
  // status is Status (its body is not read); a failure while the body
  // arrives is Network "corpo"; a body past the cap is Malformed "tamanho",
  // and reading stops at the first byte beyond it. A transport failure other
  // than a timeout puts the library's own account of it in `cause` ("sem
  // conexao segura (...)" for the TLS agreement, "sem conexao (...)" or
  // "pedido (...)" otherwise), which the gate's error does not carry; any
  // other outcome empties it.
  FetchResult get(const std::string& url, std::string* cause = nullptr);

 private:
  HttpsClient(HttpsSettings settings, void* handle);

  HttpsSettings settings_;
  void* handle_;  // CURL*
  std::mutex lock_;
};
