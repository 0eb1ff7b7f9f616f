/*
 * Checks how the Steam roots, and the library that holds the game, are found under a fake HOME.
 * Each case builds folders, files and symlinks in a temporary folder, points HOME at its "home"
 * subfolder, and compares steam_roots and locate_game_files against the expected results. Roots
 * are tried in a fixed order, and each root is counted only once. A root lists itself first, then
 * the paths in its vdf. A library holding both manifest and prefix beats one holding only a
 * manifest, and unreadable or malformed input is skipped rather than being fatal.
 */
#include "platform/game_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

// HOME is the only variable this lookup answers. An empty optional stands for HOME being unset.
EnvLookup env_with_home(std::optional<std::string> home) {
  return [home = std::move(home)](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return home;
    return std::nullopt;
  };
}

// One entry of a fake tree, relative to the test folder. "@" in a file's text
// or a link's target stands for the test folder itself.
struct Entry {
  // kind picks what build creates. text is a file's content or a link's target, and is unused for
  // folders.
  enum Kind { folder, file, link } kind;
  std::string path;
  std::string text = {};
};

// Replaces every "@" with base. The search resumes after the inserted text, so an "@" inside base
// is never replaced a second time.
std::string expand(std::string text, const fs::path& base) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, base.string());
    at += base.string().size();
  }
  return text;
}

// Parent folders are made first, so entries may come in any order. Symlinks are made exactly as
// given, even when their target is missing or loops back.
void build(const fs::path& base, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    const fs::path path = base / entry.path;
    fs::create_directories(path.parent_path());
    switch (entry.kind) {
      case Entry::folder: fs::create_directories(path); break;
      case Entry::file: spit(path, expand(entry.text, base)); break;
      case Entry::link: fs::create_symlink(expand(entry.text, base), path); break;
    }
  }
}

// Paths relative to a library: the app's manifest, the list of libraries, and the app's compatdata
// prefix.
const std::string kManifest = "steamapps/appmanifest_376210.acf";
const std::string kVdf = "steamapps/libraryfolders.vdf";
const std::string kPrefix = "steamapps/compatdata/376210/pfx";

// One libraryfolders block listing a single path. Concatenating two calls gives two blocks, and
// both paths are read, as the library-list test expects.
std::string vdf_listing(const std::string& library) {
  return "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + library +
         "\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n";
}

}  // namespace

