/*
 * Checks the app and event built-ins by running each call from a window label through Builtins,
 * comparing its reply and reading FakeHost's log to see which desktop operations it caused. The
 * fixture gives Builtins the name, version and identifier that the app queries answer with, and
 * the granted rule that decides which windows may call at all. Listener ids from
 * app:register_listener belong to the page that made them.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;

struct AppEventBuiltins : ::testing::Test {
  FakeHost host;
  // The three strings come back from app:name, app:version and app:identifier; app:shell_version
  // is expected to answer the same version string.
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};
};

TEST_F(AppEventBuiltins, ValidCalls) {
  // An emit goes to every page and is logged with target *, and a missing payload is sent as JSON
  // null; listen and unlisten are logged against the calling window, main.
  const Case cases[] = {
      {"app:name", Json::object(), "Skarvel", {}},
      {"app:version", Json::object(), "2.7.0", {}},
      {"app:identifier", Json::object(), "com.skarvel.app", {}},
      {"app:shell_version", Json::object(), "2.7.0", {}},
      {"app:bundle_type", Json::object(), nullptr, {}},
      {"app:supports_multiple_windows", Json::object(), true, {}},
      {"event:listen", {{"event", "coord-update:main"}}, nullptr, {"listen main coord-update:main"}},
      {"event:unlisten", {{"event", "ping"}}, nullptr, {"unlisten main ping"}},
      {"event:emit", {{"event", "ping"}, {"payload", {{"a", 1}}}}, nullptr, {R"(emit * ping {"a":1})"}},
      {"event:emit", {{"event", "ping"}}, nullptr, {"emit * ping null"}},
      {"event:emit_to", {{"event", "ping"}, {"target", "stats"}, {"payload", "x"}}, nullptr,
       {R"(emit stats ping "x")"}},
  };
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(AppEventBuiltins, ApplicationListenersAreThePagesUntilRemoved) {
  const auto first = calls.invoke("main", "app:register_listener", {{"event", "resumed"}});
  ASSERT_TRUE(first.ok) << first.error;
  // The id must be an unsigned number, since it is handed straight back as rid.
  ASSERT_TRUE(first.value.is_number_unsigned());
  // Another page cannot remove it; its own page can, once.
  EXPECT_EQ(calls.invoke("minimap", "app:remove_listener", {{"rid", first.value}}).value, false);
  EXPECT_EQ(calls.invoke("main", "app:remove_listener", {{"rid", first.value}}).value, true);
  // The listener is already gone, so a second removal answers false.
  EXPECT_EQ(calls.invoke("main", "app:remove_listener", {{"rid", first.value}}).value, false);
}

TEST_F(AppEventBuiltins, BadArgumentsAndUngrantedWindows) {
  // Refused: a missing or non-string name, names holding a space or a quote, an empty or
  // non-string target, and rids that are negative, fractional or strings.
  const Rejected bad[] = {
      {"event:listen", Json::object()},
      {"event:listen", {{"event", 3}}},
      {"event:listen", {{"event", "a b"}}},
      {"event:emit", {{"event", ""}}},
      {"event:emit_to", {{"event", "ping"}}},
      {"event:emit_to", {{"event", "ping"}, {"target", ""}}},
      {"event:emit_to", {{"event", "ping"}, {"target", 1}}},
      {"app:register_listener", Json::object()},
      {"app:register_listener", {{"event", "x'y"}}},
      {"app:remove_listener", {{"rid", -1}}},
      {"app:remove_listener", {{"rid", 1.5}}},
      {"app:remove_listener", {{"rid", "1"}}},
  };
  for (const auto& c : bad) EXPECT_FALSE(calls.invoke("main", c.command, c.args).ok) << c.command << c.args.dump();
  // intruder is not a permitted window, so every command fails with the same message naming it,
  // whatever its arguments.
  for (auto command : {"app:name", "event:emit", "event:listen", "app:register_listener"}) {
    EXPECT_EQ(calls.invoke("intruder", command, {{"event", "ping"}}).error,
              std::string("command ") + command + " not allowed");
  }
  // The log is not cleared in this test, so this shows that neither the bad calls nor the refused
  // ones reached the desktop.
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace shell::builtins
