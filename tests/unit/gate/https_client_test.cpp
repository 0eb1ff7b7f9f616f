// The gate's HTTPS client against the maker's service on loopback.
#include "gate/https_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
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

bool refused(const FetchResult& r) {
  return std::holds_alternative<GateError>(r) && std::get<GateError>(r) == GateError::network("sem conexao");
}

TEST(HttpsClient, AConfiguredAuthorityFileIsTheOnlyTrust) {
  const std::string folder_path = built_in_ca_folder();
  if (folder_path.empty() || !fs::is_directory(folder_path)) GTEST_SKIP() << "the library has no CA folder";
  MakerService service;
  MakerService other;  // its certificate is the configured authority
  TempDir folder;
  ASSERT_TRUE(make_ca_folder(folder.path(), service.ca_file()));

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
    trusting_other.ca_file = other.ca_file();
    trusting_other.total_timeout_ms = 3000;
    HttpsSettings trusting_service = trusting_other;
    trusting_service.ca_file = service.ca_file();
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
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the CA folder's authority was trusted beside the configured file";
}

}  // namespace
