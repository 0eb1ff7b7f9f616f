#include "core/settings.hpp"

#include <unistd.h>

#include <system_error>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "core/log.hpp"
#include "platform/folders.hpp"

namespace {

Json per_display(const Json& value) {
  return Json{{"minimap", value}, {"coords", value}, {"stats", value}};
}

fs::path sibling(const fs::path& settings_path, std::string_view suffix) {
  fs::path out = settings_path;
  out += suffix;
  return out;
}

// Where the complete text stays when settings.json cannot be written.
fs::path temp_twin_of(const fs::path& settings_path) { return sibling(settings_path, ".tmp"); }

// The last file that could not be read as settings.
fs::path bad_file_of(const fs::path& settings_path) { return sibling(settings_path, ".bad"); }

bool holds_unusable_text(const fs::path& settings_path) {
  const auto text = read_file(settings_path);
  return text && !text->empty() && !settings_file_object(*text);
}

// The file steps of a save; true when settings.json holds the text.
bool write_settings_file(const fs::path& path, const std::string& text, bool keep_bad_file) {
  FolderLock between_processes(path.parent_path());
  // Checked again under the lock: another process may have replaced the
  // unreadable file meanwhile, and a good file is not kept aside.
  if (keep_bad_file && holds_unusable_text(path)) {
    std::error_code ec;
    fs::rename(path, bad_file_of(path), ec);
  }
  switch (replace_file(path, text)) {
    case ReplaceResult::replaced:
      ::unlink(temp_twin_of(path).c_str());  // a text left by an earlier failure is stale now
      return true;
    case ReplaceResult::temp_not_written:
      // A half-written temporary file must never cost the last good file.
      return false;
    case ReplaceResult::temp_not_created:
    case ReplaceResult::not_moved:
      break;
  }
  // The complete text cannot be put in place the safe way; write it
  // directly so the change is not lost, else keep it beside the target.
  if (write_file(path, text)) return true;
  (void)replace_file(temp_twin_of(path), text);
  return false;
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

std::optional<Json> settings_file_object(std::string_view text) {
  auto parsed = json_parse_no_bom(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

Json settings_from_file_text(std::string_view text) {
  Json settings = default_settings();
  const auto parsed = settings_file_object(text);
  if (!parsed) return settings;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_null()) settings[key] = value;  // whole member, no deep merge
  }
  return settings;
}

std::shared_ptr<SettingsStore> settings_load(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path path = folder / "settings.json";
  std::optional<std::string> text;
  {
    // Never between another process's direct write and its end.
    FolderLock between_processes(folder, FolderLock::Kind::shared);
    text = read_file(path);
  }
  Json data = text ? settings_from_file_text(*text) : default_settings();
  auto store = std::make_shared<SettingsStore>(std::move(path), std::move(data));
  store->keep_bad_file_ = text && !text->empty() && !settings_file_object(*text);
  return store;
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
  bool report_failure = false;
  {
    std::lock_guard guard(store.lock_);
    const std::string text = json_pretty(store.data_);
    const bool written = write_settings_file(store.path_, text, store.keep_bad_file_);
    store.keep_bad_file_ = false;
    report_failure = !written && !store.failure_logged_;
    store.failure_logged_ = !written;
  }
  // Logged outside the settings lock, which is the innermost lock.
  if (report_failure) app_log("config", "configuracoes nao gravadas: " + log_safe(store.path_.string()));
}

void settings_reset(SettingsStore& store) {
  {
    std::lock_guard guard(store.lock_);
    store.data_ = default_settings();
    store.keep_bad_file_ = false;
  }
  std::error_code ec;
  FolderLock between_processes(store.path_.parent_path());
  fs::remove(store.path_, ec);
  fs::remove(temp_twin_of(store.path_), ec);
  fs::remove(bad_file_of(store.path_), ec);
  // Temporary files a killed writer left behind.
  for (fs::directory_iterator it(store.path_.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (is_temp_name_of(store.path_, it->path().filename().string())) fs::remove(it->path(), ignored);
  }
}
