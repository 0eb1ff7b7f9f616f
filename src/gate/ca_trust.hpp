#pragma once
// Which certificates the maker's hosts are checked against.

#include <string_view>

// Makes the handle trust only the given PEM certificates (copied into the
// handle), searching neither the library's own CA file nor its CA folder;
// empty: the system's certificate store. False when the library refuses.
bool trust_only(void* curl, std::string_view pem);  // curl: a CURL handle
