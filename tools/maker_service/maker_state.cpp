/*
 * Creates or reuses what the local service needs under its state folder. ensure_state starts
 * libsodium and makes the folder owner-only. It then loads or makes the Ed25519 signing key, a
 * self-signed P-256 TLS certificate, a default policy and the update key. Each step makes only
 * what is missing, so restarts keep the same key, certificate and edited policy. Each file is
 * written through write_private.
 */
#include "maker_state.hpp"

#include "update_key.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace maker {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set while the file is still empty, so the text never sits under the default mode;
// the rename then replaces any old file whole.
void write_private(const fs::path& path, const std::string& text, mode_t mode) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    ::chmod(tmp.c_str(), mode);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// Decodes only the first 2 * size characters, so the trailing newline written with the key is
// ignored; shorter text or a short decode is rejected.
bool from_hex(const std::string& text, unsigned char* out, std::size_t size) {
  std::size_t written = 0;
  return text.size() >= size * 2 &&
         sodium_hex2bin(out, size, text.data(), size * 2, nullptr, &written, nullptr) == 0 && written == size;
}

SigningKey ensure_signing_key(const StatePaths& paths) {
  SigningKey key;
  if (fs::exists(paths.secret_key())) {
    if (!from_hex(read_text(paths.secret_key()), key.secret.data(), key.secret.size()))
      throw std::runtime_error(paths.secret_key().string() + " is not a signing key");
    // libsodium's Ed25519 secret key carries the public key, so the public half is recovered from
    // it instead of being read.
    crypto_sign_ed25519_sk_to_pk(key.public_key.data(), key.secret.data());
  } else {
    crypto_sign_keypair(key.public_key.data(), key.secret.data());
    key.made_now = true;
    write_private(paths.secret_key(), to_hex(key.secret.data(), key.secret.size()) + "\n", 0600);
  }
  // The public half is always rewritten from the secret one, so the two agree.
  const std::string pub = to_hex(key.public_key.data(), key.public_key.size()) + "\n";
  if (!fs::exists(paths.public_key()) || read_text(paths.public_key()) != pub) write_private(paths.public_key(), pub, 0644);
  return key;
}

template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both this certificate, as for a self-signed one, and no config database
  // is used.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension refused");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string pem_of(int (*write)(BIO*, void*), void* object) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), object) != 1) throw std::runtime_error("cannot encode PEM");
  char* data = nullptr;
  // The pointer refers into the BIO's memory, so it is copied into the string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void ensure_certificate(const StatePaths& paths) {
  // Both files must exist to be kept; if either is missing, a new key and certificate replace
  // both.
  if (fs::exists(paths.cert()) && fs::exists(paths.cert_key())) return;
  fs::create_directories(paths.cert().parent_path());
  Owned<EVP_PKEY, EVP_PKEY_free> pkey(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> cert(X509_new());
  if (!pkey || !cert) throw std::runtime_error("cannot make the TLS key");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  randombytes_buf(serial, sizeof serial);
  // Keeps the first byte below 0x80, so the 16-byte serial encodes as a positive DER integer
  // without an extra byte.
  serial[0] &= 0x7f;
  Owned<BIGNUM, BN_free> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), pkey.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Skarvel local maker service"), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  if (X509_sign(cert.get(), pkey.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");

  const std::string key_pem = pem_of(
      [](BIO* bio, void* k) {
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
      },
      pkey.get());
  const std::string cert_pem = pem_of([](BIO* bio, void* c) { return PEM_write_bio_X509(bio, static_cast<X509*>(c)); },
                                      cert.get());
  write_private(paths.cert_key(), key_pem, 0600);
  write_private(paths.cert(), cert_pem, 0644);
}

void ensure_policy(const StatePaths& paths, const std::string& app_version) {
  // An existing policy is never overwritten, so edits survive restarts; a new one names the
  // running app version as both minimum and latest.
  if (fs::exists(paths.policy())) return;
  const nlohmann::json policy = {
      {"app_min", app_version},
      {"app_ultima", app_version},
      {"jogo_alvo", "0.21.784"},
      {"jogo_testadas", {"0.21.784"}},
      {"jogo_builds", nlohmann::json::object()},
      {"rev", 1},
      {"intervalo_assinado_s", 3600},
      {"intervalo_arquivo_s", 60},
  };
  write_private(paths.policy(), policy.dump(2) + "\n", 0644);
}

}  // namespace

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex writes a terminating NUL, so the buffer holds one extra byte, dropped
  // afterwards.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

SigningKey ensure_state(const StatePaths& paths, const std::string& app_version) {
  // sodium_init must succeed before any other libsodium call, including the key and serial
  // generation below.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  fs::create_directories(paths.folder);
  ::chmod(paths.folder.c_str(), 0700);
  SigningKey key = ensure_signing_key(paths);
  ensure_certificate(paths);
  ensure_policy(paths, app_version);
  ensure_update_key(paths);
  return key;
}

}  // namespace maker
