/*
 * Builds the signed bodies of the policy and file routes, with faults a test chooses through one
 * misbehave object per route. Each route takes its object, lets status_reply answer early for a
 * status other than 200, starts from the policy plus "v", adds its own fields and a time, has
 * envelope sign the dumped payload under the route's prefix, and lets finish apply delay,
 * corruption, padding and streaming. Every misbehave field is read through option, so a field of
 * the wrong type gives its default instead of throwing.
 */
#include "replies.hpp"

#include <sodium.h>

#include <string_view>

#include "gate/policy_prefixes.hpp"

namespace maker {
namespace {

using nlohmann::json;

// Returns fallback when m is not an object, lacks key, or holds a value get<T> cannot convert; for
// example "atraso_ms": "5" gives 0.
template <typename T>
T option(const json& m, const char* key, T fallback) {
  const auto it = m.is_object() ? m.find(key) : m.end();
  if (it == m.end()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}

json payload_base(const json& policy) {
  // A policy that is not an object, such as null while its file is missing, becomes an empty
  // object; "v" overwrites any "v" the policy carried.
  json payload = policy.is_object() ? policy : json::object();
  payload["v"] = 1;
  return payload;
}

void set_time(json& payload, const json& m, std::int64_t ts) {
  const std::string kind = option<std::string>(m, "ts", "");
  // "float" adds half a millisecond so the number is not integral (1000 becomes 1000.5), "texto"
  // gives "1000", and any other value keeps the integer.
  if (kind == "float") payload["ts"] = static_cast<double>(ts) + 0.5;
  else if (kind == "texto") payload["ts"] = std::to_string(ts);
  else payload["ts"] = ts;
}

std::string envelope(const json& payload, const json& m, std::string_view prefix, std::string_view other_prefix,
                     const SigningKey& key) {
  // The signature covers exactly this dumped text, which is sent unchanged as "p", so a client
  // checks these bytes rather than its own re-serialisation.
  const std::string p = payload.dump();
  const std::string how = option<std::string>(m, "assinatura", "");
  std::string message;
  if (how == "sem_prefixo") message = p;
  else if (how == "outro_prefixo") message = std::string(other_prefix) + p;
  else message = std::string(prefix) + p;

  unsigned char signature[crypto_sign_BYTES];
  // "errada" signs with a throwaway key pair, so "s" is well formed but made by a key other than
  // the service's.
  if (how == "errada") {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  } else {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.secret.data());
  }
  json body = {{"p", p}};
  // "ausente" still signs but leaves "s" out of the body.
  if (how != "ausente") body["s"] = to_hex(signature, sizeof signature);
  return body.dump();
}

Reply finish(Reply reply, const json& m) {
  reply.delay_ms = option<std::int64_t>(m, "atraso_ms", 0);
  // Replaces the body with a cut-off JSON text; the padding below still applies to it.
  if (option<bool>(m, "json_invalido", false)) reply.body = "{\"p\": ";
  // Padding only grows the body: a "tamanho" no larger than the current length leaves it as it is.
  if (const auto size = option<std::size_t>(m, "tamanho", 0); size > reply.body.size()) reply.body.resize(size, ' ');
  reply.endless = option<bool>(m, "sem_fim", false);
  reply.chunk_pause_ms = option<std::int64_t>(m, "pausa_ms", 0);
  return reply;
}

std::optional<Reply> status_reply(const json& m) {
  const int status = option<int>(m, "status", 200);
  // 200 means no forced status, so the caller builds the normal signed reply; 204 gets an empty
  // body and a 3xx status a Location.
  if (status == 200) return std::nullopt;
  Reply reply;
  reply.status = status;
  reply.body = status == 204 ? "" : "{\"erro\": \"status de teste\"}";
  if (status >= 300 && status < 400) reply.location = "/outro-lugar";
  return finish(std::move(reply), m);
}

}  // namespace

Reply policy_reply(const json& policy, const json& misbehave, const SigningKey& key, const std::string& nonce,
                   std::int64_t now_ms) {
  const json m = misbehave.is_object() ? misbehave.value("politica", json::object()) : json::object();
  if (auto reply = status_reply(m)) return *reply;
  json payload = payload_base(policy);
  const std::string how = option<std::string>(m, "nonce", "");
  // "forjado" keeps the nonce's length but makes every character '0', so the echo no longer
  // matches the request.
  if (how == "forjado") payload["nonce"] = std::string(nonce.size(), '0');
  else if (how == "maiusculo") {
    std::string upper = nonce;
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    payload["nonce"] = upper;
  } else {
    payload["nonce"] = nonce;
  }
  // The shift is added before formatting: now 1000 with ts_desvio_ms -300 gives 700.
  set_time(payload, m, now_ms + option<std::int64_t>(m, "ts_desvio_ms", 0));
  Reply reply;
  // This route signs under policy_api_prefix and uses the file prefix for "outro_prefixo";
  // file_reply swaps the two.
  reply.body = envelope(payload, m, policy_api_prefix, policy_file_prefix, key);
  return finish(std::move(reply), m);
}

Reply file_reply(const json& policy, const json& misbehave, const SigningKey& key, std::int64_t now_ms) {
  const json m = misbehave.is_object() ? misbehave.value("arquivo", json::object()) : json::object();
  if (auto reply = status_reply(m)) return *reply;
  json payload = payload_base(policy);
  payload["tipo"] = "arquivo";
  const std::int64_t ts = now_ms + option<std::int64_t>(m, "ts_desvio_ms", 0);
  set_time(payload, m, ts);
  // valido_ate follows the shifted time: ts 1000 with the default validity gives 3601000.
  payload["valido_ate"] = ts + option<std::int64_t>(m, "validade_ms", 3'600'000);
  Reply reply;
  reply.body = envelope(payload, m, policy_file_prefix, policy_api_prefix, key);
  return finish(std::move(reply), m);
}

}  // namespace maker
