/*
 * Tests for the tray builtins against FakeHost, whose log records each host-side effect as a line
 * of text. SetUp makes resource 1 an image, 2 a check item and 3 a menu holding it, so tray icons
 * created later start at id 4. Case tables pair a command and arguments with an expected value and
 * expected log lines and run through expect_cases. Rejected tables run through expect_rejected.
 * Other tests cover click routing to the owning page, a per-page budget of menu entries, and
 * cleanup when a page goes.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;
using Ids = std::vector<int>;

struct TrayBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};

  void SetUp() override {
    // 1: a picture, 2: an item, 3: a menu holding it.
    for (const auto& [command, args] : {
             // The rgba list holds the four bytes of the single pixel in a 1x1 image.
             std::pair{"image:new", Json{{"width", 1}, {"height", 1}, {"rgba", Ids{1, 2, 3, 4}}}},
             std::pair{"menu:new", Json{{"kind", "check"}, {"id", "on"}, {"text", "On"}}},
             std::pair{"menu:new", Json{{"kind", "menu"}, {"items", Ids{2}}}},
         }) {
      ASSERT_TRUE(calls.invoke("main", command, args).ok);
    }
  }
};

TEST_F(TrayBuiltins, CreateFindChangeAndRemoveIcons) {
  // The cases run in order and share state: icon 4 keeps the id "page", and icon 5, made without
  // an id, is then found by its number as a string. Later cases rely on both icons existing.
  const Case cases[] = {
      {"tray:new", {{"id", "page"}, {"icon", 1}, {"menu", 3}, {"tooltip", "Hi"}, {"title", "T"}}, 4,
       {"tray new page icon 1 menu menu:3: [check:on:On] tooltip Hi title T left-menu 0"}},
      {"tray:new", Json::object(), 5, {"tray new 5 icon none menu none tooltip  title  left-menu 0"}},
      {"tray:get_by_id", {{"id", "page"}}, 4, {}},
      {"tray:get_by_id", {{"id", "5"}}, 5, {}},
      {"tray:get_by_id", {{"id", "tray"}}, nullptr, {}},  // the program's own is not the page's
      {"tray:set_icon", {{"rid", 5}, {"icon", 1}}, nullptr, {"tray 5 icon 1"}},
      {"tray:set_icon", {{"rid", 5}, {"icon", nullptr}}, nullptr, {"tray 5 icon none"}},
      {"tray:set_icon_with_as_template", {{"rid", 5}, {"icon", 1}, {"template", true}}, nullptr, {"tray 5 icon 1"}},
      {"tray:set_menu", {{"rid", 5}, {"menu", 3}}, nullptr, {"tray 5 menu menu:3: [check:on:On]"}},
      {"tray:set_tooltip", {{"rid", 5}, {"tooltip", "x"}}, nullptr, {"tray 5 tooltip x"}},
      {"tray:set_tooltip", {{"rid", 5}}, nullptr, {"tray 5 tooltip "}},
      {"tray:set_title", {{"rid", 5}, {"title", "y"}}, nullptr, {"tray 5 title y"}},
      {"tray:set_visible", {{"rid", 5}, {"visible", false}}, nullptr, {"tray 5 visible 0"}},
      {"tray:set_show_menu_on_left_click", {{"rid", 5}, {"on", true}}, nullptr, {"tray 5 left-menu 1"}},
      // Another system's template icons and temporary folder: nothing here.
      {"tray:set_icon_as_template", {{"rid", 5}, {"template", true}}, nullptr, {}},
      {"tray:set_temp_dir_path", {{"rid", 5}, {"path", "/tmp/x"}}, nullptr, {}},
      // A change to a menu reaches every icon showing it.
      {"menu:set_text", {{"rid", 2}, {"text", "Off"}}, nullptr,
       {"tray page menu menu:3: [check:on:Off]", "tray 5 menu menu:3: [check:on:Off]"}},
      {"tray:set_menu", {{"rid", 5}, {"menu", nullptr}}, nullptr, {"tray 5 menu none"}},
      {"tray:remove_by_id", {{"id", "page"}}, true, {"tray page gone"}},
      {"tray:remove_by_id", {{"id", "page"}}, false, {}},
      {"resources:close", {{"rid", 5}}, true, {"tray 5 gone"}},
  };
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(TrayBuiltins, PointerAndMenuClicksReachTheOwningPage) {
  ASSERT_TRUE(calls.invoke("main", "tray:new", {{"id", "page"}, {"menu", 3}}).ok);
  host.log.clear();
  // last_pointer and last_activation hold the callbacks the builtins handed to the host. Calling
  // them fakes a left click on the icon and a choice of item 2 from its menu.
  host.last_pointer({"click", "left", "up"});
  // Activating the check item toggles it, so the icon's menu is redrawn with the mark and a
  // menu-event carrying the item's id goes to main.
  std::function(host.last_activation)(2);
  // The tray event carries both the page's own id "page" and rid 4, the number the page knows the
  // icon by.
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          R"(emit main tray-event {"button":"left","id":"page","kind":"click","rid":4,"state":"up"})",
                          "tray page menu menu:3: [check:on:On*]",
                          R"(emit main menu-event {"id":"on"})"}));
}

TEST_F(TrayBuiltins, EachIconShowingAMenuCountsTowardsThePagesMenuEntries) {
  // 4: a menu of 257 entries (the item 256 times), so itself and seven icons
  // showing it pass the bound where six do not.
  ASSERT_EQ(calls.invoke("main", "menu:new", {{"kind", "menu"}, {"items", Ids(256, 2)}}).value, 4);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(calls.invoke("main", "tray:new", {{"menu", 4}}).ok) << i;
  host.log.clear();
  const auto refused = calls.invoke("main", "tray:new", {{"menu", 4}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("too many menu entries"), std::string::npos);
  EXPECT_TRUE(host.log.empty());  // no icon was made for it

  const auto plain = calls.invoke("main", "tray:new", Json::object());
  ASSERT_TRUE(plain.ok);
  // Showing the 257-entry menu on the plain icon would push the page past the same bound, so it is
  // refused, while the two-entry menu 3 still fits.
  EXPECT_FALSE(calls.invoke("main", "tray:set_menu", {{"rid", plain.value}, {"menu", 4}}).ok);
  EXPECT_TRUE(calls.invoke("main", "tray:set_menu", {{"rid", plain.value}, {"menu", 3}}).ok);
  // The tally is menu 4 itself plus six icons showing it (7 × 257), then menu 3 counting 2 for
  // itself and 2 more for the plain icon showing it.
  EXPECT_EQ(menu_entries(calls.resources(), "main"), 257u * 7 + 2 + 2);
}

TEST_F(TrayBuiltins, IconsGoWithTheirPage) {
  ASSERT_TRUE(calls.invoke("main", "tray:new", {{"id", "a"}}).ok);
  ASSERT_TRUE(calls.invoke("minimap", "tray:new", {{"id", "a"}}).ok);  // ids are per page
  host.log.clear();
  calls.page_gone("main");
  EXPECT_EQ(host.log, std::vector<std::string>{"tray a gone"});
  // Main's icon took id 4, so minimap's took 5, and it survives main going away.
  EXPECT_EQ(calls.invoke("minimap", "tray:get_by_id", {{"id", "a"}}).value, 5);
}

TEST_F(TrayBuiltins, BadArgumentsUnreachableTrayAndUngrantedWindows) {
  ASSERT_TRUE(calls.invoke("main", "tray:new", {{"id", "page"}}).ok);
  host.log.clear();
  const Rejected bad[] = {
      {"tray:new", {{"id", "page"}}},  // taken
      {"tray:new", {{"id", ""}}},
      {"tray:new", {{"id", 4}}},
      {"tray:new", {{"icon", 3}}},  // a menu is no picture
      {"tray:new", {{"menu", 2}}},  // an item is no menu
      {"tray:new", {{"tooltip", false}}},
      {"tray:new", {{"menu_on_left_click", "yes"}}},
      {"tray:get_by_id", Json::object()},
      {"tray:set_icon", {{"rid", 1}, {"icon", 1}}},  // a picture is no tray
      {"tray:set_icon", {{"rid", 4}, {"icon", 99}}},
      {"tray:set_menu", {{"rid", 4}, {"menu", "3"}}},
      {"tray:set_visible", {{"rid", 4}}},
      {"tray:set_show_menu_on_left_click", {{"rid", 4}, {"on", 1}}},
      {"tray:set_icon_as_template", {{"rid", 4}}},
      {"tray:set_icon_with_as_template", {{"rid", 4}, {"icon", 1}}},
      {"tray:set_temp_dir_path", {{"rid", 4}, {"path", 1}}},
      {"tray:set_title", {{"rid", 99}, {"title", "x"}}},
  };
  testing::expect_rejected(calls, host, "main", bad);
  // With the host reporting no tray, creation fails. Main still holds exactly its four resources
  // (image, item, menu and icon "page"), so neither the rejections nor this failure left anything
  // behind.
  host.tray_available = false;
  const auto unreachable = calls.invoke("main", "tray:new", Json::object());
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(calls.resources().count("main"), 4u);
  const Rejected ungranted[] = {
      {"tray:new", Json::object()},
      {"tray:get_by_id", {{"id", "page"}}},
      {"tray:remove_by_id", {{"id", "page"}}},
  };
  // "intruder" lacks the grant, so even well-formed tray calls are refused for it.
  testing::expect_rejected(calls, host, "intruder", ungranted);
}

}  // namespace
}  // namespace shell::builtins
