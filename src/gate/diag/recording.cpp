/*
 * Checks each diagnostics event against a table for its type, cleans its fields, formats it as one
 * JSON line and keeps it in a bounded memory queue. Recorder::record does nothing while recording
 * is off. Otherwise it runs event_fields, asks the rate window to admit the event, stamps it with
 * Unix time and pushes the line. The queue drops its oldest lines when full, and take_all empties
 * it for the caller that drains it.
 */
#include "gate/diag/recording.hpp"

#include <array>

#include "gate/diag/sanitize.hpp"

namespace diag {
namespace {

enum class Clean { identifier, message, number, strict_number };

struct FieldRule {
  std::string_view name;
  bool required;
  Clean clean;
  // Read only by the two number kinds.
  double minimum = 0, maximum = 0;
};

struct EventTable {
  std::string_view type;
  std::vector<FieldRule> fields;
};

constexpr double reading_limit = 1'000'000'000;

// Built once; four event types, each with the fields it accepts.
const std::array<EventTable, 4>& event_tables() {
  static const std::array<EventTable, 4> tables{{
      {"erro", {{"onde", true, Clean::identifier}, {"msg", true, Clean::message}}},
      {"lentidao", {{"onde", true, Clean::identifier}, {"ms", true, Clean::strict_number, 0, 86'400'000}}},
      {"desempenho",
       {{"ms_leitura", false, Clean::number, 0, 600'000},
        {"cpu_pct", false, Clean::number, 0, 25'600},
        {"ram_mb", false, Clean::number, 0, 1'048'576},
        {"gpu_mb", false, Clean::number, 0, 1'048'576}}},
      {"leitura",
       {{"stat", true, Clean::identifier},
        {"valor_ao_vivo", false, Clean::number, -reading_limit, reading_limit},
        {"valor_arquivo", false, Clean::number, -reading_limit, reading_limit},
        {"delta", false, Clean::number, -reading_limit, reading_limit},
        {"confianca", false, Clean::number, 0, 1},
        {"metodo", false, Clean::identifier}}},
  }};
  return tables;
}

std::optional<Json> clean(const FieldRule& rule, const Json& value) {
  switch (rule.clean) {
    case Clean::identifier:
      return sanitize_identifier(value);
    case Clean::message:
      return sanitize_message(value);
    case Clean::number:
      return sanitize_number(value, rule.minimum, rule.maximum);
    case Clean::strict_number:
      return sanitize_number(value, rule.minimum, rule.maximum, /*strict=*/true);
  }
  // Reached only for a value outside the four enumerators.
  return std::nullopt;
}

}  // namespace

std::optional<Json> event_fields(std::string_view type, const Json& fields) {
  const EventTable* table = nullptr;
  for (const auto& t : event_tables()) {
    // No break, so the last match wins; the type names are distinct, so at most one matches.
    if (t.type == type) table = &t;
  }
  if (table == nullptr || !fields.is_object()) return std::nullopt;
  Json dados = Json::object();
  for (const FieldRule& rule : table->fields) {
    const auto given = fields.find(rule.name);
    // Keys not in the table are ignored. A missing or rejected optional field is left out, as in
    // "desempenho" with only cpu_pct, while a missing required field, such as "ms" in "lentidao",
    // drops the whole event.
    std::optional<Json> value = given == fields.end() ? std::nullopt : clean(rule, *given);
    if (value) dados[std::string(rule.name)] = std::move(*value);
    else if (rule.required) return std::nullopt;
  }
  return dados;
}

std::string event_line(std::string_view type, std::uint64_t t, const Json& dados) {
  return json_text(Json{{"dados", dados}, {"t", t}, {"tipo", type}});
}

bool DiagRateWindow::admit(std::int64_t now_ms) {
  std::lock_guard guard(lock_);
  // A fixed window, not a sliding one: it opens at the first admitted event and resets the count
  // to 1 once window_ms has passed.
  if (!start_ || now_ms - *start_ >= window_ms) {
    start_ = now_ms;
    count_ = 1;
    return true;
  }
  if (count_ >= max_events) return false;
  ++count_;
  return true;
}

void DiagQueue::push(std::string line) {
  std::lock_guard guard(lock_);
  while (lines_.size() >= max_lines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> DiagQueue::take_all() {
  std::lock_guard guard(lock_);
  std::vector<std::string> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

void DiagQueue::clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
}

std::size_t DiagQueue::size() {
  std::lock_guard guard(lock_);
  return lines_.size();
}

Recorder::Recorder(const std::atomic<bool>& enabled, DiagQueue& queue, Clocks clocks)
    : enabled_(enabled), queue_(queue), clocks_(std::move(clocks)) {}

void Recorder::record(std::string_view type, Json fields) {
  if (!enabled_.load()) return;
  const std::optional<Json> dados = event_fields(type, fields);
  // Events that fail validation return before admit, so they use none of the rate allowance.
  if (!dados || !rate_.admit(clocks_.monotonic_ms())) return;
  const std::int64_t now = clocks_.unix_ms();
  // A zero or negative Unix time is stored as t 0.
  queue_.push(event_line(type, now > 0 ? static_cast<std::uint64_t>(now) : 0, *dados));
}

}  // namespace diag
