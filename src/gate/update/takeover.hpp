#pragma once
// The last step of an install: the new program is started while this one
// still runs, having let go of the instance. The new one shows it is up by
// taking the instance at its start (it finds it free while it waits for this
// one through "--de"); only then may this one end. A new program that ends
// first (a missing library, a crash, any exit) or does not take the instance
// within the bound has failed, and the old installation goes back.

#include <chrono>
#include <optional>
#include <string>

// What the install step watches of the new program.
class TakeoverWatch {
 public:
  virtual ~TakeoverWatch() = default;
  // Waits up to the time for the new program to end: its exit status (128 +
  // the signal that ended it) when it did, nothing while it runs.
  virtual std::optional<int> wait_end(std::chrono::milliseconds ms) = 0;
  // Whether another process holds the instance now.
  virtual bool instance_taken() = 0;
};

struct TakeoverOutcome {
  enum class Kind { TookOver, Ended, Stalled };
  Kind kind = Kind::Stalled;
  int status = 0;  // Ended: its exit status
};

inline constexpr std::chrono::milliseconds takeover_bound{20000};

// Waits, in steps of `step`, until the new program takes the instance or
// ends, for `bound` of waiting at most.
TakeoverOutcome await_takeover(TakeoverWatch& watch, std::chrono::milliseconds bound = takeover_bound,
                               std::chrono::milliseconds step = std::chrono::milliseconds(50));

// Why the new program did not take over, for the update's error text.
std::string takeover_failure_text(const TakeoverOutcome& outcome, std::chrono::milliseconds bound = takeover_bound);
