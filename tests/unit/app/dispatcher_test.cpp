/*
 * Checks dispatch_command, which looks up a command by name, checks its calling window and its
 * arguments, then runs the body and answers through a responder. A parameterised table covers name
 * matching, each argument type, the window check, fixed replies, and bodies that answer through
 * hooks. Further tests check the full list of names, that a rejected argument runs no body, the
 * handler's own reply to unknown names, and a body that answers only after queued work runs.
 */
#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>

#include "commands_fakes.hpp"

namespace {

// What the page saw: nothing (not answered), a reply's JSON text, or a
// rejection's text.
struct Seen {
  bool handled = false;
  std::optional<shell::CommandResult> answer;
};

// Parses args as JSON and keeps the single answer. The assertion fails the test if the responder
// is called a second time. handled holds dispatch_command's return value.
Seen invoke(commands::Context& c, std::string command, const std::string& args, std::string window = "main") {
  shell::Invocation invocation{std::move(command), Json::parse(args), std::move(window)};
  Seen seen;
  seen.handled = commands::dispatch_command(c, invocation, [&](shell::CommandResult r) {
    ASSERT_FALSE(seen.answer) << "answered twice";
    seen.answer = std::move(r);
  });
  return seen;
}

struct DispatchCase {
  const char* command;
  const char* args;
  const char* window;
  const char* expect;  // "=<reply JSON>", "!<part of the rejection>", "unknown", "pending"
};

class DispatcherTable : public ::testing::TestWithParam<DispatchCase> {};

// Each table row runs in a fresh fixture. The first character of expect selects an exact JSON-text
// comparison or a substring search in the rejection text.
TEST_P(DispatcherTable, AnswersAsTheTableSays) {
  const DispatchCase& tc = GetParam();
  CommandsFixture f;
  const Seen seen = invoke(f.c(), tc.command, tc.args, tc.window);
  const std::string expect = tc.expect;
  if (expect == "unknown") {
    EXPECT_FALSE(seen.handled);
    EXPECT_FALSE(seen.answer);
    return;
  }
  ASSERT_TRUE(seen.handled);
  if (expect == "pending") {
    EXPECT_FALSE(seen.answer);
    return;
  }
  ASSERT_TRUE(seen.answer);
  if (expect[0] == '=') {
    ASSERT_TRUE(seen.answer->ok) << seen.answer->error;
    EXPECT_EQ(json_text(seen.answer->value), expect.substr(1));
  } else {
    ASSERT_FALSE(seen.answer->ok) << json_text(seen.answer->value);
    EXPECT_NE(seen.answer->error.find(expect.substr(1)), std::string::npos) << seen.answer->error;
  }
}

// A built-in shell command such as "window:start_dragging" is unknown here. For integers, 1.0 and
// 1e0 are refused even though they equal 1, and the accepted range ends exactly at the signed
// 32-bit limits. For the optional count, the largest unsigned 64-bit value passes, while
// negatives, fractions and strings fail. A missing window is reported before bad or missing
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Invocations, DispatcherTable,
    ::testing::Values(
        // Names match whole, byte for byte.
        DispatchCase{"get_lang", "{}", "main", "=\"de\""}, DispatchCase{"Get_lang", "{}", "main", "unknown"},
        DispatchCase{"get_lang ", "{}", "main", "unknown"}, DispatchCase{"", "{}", "main", "unknown"},
        DispatchCase{"window:start_dragging", "{}", "main", "unknown"},
        // text
        DispatchCase{"get_theme_vars", R"({"id":null})", "main", "!invalid args `id` for command `get_theme_vars`"},
        DispatchCase{"get_theme_vars", R"({"id":3})", "main", "!invalid args `id`"},
        DispatchCase{"get_theme_vars", R"({})", "main", "!command get_theme_vars missing required key id"},
        DispatchCase{"get_theme_vars", R"([])", "main", "!missing required key id"},
        // any: a missing key fails, null passes
        DispatchCase{"set_setting", R"({"key":"lang"})", "main", "!command set_setting missing required key value"},
        DispatchCase{"set_setting", R"({"key":"lang","value":null})", "main", "!recusado: lang"},
        DispatchCase{"set_setting", R"({"key":5})", "main", "!invalid args `key`"},
        DispatchCase{"set_setting", R"({"key":"welcomeSeen","value":true})", "main", "=null"},
        DispatchCase{"set_map_prefs", R"({"patch":null})", "main",
             R"(={"agua":false,"checkpoint":null,"efeito":"melhorado","girar":false,"mmZoom":0.045,"nomes":false,"offX":0.0,"offY":0.0,"pois":false,"zonas":false})"},
        DispatchCase{"set_map_prefs", R"({})", "main", "!missing required key patch"},
        // boolean
        DispatchCase{"show_display", R"({"id":"minimap","on":"yes"})", "main", "!invalid args `on`"},
        DispatchCase{"show_display", R"({"id":"minimap","on":1})", "main", "!invalid args `on`"},
        DispatchCase{"show_display", R"({"id":"minimap","on":false})", "main", "=null"},
        DispatchCase{"diag_ligar", R"({"ligado":null})", "main", "!invalid args `ligado`"},
        DispatchCase{"diag_ligar", R"({"ligado":true})", "main", R"(={"call":"ligar true"})"},
        // number: integers are numbers
        DispatchCase{"tabbtn_largura", R"({"u":120})", "main", "=null"},
        DispatchCase{"set_display_opacity", R"({"id":"coords","v":"0.5"})", "main", "!invalid args `v`"},
        DispatchCase{"set_display_opacity", R"({"id":"coords","v":0})", "main", "=true"},
        // integer: signed 32-bit, no fraction or exponent
        DispatchCase{"ov_drag_move", R"({"dx":1,"dy":2})", "main", "=null"},
        DispatchCase{"ov_drag_move", R"({"dx":-2147483648,"dy":2147483647})", "main", "=null"},
        DispatchCase{"ov_drag_move", R"({"dx":1.0,"dy":2})", "main", "!invalid args `dx`"},
        DispatchCase{"ov_drag_move", R"({"dx":1e0,"dy":2})", "main", "!invalid args `dx`"},
        DispatchCase{"ov_drag_move", R"({"dx":2147483648,"dy":2})", "main", "!invalid args `dx`"},
        DispatchCase{"ov_drag_move", R"({"dx":1,"dy":-2147483649})", "main", "!invalid args `dy`"},
        DispatchCase{"ov_drag_move", R"({"dx":1})", "main", "!missing required key dy"},
        // optional count: missing, null or no object is absent
        DispatchCase{"preview_displays", R"({})", "main", "=null"},
        DispatchCase{"preview_displays", R"({"ms":null})", "main", "=null"},
        DispatchCase{"preview_displays", R"([])", "main", "=null"},
        DispatchCase{"preview_displays", R"({"ms":18446744073709551615})", "main", "=null"},
        DispatchCase{"preview_displays", R"({"ms":-1})", "main", "!invalid args `ms`"},
        DispatchCase{"preview_displays", R"({"ms":2.5})", "main", "!invalid args `ms`"},
        DispatchCase{"preview_displays", R"({"ms":"5"})", "main", "!invalid args `ms`"},
        // the calling window comes first, and only four commands need one
        DispatchCase{"ui_erro", R"({})", "", "!not a window"},
        DispatchCase{"ui_erro", R"({"msg":"x"})", "", "!not a window"},
        DispatchCase{"ov_auto_size", R"({"h":10})", "", "!not a window"},
        DispatchCase{"ov_folga", R"({"l":0,"t":0,"r":0,"b":0})", "", "!not a window"},
        DispatchCase{"ov_marca", R"({"evt":"a","t":1})", "", "!not a window"},
        DispatchCase{"ov_marca", R"({"evt":"a","t":1})", "coords", "=null"},
        DispatchCase{"ov_folga", R"({"l":0,"t":0,"r":0})", "coords", "!missing required key b"},
        // placeholders and constants; commands without arguments ignore them
        DispatchCase{"ov_dev", R"({"x":1})", "main", "=false"}, DispatchCase{"ov_end_drag", "{}", "main", "=null"},
        DispatchCase{"pick_map", R"({"a":[1]})", "main", "=null"}, DispatchCase{"get_map_src", "{}", "main", "=null"},
        DispatchCase{"giro_qa", R"({"linhas":"1 2 3"})", "main", "=false"},
        DispatchCase{"giro_qa", R"({})", "main", "!missing required key linhas"},
        DispatchCase{"get_remote_config", "{}", "main",
             R"(={"flags":{},"loadingPhrases":{},"notice":null,"strings":{},"theme":{}})"},
        // bodies that answer by themselves
        DispatchCase{"tabbtn_clique", "{}", "tabbtn", "=null"}, DispatchCase{"portao_reiniciar", "{}", "abertura", "pending"},
        DispatchCase{"limpar_dados", "{}", "main", "=\"reset\""}, DispatchCase{"desinstalar", "{}", "main", "=\"uninstall\""}));

