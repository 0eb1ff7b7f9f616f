#pragma once
// The two answers of the maker service, signed, and the ways a test can make
// them misbehave.
//
// misbehave.json holds one object per route, "politica" and "arquivo", with
// any of: "status" (answer this status, no policy), "atraso_ms" (wait before
// answering), "sem_fim" (a body that never ends; "pausa_ms" between its
// chunks), "tamanho" (the body padded with spaces to this many bytes),
// "json_invalido", "assinatura" ("errada", "sem_prefixo", "outro_prefixo",
// "ausente"), "nonce" ("forjado", "maiusculo"), "ts" ("float", "texto"),
// "ts_desvio_ms" (added to the payload's time), "validade_ms" (the file's
// valido_ate minus its ts; 3 600 000 unless given).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "maker_state.hpp"

namespace maker {

struct Reply {
  int status = 200;
  std::string body;
  std::string location;     // for a 3xx status
  std::int64_t delay_ms = 0;
  bool endless = false;
  std::int64_t chunk_pause_ms = 0;
};

// GET /v1/politica?n=<nonce>...: the policy with "v", "nonce" and "ts",
// signed under the API line.
Reply policy_reply(const nlohmann::json& policy, const nlohmann::json& misbehave, const SigningKey& key,
                   const std::string& nonce, std::int64_t now_ms);

// GET /v/politica.json: the policy with "v", "tipo", "ts" and "valido_ate",
// signed under the file line.
Reply file_reply(const nlohmann::json& policy, const nlohmann::json& misbehave, const SigningKey& key,
                 std::int64_t now_ms);

}  // namespace maker
