/*
 * Starts one background thread detached, naming it with its label first so the system's thread
 * list shows it; a failed creation is caught here and never thrown back to the set-up.
 */
#include "app/setup/setup_threads.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

#include "common/fatal.hpp"

bool start_detached_thread(std::string_view name, std::string_view label, std::function<void()> body) {
  try {
    // The label is copied into a std::string so the thread owns its text.
    std::thread thread([label = std::string(label), body = std::move(body)] {
      // The kernel refuses names over 15 bytes; ours all fit.
      if (!label.empty()) pthread_setname_np(pthread_self(), label.c_str());
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    if (name.empty()) fatal_exit("a background thread could not be started");
    return false;
  }
}
