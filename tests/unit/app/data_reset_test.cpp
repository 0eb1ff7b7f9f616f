/*
 * Checks two commands. limpar_dados resets the user's settings and logs and reports what it
 * cleared; desinstalar runs an uninstaller from the program folder, then resets and exits. Each
 * command takes a DataResetContext of callbacks plus a responder. The fixture's callbacks only
 * count their calls, so tests check what was deleted or kept on disk and which callbacks ran. The
 * fixture fills a temporary home with settings, a leftover temporary file, a log, an older debug
 * log, giro.json, an autostart entry and two values in shared state.
 */
#include "app/startup/data_reset.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/product.hpp"
#include "support/temp_dir.hpp"

namespace {

class DataReset : public ::testing::Test {
 protected:
  DataReset() {
    // The settings file is written before settings_load, so the store starts with lang "de" and
    // the option on. The .tmp file is written after loading.
    spit(store_path(), R"({"autoGame": true, "lang": "de"})");
    state.settings = settings_load(home / "config" / "Skarvel");
    spit(home / "config" / "Skarvel" / "settings.json.tmp", "{}");
    spit(logs / "app.log", "line\n");
    spit(home / "data" / "zor-debug.log", "legacy");
    spit(home / "data" / config::identifier / "giro.json", "{}");
    spit(home / "config" / "autostart" / "Skarvel.desktop", "entry");
    state.last_coord.store(Json{{"x", 1}});
    state.last_dino.store(Json{{"species", "x"}});
  }

  fs::path store_path() const { return home / "config" / "Skarvel" / "settings.json"; }

  // With null runners and no web clear, both commands run to their reply before returning, which
  // reply_of relies on.
  DataResetContext context() {
    return DataResetContext{.state = state,
                            .clear_network_flags = [this] { ++network_cleared; },
                            .diag_forget = [this] { ++forgotten; },
                            .clear_web_data = nullptr,
                            .restart_after_reset = [this] { ++restarts; },
                            .exit_after_uninstall = [this] { ++exits; },
                            .program_folder = home / "program",
                            .run_in_background = nullptr,  // waits in place
                            .run_on_main = nullptr};
  }

  // Runs a command and hands back its one reply.
  template <typename Command>
  Json reply_of(Command command, const DataResetContext& ctx) {
    // Fails the test unless the command replied during the call with an ok result. Otherwise it
    // returns an empty Json, so the caller's comparison also fails.
    std::optional<shell::CommandResult> result;
    command(ctx, [&](shell::CommandResult r) { result = std::move(r); });
    EXPECT_TRUE(result && result->ok);
    return result ? result->value : Json();
  }

  TempDir home;
  ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
  fs::path logs = home / "data" / config::identifier / "logs";
  AppState state;
  int network_cleared = 0, forgotten = 0, restarts = 0, exits = 0;
};

}  // namespace

TEST_F(DataReset, ResetsEverythingItOwnsAndKeepsTheRest) {
  // The reply lists the two areas cleared. The store returns to defaults and its file, the
  // temporary file, the logs folder, the older debug log and the autostart entry are all removed.
  // last_coord is cleared, while last_dino and giro.json survive, and network clear, diag forget
  // and restart each run once.
  EXPECT_EQ(reply_of(limpar_dados, context()),
            (Json{{"ok", true}, {"feito", {"configuracoes", "logs"}}}));
  EXPECT_EQ(settings_snapshot(*state.settings), default_settings());
  EXPECT_FALSE(fs::exists(store_path()));
  EXPECT_FALSE(fs::exists(home / "config" / "Skarvel" / "settings.json.tmp"));
  EXPECT_FALSE(fs::exists(logs));
  EXPECT_FALSE(fs::exists(home / "data" / "zor-debug.log"));
  EXPECT_FALSE(fs::exists(home / "config" / "autostart" / "Skarvel.desktop"));
  EXPECT_FALSE(state.last_coord.copy());
  EXPECT_TRUE(state.last_dino.copy());
  EXPECT_TRUE(fs::exists(home / "data" / config::identifier / "giro.json"));
  EXPECT_EQ(network_cleared, 1);
  EXPECT_EQ(forgotten, 1);
  EXPECT_EQ(restarts, 1);
}

