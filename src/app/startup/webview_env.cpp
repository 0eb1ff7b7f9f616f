/*
 * Removes each listed web-engine variable from the environment, exiting on any failure, then
 * chooses where pages are painted.
 */
#include "app/startup/webview_env.hpp"

#include <cstdlib>
#include <string>

#include "common/fatal.hpp"
#include "shell/page_painting.hpp"

void prepare_webview_environment() {
  for (const auto name : webview_variables_removed) {
    if (::unsetenv(std::string(name).c_str()) != 0) {
      fatal_exit("cannot remove " + std::string(name) + " from the environment");
    }
  }
  choose_page_painting();
}