TEST(Dispatcher, GetSettingsRepliesTheWholeObject) {
  // Even with an empty window label, get_settings answers with the whole settings snapshot.
  CommandsFixture f;
  const Seen seen = invoke(f.c(), "get_settings", "{}", "");
  ASSERT_TRUE(seen.answer && seen.answer->ok);
  EXPECT_EQ(seen.answer->value, settings_snapshot(f.settings()));
}

TEST(Dispatcher, KnowsExactlyTheFiftyOneNamesAndAnswersEachOnce) {
  // The set's size catches duplicates in the list. Each name runs with empty arguments in a fresh
  // fixture: all must be handled, and all but portao_reiniciar must answer at once. A rejection
  // for a missing key still counts as an answer.
  const std::set<std::string_view> names(commands::command_names.begin(), commands::command_names.end());
  EXPECT_EQ(names.size(), 51u);
  for (std::string_view name : commands::command_names) {
    CommandsFixture f;
    const Seen seen = invoke(f.c(), std::string(name), "{}");
    EXPECT_TRUE(seen.handled) << name;
    EXPECT_EQ(seen.answer.has_value(), name != "portao_reiniciar") << name;
  }
}

TEST(Dispatcher, AFailedArgumentRunsNoBody) {
  // The numeric themeId and the string reiniciar are refused before any body runs. So no theme is
  // sent, no borderless write happens, and stats keeps its stored "jungle" theme.
  CommandsFixture f;
  invoke(f.c(), "set_display_theme", R"({"id":"stats","themeId":7})");
  invoke(f.c(), "ajustar_modo_tela", R"({"reiniciar":"sim"})");
  EXPECT_TRUE(f.live.themes_sent.empty());
  EXPECT_EQ(f.live.borderless_writes, 0);
  EXPECT_EQ(f.stored({"displayThemes", "stats"}), "jungle");
}

