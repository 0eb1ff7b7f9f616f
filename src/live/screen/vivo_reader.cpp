/*
 * Performs one reading per tick: checks the switches and focus, finds the HUD in the game's client
 * rectangle when needed, measures each enabled stat icon, feeds the stat models and hands a
 * changed set of values on to the router. All state lives in the shared slot and is touched under
 * its lock, which is released before the dinosaur payload is built and merged. The returned pace
 * is the wait before the next tick: 200 ms normally, 500 ms while the HUD is lost or the values
 * stand still.
 */
#include "live/screen/vivo_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/diag_record.hpp"
#include "live/screen/json_number.hpp"
#include "live/screen/live_readings.hpp"

namespace live {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds fast{200}, slow{500};
// Monotonic nanoseconds: a search runs at most every 3 s, and a HUD counts as gone after 8 s of
// poor edges.
constexpr std::uint64_t search_every_ns = 3'000'000'000;
constexpr std::uint64_t lost_for_ns = 8'000'000'000;
// Samples older than 180 s are dropped from each model's history.
constexpr std::uint64_t history_ms = 180'000;

bool same_rect(const ScreenRect& a, const ScreenRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::uint64_t readings_hash_step(std::uint64_t hash, float value) {
  // Values are quantised in steps of 1/200: 0.5 gives 100 and 0.504 still gives 100, so smaller
  // changes leave the hash as it was.
  const float scaled = value * 200.0f;
  std::uint64_t v = 0;
  if (std::isnan(scaled) || scaled <= 0.0f) v = 0;
  else if (scaled >= 18446744073709551616.0f) v = std::numeric_limits<std::uint64_t>::max();
  else v = static_cast<std::uint64_t>(scaled);
  // Example: readings 0.5 then 0.25 hash to 100, then 100 × 31 + 50 = 3150.
  return hash * 31 + v;
}

milliseconds VivoReader::tick(const VivoPorts& ports) {
  const VivoSwitches on = vivo_switches(ports.settings());
  const bool any = std::any_of(on.stats.begin(), on.stats.end(), [](bool b) { return b; });
  // Out of focus, switched off, with no stat enabled or with the tab screen up, the HUD is
  // reported hidden and nothing is measured.
  if (!ports.game_in_foreground() || !on.active || !any || ports.tab_visible()) {
    ports.set_hud_visible(false);
    return fast;
  }
  const auto rect = ports.game_client_rect();
  // Without a client rectangle the HUD flag stays as it was.
  if (!rect) return fast;

  const std::uint64_t t0 = ports.monotonic_ns();
  std::unique_lock guard(slot_.lock);
  // The state is made on the first tick that gets this far.
  if (!slot_.state) slot_.state.emplace();
  VivoState& s = *slot_.state;

  // A search runs when the rectangle has changed or the HUD is not yet found.
  if (!(s.game_rect && same_rect(*s.game_rect, *rect) && s.found)) {
    // A moved or resized window drops the old placement.
    if (!s.game_rect || !same_rect(*s.game_rect, *rect)) {
      s.game_rect = *rect;
      s.found = false;
    }
    const std::uint64_t now_ns = ports.monotonic_ns();
    // The first search runs at once; later ones wait over 3 s after the previous attempt, found or
    // not.
    if (s.last_search_ns && (now_ns > *s.last_search_ns ? now_ns - *s.last_search_ns : 0) <= search_every_ns)
      return fast;
    s.last_search_ns = now_ns;
    const ScreenBox client{rect->x, rect->y, rect->width, rect->height};
    // Clients under 320 × 240 are not searched.
    const auto place = rect->width < 320 || rect->height < 240 ? std::nullopt : locate_hud(client, ports.capture);
    if (!place) {
      ports.set_hud_visible(false);
      return fast;
    }
    ports.log(hud_found_line(*place, client));
    s.found = true;
    s.scale = place->scale;
    s.anchor_x = place->anchor_x;
    s.anchor_y = place->anchor_y;
    // The colour check uses the fresh placement; without a result yellow_fill_on_ keeps its
    // earlier value.
    if (const auto pixels = ports.capture(hud_region(s.scale, s.anchor_x, s.anchor_y))) {
      if (const auto colour = check_ui_colour(*pixels, s.scale, s.anchor_x, s.anchor_y)) {
        yellow_fill_on_ = colour->yellow_fill_on;
        ports.log(colour->log_line);
      }
    }
  }

  const auto pixels = ports.capture(hud_region(s.scale, s.anchor_x, s.anchor_y));
  if (!pixels) return fast;
  // An edge score under 0.5 means the HUD is not where it was found.
  if (hud_edge_score(*pixels, s.scale, s.anchor_x, s.anchor_y) < 0.5f) {
    ports.set_hud_visible(false);
    const std::uint64_t now_ns = ports.monotonic_ns();
    if (!s.lost_since_ns) s.lost_since_ns = now_ns;
    // After more than 8 s lost, found is cleared so a later tick searches again.
    if ((now_ns > *s.lost_since_ns ? now_ns - *s.lost_since_ns : 0) > lost_for_ns) {
      s.found = false;
      s.lost_since_ns.reset();
    }
    return slow;
  }

  s.lost_since_ns.reset();
  ports.set_hud_visible(true);
  // Wall milliseconds, the clock of the models' samples.
  const std::uint64_t now = ports.unix_ms();
  std::array<std::optional<float>, 3> reading;
  const auto icons = stat_icons();
  for (std::size_t i = 0; i < 3; ++i) {
    if (!on.stats[i]) continue;
    const auto measured = measure_icon(icons[i], *pixels, s.scale, s.anchor_x, s.anchor_y, yellow_fill_on_);
    if (!measured) continue;
    StatModel& model = s.models[i];
    // The sample enters history before the step, so the fitted slopes include this tick.
    model.history.push_back({now, measured->first, measured->second});
    std::erase_if(model.history, [now](const StatSample& h) { return elapsed_ms(now, h.time) > history_ms; });
    const StatReading r = step_stat_model(model, measured->first, measured->second, now, ports.log);
    // last is set after the step, so during it the model still sees the previous reading.
    model.last = StatModel::LastReading{now, r.value, r.label};
    reading[i] = r.value;
  }

  // Cost figures.
  const std::uint64_t t1 = ports.monotonic_ns();
  // Integer division to whole microseconds comes first.
  const float duration_us = static_cast<float>((t1 > t0 ? t1 - t0 : 0) / 1000);
  // Moving averages: the cost weighs each new tick 5 %, the interval 10 %, with gaps over 2 s
  // counted as 2 s.
  s.reading_time_us = s.readings == 0 ? duration_us : 0.95f * s.reading_time_us + 0.05f * duration_us;
  if (s.previous_reading != 0) {
    const float sample = static_cast<float>(std::min<std::uint64_t>(elapsed_ms(now, s.previous_reading), 2'000));
    s.reading_interval_ms = s.reading_interval_ms == 0.0f ? sample : 0.9f * s.reading_interval_ms + 0.1f * sample;
  }
  s.previous_reading = now;
  ++s.readings;
  if (s.readings % 3'000 == 0) {
    // cpu_pct is the cost as a share of a 200 ms tick: 3000 µs gives 1.5.
    diag_record("desempenho", Json{{"ms_leitura", number_or_null(s.reading_time_us / 1000.0f)},
                                          {"cpu_pct", number_or_null(s.reading_time_us / 2000.0f)},
                                          {"ram_mb", 0.3},
                                          {"gpu_mb", 0}});
  }
  if (duration_us > 30'000.0f)
    diag_record("lentidao", Json{{"onde", "vivo.leitura"}, {"ms", number_or_null(duration_us / 1000.0f)}});

  // Pace: slower once the readings have stood still for over 2 s.
  std::uint64_t hash = 0;
  bool any_reading = false;
  for (const auto& r : reading) {
    if (!r) continue;
    hash = readings_hash_step(hash, *r);
    any_reading = true;
  }
  if (hash != s.readings_hash || s.hash_time == 0) {
    s.readings_hash = hash;
    s.hash_time = now;
  }
  // Slow once the hash has not changed for over 2 s.
  const milliseconds pace = elapsed_ms(now, s.hash_time) >= 2'001 ? slow : fast;

  if (!any_reading) return pace;
  // Unchanged values go out again only after 2 s.
  if (hash == s.emitted_hash && elapsed_ms(now, s.emitted_time) < 2'000) return pace;
  s.emitted_hash = hash;
  s.emitted_time = now;
  // The lock is released before the payload work, which is handed the slot again.
  guard.unlock();

  auto payload = ports.dino_slot();
  if (!payload) return pace;
  if (payload->is_object()) {
    const Json& p = *payload;
    // A dead dinosaur gets no update; with no dinosaur, a closed game ends the tick and any other
    // reason uses the loading payload.
    if (p.contains("dead") && p["dead"] == true) return pace;
    if (p.contains("noDino")) {
      if (p.contains("motivo") && p["motivo"] == "jogoFechado") return pace;
      payload = dino_loading_payload();
    }
  }
  // The update is routed only when merging reports true.
  if (merge_live_readings(slot_, *payload, ports.unix_ms())) ports.route_dino_update(*payload);
  return pace;
}

}  // namespace live
