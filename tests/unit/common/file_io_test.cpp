#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
