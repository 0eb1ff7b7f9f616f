#pragma once
// The maker service's state folder: its Ed25519 signing key, its self-signed
// TLS certificate and the policy it serves, made on first start.
//
//   assinatura.chave   secret key, 128 hex digits, mode 0600
//   assinatura.pub     public key, 64 hex digits (what a build compiles in)
//   tls/cert.pem       self-signed certificate for localhost and 127.0.0.1
//   tls/key.pem        its private key, mode 0600
//   politica.json      the policy served (re-read when it changes)
//   atualizacao.chave  the update signing key, a minisign secret key file
//                      (not encrypted), mode 0600
//   atualizacao.pub    its minisign public key file (a build compiles in its
//                      Base64)
//   updates/           published updates: latest.json, packages, signatures

#include <array>
#include <filesystem>
#include <string>

namespace maker {

struct SigningKey {
  std::array<unsigned char, 64> secret{};
  std::array<unsigned char, 32> public_key{};
  bool made_now = false;  // this start made the key (none was in the state folder)
};

struct StatePaths {
  std::filesystem::path folder;
  std::filesystem::path secret_key() const { return folder / "assinatura.chave"; }
  std::filesystem::path public_key() const { return folder / "assinatura.pub"; }
  std::filesystem::path cert() const { return folder / "tls" / "cert.pem"; }
  std::filesystem::path cert_key() const { return folder / "tls" / "key.pem"; }
  std::filesystem::path policy() const { return folder / "politica.json"; }
  std::filesystem::path misbehave() const { return folder / "misbehave.json"; }
  std::filesystem::path update_secret_key() const { return folder / "atualizacao.chave"; }
  std::filesystem::path update_public_key() const { return folder / "atualizacao.pub"; }
  std::filesystem::path updates() const { return folder / "updates"; }
};

// Makes whatever is missing; throws std::runtime_error with a readable text
// when the folder cannot be made or a file is damaged.
SigningKey ensure_state(const StatePaths& paths, const std::string& app_version);

std::string to_hex(const unsigned char* bytes, std::size_t size);

}  // namespace maker
