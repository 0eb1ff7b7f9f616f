#pragma once
// The pure rules of an upload run: the envelope around each batch, which
// stored lines may still be sent, how many fit one request, and how long to
// wait after a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "gate/diag/sender.hpp"

namespace diag {

inline constexpr std::size_t batch_max_events = 400;
inline constexpr std::size_t batch_max_bytes = 57'344;
inline constexpr int run_max_batches = 5;
inline constexpr std::int64_t batch_interval_s = 3'600;

struct EnvelopeInputs {
  Json lang;                      // the settings' "lang", any JSON
  std::string install_id;
  std::string app_version;
  std::string os;                 // "Linux 6.1.0"
  std::optional<std::string> game_version;
  std::optional<std::uint64_t> game_build;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_monitor;  // physical pixels
};

// "lang" when it is one of the 13 interface languages, else "en".
std::string idioma_of(const Json& lang);

// The batch body without "eventos".
Json batch_envelope(const EnvelopeInputs& in);

// The line's event when it parses as an object whose "t" is an unsigned
// integer from 29 days before `now_ms` to 23 hours after it.
std::optional<Json> next_batch_event(std::string_view line, std::int64_t now_ms);

// How many events from `first` on fit one request: at most 400, and the
// envelope's size plus 16 plus each line's size plus 1 within 57 344 bytes.
// 0 when even the first does not fit on its own.
std::size_t batch_extent(const std::vector<std::string>& lines, std::size_t first, std::size_t base_size);

// The size base of a run: the compact envelope's length plus 16.
std::size_t batch_size_base(const Json& envelope);

// After a failed send: the failure count goes up (to 10 at most) and the
// wait is 3 600 s doubled per earlier failure up to 6 h, never shorter than
// a retry-after of up to 6 h, plus `jitter` % 60 seconds.
std::int64_t backoff_delay_s(int& failures, const SendOutcome& outcome, std::uint64_t jitter);

}  // namespace diag
