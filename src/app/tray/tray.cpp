/*
 * Keeps the program's tray items in a process-wide map by id, guarded by one mutex, and routes the
 * menu refresh and the host check to the item under icon_id. Lookups hand out a copy of the
 * shared_ptr, so callers go on using an item after the lock is released.
 */
#include "app/tray/tray.hpp"

#include <map>
#include <mutex>
#include <string>

namespace tray {
namespace {

std::mutex registry_lock;
// std::less<> lets find take the string_view id directly, without building a std::string key.
std::map<std::string, std::shared_ptr<StatusNotifierItem>, std::less<>> registry;

}  // namespace

bool create_tray_icon(const SettingsStore& settings, std::string_view id, StatusNotifierOptions options) {
  std::shared_ptr<StatusNotifierItem> item =
      StatusNotifierItem::create(std::move(options), menu_entries(settings_snapshot(settings)));
  if (!item) return false;
  std::lock_guard guard(registry_lock);
  // A second create under the same id replaces the earlier item; the map drops its reference, and
  // the old item ends once no caller still holds it.
  registry[std::string(id)] = std::move(item);
  return true;
}

std::shared_ptr<StatusNotifierItem> find_tray_icon(std::string_view id) {
  std::lock_guard guard(registry_lock);
  const auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second;
}

void refresh_tray_menu(const SettingsStore& settings) {
  const auto icon = find_tray_icon(icon_id);  // the registry lock is released here
  if (!icon) return;
  icon->set_menu(menu_entries(settings_snapshot(settings)));
}

bool tray_host_present() {
  const auto icon = find_tray_icon(icon_id);
  return icon && icon->host_registered();
}

}  // namespace tray
