/*
 * Runs setup_shell against a TracingShell and a SetupDeps whose hooks each append one line to a
 * shared trace, so each test can check which steps ran and in what order. The fixture resets the
 * MAIN_HWND and MAIN_VISIBLE globals and points settings at a temp folder. It also feeds a
 * counting clock to the map-screen button and lets a test set ZOR_SHOWALL. Every thread entry
 * becomes a no-op, and start_thread only notes the thread's number and name. The tests cover the
 * full order, the start-with-game switch, skipped steps, listener wiring, the button window's
 * options, the show-all path and the thread labels.
 */
#include "app/setup/setup_hook.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/flags.hpp"
#include "app/listeners.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

using Trace = std::vector<std::string>;

// The shared fake shell, with the listeners and window builds the set-up
// asks for written into the trace of steps.
class TracingShell : public fakes::FakeShell {
 public:
  // The main window starts visible with a known handle, so a test can check that set-up copies
  // both into the globals.
  explicit TracingShell(Trace& trace) : trace_(trace) {
    auto& main = add_window("main");
    main.visible = true;
    main.handle = 0x4200007;
  }
  // Records the subscription, then hands it to the base, so emits made by a test still reach the
  // listener.
  void listen(std::string_view event, shell::EventListener listener) override {
    trace_.push_back("listen " + std::string(event));
    fakes::FakeShell::listen(event, std::move(listener));
  }
  bool create_window(std::string_view label, const shell::WindowOptions& options) override {
    trace_.push_back("window " + std::string(label));
    return fakes::FakeShell::create_window(label, options);
  }

 private:
  Trace& trace_;
};

class SetupHook : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive each test; without the reset, one test's set-up could make the next
    // test's checks pass.
    MAIN_HWND = 0;
    MAIN_VISIBLE = false;
    state.settings = std::make_shared<SettingsStore>(dir / "Skarvel" / "settings.json", default_settings());
    auto note = [this](std::string line) { trace.push_back(std::move(line)); };
    deps.create_overlay_window = [=](std::string_view id, const Json&) { note("overlay " + std::string(id)); };
    deps.set_overlay_shown = [=](std::string_view id, bool on) {
      note("shown " + std::string(id) + (on ? " on" : " off"));
    };
    deps.begin_main_sending = [=] { note("sending"); };
    deps.reemit_last_state = [=](std::string_view label) { note("reemit " + std::string(label)); };
    // Each call adds one, so clock counts the reads, and the coord-update test can see which value
    // was stamped.
    deps.tabbtn_clock_ms = [this] { return ++clock; };
    deps.giro_file_path = [this] { return std::optional(dir / "giro.json"); };
    deps.reset_giro_state = [=](const GiroCalibration& c) { note(c.standing_calibrated ? "giro loaded" : "giro"); };
    deps.start_giro_clock = [=] { note("giro clock"); };
    deps.create_tray_icon = [=] { note("tray"); return true; };
    deps.page_url = [](std::string_view page) { return "zorb://localhost/" + std::string(page); };
    deps.register_diag_dir = [=](const std::filesystem::path& folder) {
      note("diag " + folder.filename().string());
      return true;
    };
    deps.enable_diag_from_consent = [=] { note("diag enabled"); };
    deps.merge_known_builds = [=](const KnownBuildPairs& pairs) { note("builds " + std::to_string(pairs.size())); };
    deps.detect_and_log_game_version = [=] { note("version"); };
    // Returns abertura_builds, so a test can make the opening window fail to build, which brings
    // thread 16 into the run.
    deps.open_abertura_window = [this, note](bool focus) {
      note(focus ? "abertura focus" : "abertura");
      return abertura_builds;
    };
    deps.set_gate_started_with_game = [=](bool on) { note(on ? "gate with game" : "gate"); };
    // Every thread entry gets a no-op body, so a test can set one back to null to model a loop
    // that is absent.
    for (const auto& row : setup_threads) deps.threads.*row.entry = [] {};
    // Nothing is run: only the number, and the name when there is one, goes into the trace.
    deps.start_thread = [=](const SetupThread& row, std::function<void()>) {
      note("thread " + std::to_string(row.number) + (row.name.empty() ? "" : " " + std::string(row.name)));
      return true;
    };
    // Only ZOR_SHOWALL is answered, from the fixture's showall; every other variable reads as
    // unset.
    deps.env = [this](const char* name) -> std::optional<std::string> {
      return std::string(name) == "ZOR_SHOWALL" ? showall : std::nullopt;
    };
  }

  void run(bool started_with_game = false) { setup_shell(shell, state, started_with_game, deps); }

  TempDir dir;
  Trace trace;
  TracingShell shell{trace};
  AppState state;
  SetupDeps deps;
  std::uint64_t clock = 0;
  bool abertura_builds = true;
  std::optional<std::string> showall;
};

}  // namespace

