/*
 * Pure rules for uploading diagnostics, with no shared state. The caller builds the envelope once
 * with batch_envelope and measures it with batch_size_base. Each stored line is filtered through
 * next_batch_event, and batch_extent then decides how many lines go into one request. After a
 * failed send, backoff_delay_s updates the caller's failure counter and returns the wait.
 */
#include "gate/diag/batch.hpp"

#include <algorithm>
#include <array>

namespace diag {
namespace {

constexpr std::int64_t max_age_ms = 2'505'600'000;   // 29 days
constexpr std::int64_t max_ahead_ms = 82'800'000;    // 23 hours
// The cap on every wait, in seconds (six hours).
constexpr std::int64_t longest_wait_s = 21'600;

constexpr std::array<std::string_view, 13> languages = {"pt-BR", "en", "es", "fr", "de", "ru", "zh-Hans",
                                                        "pl",    "it", "tr", "uk", "ja", "ko"};

}  // namespace

// An exact, case-sensitive match: "pt-br", "pt" and non-string JSON all give "en".
std::string idioma_of(const Json& lang) {
  if (lang.is_string()) {
    const auto& text = lang.get_ref<const std::string&>();
    if (std::find(languages.begin(), languages.end(), text) != languages.end()) return text;
  }
  return "en";
}

Json batch_envelope(const EnvelopeInputs& in) {
  Json envelope{{"idioma", idioma_of(in.lang)},
                {"install_id", in.install_id},
                {"so", in.os},
                {"versao", in.app_version}};
  if (in.game_version) envelope["jogo"] = *in.game_version;
  // The build number is sent as a decimal string, not as a JSON number.
  if (in.game_build) envelope["jogo_build"] = std::to_string(*in.game_build);
  // Sizes below 10 px on either side are dropped. For example, {1920, 1080} gives "1920x1080",
  // while {0, 1080} leaves out "resolucao".
  if (in.primary_monitor && in.primary_monitor->first >= 10 && in.primary_monitor->second >= 10)
    envelope["resolucao"] =
        std::to_string(in.primary_monitor->first) + "x" + std::to_string(in.primary_monitor->second);
  return envelope;
}

std::optional<Json> next_batch_event(std::string_view line, std::int64_t now_ms) {
  auto event = json_parse_no_bom(line);
  if (!event || !event->is_object()) return std::nullopt;
  const auto t = event->find("t");
  // A negative, fractional or string "t" is rejected.
  if (t == event->end() || !t->is_number_unsigned()) return std::nullopt;
  const std::uint64_t at = t->get<std::uint64_t>();
  // With now_ms = 3 000 000 000, earliest is 494 400 000. When earliest is 0 or less, every
  // unsigned t passes the lower bound. A negative latest rejects every line, and it is checked
  // first so that no negative value is cast to unsigned.
  const std::int64_t earliest = now_ms - max_age_ms;
  const std::int64_t latest = now_ms + max_ahead_ms;
  if (latest < 0 || (earliest > 0 && at < static_cast<std::uint64_t>(earliest)) ||
      at > static_cast<std::uint64_t>(latest))
    return std::nullopt;
  return event;
}

// Each line costs its size plus 1. For example, with base 200 and lines of 100 bytes, the byte
// limit would allow 565 lines, so the 400-event cap ends the batch first.
std::size_t batch_extent(const std::vector<std::string>& lines, std::size_t first, std::size_t base_size) {
  std::size_t total = base_size;
  std::size_t count = 0;
  while (first + count < lines.size() && count < batch_max_events) {
    const std::size_t next = total + lines[first + count].size() + 1;
    if (next > batch_max_bytes) break;
    total = next;
    ++count;
  }
  return count;
}

std::size_t batch_size_base(const Json& envelope) { return json_text(envelope).size() + 16; }

// The counter is capped at 10, which keeps the shift small. failures 0 gives 3 600 s; failures 3
// becomes 4 and gives 28 800 s, which is capped to 21 600 s. A retry-after of 20 000 s with base 3
// 600 s gives 20 000 s. The jitter then adds 0 to 59 s.
std::int64_t backoff_delay_s(int& failures, const SendOutcome& outcome, std::uint64_t jitter) {
  failures = std::min(failures + 1, 10);
  const std::int64_t base = std::min<std::int64_t>(batch_interval_s << (failures - 1), longest_wait_s);
  std::int64_t delay = base;
  if (outcome.kind == SendOutcome::Kind::retry_after)
    delay = std::max(base, static_cast<std::int64_t>(std::min<std::uint64_t>(outcome.seconds, longest_wait_s)));
  return delay + static_cast<std::int64_t>(jitter % 60);
}

}  // namespace diag
