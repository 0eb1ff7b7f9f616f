#include "update_key.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace maker {
namespace {

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    ::chmod(tmp.c_str(), mode);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

void ensure_update_key(const StatePaths& paths) {
  if (std::filesystem::exists(paths.update_secret_key())) return;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], key_id[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(key_id, sizeof key_id);
  const auto raw = [](const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };

  // Secret key file, as `minisign -G -W` writes it: algorithm "Ed", no key
  // derivation (zero salt and limits), checksum algorithm "B2", key id,
  // secret key, and a checksum left zero as for an unencrypted key.
  std::string secret = "Ed";
  secret += std::string(2, '\0') + "B2" + std::string(32 + 8 + 8, '\0');
  secret += raw(key_id, sizeof key_id) + raw(sk, sizeof sk) + std::string(32, '\0');
  // The key id is shown as a little-endian 64-bit number in upper-case hex.
  std::string id_text;
  char digits[3];
  for (int i = 7; i >= 0; --i) {
    std::snprintf(digits, sizeof digits, "%02X", key_id[i]);
    id_text += digits;
  }
  const std::string pub = "untrusted comment: minisign public key " + id_text + "\n" +
                          base64("Ed" + raw(key_id, sizeof key_id) + raw(pk, sizeof pk)) + "\n";
  std::filesystem::create_directories(paths.updates());
  write_file(paths.update_public_key(), pub, 0644);
  write_file(paths.update_secret_key(), "untrusted comment: minisign secret key (not encrypted)\n" + base64(secret) + "\n",
             0600);
  sodium_memzero(sk, sizeof sk);
}

}  // namespace maker
