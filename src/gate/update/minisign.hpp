#pragma once
// Update packages are signed in minisign's format (Ed25519): the signature
// covers the package (or, in its prehashed form "ED", the package's
// BLAKE2b-512 hash), and a second signature covers that signature and the
// trusted comment, into which the publisher writes the package's version.
//
// Public key file:  untrusted comment: ...\n<base64: "Ed", key id (8), key (32)>\n
// Signature file:   untrusted comment: ...\n<base64: "Ed"|"ED", key id (8), signature (64)>\n
//                   trusted comment: <text>\n<base64: global signature (64)>\n

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct UpdaterKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// The configuration's key: the Base64 of a public key file's text.
std::expected<UpdaterKey, std::string> parse_updater_key(std::string_view base64_key_file);

// The trusted comment of a signature file (its text, not Base64) that
// verifies for `data` under `key`, or why it does not.
std::expected<std::string, std::string> verify_signature_file(const UpdaterKey& key, std::string_view signature_file,
                                                              std::span<const unsigned char> data);

// The version the trusted comment binds, from its "version:<text>" field
// (fields are separated by blanks or tabs).
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Standard Base64 (with padding) to bytes; nothing when it does not decode.
std::optional<std::string> decode_base64(std::string_view text);
