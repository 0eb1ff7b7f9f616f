#include "platform/instance_channel.hpp"

#include <pthread.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/instance_lock.hpp"

namespace {

constexpr char show_request = 'S';
constexpr char taken_reply = 'K';

std::optional<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The listener being served, and what it was set up with, so that it can be
// set up again once this process holds the instance anew.
struct Served {
  int listener = -1;
  fs::path socket;
  std::function<void()> on_show;
};
std::mutex served_guard;
Served served;

void serve(int listener, const std::function<void()>& on_show) {
  pthread_setname_np(pthread_self(), "instancia");
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Shut down for a listener of its own, or broken: this one is done.
      {
        std::lock_guard guard(served_guard);
        if (served.listener == listener) served.listener = -1;
      }
      ::close(listener);
      return;
    }
    char request = 0;
    if (same_user(client) && ::recv(client, &request, 1, 0) == 1 && request == show_request) {
      (void)::send(client, &taken_reply, 1, MSG_NOSIGNAL);
      on_show();
    }
    ::close(client);
  }
}

}  // namespace

std::optional<fs::path> instance_socket_path(const EnvLookup& env) {
  const auto folder = lock_folder(env);
  if (!folder) return std::nullopt;
  return *folder / (std::string(instance_lock_name) + ".sock");
}

bool serve_instance_channel(const fs::path& socket, std::function<void()> on_show) {
  const auto address = address_of(socket);
  if (!address) return false;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  // Whoever held the lock before us is gone; its socket file is stale.
  struct stat st{};
  if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket.c_str());
  // The lock folder is the user's own (0700); the socket is closed to others too.
  const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                     ::chmod(socket.c_str(), 0600) == 0;
  if (!bound || ::listen(listener, 8) != 0) {
    ::close(listener);
    return false;
  }
  {
    std::lock_guard guard(served_guard);
    // The listener served before is bound to a file no longer there: its
    // thread wakes from the shutdown and ends.
    if (served.listener >= 0) ::shutdown(served.listener, SHUT_RDWR);
    served = {listener, socket, on_show};
  }
  std::thread(serve, listener, std::move(on_show)).detach();
  return true;
}

bool serve_instance_channel_again() {
  Served last;
  {
    std::lock_guard guard(served_guard);
    if (!served.on_show) return false;
    last = served;
  }
  return serve_instance_channel(last.socket, last.on_show);
}

bool ask_instance_to_show(const fs::path& socket) {
  const auto address = address_of(socket);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A first instance that hangs must not hold the second start for long.
  const timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  char reply = 0;
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                     ::send(fd, &show_request, 1, MSG_NOSIGNAL) == 1 && ::recv(fd, &reply, 1, 0) == 1 &&
                     reply == taken_reply;
  ::close(fd);
  return taken;
}

bool ask_instance_to_show_when_ready(const fs::path& socket, std::chrono::milliseconds bound,
                                     std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (ask_instance_to_show(socket)) return true;
    if (std::chrono::steady_clock::now() >= deadline || !instance_held_elsewhere()) return false;
    std::this_thread::sleep_for(step);
  }
}