TEST(GameFiles, LocatesTheLibraryOverFakeTrees) {
  struct Case {
    const char* name;
    std::vector<Entry> tree;          // under the fake HOME "home", libraries beside it
    std::vector<std::string> roots;   // expected, relative to the test folder
    std::optional<std::string> library;
  };
  // The cases show main_root listed before data_root, and before flatpak_root, whenever both roots
  // exist.
  const std::string main_root = "home/.steam/steam";
  const std::string data_root = "home/.local/share/Steam";
  const std::string flatpak_root = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  // Only roots that exist are listed. A root reached by a symlink is listed once, under its first
  // link name: when ~/.steam/steam and ~/.steam/root both point at data_root, only main_root
  // appears. Links that point to themselves or to each other must be skipped without hanging.
  const Case cases[] = {
      {"the first root in order wins",
       {{Entry::file, data_root + "/" + kManifest, "x"}, {Entry::file, main_root + "/" + kManifest, "x"}},
       {main_root, data_root},
       main_root},
      {"a second library listed by the root",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/games")},
        {Entry::file, "games/" + kManifest, "x"}},
       {data_root},
       "games"},
      {"the Flatpak root and its library",
       {{Entry::file, flatpak_root + "/" + kVdf, vdf_listing("@/flat-games")},
        {Entry::file, "flat-games/" + kManifest, "x"}},
       {flatpak_root},
       "flat-games"},
      {"a symlinked root counts once, by its first name",
       {{Entry::folder, data_root},
        {Entry::link, "home/.steam/steam", "@/" + data_root},
        {Entry::link, "home/.steam/root", "@/" + data_root},
        {Entry::file, data_root + "/" + kManifest, "x"}},
       {main_root},
       main_root},
      {"Steam's own layout: ~/.steam links, the root listing itself, then the game's library",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/" + data_root) + vdf_listing("@/SteamLibrary")},
        {Entry::link, "home/.steam/steam", "@/" + data_root},
        {Entry::link, "home/.steam/root", "@/" + data_root},
        {Entry::file, "SteamLibrary/" + kManifest, "x"}},
       {main_root},
       "SteamLibrary"},
      {"a stale manifest in the root does not hide the library holding the prefix",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/" + data_root) + vdf_listing("@/games")},
        {Entry::file, data_root + "/" + kManifest, "x"},
        {Entry::file, "games/" + kManifest, "x"},
        {Entry::folder, "games/" + kPrefix}},
       {data_root},
       "games"},
      {"a prefix in a later root beats a manifest alone in an earlier one",
       {{Entry::file, main_root + "/" + kManifest, "x"},
        {Entry::file, flatpak_root + "/" + kManifest, "x"},
        {Entry::folder, flatpak_root + "/" + kPrefix}},
       {main_root, flatpak_root},
       flatpak_root},
      {"with no prefix anywhere the first manifest stands",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/games")},
        {Entry::file, data_root + "/" + kManifest, "x"},
        {Entry::file, "games/" + kManifest, "x"}},
       {data_root},
       data_root},
      {"a prefix without a manifest does not count",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/games")},
        {Entry::file, data_root + "/" + kManifest, "x"},
        {Entry::folder, "games/" + kPrefix}},
       {data_root},
       data_root},
      {"no manifest anywhere",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/games")}, {Entry::folder, "games/steamapps"}},
       {data_root},
       std::nullopt},
      {"a folder in the manifest's place is no manifest",
       {{Entry::folder, data_root + "/" + kManifest}},
       {data_root},
       std::nullopt},
      {"a broken vdf leaves the root alone",
       {{Entry::file, data_root + "/" + kVdf, "\"libraryfolders\" { \"path\" \"@/games\n\"path\" @/games\""},
        {Entry::file, "games/" + kManifest, "x"}},
       {data_root},
       std::nullopt},
      {"a vdf that is not UTF-8 text leaves the root alone",
       {{Entry::file, data_root + "/" + kVdf, vdf_listing("@/games") + "\"label\" \"\xff\xfe\"\n"},
        {Entry::file, "games/" + kManifest, "x"}},
       {data_root},
       std::nullopt},
      {"a folder in the vdf's place leaves the root alone",
       {{Entry::folder, data_root + "/" + kVdf}, {Entry::file, data_root + "/" + kManifest, "x"}},
       {data_root},
       data_root},
      {"a file in the place of steamapps cannot be searched",
       {{Entry::file, data_root + "/steamapps", "x"}},
       {data_root},
       std::nullopt},
      {"a library path that loops on itself is skipped",
       {{Entry::file, data_root + "/" + kVdf,
         vdf_listing("@/loop") + vdf_listing("@/games")},
        {Entry::link, "loop", "@/loop"},
        {Entry::file, "games/" + kManifest, "x"}},
       {data_root},
       "games"},
      {"a root that loops on itself is no root",
       {{Entry::link, "home/.steam/steam", "@/home/.steam/root"},
        {Entry::link, "home/.steam/root", "@/home/.steam/steam"},
        {Entry::file, flatpak_root + "/" + kManifest, "x"}},
       {flatpak_root},
       flatpak_root},
  };

  // Each case gets a fresh TempDir, so trees never carry over between cases. SCOPED_TRACE tags any
  // failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // home is created even when the tree puts nothing in it, so HOME is always an existing,
    // absolute folder.
    fs::create_directories(dir / "home");
    build(dir.path(), c.tree);
    const auto env = env_with_home((dir / "home").string());

    std::vector<fs::path> expected_roots;
    for (const auto& root : c.roots) expected_roots.push_back(dir / root);
    EXPECT_EQ(steam_roots(env), expected_roots);

    const auto found = locate_game_files(env);
    // Presence must match before any fields are compared. A case that expects nothing stops here.
    ASSERT_EQ(found.has_value(), c.library.has_value());
    if (!found) continue;
    const fs::path library = dir / *c.library;
    EXPECT_EQ(found->library, library);
    EXPECT_EQ(found->manifest, library / "steamapps" / "appmanifest_376210.acf");
    // The local data folder is derived from the library: the app's prefix, then
    // drive_c/users/steamuser/AppData/Local under it.
    EXPECT_EQ(found->local_app_data,
              library / "steamapps/compatdata/376210/pfx/drive_c/users/steamuser/AppData/Local");
  }
}

TEST(GameFiles, MissingOrRelativeHomeFindsNothing) {
  // An unset, empty or relative HOME gives no roots and no game files.
  for (const auto& home : {std::optional<std::string>{}, std::optional<std::string>{""},
                           std::optional<std::string>{"relative/home"}}) {
    EXPECT_TRUE(steam_roots(env_with_home(home)).empty());
    EXPECT_FALSE(locate_game_files(env_with_home(home)).has_value());
  }
}

TEST(GameFiles, LibraryListIsTheRootThenTheVdfPathsInOrder) {
  TempDir dir;
  spit(dir / kVdf, vdf_listing("/b") + vdf_listing("/a"));
  // The root comes first, then the vdf paths as written: neither sorted nor checked for existence.
  // A missing vdf leaves only the root.
  EXPECT_EQ(steam_library_paths(dir.path()), (std::vector<fs::path>{dir.path(), "/b", "/a"}));
  EXPECT_EQ(steam_library_paths(dir / "missing"), std::vector<fs::path>{dir / "missing"});
}

TEST(GameFiles, LibraryFolderLinesFollowSteamsTextRules) {
  // Only the exact quoted key "path" followed by a quoted, non-empty value counts. Doubled
  // backslashes collapse to one, and an exact repeat is dropped while the first copy is kept.
  // Nothing else is normalised.
  const std::pair<const char*, std::vector<fs::path>> cases[] = {
      {"\t\t\"path\"\t\t\"/games/one\"\r\n  \"path\" \"/games/two\"  \n", {"/games/one", "/games/two"}},
      {"\"path\"\"/tight\"", {"/tight"}},                                  // no blank needed
      {"\"path\" \"C:\\\\Games\\\\Steam\"", {"C:\\Games\\Steam"}},          // doubled backslashes
      {"\"Path\" \"/a\"\npath \"/b\"\n\"paths\" \"/c\"", {}},               // exact quoted word only
      {"\"path\" \"\"\n\"path\" \"/open\n\"path\" /bare\n\"path\" \"", {}},  // empty or unquoted
      {"\"path\" \"/dup\"\n\"path\" \"/dup\"\n\"path\" \"/dup/\"\n\"path\" \"/x\"",
       {"/dup", "/dup/", "/x"}},  // repeats dropped; a trailing slash is another component
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_library_folders(text), expected) << text;
}
