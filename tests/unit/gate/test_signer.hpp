#pragma once
// A fixed test key pair and envelopes signed with it, as the maker's
// service makes them.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "gate/hex.hpp"

struct TestSigner {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret{};

  TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    std::array<unsigned char, 32> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
  }

  std::string signature_hex(std::string_view message) const {
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret.data());
    return encode_hex(signature, sizeof signature);
  }

  // {"p": payload text, "s": signature of prefix + payload text}.
  std::string envelope(const Json& payload, std::string_view prefix) const {
    const std::string p = payload.dump();
    return Json{{"p", p}, {"s", signature_hex(std::string(prefix) + p)}}.dump();
  }
};
