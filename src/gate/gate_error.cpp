/*
 * Gives each GateError kind its log text, adding the detail or the HTTP status where the kind
 * carries one.
 */
#include "gate/gate_error.hpp"

std::string gate_error_text(const GateError& error) {
  switch (error.kind) {
    case GateError::Kind::Network:
      return "rede: " + error.detail;
    case GateError::Kind::Status:
      return "servidor respondeu " + std::to_string(error.status);
    case GateError::Kind::Malformed:
      return "resposta mal formada (" + error.detail + ")";
    case GateError::Kind::BadSignature:
      return "assinatura invalida";
    case GateError::Kind::NonceMismatch:
      return "codigo de uso unico nao confere";
    case GateError::Kind::ServerTime:
      return "horario da resposta fora da janela";
    case GateError::Kind::Expired:
      return "arquivo de versao expirado (valido_ate no passado)";
    case GateError::Kind::OlderRevision:
      return "arquivo de versao mais velho que o ja aceito (rev menor)";
  }
  // Reached only for a kind value outside the enumerators, which yields an empty text.
  return {};
}
