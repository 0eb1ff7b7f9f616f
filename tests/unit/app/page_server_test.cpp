/*
 * Checks the page server's pure helpers (request path mapping, extension-to-type lookup, SHA-256
 * in base64, inline script hashing and the policy text), then drives serve_page over files written
 * to a temporary folder. The headers serve_page builds are compared with page_policy fed the
 * hashes inline_script_hashes gives, so those helpers must agree with what serve_page produces.
 * Each refused or unreadable request is expected to answer with failure_page rather than an error.
 * The builtin page is checked to carry its own fixed policy and no inline scripts.
 */
#include "app/page_server.hpp"

#include <gtest/gtest.h>

#include "config/services.hpp"
#include "support/temp_dir.hpp"

namespace {

std::string header(const shell::SchemeAnswer& a, std::string_view name) {
  for (const auto& [n, v] : a.headers) {
    if (n == name) return v;
  }
  return "<none>";
}

// A request maps to a path relative to the page folder, or to nullopt for a refusal: an empty or
// slash-only request means the main page and leading slashes are stripped, while any "..", colon
// or backslash refuses, even inside a name such as "a..b.js".
TEST(PageServer, RequestPathRules) {
  struct Case {
    std::string_view request;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"/", "renderer/index.html"},
      {"///", "renderer/index.html"},
      {"", "renderer/index.html"},
      {"/renderer/index.html", "renderer/index.html"},
      {"//abertura/index.html", "abertura/index.html"},
      {"/overlay/a%20b.html", "overlay/a%20b.html"},  // never percent-decoded
      {"/../etc/passwd", std::nullopt},
      {"/renderer/../../x", std::nullopt},
      {"/a..b.js", std::nullopt},
      {"/c:/x.html", std::nullopt},
      {"/x:y", std::nullopt},
      {"/\\etc\\passwd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_relative_path(c.request), c.relative) << c.request;
}

// The type comes from the text after the last dot of the final name only, compared
// case-sensitively: "a.min.js" is JavaScript, "P.HTML" and ".htm" fall back to octet-stream, and a
// dot in a folder name such as "dir.v1/file" is not an extension.
TEST(PageServer, ContentTypeByLastExtensionByteForByte) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.js", "text/javascript"},     {"lib/x.mjs", "text/javascript"}, {"s.css", "text/css"},
      {"i.svg", "image/svg+xml"},      {"i.png", "image/png"},           {"f.ico", "image/x-icon"},
      {"t.txt", "text/plain"},         {"p.html", "text/html"},          {"d.json", "application/json"},
      {"i.webp", "image/webp"},        {"f.woff", "font/woff"},          {"f.woff2", "font/woff2"},
      {"P.HTML", "application/octet-stream"}, {"p.htm", "application/octet-stream"},
      {"a.min.js", "text/javascript"}, {"noext", "application/octet-stream"},
      {"dir.v1/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_for_extension(path), type) << path;
}

// Pins the output to padded standard base64 of the raw digest, with '+' and '/' kept, which is the
// form a Content-Security-Policy 'sha256-' source uses.
TEST(PageServer, Sha256Base64KnownVectors) {
  EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// A script body runs from the opening tag's '>' to the next "</script", with tag names matched in
// any case, and its line breaks are normalised before hashing: both "\r\n" and a lone "\r" become
// "\n", as the second case shows.
TEST(PageServer, InlineScriptHashes) {
  const auto h = [](std::string_view text) { return "'sha256-" + sha256_base64(text) + "'"; };
  struct Case {
    std::string_view html;
    std::vector<std::string> hashes;
  };
  // A tag whose attributes contain "src", even as part of "data-src", is skipped, while
  // type=module is hashed. Empty scripts each give a hash, with duplicates kept. An unclosed tag
  // or body stops the scan, but hashes found before it stay.
  const Case cases[] = {
      {"<p>no scripts</p>", {}},
      {"<script>a()</script><SCRIPT type=module>\r\nb()\r</Script>", {h("a()"), h("\nb()\n")}},
      {"<script src=x.js></script><script data-src=y>c()</script><script>d</script>", {h("d")}},
      {"<script></script><script></script>", {h(""), h("")}},
      {"<script>a</script><script", {h("a")}},                  // no ">" ends the search
      {"<script>a</script><script>never closed", {h("a")}},    // no "</script" ends it too
      {"<script>x = '\xc3\xa9';</script>", {h("x = '\xc3\xa9';")}},  // bytes as read
  };
  for (const auto& c : cases) EXPECT_EQ(inline_script_hashes(c.html), c.hashes) << c.html;
}

// The script-src list is 'self' followed by one blank and then the hashes joined by blanks, so an
// empty list leaves a blank before the semicolon. The hosts come from config, so the expected tail
// is built from the same constants rather than from literal names.
TEST(PageServer, PolicyTextKeepsBlankAfterSelfWithoutHashes) {
  const std::string d = config::download_host;
  const std::string expected_tail =
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https://" + d +
      "; font-src 'self' data:; connect-src 'self' skarvel-ipc: http://skarvel-ipc.localhost https://" + d +
      " https://" + config::api_host +
      "; media-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src https://" +
      config::site_host;
  EXPECT_EQ(page_policy({}), "default-src 'self'; script-src 'self' " + expected_tail);
  EXPECT_EQ(page_policy({"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'" + expected_tail);
}

// A served HTML answer carries exactly three headers in a fixed order: the type, no-store caching,
// then the policy with that page's inline hashes. Non-HTML answers get the policy with no hashes.
TEST(PageServer, ServesFilesAndFailsToTheFixedPage) {
  TempDir outer;  // the file outside the page folder stays inside the test's own folder
  const fs::path pages = outer / "pages";
  // The local struct offers path() and '/' like TempDir but points at a subfolder, so outside.html
  // can sit one level above the served root and still be removed along with outer.
  struct {
    fs::path base;
    fs::path path() const { return base; }
    fs::path operator/(const fs::path& child) const { return base / child; }
  } dir{pages};
  spit(dir / "renderer/index.html", "<script>go()</script>");
  spit(dir / "lib/app.js", "export {}");
  spit(dir / "upper.HTML", "<script>x</script>");
  // This file sits just above the served root; each escaping request below must fail without
  // returning its text.
  spit(dir.path().parent_path() / "outside.html", "secret");

  auto index = serve_page(dir.path(), "/");
  EXPECT_EQ(index.body, "<script>go()</script>");
  // ASSERT stops the test before headers[2] is indexed if the count differs.
  ASSERT_EQ(index.headers.size(), 3u);
  EXPECT_EQ(index.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html"}));
  EXPECT_EQ(index.headers[1], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  EXPECT_EQ(index.headers[2].second, page_policy({"'sha256-" + sha256_base64("go()") + "'"}));

  auto js = serve_page(dir.path(), "/lib/app.js");
  EXPECT_EQ(js.body, "export {}");
  EXPECT_EQ(header(js, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(js, "Content-Security-Policy"), page_policy({}));

  auto upper = serve_page(dir.path(), "/upper.HTML");
  EXPECT_EQ(header(upper, "Content-Type"), "application/octet-stream");
  // Not HTML, so no inline script passes, whatever the body holds.
  EXPECT_EQ(header(upper, "Content-Security-Policy"), page_policy({}));
  // An SVG body can hold a script too, but only text/html bodies are scanned, so its policy
  // carries no hash.
  spit(dir / "map/image.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>go()</script></svg>");
  EXPECT_EQ(header(serve_page(dir.path(), "/map/image.svg"), "Content-Security-Policy"), page_policy({}));

  // Refused paths and a missing folder: the fixed page as HTML with the policy.
  for (auto request : {"/../outside.html", "/x:y", "/renderer/..%2f..%2foutside.html"}) {
    // "..%2f" is refused even though it is never percent-decoded, because the raw ".." already
    // fails the path rule.
    auto refused = serve_page(dir.path(), request);
    EXPECT_EQ(refused.body, failure_page) << request;
    EXPECT_EQ(header(refused, "Content-Type"), "text/html") << request;
    EXPECT_EQ(header(refused, "Content-Security-Policy"), page_policy({})) << request;
  }
  // A nullopt page folder gives the same fixed page for any request.
  EXPECT_EQ(serve_page(std::nullopt, "/renderer/index.html").body, failure_page);

  // Unreadable (missing, or a folder): the fixed page under the requested type.
  auto missing = serve_page(dir.path(), "/lib/missing.js");
  EXPECT_EQ(missing.body, failure_page);
  // The type here follows the requested extension even though the body is the HTML failure page;
  // refused paths, by contrast, are always typed text/html.
  EXPECT_EQ(header(missing, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(missing, "Cache-Control"), "no-store");
  // A folder is a valid path but cannot be read as a file, so it fails like a missing file.
  EXPECT_EQ(serve_page(dir.path(), "/lib").body, failure_page);
}

// In this layout the main page sits at the top of the folder, so a "/renderer/" prefix is mapped
// onto the top folder itself. A real renderer/ subfolder answers first when one exists.
TEST(PageServer, MainPageFolderResolvesFromThePagesOwnFolder) {
  // The installed layout: the pages at the top, no renderer/ folder or link.
  TempDir pages;
  spit(pages / "index.html", "main");
  spit(pages / "lib/app.js", "export {}");
  spit(pages / "map/map.json", "{}");
  EXPECT_TRUE(has_main_page(pages.path()));
  EXPECT_EQ(serve_page(pages.path(), "/").body, "main");
  EXPECT_EQ(serve_page(pages.path(), "/renderer/lib/app.js").body, "export {}");
  // The map slot is one folder, whichever page's address reaches it.
  EXPECT_EQ(serve_page(pages.path(), "/renderer/map/map.json").body, "{}");
  EXPECT_EQ(serve_page(pages.path(), "/map/map.json").body, "{}");
  // Only the main page's folder, and only one level of it.
  EXPECT_EQ(serve_page(pages.path(), "/abertura/lib/app.js").body, failure_page);
  // The prefix is mapped once only, so a doubled "renderer/" fails, and a folder under it fails as
  // an unreadable file.
  EXPECT_EQ(serve_page(pages.path(), "/renderer/renderer/lib/app.js").body, failure_page);
  EXPECT_EQ(serve_page(pages.path(), "/renderer/lib").body, failure_page);

  // A renderer/ folder of its own (test pages) answers first.
  spit(pages / "renderer/index.html", "own main");
  EXPECT_EQ(serve_page(pages.path(), "/").body, "own main");
  // Even with renderer/ now present, a file that renderer/ lacks is still found in the top folder.
  EXPECT_EQ(serve_page(pages.path(), "/renderer/lib/app.js").body, "export {}");

  TempDir empty;
  spit(empty / "abertura/index.html", "gate");
  // An index.html under another page's folder does not count as the main page.
  EXPECT_FALSE(has_main_page(empty.path()));
}

// The lookup is injected, so the test sets the variable without touching the real environment; its
// value becomes the folder unchanged.
TEST(PageServer, ResourceFolderFromTheEnvironmentFirst) {
  const EnvLookup forced = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "SKARVEL_RESOURCE_DIR") return "/srv/pages";
    return std::nullopt;
  };
  EXPECT_EQ(resource_dir(forced), fs::path("/srv/pages"));
}

// The builtin page has its own policy text, ordered differently from page_policy, and holds no
// inline scripts, so its script-src needs no hashes.
TEST(PageServer, BuiltinFrontEndCarriesTheConfiguredPolicy) {
  auto page = serve_builtin_page("/anything");
  EXPECT_EQ(header(page, "Content-Type"), "text/html");
  const auto policy = header(page, "Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("base-uri 'none'; connect-src skarvel-ipc: ")) << policy;
  EXPECT_TRUE(policy.ends_with("script-src 'self'; style-src 'self' 'unsafe-inline'")) << policy;
  EXPECT_TRUE(inline_script_hashes(page.body).empty());
}

}  // namespace
