/*
 * Merges fresh live readings into a payload, builds the placeholder payload for the loading state,
 * and reads the settings' "vivo" switches. merge_live_readings holds slot.lock for the whole
 * merge, so every reading it copies comes from the state as it stood under that lock.
 */
#include "live/screen/live_readings.hpp"

#include <cmath>

#include "live/screen/json_number.hpp"

namespace live {

bool merge_live_readings(VivoStateSlot& slot, Json& payload, std::uint64_t now_ms) {
  std::lock_guard guard(slot.lock);
  if (!slot.state) return false;
  if (!payload.is_object() || !payload.contains("stats") || !payload["stats"].is_array()) return false;
  Json& stats = payload["stats"];
  Json live = Json::object();
  for (std::size_t i = 0; i < stat_names.size(); ++i) {
    const auto& last = slot.state->models[i].last;
    // A stat with no reading, or one older than 2000 ms, is skipped. A reading exactly 2000 ms old
    // still counts.
    if (!last || elapsed_ms(now_ms, last->time) > 2'000) continue;
    const std::string name(stat_names[i]);
    // The label goes into "aoVivo" before the stats search. A stat with no matching entry is still
    // listed there, even when no entry is appended for it.
    live[name] = last->label;
    bool found = false;
    for (Json& entry : stats) {
      // Non-object entries and entries without "key" are passed over. Only the first matching
      // entry gets the value.
      if (!entry.is_object() || !entry.contains("key") || entry["key"] != name) continue;
      entry["value"] = number_or_null(last->value);
      found = true;
      break;
    }
    // Only the stamina index gets an entry appended when none matches.
    if (!found && i == stamina_icon)
      stats.push_back(Json{{"key", "stamina"}, {"color", "#a3e635"}, {"value", number_or_null(last->value)}});
  }
  // Every stats change follows a write to `live`, so an empty `live` means the payload was not
  // touched.
  if (live.empty()) return false;
  payload["aoVivo"] = std::move(live);
  return true;
}

Json dino_loading_payload() {
  Json stats = Json::array();
  for (const auto& [key, colour] : {std::pair{"growth", "#6fe9df"}, std::pair{"health", "#ef4444"},
                                    std::pair{"hunger", "#f59e0b"}, std::pair{"thirst", "#38bdf8"}}) {
    stats.push_back(Json{{"carregando", true}, {"color", colour}, {"key", key}, {"value", nullptr}});
  }
  return Json{{"carregando", true}, {"server", ""}, {"species", ""}, {"stats", std::move(stats)}};
}

VivoSwitches vivo_switches(const Json& settings) {
  VivoSwitches s;
  // Without a "vivo" object, every switch stays on.
  if (!settings.is_object() || !settings.contains("vivo") || !settings["vivo"].is_object()) return s;
  const Json& vivo = settings["vivo"];
  // A missing key counts as on. Only a value equal to JSON false turns a switch off.
  auto on = [&](const std::string& key) { return !(vivo.contains(key) && vivo[key] == false); };
  s.active = on("ativo");
  for (std::size_t i = 0; i < stat_names.size(); ++i) s.stats[i] = on(std::string(stat_names[i]));
  return s;
}

}  // namespace live
