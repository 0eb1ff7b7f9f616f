/*
 * Parses a minisign-format public key and checks signature files against it using libsodium. Both
 * files are line-based text split by lines_of. decode_base64 turns each encoded line into raw
 * bytes, and those bytes are then sliced at fixed offsets. verify_signature_file checks the
 * package signature first, then the global signature over the signature bytes plus the trusted
 * comment. It returns that comment so signed_version can take the version from it.
 */
#include "gate/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/fatal.hpp"

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

void ensure_sodium() {
  // Every entry point calls this before using libsodium, which accepts repeated initialisation.
  if (sodium_init() < 0) fatal_exit("the cryptography library could not start");
}

// Lines without their line feed (or CR LF); the last may lack one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Strips one trailing CR so CR LF text splits like LF text; empty text yields no lines, and a
    // final line feed adds no empty last line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  // Each group of 4 Base64 characters gives at most 3 bytes, and the extra 3 covers a shorter
  // final group; for example, 56 characters allocate 45 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::expected<UpdaterKey, std::string> parse_updater_key(std::string_view base64_key_file) {
  const auto file = decode_base64(base64_key_file);
  if (!file) return std::unexpected(std::string("chave publica do atualizador nao e Base64"));
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || lines[0].rfind(untrusted_prefix, 0) != 0)
    return std::unexpected(std::string("chave publica do atualizador sem o formato de arquivo de chave"));
  const auto raw = decode_base64(lines[1]);
  // 42 bytes is the 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte key at
  // offset 10.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("chave publica do atualizador invalida"));
  UpdaterKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
  return key;
}

std::expected<std::string, std::string> verify_signature_file(const UpdaterKey& key, std::string_view signature_file,
                                                              std::span<const unsigned char> data) {
  ensure_sodium();
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[0].rfind(untrusted_prefix, 0) != 0 || lines[2].rfind(trusted_prefix, 0) != 0)
    return std::unexpected(std::string("assinatura sem o formato esperado"));
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // 74 bytes is the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
  // alone is 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string("assinatura sem o formato esperado"));
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string("algoritmo de assinatura desconhecido"));
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0)
    return std::unexpected(std::string("assinatura feita com outra chave"));

  const unsigned char* sig = bytes_of(*signature) + 10;
  bool valid = false;
  // The ED form signs the BLAKE2b hash of the data, at the maximum hash length, instead of the
  // data itself.
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(sig, hash, sizeof hash, key.public_key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(sig, data.data(), data.size(), key.public_key.data()) == 0;
  }
  if (!valid) return std::unexpected(std::string("assinatura do pacote nao confere"));

  const std::string comment(lines[2].substr(trusted_prefix.size()));
  // The global signature covers the 64 signature bytes from offset 10 followed by the trusted
  // comment without its prefix.
  std::string signed_part(signature->substr(10, 64));
  signed_part += comment;
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_part), signed_part.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected(std::string("comentario confiavel da assinatura nao confere"));
  return comment;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view field = "version:";
  std::optional<std::string> found;
  while (!trusted_comment.empty()) {
    // Splits on each single blank or tab, so consecutive separators give empty tokens, which never
    // match the field.
    const auto end = trusted_comment.find_first_of(" \t");
    const std::string_view token = trusted_comment.substr(0, end);
    // Two different versions in one comment bind neither.
    if (token.rfind(field, 0) == 0) {
      const std::string value(token.substr(field.size()));
      if (found && *found != value) return std::nullopt;
      found = value;
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  // A bare "version:" token yields nothing, as does a comment without the field.
  if (found && found->empty()) return std::nullopt;
  return found;
}
