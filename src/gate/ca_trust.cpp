#include "gate/ca_trust.hpp"

#include <curl/curl.h>

bool trust_only(void* curl, std::string_view pem) {
  if (pem.empty()) return true;
  // The bytes are compiled in, not a file: an installed program depends on
  // nothing left in the folder it was built in.
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  return curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK;
}
