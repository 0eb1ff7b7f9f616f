#pragma once
// A hand-over in progress and the program's own end: when the program is
// quit while it waits for the new version, the hand-over is told to stop
// and the end waits, bounded, for the old installation to be back.

#include <chrono>

// Marks the hand-over's span; the end of the program waits on it.
class HandoverSpan {
 public:
  HandoverSpan();
  ~HandoverSpan();
  HandoverSpan(const HandoverSpan&) = delete;
  HandoverSpan& operator=(const HandoverSpan&) = delete;
};

// Whether the program is ending and asked the hand-over to stop.
bool handover_cut_short();

// As the program ends: stops a hand-over in progress and waits up to the
// bound for it to finish. Returns at once when none runs.
void finish_handover_before_exit(std::chrono::milliseconds bound);
