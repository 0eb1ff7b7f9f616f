#include "gate/connectivity.hpp"

#include <gio/gio.h>

std::optional<bool> internet_connectivity() {
  // The default monitor is a process-wide singleton owned by GIO; the
  // reference taken here is kept for the thread's life.
  thread_local GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (monitor == nullptr) return std::nullopt;
  return g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL;
}
