/*
 * Checks that an autostart desktop entry names its program path so that a desktop reads back
 * exactly that path, that paths which cannot be written faithfully are refused, and that the entry
 * can be written, found and removed in a given folder. exec_argv_as_read plays the desktop's part:
 * it loads the text with GLib's key file parser, turns each "%%" into "%", and splits the result
 * with GLib's shell parser. Any quoting fault therefore shows up as a different argv.
 */
#include "platform/autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

// What a desktop reads back from the entry: the key file's string, the field
// codes ("%%" is a lone "%"), then the quoted argument.
std::vector<std::string> exec_argv_as_read(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  // Any failure to load the entry or split the command leaves out empty, and an empty vector never
  // equals the one-element vector the tests expect.
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    gint argc = 0;
    std::string command = exec ? exec : "";
    // Each "%%" loses one "%", and the search resumes one past the "%" that was kept. So "%%%%"
    // becomes "%%" and not "%": the first erase gives "%%%", and the next match at 1 gives "%%".
    for (auto at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) {
      command.erase(at, 1);
    }
    if (exec && g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) {
      for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return out;
}

}  // namespace

TEST(Autostart, ExecNamesExactlyThePathWhateverItHolds) {
  const char* paths[] = {
      "/opt/skarvel/zor-start",
      "/home/ana/Meus Jogos/Skarvel/zor-start",
      "/home/o\"brien/it's/zor-start",
      "/srv/$(touch x)/`id`/zor-start",
      "/srv/back\\slash/100%/%f/zor-start",
      "/home/joão/ação/zor-start",
  };
  // The paths hold blanks, both quote marks, shell expansion syntax, a backslash, a percent sign,
  // a field-code-like "%f" and non-ASCII letters. Each must come back as one argument equal to the
  // path.
  for (const char* path : paths) {
    const auto text = autostart_entry_text("Skarvel", path);
    ASSERT_TRUE(text) << path;
    EXPECT_EQ(exec_argv_as_read(*text), std::vector<std::string>{path}) << *text;
  }
}

TEST(Autostart, QuotingFollowsTheEntryRules) {
  EXPECT_EQ(desktop_exec_quote("/a b/c"), "\"/a b/c\"");
  // Inside the double quotes, each backslash, double quote, dollar and backtick gets a backslash.
  // The key file layer then doubles every backslash, which is why two backslashes precede each of
  // these characters.
  EXPECT_EQ(desktop_exec_quote("/a\"$`/c"), R"("/a\\"\\$\\`/c")");
  EXPECT_EQ(desktop_exec_quote("/a\\b"), R"("/a\\\\b")");
  // A literal percent is written as "%%" so that it is not read as a field code.
  EXPECT_EQ(desktop_exec_quote("/100%"), "\"/100%%\"");
}

TEST(Autostart, PathsThatCannotBeWrittenFaithfullyAreRefused) {
  // A newline would end the Exec line and begin a new key. Tab, DEL and a byte that is not UTF-8
  // are refused in the same way.
  for (const std::string& path : {std::string("/a\nExec=/bin/evil"), std::string("/a\tb"),
                                  std::string("/a\x7F"), std::string("/a\xFF")}) {
    EXPECT_FALSE(desktop_exec_quote(path)) << path;
  }
  TempDir dir;
  // A refused path writes nothing, so afterwards no entry is found in the folder.
  EXPECT_FALSE(write_autostart_entry(dir.path(), "Skarvel", "/a\nb"));
  EXPECT_FALSE(autostart_entry_exists(dir.path(), "Skarvel"));
}

TEST(Autostart, EntryIsWrittenFoundAndRemoved) {
  TempDir dir;
  ASSERT_TRUE(write_autostart_entry(dir.path(), "Skarvel", "/opt/x/zor-start"));
  EXPECT_TRUE(autostart_entry_exists(dir.path(), "Skarvel"));
  // The full expected text: the path appears quoted in Exec, and NoDisplay keeps the entry out of
  // menus.
  EXPECT_EQ(slurp(dir / "Skarvel.desktop"),
            "[Desktop Entry]\nType=Application\nName=Skarvel\nExec=\"/opt/x/zor-start\"\n"
            "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  remove_autostart_entry(dir.path(), "Skarvel");
  // A second removal, with nothing left to remove, must neither fail nor throw.
  remove_autostart_entry(dir.path(), "Skarvel");
  EXPECT_FALSE(autostart_entry_exists(dir.path(), "Skarvel"));
}

TEST(Autostart, LinkAtTheOldTemporaryNameIsLeftAlone) {
  TempDir dir;
  spit(dir / "victim", "keep me");
  // A symlink sits at the entry's temporary name. Writing must not follow it into its target, and
  // must not leave the entry itself as a link.
  fs::create_symlink(dir / "victim", dir / "Skarvel.desktop.tmp");
  ASSERT_TRUE(write_autostart_entry(dir.path(), "Skarvel", "/opt/x/zor-start"));
  EXPECT_EQ(slurp(dir / "victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "Skarvel.desktop"));
}

TEST(Autostart, FolderFollowsTheConfigurationHome) {
  const auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return "/home/ana";
    return std::nullopt;
  };
  // With only HOME set, the folder is HOME/.config/autostart. With no HOME at all, there is no
  // folder.
  EXPECT_EQ(autostart_dir(env), fs::path("/home/ana/.config/autostart"));
  EXPECT_FALSE(autostart_dir([](const char*) -> std::optional<std::string> { return std::nullopt; }));
}
