#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

TEST(FileIo, FifosFoldersAndLinksAreNeverReadBlockedOnOrWrittenThrough) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  spit(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", dir / "link");

  // Neither a read nor a write may wait for the other end of a FIFO.
  EXPECT_FALSE(read_file(dir / "fifo").has_value());
  EXPECT_FALSE(write_file(dir / "fifo", "x"));
  EXPECT_FALSE(read_file(dir / "folder").has_value());
  EXPECT_FALSE(write_file(dir / "link", "x"));
  EXPECT_EQ(read_file(dir / "link"), "keep me");  // reading through a link is harmless
  EXPECT_EQ(open_regular_file(dir / "fifo"), -1);
  EXPECT_EQ(open_regular_file(dir / "folder"), -1);
  EXPECT_EQ(open_regular_file(dir / "missing"), -1);
  const int fd = open_regular_file(dir / "link");
  ASSERT_GE(fd, 0);
  char first[4] = {};
  EXPECT_EQ(::read(fd, first, sizeof first), 4);
  EXPECT_EQ(std::string_view(first, 4), "keep");
  ::close(fd);

  EXPECT_EQ(replace_file(dir / "link", "new"), ReplaceResult::replaced);
  EXPECT_EQ(slurp(dir / "victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "link"), "new");
  EXPECT_EQ(replace_file(dir / "folder", "x"), ReplaceResult::not_moved);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4u);  // no temporary file stays behind
}

TEST(FileIo, ADirectWriteOnAFullDiskKeepsTheOldText) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  // In a child with a mount namespace of its own: a tiny file system whose
  // every block and inode is taken, as when a temporary file cannot be made.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0) ::_exit(77);
    const std::string old_text(100, 'o');
    if (!write_file(disk / "settings.json", old_text)) ::_exit(2);
    {
      const std::string block(4096, 'f');
      FILE* filler = std::fopen((disk / "filler").c_str(), "w");
      if (!filler) ::_exit(3);
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    if (write_file(disk / "settings.json", std::string(10000, 'n'))) ::_exit(4);  // no room for it
    if (read_file(disk / "settings.json") != old_text) ::_exit(5);
    if (!write_file(disk / "settings.json", "short")) ::_exit(6);  // fits where the old text lay
    if (read_file(disk / "settings.json") != "short") ::_exit(7);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: a text the disk had no room for was reported written; "
                                       "5: the old text was lost; 6, 7: a text that fits was not written";
}
