#pragma once
// The release manifest "latest.json": the newest version and, per platform,
// where its package lies and the package's signature.
//
//   {"version": "2.7.1", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
//
// "notes" and "pub_date" are not used. The signature is the Base64 of the
// package's signature file text.

#include <expected>
#include <string>
#include <string_view>

// This build's key in "platforms".
inline constexpr std::string_view update_platform = "linux-x86_64";

struct UpdateRelease {
  std::string version;
  std::string url;
  std::string signature;  // Base64, as the manifest gives it
};

// The release for `platform`, or a short text saying what is wrong.
std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view body, std::string_view platform);
