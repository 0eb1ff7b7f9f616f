/*
 * Tests for the resources builtins. Each page gets its ids from listener registrations made
 * through the fixture's make helper. The tests check that resources:close only closes ids the
 * calling page owns and still holds, and that malformed rids are refused. They also check that a
 * page's count is capped at PageResources::per_page, and that page_gone drops a page's ids without
 * them ever coming back.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::FakeHost;

struct ResourceBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};

  Json make(std::string_view window) {
    // Registering a "resumed" listener is the call make uses to obtain a fresh resource id for the
    // given window.
    const auto r = calls.invoke(window, "app:register_listener", {{"event", "resumed"}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
};

TEST_F(ResourceBuiltins, CloseTakesOnlyThePagesOwnLiveIds) {
  const Json mine = make("main");
  const Json theirs = make("minimap");
  EXPECT_EQ(calls.invoke("main", "resources:close", {{"rid", theirs}}).value, false);
  EXPECT_EQ(calls.invoke("main", "resources:close", {{"rid", mine}}).value, true);
  EXPECT_EQ(calls.invoke("main", "resources:close", {{"rid", mine}}).value, false);
  EXPECT_EQ(calls.resources().count("minimap"), 1u);
  // A missing rid, a string, zero, a float and a value one past the 32-bit range are each rejected
  // as errors rather than answered with false.
  for (const Json& args : {Json::object(), Json{{"rid", "1"}}, Json{{"rid", 0}}, Json{{"rid", 1.0}},
                           Json{{"rid", 4294967296}}}) {
    EXPECT_FALSE(calls.invoke("main", "resources:close", args).ok) << args.dump();
  }
  EXPECT_FALSE(calls.invoke("intruder", "resources:close", {{"rid", mine}}).ok);
}

TEST_F(ResourceBuiltins, APageHoldsABoundedNumberAndLosesThemWhenItGoes) {
  for (std::size_t i = 0; i < PageResources::per_page; ++i) make("main");
  const auto refused = calls.invoke("main", "app:register_listener", {{"event", "resumed"}});
  EXPECT_FALSE(refused.ok);
  // Another page is not held back by this one.
  make("minimap");
  calls.page_gone("main");
  EXPECT_EQ(calls.resources().count("main"), 0u);
  EXPECT_EQ(calls.resources().count("minimap"), 1u);
  // A fresh id after the page came back: the old ones stay dead.
  const Json again = make("main");
  // Ids keep counting up across page_gone, so the first id after per_page registrations is above
  // per_page.
  EXPECT_GT(again.get<std::uint64_t>(), PageResources::per_page);
}

}  // namespace
}  // namespace shell::builtins
