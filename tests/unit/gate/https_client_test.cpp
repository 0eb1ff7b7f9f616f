// The gate's HTTPS client against the maker's service on loopback.
#include "gate/https_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "maker_service_fixture.hpp"

namespace {

// The library's built-in CA folder (searched beside a CA file unless cleared).
std::string built_in_ca_folder() {
  CURL* curl = curl_easy_init();
  char* path = nullptr;
  std::string out;
  if (curl != nullptr && curl_easy_getinfo(curl, CURLINFO_CAPATH, &path) == CURLE_OK && path != nullptr) out = path;
  if (curl != nullptr) curl_easy_cleanup(curl);
  return out;
}

// A CA folder in OpenSSL's layout holding one certificate: <subject hash>.0.
bool make_ca_folder(const fs::path& folder, const std::string& pem_file) {
  FILE* in = std::fopen(pem_file.c_str(), "r");
  if (in == nullptr) return false;
  X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  if (cert == nullptr) return false;
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  fs::copy_file(pem_file, folder / name);
  return true;
}

// A self-signed authority of its own name, written as PEM: trusting only it
// trusts nothing the service holds. (The services of two fixtures share
// their certificate's name, which would hide a folder behind a file.)
bool write_unrelated_authority(const fs::path& pem_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("unrelated"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  FILE* out = ok ? std::fopen(pem_file.c_str(), "w") : nullptr;
  ok = out != nullptr && PEM_write_X509(out, cert) == 1;
  if (out != nullptr) std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

bool refused(const FetchResult& r) {
  return std::holds_alternative<GateError>(r) && std::get<GateError>(r) == GateError::network("sem conexao");
}

TEST(HttpsClient, ConfiguredCertificatesAreTheOnlyTrust) {
  const std::string folder_path = built_in_ca_folder();
  if (folder_path.empty() || !fs::is_directory(folder_path)) GTEST_SKIP() << "the library has no CA folder";
  MakerService service;
  TempDir folder, files;
  ASSERT_TRUE(make_ca_folder(folder.path(), service.ca_file()));
  const fs::path unrelated = files / "unrelated.pem";  // the configured authority
  ASSERT_TRUE(write_unrelated_authority(unrelated));

  // In a child with a mount namespace of its own, the built-in CA folder is
  // replaced by one that trusts the service; the rest of the machine is not
  // touched.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount(folder.path().c_str(), folder_path.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
    const std::string url = "https://" + service.host() + "/v/politica.json";
    HttpsSettings trusting_other;
    trusting_other.ca_pem = slurp(unrelated);
    trusting_other.total_timeout_ms = 3000;
    HttpsSettings trusting_service = trusting_other;
    trusting_service.ca_pem = service.ca_pem();
    auto wrong = HttpsClient::build(trusting_other);
    auto right = HttpsClient::build(trusting_service);
    if (!wrong || !right) ::_exit(3);
    if (refused((*right)->get(url))) ::_exit(4);  // the service itself is reachable
    ::_exit(refused((*wrong)->get(url)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the CA folder's authority was trusted beside the configured certificates";
}

}  // namespace
