#include "platform/instance_channel.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

// A socket file that a killed instance left behind, in place of any there.
void leave_dead_socket(const fs::path& socket) {
  fs::remove(socket);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

void wait_shown(const std::atomic<int>& shown, int count) {
  for (int i = 0; i < 3000 && shown < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

TEST(InstanceChannel, ASecondStartReachesTheFirstOverALeftoverSocket) {
  TempDir dir;
  const fs::path socket = dir / "Kestrom-instancia.sock";
  EXPECT_FALSE(ask_instance_to_show(socket));  // nobody serves yet

  leave_dead_socket(socket);
  EXPECT_FALSE(ask_instance_to_show(socket));

  std::atomic<int> shown{0};
  ASSERT_TRUE(serve_instance_channel(socket, [&shown] { ++shown; }));
  EXPECT_TRUE(ask_instance_to_show(socket));
  EXPECT_TRUE(ask_instance_to_show(socket));
  wait_shown(shown, 2);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A new version that took the instance for a hand-over replaced the socket
// file with its own and died: the old program, the instance again, serves
// anew and is reached.
TEST(InstanceChannel, ServedAgainAfterAnotherProgramReplacedTheSocket) {
  TempDir dir;
  const fs::path socket = dir / "Kestrom-instancia.sock";
  std::atomic<int> shown{0};
  ASSERT_TRUE(serve_instance_channel(socket, [&shown] { ++shown; }));
  leave_dead_socket(socket);
  EXPECT_FALSE(ask_instance_to_show(socket));
  ASSERT_TRUE(serve_instance_channel_again());
  EXPECT_TRUE(ask_instance_to_show(socket));
  wait_shown(shown, 1);
  EXPECT_EQ(shown, 1);
}
