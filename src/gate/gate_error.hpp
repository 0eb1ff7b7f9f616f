#pragma once
// Every way a policy request, the fallback file or a payload can fail, with
// the text the log lines show.

#include <cstdint>
#include <string>
#include <string_view>

struct GateError {
  enum class Kind {
    Network,        // detail: "tempo esgotado", "sem conexao", "pedido", "corpo", "sem cliente"
    Status,         // status: the HTTP status code
    Malformed,      // detail: the offending key or part ("json", "app_min", ...)
    BadSignature,
    NonceMismatch,
    ServerTime,     // the reply's server time lay outside the window
    Expired,
    OlderRevision,
  };

  Kind kind = Kind::Network;
  std::string detail;
  std::uint32_t status = 0;

  static GateError network(std::string_view what) { return {Kind::Network, std::string(what), 0}; }
  static GateError http_status(std::uint32_t code) { return {Kind::Status, {}, code}; }
  static GateError malformed(std::string_view key) { return {Kind::Malformed, std::string(key), 0}; }
  static GateError of(Kind kind) { return {kind, {}, 0}; }

  bool operator==(const GateError&) const = default;
};

std::string gate_error_text(const GateError& error);
