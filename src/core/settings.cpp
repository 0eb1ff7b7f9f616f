#include "core/settings.hpp"

#include <system_error>

#include "common/file_io.hpp"
#include "platform/folders.hpp"

namespace {

Json per_display(const Json& value) {
  return Json{{"minimap", value}, {"coords", value}, {"stats", value}};
}

fs::path temp_path_of(const fs::path& settings_path) {
  fs::path temp = settings_path;
  temp.replace_extension(".json.tmp");
  return temp;
}

}  // namespace

fs::path settings_folder() {
  const auto roaming = roaming_app_data();
  return (roaming ? *roaming : fs::path(".")) / "Skarvel";
}

Json default_settings() {
  return Json{
      {"lang", nullptr},
      {"monitor", "auto"},
      {"autoGame", false},
      {"autoShow", true},
      {"displays", per_display(true)},
      {"layout", Json::object()},
      {"activeServer", nullptr},
      {"welcomeSeen", false},
      {"clickSounds", true},
      {"shareLearning", true},
      {"steam", nullptr},
      {"favorites", Json::array()},
      {"displayThemes", per_display("jungle")},
      {"displayOpacity", per_display(1.0)},
      {"mapPrefs",
       Json{{"offX", 0.0},
            {"offY", 0.0},
            {"agua", false},
            {"nomes", false},
            {"zonas", false},
            {"pois", false},
            {"girar", false},
            {"checkpoint", nullptr}}},
      {"turbo", false},
      {"mode", "server"},
      {"ocrMonitor", nullptr},
  };
}

Json settings_from_file_text(std::string_view text) {
  Json settings = default_settings();
  const auto parsed = json_parse_no_bom(text);
  if (!parsed || !parsed->is_object()) return settings;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_null()) settings[key] = value;  // whole member, no deep merge
  }
  return settings;
}

std::shared_ptr<SettingsStore> settings_load(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path path = folder / "settings.json";
  const auto text = read_file(path);
  Json data = text ? settings_from_file_text(*text) : default_settings();
  return std::make_shared<SettingsStore>(std::move(path), std::move(data));
}

Json settings_get_path(const SettingsStore& store, std::initializer_list<std::string_view> keys) {
  std::lock_guard guard(store.lock_);
  const Json* current = &store.data_;
  for (std::string_view key : keys) {
    if (!current->is_object()) return nullptr;
    auto it = current->find(key);
    if (it == current->end()) return nullptr;
    current = &*it;
  }
  return *current;
}

Json settings_snapshot(const SettingsStore& store) {
  std::lock_guard guard(store.lock_);
  return store.data_;
}

void settings_set_key(SettingsStore& store, std::string_view key, Json value) {
  {
    std::lock_guard guard(store.lock_);
    store.data_[std::string(key)] = std::move(value);
  }
  settings_save(store);
}

void set_settings_entry(SettingsStore& store, std::string_view outer, std::string_view inner, Json value) {
  {
    std::lock_guard guard(store.lock_);
    Json& member = store.data_[std::string(outer)];
    if (!member.is_object()) member = Json::object();
    member[std::string(inner)] = std::move(value);
  }
  settings_save(store);
}

void settings_save(SettingsStore& store) {
  std::lock_guard guard(store.lock_);
  const std::string text = json_pretty(store.data_);
  switch (replace_file(store.path_, temp_path_of(store.path_), text)) {
    case ReplaceResult::replaced:
      return;
    case ReplaceResult::temp_not_written:
      // A half-written temporary file must never cost the last good file.
      return;
    case ReplaceResult::temp_not_created:
    case ReplaceResult::not_moved:
      // The complete text cannot be put in place the safe way; write it
      // directly so the change is not lost. A temporary file stays behind.
      (void)write_file(store.path_, text);
      return;
  }
}

void settings_reset(SettingsStore& store) {
  {
    std::lock_guard guard(store.lock_);
    store.data_ = default_settings();
  }
  std::error_code ec;
  fs::remove(store.path_, ec);
  fs::remove(temp_path_of(store.path_), ec);
}
