/*
 * Serves the pages of the custom scheme from the resource folder. A request path is first checked
 * and made relative. It is then resolved to a regular file, directly or without the "renderer/"
 * prefix. The file is answered with a type chosen by its extension, no caching, and a content
 * security policy. For HTML, that policy admits each inline script by its SHA-256 hash. Any
 * failure returns the fixed failure page. When the pages are absent, serve_builtin_page answers
 * every path with a placeholder under the configured built-in policy.
 */
#include "app/page_server.hpp"

#include <sodium.h>

#include <array>
#include <utility>

#include "common/file_io.hpp"
#include "config/services.hpp"
#include "config/shell.hpp"
#include "platform/folders.hpp"

namespace {

// The file served for an empty request path.
constexpr std::string_view main_page = "renderer/index.html";

// Prefix that page_file may drop when the prefixed path names no file.
constexpr std::string_view main_page_folder = "renderer/";

// Only A to Z are changed and the length is kept, so offsets found in the lowered copy index the
// original text.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// CRLF and a lone CR both become LF. Example: "a\r\nb\rc" becomes "a\nb\nc". The hash is taken
// over this text, in line with the newline normalisation of the HTML parser.
std::string unify_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Only a text/html body is scanned for inline scripts; every other type gets a script-src of
// 'self' alone.
shell::SchemeAnswer answer(std::string_view type, std::string body) {
  shell::SchemeAnswer out;
  out.content_type = std::string(type);
  out.headers.emplace_back("Content-Type", out.content_type);
  out.headers.emplace_back("Cache-Control", "no-store");
  // Every answer carries the policy: any file of the page folder may be
  // opened as a document (an SVG runs script), and only an HTML page's own
  // inline scripts are admitted.
  out.headers.emplace_back("Content-Security-Policy",
                           page_policy(type == "text/html" ? inline_script_hashes(body) : std::vector<std::string>{}));
  out.body = std::move(body);
  return out;
}

}  // namespace

// Returned for a refused path, a missing folder, a missing file or an unreadable file.
const std::string_view failure_page =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Skarvel</title></head>"
    "<body><p>This page is not available.</p></body></html>\n";

std::optional<fs::path> resource_dir(const EnvLookup& env) {
  // An empty override counts as unset and falls through to the folder beside the executable.
  if (auto forced = env("SKARVEL_RESOURCE_DIR"); forced && !forced->empty()) return fs::path(*forced);
  std::error_code ec;
  const fs::path folder = executable_dir() / "resources";
  if (fs::is_directory(folder, ec)) return folder;
  return std::nullopt;
}

// The match is case-sensitive and has no path awareness. "A.PNG" and "a.tar.gz" fall back to
// application/octet-stream, and a path without a dot is compared whole.
std::string_view mime_for_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : types) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

std::string sha256_base64(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // Standard Base64 with padding turns the 32-byte digest into 44 characters. The buffer length
  // includes the terminating NUL that the string constructor stops at.
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

// Matching is done on the lowercased copy and the script text is taken from the original. A start
// tag containing "src=" counts as external and is not hashed. The scan stops at the first
// unterminated tag or script, so scripts after it get no hash.
std::vector<std::string> inline_script_hashes(std::string_view html) {
  const std::string lower = ascii_lower(html);
  std::vector<std::string> sources;
  std::size_t at = 0;
  for (;;) {
    const auto open = lower.find("<script", at);
    if (open == std::string::npos) break;
    const auto tag_end = lower.find('>', open);
    if (tag_end == std::string::npos) break;
    const auto close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string_view start_tag(lower.data() + open, tag_end - open + 1);
    if (start_tag.find("src=") == std::string_view::npos) {
      const auto text = html.substr(tag_end + 1, close - tag_end - 1);
      sources.push_back("'sha256-" + sha256_base64(unify_line_ends(text)) + "'");
    }
    // Skips the 8 characters of "</script" so the next search starts after this element.
    at = close + 8;
  }
  return sources;
}

std::string page_policy(const std::vector<std::string>& hash_sources) {
  const std::string download = config::download_host;
  std::string script = "script-src 'self' ";
  // With no hashes, the directive stays "script-src 'self' " with its trailing space.
  for (std::size_t i = 0; i < hash_sources.size(); ++i) {
    if (i > 0) script += ' ';
    script += hash_sources[i];
  }
  const std::array<std::string, 11> directives{
      "default-src 'self'",
      script,
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob: https://" + download,
      "font-src 'self' data:",
      "connect-src 'self' skarvel-ipc: http://skarvel-ipc.localhost https://" + download +
          " https://" + config::api_host,
      "media-src 'self' data:",
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      std::string("frame-src https://") + config::site_host,
  };
  // The directives are joined with "; " in the order of the array above.
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

// Worked example: "/" and "" give the main page, "//a.js" gives "a.js", and "/x/../y" or "/c:x"
// give nothing.
std::optional<std::string> page_relative_path(std::string_view request_path) {
  const auto first = request_path.find_first_not_of('/');
  std::string_view rest = first == std::string_view::npos ? std::string_view{} : request_path.substr(first);
  if (rest.empty()) rest = main_page;
  // Refused whatever they would resolve to: no parent steps, no drive or
  // scheme forms, no path that starts like a root on another system.
  if (rest.find("..") != std::string_view::npos || rest.find(':') != std::string_view::npos ||
      rest.front() == '\\') {
    return std::nullopt;
  }
  return std::string(rest);
}

std::optional<fs::path> page_file(const fs::path& folder, std::string_view relative) {
  const auto regular = [](const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  };
  // Example: "renderer/app.js" tries folder/renderer/app.js first and then folder/app.js; only
  // regular files count.
  if (fs::path path = folder / relative; regular(path)) return path;
  if (relative.starts_with(main_page_folder)) {
    if (fs::path path = folder / relative.substr(main_page_folder.size()); regular(path)) return path;
  }
  return std::nullopt;
}

bool has_main_page(const fs::path& folder) { return page_file(folder, main_page).has_value(); }

shell::SchemeAnswer serve_page(const std::optional<fs::path>& folder, std::string_view request_path) {
  const auto relative = page_relative_path(request_path);
  if (!relative || !folder) return answer("text/html", std::string(failure_page));
  const auto type = mime_for_extension(*relative);
  const auto file = page_file(*folder, *relative);
  auto body = file ? read_file(*file) : std::nullopt;
  // The type comes from the requested extension, so a missing script is answered with the failure
  // page as text/javascript and with no hashes.
  if (!body) return answer(type, std::string(failure_page));
  return answer(type, std::move(*body));
}

std::string builtin_policy() {
  std::string out;
  // Joins each configured directive and its sources with a space, and the pairs with "; ".
  for (const auto& [directive, sources] : config::builtin_page_policy) {
    if (!out.empty()) out += "; ";
    out.append(directive).append(" ").append(sources);
  }
  return out;
}

// The request path is ignored; every path gets the same page and headers.
shell::SchemeAnswer serve_builtin_page(std::string_view) {
  static constexpr std::string_view placeholder =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Skarvel</title>"
      "<style>body{font:15px sans-serif;background:#07090c;color:#d8dee9;margin:2em}</style></head>"
      "<body><h1>Skarvel</h1><p>The program's pages are missing from this installation. "
      "Please install Skarvel again.</p></body></html>\n";
  shell::SchemeAnswer out;
  out.content_type = "text/html";
  out.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"},
                 {"Content-Security-Policy", builtin_policy()}};
  out.body = std::string(placeholder);
  return out;
}
