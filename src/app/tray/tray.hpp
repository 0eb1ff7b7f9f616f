#pragma once
// The program's tray icons by id, and the menu refresh that every change of
// a setting the menu shows ends with.

#include <memory>
#include <string_view>

#include "core/settings.hpp"
#include "app/tray/status_notifier.hpp"

namespace tray {

inline constexpr std::string_view icon_id = "tray";

// Builds the icon with the menu of the current settings and keeps it under
// `id` for the rest of the run (options.id is what the desktop knows it
// by). False when it cannot be built.
bool create_tray_icon(const SettingsStore& settings, std::string_view id, StatusNotifierOptions options);

// The icon kept under `id`, or null.
std::shared_ptr<StatusNotifierItem> find_tray_icon(std::string_view id);

// Puts a fresh menu built from the settings on the icon `tray`; nothing when
// there is no icon. Main thread only.
void refresh_tray_menu(const SettingsStore& settings);

// Whether the icon `tray` is shown by some tray host; false without an icon.
bool tray_host_present();

}  // namespace tray
