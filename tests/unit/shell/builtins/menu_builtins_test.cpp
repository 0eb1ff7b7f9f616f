/*
 * Checks the menu built-ins: building items and menus as page resources, reading and changing
 * them, showing them as popups or window bars, and the events a click sends back. FakeHost draws
 * each menu it is handed as one line, so a case's expected log is the whole tree as the desktop
 * saw it. Any change to an item inside a menu shown as a bar makes the host draw that bar again.
 * The tests also cover loops and wrong kinds, a per-page bound on how many entries the menus
 * unfold to, and the turning of page accelerators into desktop form.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;
using Ids = std::vector<int>;

struct MenuBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};

  // Calls from main unless told otherwise; a failure is reported without stopping the test, and
  // the value is returned anyway.
  Json call(std::string_view command, const Json& args, std::string_view window = "main") {
    const auto r = calls.invoke(window, command, args);
    EXPECT_TRUE(r.ok) << command << " " << args.dump() << ": " << r.error;
    return r.value;
  }
};

TEST_F(MenuBuiltins, BuildReadChangeAndShowAMenu) {
  // Menu 5 once item 6 is appended to submenu 4: Ctrl+O shows as <Control>o, and the separator,
  // submenu and Deep take their rid as id because none was given.
  const std::string tree =
      "menu:5: [text:open:Open=<Control>o, check:mini:Mini*, separator:3:, submenu:4:More [text:6:Deep]]";
  // menu:get finds 6 inside submenu 4, so the search goes down into submenus, and an unknown id
  // answers null. remove_at answers the rid it took out, here 3, and null for a position past the
  // end. A null accelerator clears it, and insert at 1 follows the prepended separator.
  const Case cases[] = {
      {"menu:new", {{"kind", "text"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}}, 1, {}},
      {"menu:new", {{"kind", "check"}, {"id", "mini"}, {"text", "Mini"}, {"checked", true}}, 2, {}},
      {"menu:new", {{"kind", "separator"}}, 3, {}},
      {"menu:new", {{"kind", "submenu"}, {"text", "More"}}, 4, {}},
      {"menu:new", {{"kind", "menu"}, {"items", Ids{1, 2, 3, 4}}}, 5, {}},
      {"menu:new", {{"kind", "text"}, {"text", "Deep"}}, 6, {}},
      {"menu:append", {{"rid", 4}, {"items", Ids{6}}}, nullptr, {}},
      {"menu:items", {{"rid", 4}},
       {{{"rid", 6}, {"kind", "text"}, {"id", "6"}, {"text", "Deep"}, {"enabled", true}, {"checked", false}}}, {}},
      {"menu:get", {{"rid", 5}, {"id", "6"}}, 6, {}},
      {"menu:get", {{"rid", 5}, {"id", "mini"}}, 2, {}},
      {"menu:get", {{"rid", 5}, {"id", "none"}}, nullptr, {}},
      {"menu:popup", {{"rid", 5}, {"x", 10}, {"y", 20}}, nullptr, {"popup main 10,20 " + tree}},
      {"menu:popup", {{"rid", 5}}, nullptr, {"popup main " + tree}},
      {"menu:set_as_window_menu", {{"rid", 5}}, nullptr, {"bar main " + tree}},
      // A change draws the bar again; the other window has none yet.
      {"menu:set_text", {{"rid", 1}, {"text", "Abrir"}}, nullptr,
       {"bar main menu:5: [text:open:Abrir=<Control>o, check:mini:Mini*, separator:3:, submenu:4:More [text:6:Deep]]"}},
      {"menu:text", {{"rid", 1}}, "Abrir", {}},
      {"menu:set_enabled", {{"rid", 6}, {"enabled", false}}, nullptr,
       {"bar main menu:5: [text:open:Abrir=<Control>o, check:mini:Mini*, separator:3:, submenu:4:More [text:6:Deep!]]"}},
      {"menu:is_enabled", {{"rid", 6}}, false, {}},
      {"menu:set_checked", {{"rid", 2}, {"checked", false}}, nullptr,
       {"bar main menu:5: [text:open:Abrir=<Control>o, check:mini:Mini, separator:3:, submenu:4:More [text:6:Deep!]]"}},
      {"menu:is_checked", {{"rid", 2}}, false, {}},
      {"menu:set_accelerator", {{"rid", 1}, {"accelerator", nullptr}}, nullptr,
       {"bar main menu:5: [text:open:Abrir, check:mini:Mini, separator:3:, submenu:4:More [text:6:Deep!]]"}},
      {"menu:remove_at", {{"rid", 5}, {"position", 2}}, 3,
       {"bar main menu:5: [text:open:Abrir, check:mini:Mini, submenu:4:More [text:6:Deep!]]"}},
      {"menu:remove_at", {{"rid", 5}, {"position", 3}}, nullptr, {}},
      {"menu:remove", {{"rid", 4}, {"item", 6}}, true, {"bar main menu:5: [text:open:Abrir, check:mini:Mini, submenu:4:More]"}},
      {"menu:remove", {{"rid", 4}, {"item", 6}}, false, {}},
      {"menu:prepend", {{"rid", 5}, {"items", Ids{3}}}, nullptr,
       {"bar main menu:5: [separator:3:, text:open:Abrir, check:mini:Mini, submenu:4:More]"}},
      {"menu:insert", {{"rid", 5}, {"items", Ids{6}}, {"position", 1}}, nullptr,
       {"bar main menu:5: [separator:3:, text:6:Deep!, text:open:Abrir, check:mini:Mini, submenu:4:More]"}},
      {"image:new", {{"width", 1}, {"height", 1}, {"rgba", Ids{1, 2, 3, 4}}}, 7, {}},
      {"menu:set_icon", {{"rid", 6}, {"icon", 7}}, nullptr,
       {"bar main menu:5: [separator:3:, text:6:Deep!#1x1, text:open:Abrir, check:mini:Mini, submenu:4:More]"}},
      // Another system's special menus: nothing to do here.
      {"menu:set_as_windows_menu", {{"rid", 4}}, nullptr, {}},
      {"menu:set_as_help_menu", {{"rid", 4}}, nullptr, {}},
      {"menu:create_default", Json::object(), 8, {}},
      {"menu:items", {{"rid", 8}}, Json::array(), {}},
      // The application's menu shows in every window without one of its own.
      {"menu:set_as_app_menu", {{"rid", 8}}, nullptr,
       {"bar main menu:5: [separator:3:, text:6:Deep!#1x1, text:open:Abrir, check:mini:Mini, submenu:4:More]",
        "bar minimap menu:8:"}},
  };
  // All are run from main, so the app menu set last leaves main on its own menu 5 and gives
  // minimap, which has none, menu 8.
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(MenuBuiltins, AClickTurnsACheckItemOverAndTellsItsPage) {
  call("menu:new", {{"kind", "check"}, {"id", "mini"}, {"text", "Mini"}});
  call("menu:new", {{"kind", "text"}, {"id", "quit"}, {"text", "Quit"}});
  call("menu:new", {{"kind", "menu"}, {"items", Ids{1, 2}}});
  call("menu:popup", {{"rid", 3}});
  host.log.clear();
  // Fires the popup's callback with rids 1 and 2; each sends menu-event with that item's id to
  // main, and the check item, made unchecked, turns on.
  std::function(host.last_activation)(1);
  std::function(host.last_activation)(2);
  EXPECT_EQ(host.log, (std::vector<std::string>{R"(emit main menu-event {"id":"mini"})",
                                                R"(emit main menu-event {"id":"quit"})"}));
  EXPECT_EQ(call("menu:is_checked", {{"rid", 1}}), true);
  // An item closed since the menu was drawn: nothing.
  call("resources:close", {{"rid", 2}});
  host.log.clear();
  // The same callback with a closed rid emits nothing.
  std::function(host.last_activation)(2);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(MenuBuiltins, ClosingAnItemOrThePageTakesItOutOfEveryBar) {
  call("menu:new", {{"kind", "text"}, {"text", "A"}});
  call("menu:new", {{"kind", "menu"}, {"items", Ids{1}}});
  call("menu:set_as_window_menu", {{"rid", 2}});
  call("menu:set_as_app_menu", {{"rid", 2}});
  host.log.clear();
  // Closing item 1 redraws both bars showing menu 2, which is now empty.
  EXPECT_EQ(call("resources:close", {{"rid", 1}}), true);
  EXPECT_EQ(host.log, (std::vector<std::string>{"bar main menu:2:", "bar minimap menu:2:"}));
  host.log.clear();
  // When main's page goes, its window bar and the app menu it set come down in every window.
  calls.page_gone("main");
  EXPECT_EQ(host.log, (std::vector<std::string>{"bar main none", "bar minimap none"}));
}

TEST_F(MenuBuiltins, LoopsWrongKindsAndBadArgumentsAreRefused) {
  call("menu:new", {{"kind", "submenu"}, {"text", "A"}});   // 1
  call("menu:new", {{"kind", "submenu"}, {"text", "B"}, {"items", Ids{1}}});  // 2
  // Menu 3 is empty, so any insert position above 0 is past its end.
  call("menu:new", {{"kind", "menu"}});                      // 3
  call("menu:new", {{"kind", "text"}, {"text", "T"}});       // 4
  call("image:new", {{"width", 1}, {"height", 1}, {"rgba", Ids{1, 2, 3, 4}}});  // 5
  call("menu:new", {{"kind", "text"}, {"text", "theirs"}}, "minimap");  // 6
  host.log.clear();
  // Covers loops, kinds that hold nothing or are no item, items of another page and images, insert
  // positions past the end or negative, an unknown kind or modifier, and reads or changes a kind
  // does not have.
  const Rejected bad[] = {
      {"menu:append", {{"rid", 1}, {"items", Ids{1}}}},  // itself
      {"menu:append", {{"rid", 1}, {"items", Ids{2}}}},  // its own parent
      {"menu:append", {{"rid", 2}, {"items", Ids{3}}}},  // a menu is no item
      {"menu:append", {{"rid", 4}, {"items", Ids{1}}}},  // a text item holds nothing
      {"menu:append", {{"rid", 3}, {"items", Ids{6}}}},  // another page's item
      {"menu:append", {{"rid", 3}, {"items", Ids{5}}}},  // an image
      {"menu:append", {{"rid", 3}, {"items", 4}}},
      {"menu:append", {{"rid", 3}}},
      {"menu:insert", {{"rid", 3}, {"items", Ids{4}}, {"position", 1}}},
      {"menu:insert", {{"rid", 3}, {"items", Ids{4}}, {"position", -1}}},
      {"menu:new", Json::object()},
      {"menu:new", {{"kind", "radio"}}},
      {"menu:new", {{"kind", "text"}, {"text", 3}}},
      {"menu:new", {{"kind", "text"}, {"accelerator", "Hyper+X"}}},
      {"menu:new", {{"kind", "text"}, {"icon", 4}}},
      {"menu:new", {{"kind", "text"}, {"items", Ids{4}}}},
      {"menu:new", {{"kind", "check"}, {"checked", "yes"}}},
      {"menu:text", {{"rid", 3}}},          // a menu has no text of its own
      {"menu:text", {{"rid", 6}}},          // another page's
      {"menu:is_checked", {{"rid", 4}}},
      {"menu:set_checked", {{"rid", 4}, {"checked", true}}},
      {"menu:set_text", {{"rid", 4}}},
      {"menu:set_enabled", {{"rid", 4}, {"enabled", 1}}},
      {"menu:set_icon", {{"rid", 4}, {"icon", 3}}},
      {"menu:set_accelerator", {{"rid", 4}, {"accelerator", "Ctrl+"}}},
      {"menu:popup", {{"rid", 4}}},
      {"menu:popup", {{"rid", 3}, {"x", 1}}},
      {"menu:set_as_window_menu", {{"rid", 1}}},
      {"menu:set_as_help_menu", {{"rid", 3}}},
      {"menu:get", {{"rid", 3}}},
      {"menu:remove_at", {{"rid", 3}, {"position", "0"}}},
  };
  testing::expect_rejected(calls, host, "main", bad);
  const Rejected ungranted[] = {
      {"menu:new", {{"kind", "menu"}}},
      {"menu:popup", {{"rid", 3}}},
      {"menu:set_as_app_menu", {{"rid", 3}}},
  };
  testing::expect_rejected(calls, host, "intruder", ungranted);
}

TEST_F(MenuBuiltins, AnItemSharedAcrossMenusCountsOnceForEachPlaceTowardsThePagesBound) {
  // A few calls listing one item many times, in a submenu listed many times,
  // would unfold to billions of entries that a popup or a search walks.
  call("menu:new", {{"kind", "text"}, {"text", "x"}});                      // 1
  // 255 copies of rid 1; the submenu counts itself too: 256.
  call("menu:new", {{"kind", "submenu"}, {"items", Ids(255, 1)}});           // 2: 256 entries
  // Seven places for 2, each unfolding to 256, plus 3 itself: 1 + 7 x 256 = 1793.
  call("menu:new", {{"kind", "submenu"}, {"items", Ids(7, 2)}});             // 3: 1 + 7 * 256
  // Items 1 and 2 sit inside 3, so the page's total is 3 unfolded, 1793.
  EXPECT_EQ(menu_entries(calls.resources(), "main"), 1793u);
  const auto refused = [&](std::string_view command, const Json& args) {
    host.log.clear();
    const auto r = calls.invoke("main", command, args);
    EXPECT_FALSE(r.ok) << command << " " << args.dump();
    EXPECT_NE(r.error.find("too many menu entries"), std::string::npos) << r.error;
    EXPECT_TRUE(host.log.empty());
  };
  // Another copy of 2 under 3 adds 256: 2049, one over the bound of 2048 checked below.
  refused("menu:append", {{"rid", 3}, {"items", Ids{2}}});
  refused("menu:insert", {{"rid", 3}, {"items", Ids{2}}, {"position", 0}});
  // A menu holding 3 twice would be 1 + 2 x 1793.
  refused("menu:new", {{"kind", "menu"}, {"items", Ids{3, 3}}});
  // 1 + 2 x 256 = 513 on top of 1793.
  refused("menu:new", {{"kind", "menu"}, {"items", Ids{2, 2}}});  // with the 1793 already there
  // 256 more in 2 show seven times under 3: 7 x 256 = 1792 more.
  refused("menu:append", {{"rid", 2}, {"items", Ids(256, 1)}});  // under 3 it shows 7 times
  // The refused calls changed nothing: 3 still has seven items, the total is unchanged and the
  // page still has three resources.
  EXPECT_EQ(call("menu:items", {{"rid", 3}}).size(), 7u);
  EXPECT_EQ(menu_entries(calls.resources(), "main"), 1793u);
  EXPECT_EQ(calls.resources().count("main"), 3u);

  // Up to the bound exactly, and each page has a bound of its own.
  call("menu:append", {{"rid", 2}, {"items", Ids{1}}});            // 2: 257 entries, 3: 1800
  // A menu of 247 items counts 248 with itself: 1800 + 248 = 2048.
  call("menu:new", {{"kind", "menu"}, {"items", Ids(247, 1)}});    // 248 more: 2048 together
  EXPECT_EQ(menu_entries(calls.resources(), "main"), max_menu_entries);
  // At the bound, even a lone separator is one too many.
  refused("menu:new", {{"kind", "separator"}});
  // minimap has its own count, so the same call passes there.
  call("menu:new", {{"kind", "separator"}}, "minimap");
  // Closing what was shown makes room again.
  call("resources:close", {{"rid", 3}});
  // With 3 closed, a menu holding 2 three times, 1 + 3 x 257 = 772 entries, fits.
  call("menu:new", {{"kind", "menu"}, {"items", Ids{2, 2, 2}}});
}

TEST(MenuAccelerators, PageFormToDesktopForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+O", "<Control>o"},          {"CmdOrCtrl+Shift+R", "<Control><Shift>r"},
      {"Alt+F4", "<Alt>F4"},             {"Super+Space", "<Super>space"},
      {"Ctrl++", "<Control>plus"},       {"shift+pagedown", "<Shift>Page_Down"},
      {"7", "7"},                        {"F24", "F24"},
  };
  // Ctrl and CmdOrCtrl both become <Control>; a letter is lowercased, a named key takes its
  // desktop name (space, plus, Page_Down), and function keys stay as written.
  for (const auto& [page, desktop] : cases) EXPECT_EQ(desktop_accelerator(page), desktop) << page;
  // Refused: an empty string, no key after +, only modifiers, an unknown modifier, F25 and F0, a
  // key of two letters, and ++ followed by more.
  for (auto bad : {"", "Ctrl+", "Shift+Ctrl", "Ctrl+Hyper+X", "F25", "F0", "Ctrl+Oo", "Ctrl++X"}) {
    EXPECT_EQ(desktop_accelerator(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace shell::builtins
