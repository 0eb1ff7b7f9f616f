#pragma once
// The page server of the `zorb` scheme: maps a request path to a file of the
// resource folder and answers it with a content type, "no-store" and a
// content security policy that admits, for HTML, exactly the page's inline
// scripts by their SHA-256 hashes, and no inline script for anything else. Every failure is answered with a fixed
// built-in page, never with an error status and never with a file outside
// the resource folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "shell/shell.hpp"

namespace fs = std::filesystem;

// The folder the pages are served from: $SKARVEL_RESOURCE_DIR when set (test
// pages), else `resources` beside the executable (in the build and in an
// installation alike). Nothing when neither exists.
std::optional<fs::path> resource_dir(const EnvLookup& env = process_env);

// Content type by the text after the last "." of the path, byte for byte.
std::string_view mime_for_extension(std::string_view path);

// Standard Base64 (with padding) of the SHA-256 digest of `bytes`.
std::string sha256_base64(std::string_view bytes);

// The hash sources ("'sha256-...'") of an HTML body's inline scripts, in
// document order, duplicates kept.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy of an HTML answer with these hash sources.
std::string page_policy(const std::vector<std::string>& hash_sources);

// The request path as a path relative to the resource folder: leading "/"
// removed, "" meaning the main page; nothing when it holds ".." or ":".
std::optional<std::string> page_relative_path(std::string_view request_path);

// The file of the resource folder that answers a relative request path: the
// path itself, or, for a path under "renderer/" (where the main page lives)
// that names nothing there, the same path without that folder, so the main
// page and everything beside it resolve from the pages' own folder without a
// "renderer" link back into it. Nothing when neither is a regular file.
std::optional<fs::path> page_file(const fs::path& folder, std::string_view relative);

// Whether `folder` answers the main page.
bool has_main_page(const fs::path& folder);

// The whole answer to a request path (no query) against `folder`.
shell::SchemeAnswer serve_page(const std::optional<fs::path>& folder, std::string_view request_path);

// The fixed page of every failure.
extern const std::string_view failure_page;

// The built-in front end: the same placeholder page for every path, with the
// configured policy of the built-in pages.
shell::SchemeAnswer serve_builtin_page(std::string_view request_path);
// That policy as header text.
std::string builtin_policy();
