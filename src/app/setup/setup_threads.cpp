#include "app/setup/setup_threads.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

#include "common/fatal.hpp"

bool start_detached_thread(std::string_view name, std::function<void()> body) {
  try {
    std::thread thread([name = std::string(name), body = std::move(body)] {
      // Thread names are cut to 15 bytes by the kernel; ours all fit.
      if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    if (name.empty()) fatal_exit("a background thread could not be started");
    return false;
  }
}
