/*
 * Compares each file reading of hunger and thirst with the live screen sample nearest in time. It
 * keeps the recent live-minus-file differences for each stat and re-anchors both models on the
 * file's values. Both functions hold the slot's lock throughout.
 */
#include "live/screen/file_crosscheck.hpp"

#include <cmath>
#include <cstdlib>

#include "core/diag_record.hpp"
#include "live/screen/json_number.hpp"
#include "live/screen/number_text.hpp"

namespace live {
namespace {

constexpr std::uint64_t same_moment_ms = 1'499;
// Only the seven newest corrections are kept; the oldest is dropped first.
constexpr std::size_t max_corrections = 7;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void crosscheck_with_file(VivoStateSlot& slot, std::uint64_t file_time, float hunger, float thirst,
                          const std::function<void(const std::string&)>& log) {
  std::lock_guard guard(slot.lock);
  if (!slot.state) slot.state.emplace();
  for (const auto& [index, file_value] : {std::pair{hunger_icon, hunger}, std::pair{thirst_icon, thirst}}) {
    StatModel& model = slot.state->models[index];
    // The sample nearest the file's time; on equal distances the older one.
    const StatSample* nearest = nullptr;
    for (const StatSample& sample : model.history) {
      const std::uint64_t d = distance(sample.time, file_time);
      if (d > same_moment_ms) continue;
      if (!nearest || d < distance(nearest->time, file_time)) nearest = &sample;
    }
    // Only a partially filled icon gives a live level worth comparing. A full, empty or red
    // sample, or no sample within 1499 ms, adds no correction, but the anchor is still moved.
    if (nearest && nearest->state == IconState::partial) {
      const float live_value = nearest->value;
      const float delta = live_value - file_value;
      model.corrections.push_back(delta);
      if (model.corrections.size() > max_corrections) model.corrections.pop_front();
      const std::string name(stat_names[index]);
      diag_record("leitura", Json{{"stat", name},
                                         {"valor_ao_vivo", number_or_null(live_value)},
                                         {"valor_arquivo", number_or_null(file_value)},
                                         {"delta", number_or_null(delta)},
                                         {"confianca", 1.0},
                                         {"metodo", "linha"}});
      // 0.05 is 5 points on the 0..1 scale. For example, live 0.62 against file 0.55 is a delta of
      // 0.07 and is logged as 7.0 points.
      if (std::fabs(delta) > 0.05f && log) {
        log(name + ": tela " + fixed_text(static_cast<double>(live_value) * 100.0, 1) + "% x arquivo " +
            fixed_text(static_cast<double>(file_value) * 100.0, 1) + "% (desvio " +
            signed_fixed_text(static_cast<double>(delta) * 100.0, 1) + ")");
      }
    }
    // Set on every file version, whether or not a sample matched.
    model.anchor = StatModel::Anchor{file_time, file_value};
  }
}

void reset_stat_models(VivoStateSlot& slot) {
  std::lock_guard guard(slot.lock);
  // With no state yet there is nothing to clear, and none is created.
  if (!slot.state) return;
  for (StatModel& model : slot.state->models) model = StatModel{};
}

}  // namespace live
