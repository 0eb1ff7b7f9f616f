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

TEST(InstanceChannel, ASecondStartReachesTheFirstOverALeftoverSocket) {
  TempDir dir;
  const fs::path socket = dir / "Kestrom-instancia.sock";
  EXPECT_FALSE(ask_instance_to_show(socket));  // nobody serves yet

  // A socket file that a killed instance left behind.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(ask_instance_to_show(socket));

  std::atomic<int> shown{0};
  ASSERT_TRUE(serve_instance_channel(socket, [&shown] { ++shown; }));
  EXPECT_TRUE(ask_instance_to_show(socket));
  EXPECT_TRUE(ask_instance_to_show(socket));
  for (int i = 0; i < 200 && shown < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
