/*
 * Tests the shell's page rules: accepted event names, which origins count as the program's own,
 * the verdict for each navigation, which documents a window may load, and the random key written
 * into the page API script.
 */
#include "shell/page_rules.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "config/services.hpp"

namespace {

TEST(PageRules, EventNames) {
  for (auto ok : {"coord-update", "coord-update:minimap", "lang_update", "A9"}) {
    EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  }
  // Empty names, spaces, dots, slashes, quotes, non-ASCII letters, newlines and script fragments
  // are refused. The accepted examples use only ASCII letters, digits, '-', '_' and ':'.
  for (auto bad : {"", "a b", "a.b", "a/b", "x'y", "é", "a\nb", "x);alert(1"}) {
    EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
  }
}

TEST(PageRules, OnlyTheProgramsOwnOriginsAreLocal) {
  for (auto ok : {"zorb://localhost/", "zorb://localhost/renderer/index.html", "zorbapp://localhost/x"}) {
    EXPECT_TRUE(shell::is_local_page(ok)) << ok;
  }
  for (auto bad : {"zorb://evil/", "zorb://localhost.evil/", "https://localhost/", "about:blank",
                   "ZORB://localhost/", "zorb:/localhost/"}) {
    EXPECT_FALSE(shell::is_local_page(bad)) << bad;
  }
}

TEST(PageRules, WindowsNeverLeaveThePagesAndSiteLinksOpenOutside) {
  using shell::NavigationVerdict;
  const std::string site = std::string("https://") + config::site_host + "/";
  struct Case {
    std::string uri;
    bool link;
    NavigationVerdict verdict;
  };
  // The link flag decides the site's fate: a followed site link opens in the browser, while a site
  // load without it (a frame) is allowed in place.
  for (const auto& [uri, link, verdict] : std::initializer_list<Case>{
           {"zorb://localhost/renderer/index.html", true, NavigationVerdict::allow},
           {"about:srcdoc", false, NavigationVerdict::allow},
           {site + "embed", false, NavigationVerdict::allow},  // a frame the page policy admits
           {site + "news", true, NavigationVerdict::open_in_browser},
           {"https://elsewhere.example/", true, NavigationVerdict::refuse},
           {"file:///etc/hostname", false, NavigationVerdict::refuse},
       }) {
    EXPECT_EQ(shell::navigation_verdict(uri, link), verdict) << uri;
  }
  // A window's own document: only the program's pages, never the site.
  EXPECT_TRUE(shell::allowed_window_document("zorb://localhost/abertura/index.html"));
  EXPECT_FALSE(shell::allowed_window_document(site));
  EXPECT_FALSE(shell::allowed_window_document("about:blank#x"));
}

TEST(PageRules, KeysAreFreshHexAndOnlyInTheScript) {
  // A key is 32 lowercase hex characters and differs between calls.
  const auto a = shell::make_invoke_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, shell::make_invoke_key());
  // page_api_script places the key in single quotes and leaves no @KEY@ placeholder behind.
  const auto script = shell::page_api_script(a);
  EXPECT_NE(script.find("'" + a + "'"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
}

}  // namespace