TEST_F(SetupHook, RunsEveryStepInItsOrder) {
  // An empty jogoBuilds object still reaches merge_known_builds, which shows as builds 0.
  settings_set_key(*state.settings, "jogoBuilds", Json::object());  // merged even when empty
  run();
  // The overlays are built and then shown, main starts sending and mapajogo gets its listener.
  // Threads then follow by number, with giro, tray, the button window and two listeners placed
  // between them. Diag, known builds, version, the opening window, the gate and its thread close
  // the run. Thread 16 is absent because the opening window was built.
  const Trace expected{
      "overlay minimap", "overlay coords", "overlay stats",
      "shown minimap on", "shown coords on", "shown stats on",
      "sending",
      "listen mapajogo",
      "thread 1 envio-vigia", "thread 2",
      "giro", "giro clock",
      "thread 3 giro-mouse", "thread 4 giro-saida", "thread 5",
      "tray",
      "thread 6", "thread 7",
      "window tabbtn",
      "listen coord-update",
      "thread 8",
      "listen tab-jogo",
      "thread 9", "thread 10 vivo", "thread 11", "thread 12", "thread 13",
      "diag diag", "diag enabled", "thread 14 diag",
      "builds 0", "version", "thread 15 versao-jogo",
      "abertura focus",
      "gate",
      "thread 17 portao",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(MAIN_HWND.load(), 0x4200007u);
  EXPECT_TRUE(MAIN_VISIBLE.load());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Skarvel" / "diag"));
  EXPECT_EQ(clock, 1u);  // the button's clock started before thread 8
}

TEST_F(SetupHook, GateWindowAndItsRetryFollowTheStartSwitch) {
  // The last four steps, where the game switch and the opening window's outcome show.
  const auto tail = [this] { return Trace(trace.end() - 4, trace.end()); };
  // With the game switch, the opening window is not opened and the gate is told it started with
  // the game. Without it, a failed opening window adds thread 16 before the gate.
  run(true);
  EXPECT_EQ(tail(), (Trace{"version", "thread 15 versao-jogo", "gate with game", "thread 17 portao"}));

  trace.clear();
  abertura_builds = false;
  run();
  EXPECT_EQ(tail(), (Trace{"abertura focus", "thread 16", "gate", "thread 17 portao"}));
}

TEST_F(SetupHook, SkipsWhatIsMissingAndKeepsTheRestInOrder) {
  // With no main window, sending and thread 6 drop out and both globals stay at their reset
  // values. A null loop entry means its thread is not started, and a tabbtn window that already
  // exists is not built again. A failed diag folder skips both the enabling and the diag thread.
  shell.windows.clear();  // no main window
  deps.threads.game_focus_loop = nullptr;  // a loop not built yet
  deps.register_diag_dir = [](const std::filesystem::path&) { return false; };
  shell.add_window("tabbtn");
  run();
  for (const char* absent : {"sending", "thread 6", "window tabbtn", "diag enabled", "thread 14 diag"})
    EXPECT_EQ(std::count(trace.begin(), trace.end(), absent), 0) << absent;
  EXPECT_EQ(MAIN_HWND.load(), 0u);
  EXPECT_FALSE(MAIN_VISIBLE.load());
  // Thread 7 still starts exactly once, so the missing steps do not stop the steps after them.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "thread 7"), 1);
}

TEST_F(SetupHook, HiddenMainWindowStillStartsSendingWhichThenTurnsItOff) {
  // Sending starts even when main is hidden, and MAIN_VISIBLE follows the window instead of being
  // forced on.
  shell.windows.at("main").visible = false;
  run();
  EXPECT_FALSE(MAIN_VISIBLE.load());
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "sending"), 1);
}

TEST_F(SetupHook, SettingsDecideOverlaySwitchesCalibrationAndKnownBuilds) {
  // Only a literal false switches an overlay off, so 0 keeps coords on. The giro file found
  // through giro_file_path makes the reset calibrated. Of the four build entries only +123
  // survives, so one pair is merged.
  settings_set_key(*state.settings, "displays", Json{{"minimap", false}, {"coords", 0}});
  settings_set_key(*state.settings, "jogoBuilds",
                   Json{{"+123", "0.21.784"}, {"-5", "1.2"}, {"124", "1"}, {"126", 7}});
  spit(dir / "giro.json", R"({"k": 0.5, "l": 42})");
  run();
  for (const char* line : {"shown minimap off", "shown coords on", "shown stats on", "giro loaded", "builds 1"})
    EXPECT_EQ(std::count(trace.begin(), trace.end(), line), 1) << line;

  trace.clear();
  // A string in place of the object means merge_known_builds is not called at all.
  settings_set_key(*state.settings, "jogoBuilds", "nada");
  run();
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](auto& l) { return l.starts_with("builds"); }), 0);
}