TEST(Dispatcher, HandlerRejectsUnknownNamesItself) {
  CommandsFixture f;
  // The no-op deleter stops the shared_ptr from deleting the context, which the fixture still
  // owns.
  auto handler = commands::make_command_handler(std::shared_ptr<commands::Context>(&f.c(), [](auto*) {}));
  std::optional<shell::CommandResult> answer;
  // Unlike dispatch_command, the handler answers an unknown name itself, with an error that names
  // it.
  handler({"nao_existe", Json::object(), "main"}, [&](shell::CommandResult r) { answer = std::move(r); });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->error.find("nao_existe"), std::string::npos);
}

}  // namespace

namespace {

TEST(Dispatcher, PanelToggleRunsOnTheAsynchronousRuntimeAndAnswersAfterIt) {
  CommandsFixture f;
  std::vector<std::function<void()>> queued;
  // The queue keeps the toggle from running during dispatch, so the first invocation leaves no
  // answer and no toggle.
  f.c().hooks.run_async = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
  const Seen seen = invoke(f.c(), "tabbtn_clique", "{}", "tabbtn");
  EXPECT_TRUE(seen.handled);
  EXPECT_FALSE(seen.answer) << "the dispatcher returns before the toggle";
  EXPECT_EQ(f.live.toggles, 0);
  ASSERT_EQ(queued.size(), 1u);

  std::optional<shell::CommandResult> late;
  // A second dispatch queues another job whose responder is kept. Running only that last job
  // toggles once and answers null, while the first job is never run.
  commands::dispatch_command(f.c(), {"tabbtn_clique", Json::object(), "tabbtn"},
                             [&](shell::CommandResult r) { late = std::move(r); });
  queued.back()();
  EXPECT_EQ(f.live.toggles, 1);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->value, nullptr);
}

}  // namespace
