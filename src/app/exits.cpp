/*
 * Carries out the program's ends and restarts. The immediate ones pass straight to the shell. The
 * delayed ones sleep on the calling thread, then exit with code 0 or restart. The start_ functions
 * run those delayed bodies on detached threads that hold the shell by reference, so the Shell must
 * outlive the delay.
 */
#include "app/exits.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "common/fatal.hpp"

namespace {

void start_detached(void (*body)(shell::Shell&), shell::Shell& shell) {
  try {
    // std::ref is needed because std::thread copies its arguments; without it the body would not
    // get the caller's Shell.
    std::thread(body, std::ref(shell)).detach();
  } catch (const std::system_error& e) {
    // A thread that cannot start ends the process at once, with the system error's text in the
    // message.
    fatal_exit(std::string("failed to spawn thread: ") + e.what());
  }
}

}  // namespace

void exit_application(shell::Shell& shell, int code) { shell.exit(code); }

void restart_application(shell::Shell& shell) { shell.restart(); }

void exit_after_relaunch(shell::Shell& shell) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  exit_application(shell, 0);
}

void exit_after_uninstall(shell::Shell& shell) {
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  exit_application(shell, 0);
}

void restart_after_reset(shell::Shell& shell) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  restart_application(shell);
}

void start_exit_after_relaunch(shell::Shell& shell) { start_detached(exit_after_relaunch, shell); }
void start_exit_after_uninstall(shell::Shell& shell) { start_detached(exit_after_uninstall, shell); }
void start_restart_after_reset(shell::Shell& shell) { start_detached(restart_after_reset, shell); }
