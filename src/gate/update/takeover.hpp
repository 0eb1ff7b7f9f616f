#pragma once
// The last step of an install: the new program is started while this one
// still runs, having let go of the instance and of its name on the session
// bus. The new one shows it works by reporting, on a line only it was given,
// that it holds the instance and reached its set-up; only then may this one
// end. Whoever else takes the instance meanwhile proves nothing. A new
// program that ends first (a missing library, a crash, any exit), does not
// report within the bound, or is cut short by this program's own end has
// failed, and the old installation goes back.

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
  // Whether the new program has reported that it took over and is set up.
  virtual bool proved() = 0;
  // Whether this program is ending and the hand-over must stop now.
  virtual bool cut_short() = 0;
};

struct TakeoverOutcome {
  enum class Kind { TookOver, Ended, Stalled, CutShort };
  Kind kind = Kind::Stalled;
  int status = 0;  // Ended: its exit status
};

inline constexpr std::chrono::milliseconds takeover_bound{20000};

// Waits, in steps of `step`, until the new program reports, ends, or this
// one is ending, for `bound` of waiting at most.
TakeoverOutcome await_takeover(TakeoverWatch& watch, std::chrono::milliseconds bound = takeover_bound,
                               std::chrono::milliseconds step = std::chrono::milliseconds(50));

// How a program ended, from its exit status as a watched program reports it
// (128 + the signal that ended it; negative when unknown).
std::string program_end_text(int status);

// Why the new program did not take over, for the update's error text.
std::string takeover_failure_text(const TakeoverOutcome& outcome, std::chrono::milliseconds bound = takeover_bound);