// The web clear hook keeps its completion callback instead of calling it, so the test can look at
// the state in between. restarts carries over between rounds: it is 0 in the first (true) round
// and 1 in the second, from the first round's completed reset.
TEST_F(DataReset, WebDataIsListedOnlyOnceItsClearCompleted) {
  for (const bool cleared : {true, false}) {
    auto ctx = context();
    std::function<void(bool)> pending;
    ctx.clear_web_data = [&](std::function<void(bool)> done) { pending = std::move(done); };
    std::optional<shell::CommandResult> result;
    limpar_dados(ctx, [&](shell::CommandResult r) { result = std::move(r); });
    EXPECT_FALSE(result);  // no reply and no restart while the clear runs
    EXPECT_EQ(restarts, cleared ? 0 : 1);
    // Completing the clear triggers the reply, and the web data entry is listed only when the
    // clear reports success.
    pending(cleared);
    ASSERT_TRUE(result);
    const Json expected = cleared ? Json{"configuracoes", "logs", "navegador interno"}
                                  : Json{"configuracoes", "logs"};
    EXPECT_EQ(result->value["feito"], expected);
  }
}

TEST_F(DataReset, UninstallWithoutUninstallerChangesNothing) {
  // The program folder holds no uninstall file, so the reply is the not-installed error and no
  // data is touched.
  EXPECT_EQ(reply_of(desinstalar, context()), (Json{{"erro", "nao_instalado"}, {"ok", false}}));
  EXPECT_TRUE(fs::exists(store_path()));
  EXPECT_TRUE(fs::exists(logs / "app.log"));
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(exits, 0);
}

TEST_F(DataReset, UninstallLeavesTheMarkerRunsTheUninstallerInItsFolderThenResetsAndExits) {
  const fs::path program = home / "program";
  // The uninstaller sees the marker and the user's data still in place.
  spit(program / "uninstall",
       "#!/bin/sh\npwd > \"$PWD/ran\"\necho \"$#\" >> \"$PWD/ran\"\n"
       "cat \"$XDG_CONFIG_HOME/Skarvel/apagar-tudo\" >> \"$PWD/ran\"\n"
       "test -f \"$XDG_CONFIG_HOME/Skarvel/settings.json\" && echo data >> \"$PWD/ran\"\n");
  fs::permissions(program / "uninstall", fs::perms::owner_all);
  spit(home / "config" / "Skarvel" / "apagar-tudo", "older marker");

  EXPECT_EQ(reply_of(desinstalar, context()), (Json{{"ok", true}}));
  // This shows the script ran in the program folder with no arguments, after the marker had been
  // rewritten to "1", and before settings were removed. "1data" appears because the marker has no
  // trailing newline.
  EXPECT_EQ(slurp(program / "ran"), program.string() + "\n0\n1data\n");
  EXPECT_EQ(slurp(home / "config" / "Skarvel" / "apagar-tudo"), "1");
  EXPECT_FALSE(fs::exists(store_path()));
  EXPECT_EQ(forgotten, 1);
  EXPECT_EQ(exits, 1);
}

TEST_F(DataReset, DeclinedOrFailedUninstallDeletesNothing) {
  const fs::path program = home / "program";
  // Statuses 126 and 127 both produce the same error text, and any other status produces "erro"
  // followed by the status. In every case settings, logs and the autostart entry stay, and the
  // marker is removed again.
  for (const auto& [status, erro] : {std::pair{126, "erro 1223"}, std::pair{127, "erro 1223"},
                                     std::pair{1, "erro 1"}}) {
    spit(program / "uninstall", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    fs::permissions(program / "uninstall", fs::perms::owner_all);
    EXPECT_EQ(reply_of(desinstalar, context()), (Json{{"erro", erro}, {"ok", false}})) << status;
    EXPECT_EQ(settings_get_path(*state.settings, {"lang"}), "de");
    EXPECT_TRUE(fs::exists(store_path()));
    EXPECT_TRUE(fs::exists(logs / "app.log"));
    EXPECT_TRUE(fs::exists(home / "config" / "autostart" / "Skarvel.desktop"));
    EXPECT_FALSE(fs::exists(home / "config" / "Skarvel" / "apagar-tudo"));
  }
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(network_cleared, 0);
  EXPECT_EQ(exits, 0);
}

TEST_F(DataReset, UninstallerThatCannotStartDeletesNothing) {
  // Without the execute bit the uninstaller cannot start, so the error carries EACCES. As with a
  // failed run, no marker is left and nothing is deleted.
  spit(home / "program" / "uninstall", "not a program");  // no execute bit
  const Json reply = reply_of(desinstalar, context());
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["erro"], "erro " + std::to_string(EACCES));
  EXPECT_FALSE(fs::exists(home / "config" / "Skarvel" / "apagar-tudo"));
  EXPECT_TRUE(fs::exists(store_path()));
  EXPECT_EQ(exits, 0);
}
