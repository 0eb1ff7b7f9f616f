#pragma once
// Diagnostics recording: the four event types with their field tables, the
// rate window, the in-memory queue and the recorder that diag_record reaches.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "core/diag_record.hpp"

namespace diag {

// The sanitised "dados" of one event, or nothing when the type is unknown,
// the fields are not an object, or a required field is missing or invalid.
std::optional<Json> event_fields(std::string_view type, const Json& fields);

// One event line: {"dados":...,"t":<unix ms>,"tipo":...}, compact.
std::string event_line(std::string_view type, std::uint64_t t, const Json& dados);

// At most 300 events per window of 600 s on a monotonic clock; a window
// starts with the first event admitted after the previous one lapsed.
class DiagRateWindow {
 public:
  static constexpr std::uint32_t max_events = 300;
  static constexpr std::int64_t window_ms = 600'000;
  // Counts the event and says whether it may be recorded.
  bool admit(std::int64_t now_ms);

 private:
  std::mutex lock_;
  std::optional<std::int64_t> start_;
  std::uint32_t count_ = 0;
};

// The recorded lines waiting for the worker, oldest first, at most 2 000.
class DiagQueue {
 public:
  static constexpr std::size_t max_lines = 2000;
  void push(std::string line);  // drops the oldest line when full
  std::vector<std::string> take_all();
  void clear();
  std::size_t size();

 private:
  std::mutex lock_;
  std::deque<std::string> lines_;
};

// The recorder behind diag_record: drops everything while `enabled` is
// false; otherwise allow-list, sanitisers, rate window, then the queue.
class Recorder final : public DiagRecorder {
 public:
  struct Clocks {
    std::function<std::int64_t()> monotonic_ms;
    std::function<std::int64_t()> unix_ms;
  };
  Recorder(const std::atomic<bool>& enabled, DiagQueue& queue, Clocks clocks);
  void record(std::string_view type, Json fields) override;

 private:
  const std::atomic<bool>& enabled_;
  DiagQueue& queue_;
  Clocks clocks_;
  DiagRateWindow rate_;
};

}  // namespace diag
