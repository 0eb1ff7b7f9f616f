/*
 * Checks the path and webview built-ins against FakeHost's fixed folders and view facts. A folder
 * name is looked up in the host's FolderFacts, the app identifier is added under the app_ ones,
 * and an optional path is joined and normalized onto it; the other path commands work on strings
 * alone. Of all the cases here, only toggle_devtools asks the desktop for anything.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;

struct PathWebviewBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};
};

// app_log is the data folder, then the identifier, then logs; a relative path is normalized under
// the folder, while an absolute one such as /etc replaces it.
TEST_F(PathWebviewBuiltins, Paths) {
  using P = std::vector<std::string>;
  // resolve starts at /srv/here and starts over at any absolute part. normalize keeps leading ..
  // on a relative path and a trailing slash, stops .. at the root, and turns an empty path into a
  // dot. join skips empty parts and does not start over at /b. ext comes off only when something
  // is left before it, and a name starting with a dot has no extension.
  const Case cases[] = {
      {"path:resolve_directory", {{"directory", "home"}}, "/home/u", {}},
      {"path:resolve_directory", {{"directory", "app_config"}}, "/home/u/.config/com.skarvel.app", {}},
      {"path:resolve_directory", {{"directory", "app_log"}}, "/home/u/.local/share/com.skarvel.app/logs", {}},
      {"path:resolve_directory", {{"directory", "app_cache"}, {"path", "a/../b"}}, "/home/u/.cache/com.skarvel.app/b", {}},
      {"path:resolve_directory", {{"directory", "download"}}, "/home/u/Downloads", {}},
      {"path:resolve_directory", {{"directory", "resource"}}, "/opt/skarvel/share", {}},
      {"path:resolve_directory", {{"directory", "temp"}, {"path", "/etc"}}, "/etc", {}},
      {"path:resolve", {{"paths", P{"a", "b/../c"}}}, "/srv/here/a/c", {}},
      {"path:resolve", {{"paths", P{"a", "/x/", "y"}}}, "/x/y", {}},
      {"path:resolve", {{"paths", P{}}}, "/srv/here", {}},
      {"path:normalize", {{"path", "/a//b/./c/.."}}, "/a/b", {}},
      {"path:normalize", {{"path", "../a/../../b/"}}, "../../b/", {}},
      {"path:normalize", {{"path", "/../.."}}, "/", {}},
      {"path:normalize", {{"path", ""}}, ".", {}},
      {"path:join", {{"paths", P{"a", "", "/b", "../c"}}}, "a/c", {}},
      {"path:join", {{"paths", P{}}}, ".", {}},
      {"path:dirname", {{"path", "/a/b/"}}, "/a", {}},
      {"path:dirname", {{"path", "/a"}}, "/", {}},
      {"path:dirname", {{"path", "a"}}, ".", {}},
      {"path:basename", {{"path", "/a/b.tar.gz"}}, "b.tar.gz", {}},
      {"path:basename", {{"path", "/a/b.tar.gz"}, {"ext", ".gz"}}, "b.tar", {}},
      {"path:basename", {{"path", "/a/.gz"}, {"ext", ".gz"}}, ".gz", {}},
      {"path:basename", {{"path", "/"}}, "", {}},
      {"path:extname", {{"path", "/a/b.tar.gz"}}, ".gz", {}},
      {"path:extname", {{"path", "/a.d/.bashrc"}}, "", {}},
      {"path:extname", {{"path", "a."}}, ".", {}},
      {"path:is_absolute", {{"path", "/a"}}, true, {}},
      {"path:is_absolute", {{"path", "a/b"}}, false, {}},
  };
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(PathWebviewBuiltins, WebViews) {
  // The host's two labels are listed as webviews of the same name; position and size are its fixed
  // view facts.
  const Case cases[] = {
      {"webview:list", Json::object(),
       {{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "minimap"}, {"windowLabel", "minimap"}}}, {}},
      {"webview:position", Json::object(), {{"x", 0}, {"y", 24}}, {}},
      {"webview:size", Json::object(), {{"width", 360}, {"height", 416}}, {}},
      {"webview:toggle_devtools", Json::object(), nullptr, {"devtools main"}},
  };
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(PathWebviewBuiltins, BadArgumentsUnknownFoldersAndUngrantedWindows) {
  // Refused before the desktop is asked: missing or non-string arguments, folder names the host
  // has no path for or does not know, and a join of 257 parts.
  const Rejected bad[] = {
      {"path:resolve_directory", Json::object()},
      {"path:resolve_directory", {{"directory", "runtime"}}},  // this machine has none
      {"path:resolve_directory", {{"directory", "windows"}}},
      {"path:resolve_directory", {{"directory", "home"}, {"path", 1}}},
      {"path:resolve", {{"paths", "a"}}},
      {"path:join", {{"paths", {"a", 1}}}},
      {"path:join", {{"paths", std::vector<std::string>(257, "a")}}},
      {"path:normalize", Json::object()},
      {"path:basename", {{"path", "a"}, {"ext", false}}},
      {"path:is_absolute", {{"path", nullptr}}},
  };
  testing::expect_rejected(calls, host, "main", bad);
  // intruder fails the access rule, even for commands that work on strings alone.
  const Rejected ungranted[] = {
      {"path:join", {{"paths", {"a"}}}},
      {"webview:list", Json::object()},
      {"webview:toggle_devtools", Json::object()},
  };
  testing::expect_rejected(calls, host, "intruder", ungranted);
}

}  // namespace
}  // namespace shell::builtins
