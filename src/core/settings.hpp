#pragma once
// The settings store: one JSON object in memory behind one lock, mirrored in
// settings.json and rewritten whole on every change.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace fs = std::filesystem;

class SettingsStore {
 public:
  SettingsStore(fs::path path, Json data) : path_(std::move(path)), data_(std::move(data)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const fs::path& path() const { return path_; }

 private:
  friend Json settings_get_path(const SettingsStore&, std::initializer_list<std::string_view>);
  friend Json settings_snapshot(const SettingsStore&);
  friend void settings_set_key(SettingsStore&, std::string_view, Json);
  friend void set_settings_entry(SettingsStore&, std::string_view, std::string_view, Json);
  friend void settings_save(SettingsStore&);
  friend void settings_reset(SettingsStore&);

  friend std::shared_ptr<SettingsStore> settings_load(const fs::path&);

  const fs::path path_;
  mutable std::mutex lock_;  // innermost lock of the program
  Json data_;
  // The file on disk held no settings object when loaded: it is kept aside
  // as settings.json.bad before the first save writes over it.
  bool keep_bad_file_ = false;
  // A failed save is logged once, and again only after a save succeeded.
  bool failure_logged_ = false;
};

// The settings folder: Skarvel in the roaming folder, else ./Skarvel.
fs::path settings_folder();

// The default settings object.
Json default_settings();

// Opens the store on settings.json in `folder` (created when missing): the
// defaults with each non-null top-level member of the file put over them.
// An unreadable, empty, invalid, too deeply nested, byte-order-marked or
// non-object file gives the defaults, and so does anything but a regular
// file (a FIFO or a folder). Never fails, writes nothing.
std::shared_ptr<SettingsStore> settings_load(const fs::path& folder = settings_folder());

// The file's object, or nothing when the text holds no settings object.
std::optional<Json> settings_file_object(std::string_view text);

// The pure merge step of settings_load.
Json settings_from_file_text(std::string_view text);

// A copy of the value at `keys`; null when any step is missing or not an object.
Json settings_get_path(const SettingsStore& store, std::initializer_list<std::string_view> keys);

// A copy of the whole object.
Json settings_snapshot(const SettingsStore& store);

// Sets one top-level member, then saves.
void settings_set_key(SettingsStore& store, std::string_view key, Json value);

// Sets `inner` inside the object under `outer` (made an object when it is
// anything else), then saves.
void set_settings_entry(SettingsStore& store, std::string_view outer, std::string_view inner, Json value);

// Rewrites settings.json through a temporary file of its own, holding the
// settings folder's lock so saves of several processes take turns and the
// last complete one wins. A loaded file that held no settings is first kept
// as settings.json.bad (the last one only). When the file cannot be
// replaced it is written directly; when that fails too, the complete text
// stays in settings.json.tmp and the failure is logged once.
void settings_save(SettingsStore& store);

// The data reset: the defaults in memory; settings.json, its kept-aside
// and temporary files deleted; nothing saved.
void settings_reset(SettingsStore& store);
