// Which process is the game's: its cut kernel name or its argv[0] file name,
// and whether an image path names the game.

#include <gtest/gtest.h>

#include <string>

#include "common/file_io.hpp"
#include "platform/game_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// Makes proc/<pid>, with a comm file ending in a newline as the kernel writes it, and a raw
// cmdline whose arguments are separated by NULs.
void fake_process(const TempDir& proc, int pid, const std::string& comm, const std::string& cmdline) {
  const auto dir = proc / std::to_string(pid);
  fs::create_directories(dir);
  write_file(dir / "comm", comm + "\n");
  write_file(dir / "cmdline", cmdline);
}

TEST(GameProcess, FoundByItsCutCommNameOrItsArgvZeroWithEitherSlash) {
  // comm is cut to 15 bytes, so the 15-byte prefix of the full name must match. The 13-byte bare
  // name matches in any case, but 12 bytes, or an extra leading character, do not.
  EXPECT_TRUE(is_game_image_name("TheIsleClient-W"));       // comm, cut to 15 bytes
  EXPECT_TRUE(is_game_image_name("THEISLECLIENT"));         // exactly 13 bytes
  EXPECT_FALSE(is_game_image_name("TheIsleClien"));
  EXPECT_FALSE(is_game_image_name("xTheIsleClient-Win64"));
  // path_file_name splits on both backslash and slash, so Windows-style paths also give their file
  // name.
  EXPECT_EQ(path_file_name("Z:\\games\\TheIsle\\TheIsleClient-Win64-Shipping.exe"),
            "TheIsleClient-Win64-Shipping.exe");
  EXPECT_EQ(path_file_name("/opt/x/TheIsleClient"), "TheIsleClient");

  TempDir proc;
  // A non-numeric entry such as self must be skipped rather than read as a process.
  fs::create_directories(proc / "self");  // not a process id
  // The explicit lengths keep the embedded NULs. A string built from the literal alone would stop
  // at the first NUL.
  fake_process(proc, 40, "bash", std::string("bash\0-c\0TheIsleClient", 21));
  EXPECT_EQ(find_game_process(proc.path()), std::nullopt) << "only argv[0] counts";
  fake_process(proc, 900, "wine-preloader", std::string("C:\\g\\TheIsleClient-Win64-Shipping.exe\0-log", 42));
  fake_process(proc, 1200, "TheIsleClient-W", "x");
  fake_process(proc, 700, "TheIsleClient-W", "y");
  EXPECT_EQ(find_game_process(proc.path()), 700) << "the lowest id wins";
  // State Z marks the lower id as ended, so the search falls to the next candidate.
  write_file(proc / "700" / "stat", "700 (TheIsleClient-W) Z 1 700 700 0 -1");
  EXPECT_EQ(find_game_process(proc.path()), 900) << "an ended, unreaped game is not running";
  write_file(proc / "700" / "stat", "700 (TheIsleClient-W) S 1 700 700 0 -1");
  EXPECT_EQ(find_game_process(proc.path()), 700);
  fs::remove_all(proc / "700");
  EXPECT_EQ(find_game_process(proc.path()), 900) << "argv[0]'s Windows file name";
  // argv[0] here is over 5000 bytes, so the reader must keep reading until it reaches the first
  // NUL.
  fake_process(proc, 800, "wine-preloader", "/" + std::string(5000, 'd') + "/TheIsleClient" + std::string("\0-x", 3));
  EXPECT_EQ(find_game_process(proc.path()), 800) << "an argv[0] longer than one read";
  EXPECT_EQ(find_game_process(proc / "missing"), std::nullopt);
}

TEST(GameProcess, ACommandLineIsReadAgainWhenTheNameChangesAndNowAndThenAnyway) {
  TempDir proc;
  fake_process(proc, 51, "wine64-preloade", std::string("/usr/bin/wine64-preloader\0/usr/bin/wine64", 42));
  EXPECT_EQ(find_game_process(proc.path()), std::nullopt);
  const std::string game_argv("C:\\g\\TheIsleClient-Win64-Shipping.exe\0", 38);
  // Same pid and same comm, but a new cmdline. A cached answer must still be refreshed within ten
  // searches, not only when comm changes.
  write_file(proc / "51" / "cmdline", game_argv);  // rewritten in place, the name kept
  int searches = 1;
  while (find_game_process(proc.path()) != 51 && searches < 20) ++searches;
  EXPECT_LE(searches, 10) << "found within ten searches";

  fake_process(proc, 52, "wine64-preloade", "/usr/bin/wine64-preloader");
  EXPECT_EQ(find_game_process(proc.path()), 51);
  fs::remove_all(proc / "51");
  EXPECT_EQ(find_game_process(proc.path()), std::nullopt);
  // Pid 52 now has a different comm, and a changed name forces its command line to be read in the
  // same search.
  fake_process(proc, 52, "start.exe", game_argv);  // exec'd: a new name
  EXPECT_EQ(find_game_process(proc.path()), 52) << "a new name reads the command line at once";
}

TEST(GameProcess, ImagePathNamesTheGameAnywhereInAnyCaseWhenReadable) {
  // The name is matched case-insensitively anywhere in the path, including in a folder name.
  EXPECT_TRUE(image_path_is_game("/home/p/.steam/steamapps/common/The Isle/TheIsleClient-Win64-Shipping"));
  EXPECT_TRUE(image_path_is_game("/srv/THEISLE-server/bin/anything"));
  EXPECT_FALSE(image_path_is_game("/usr/bin/openbox"));
  EXPECT_FALSE(image_path_is_game(""));
  // A path that is not valid UTF-8 is refused, even though it contains the name.
  EXPECT_FALSE(image_path_is_game("/x/theisle\xff"));
  // The 9-byte prefix plus 502 bytes makes 511, which fits in 512 units together with its
  // terminator. 503 more bytes do not fit.
  EXPECT_TRUE(image_path_is_game("/theisle/" + std::string(502, 'a')));    // 511 units
  EXPECT_FALSE(image_path_is_game("/theisle/" + std::string(503, 'a')));   // does not fit 512 with its end
}

}  // namespace
