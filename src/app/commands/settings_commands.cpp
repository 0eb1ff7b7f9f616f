// Reading the settings and the live state; the five settings pages may set.

#include <array>
#include <string>

#include "app/commands/bodies.hpp"
#include "core/lang.hpp"
#include "common/text.hpp"

namespace commands {
namespace {

constexpr std::array<std::string_view, 4> vivo_members{"ativo", "stamina", "hunger", "thirst"};

bool is_vivo_member(std::string_view key) {
  for (std::string_view member : vivo_members) {
    if (member == key) return true;
  }
  return false;
}

// An object of 1 to 4 known members, each a boolean.
bool is_vivo_patch(const Json& value) {
  if (!value.is_object() || value.empty() || value.size() > vivo_members.size()) return false;
  for (const auto& [key, member] : value.items()) {
    if (!is_vivo_member(key) || !member.is_boolean()) return false;
  }
  return true;
}

}  // namespace

Json get_settings(Context& c) { return settings_snapshot(c.settings()); }

Json get_lang(Context& c) {
  return std::string(effective_language(c.settings(), c.hooks.system_langid()));
}

shell::CommandResult set_setting(Context& c, std::string_view key, const Json& value) {
  if (key == "lang" && is_language_code(value)) {
    settings_set_key(c.settings(), key, value);
    emit_lang_update(c.shell, value.get_ref<const std::string&>());
    c.hooks.refresh_tray_menu();
  } else if (key == "vivo" && is_vivo_patch(value)) {
    // Stored whole: members the page does not name are switched on again.
    Json vivo = Json::object();
    for (std::string_view member : vivo_members) {
      auto it = value.find(member);
      vivo[member] = it == value.end() || it->get<bool>();
    }
    settings_set_key(c.settings(), key, std::move(vivo));
  } else if (key == "autoGame" && value.is_boolean()) {
    if (c.hooks.set_auto_game) {
      c.hooks.set_auto_game(value.get<bool>());
    } else {
      settings_set_key(c.settings(), key, value);
    }
  } else if ((key == "welcomeSeen" || key == "clickSounds") && value.is_boolean()) {
    settings_set_key(c.settings(), key, value);
  } else {
    const std::string shown = utf8_truncate(key, 40);
    // The key comes from a page: never let it break or forge a log line.
    c.hooks.log("ui", "set_setting recusado: " + log_safe(shown));
    return shell::CommandResult::reject("recusado: " + shown);
  }
  return shell::CommandResult::reply(nullptr);
}

Json get_dino(Context& c) { return c.state.last_dino.copy().value_or(nullptr); }

Json turbo_get(Context& c) { return c.live.turbo_status_json(); }

}  // namespace commands