TEST_F(SetupHook, MapScreenButtonWindowIsBuiltHiddenOffScreenAndUnfocusable) {
  // Built hidden at -32000 on both axes, with no frame, shadow, resize or focus, always on top and
  // kept off the taskbar, so it cannot take focus when shown.
  run();
  const auto& o = shell.windows.at("tabbtn").options;
  EXPECT_EQ(o.url, "zorb://localhost/overlay/tabbtn.html");
  EXPECT_EQ(o.title, "tabbtn");
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(260.0, 66.0));
  EXPECT_EQ(o.x, -32000);
  EXPECT_EQ(o.y, -32000);
  EXPECT_FALSE(o.visible || o.resizable || o.decorations || o.shadow || o.focus || o.focusable);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.skip_taskbar);
}

TEST_F(SetupHook, ListenersHearTheProgramsOwnEmissions) {
  // Emits through the fake shell reach the listeners set-up registered. A mapajogo event re-emits
  // the last state to that label, and tab-jogo sets TAB_BAR_SEEN. coord-update stamps
  // LAST_COORD_EVENT_MS from the button clock, which set-up already moved to 1, so the stamp is 2.
  PANEL_PAGE_OPEN = false;
  TAB_BAR_SEEN = false;
  run();
  trace.clear();
  shell.emit_to("mapajogo", "mapajogo", Json{{"aberto", true}, {"origem", "tab"}});
  EXPECT_EQ(trace, Trace{"reemit mapajogo"});
  shell.emit("tab-jogo", true);
  EXPECT_TRUE(TAB_BAR_SEEN.load());
  shell.emit("coord-update", Json{{"x", 1}});
  EXPECT_EQ(LAST_COORD_EVENT_MS.load(), 2u);
}

TEST_F(SetupHook, ShowAllPushesEachOverlaysThemeAndOpacityAndAsksToShowIt) {
  // Show-all runs only when ZOR_SHOWALL is set. For each overlay in order, it pushes the stored
  // theme, or jungle when missing, and the clamped opacity, then asks to show that overlay. So
  // coords goes from 0.05 to 0.15, and stats goes from 7 to 1.0.
  std::vector<std::string> pushed;
  deps.theme_vars = [](std::string_view theme) { return Json{{"--estilo", theme}}; };
  deps.push_overlay_state = [&](std::string_view id, const Json& vars, double opacity) {
    pushed.push_back(std::string(id) + " " + vars["--estilo"].get<std::string>() + " " + std::to_string(opacity));
  };
  deps.apply_overlay_visibility = [&](std::string_view id, bool want) {
    pushed.push_back(std::string(want ? "show " : "hide ") + std::string(id));
  };
  settings_set_key(*state.settings, "displayOpacity", Json{{"coords", 0.05}, {"stats", 7}});
  settings_set_key(*state.settings, "displayThemes", Json{{"minimap", "ossos"}});

  run();
  EXPECT_TRUE(pushed.empty());  // unset

  // An empty value still counts as set.
  showall = "";
  run();
  EXPECT_EQ(pushed, (std::vector<std::string>{"minimap ossos 1.000000", "show minimap", "coords jungle 0.150000",
                                              "show coords", "stats jungle 1.000000", "show stats"}));
  pushed.clear();
  showall = "\xFF";  // not valid Unicode: counts as unset
  run();
  EXPECT_TRUE(pushed.empty());
}

// Every background thread shows under a name of its own in the system's
// thread list (where a name longer than 15 bytes would be refused), so each
// loop's cost can be told apart.
TEST(SetupThreads, EachCarriesADistinctLabelTheSystemAccepts) {
  // Each label must be non-empty and unique across the table. Where a row has a name, its label
  // must equal it, so the names in traces match the labels the system shows.
  std::set<std::string_view> seen;
  for (const auto& row : setup_threads) {
    SCOPED_TRACE(row.number);
    EXPECT_FALSE(row.label.empty());
    EXPECT_LE(row.label.size(), 15u);
    EXPECT_TRUE(seen.insert(row.label).second);
    if (!row.name.empty()) {
      EXPECT_EQ(row.label, row.name);
    }
  }
}
