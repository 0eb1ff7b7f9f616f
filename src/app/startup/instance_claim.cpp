/*
 * claim_instance runs the wait, take and re-check loop against the injected operations.
 * claim_this_instance wires the real instance lock, hand-over scan, clock and sleep into it.
 */
#include "app/startup/instance_claim.hpp"

#include <thread>

#include "app/startup/handover_in_progress.hpp"
#include "app/startup/startup.hpp"
#include "common/clock.hpp"
#include "core/log.hpp"
#include "gate/update/takeover.hpp"
#include "platform/instance_lock.hpp"

InstanceClaim claim_instance(const InstanceClaimOps& ops, std::chrono::milliseconds bound,
                             std::chrono::milliseconds step) {
  // The deadline is fixed once at the start; with the defaults of 30 s and 100 ms that allows
  // about 300 looks.
  const auto deadline = ops.now() + bound;
  bool waited = false;
  for (;;) {
    // Once past the deadline the hand-over check is skipped, and whatever the take yields is
    // returned.
    const bool stuck = ops.now() >= deadline;
    if (!stuck && ops.handover_in_progress()) {
      if (!waited) ops.note_wait();
      waited = true;
      ops.pause(step);
      continue;
    }
    // The left-over hand-over is settled only after an actual wait.
    if (waited) ops.settle_left_over();
    const auto claim = ops.take();
    // elsewhere and unavailable are returned as they are, and so is ours once the deadline has
    // passed.
    if (claim != InstanceClaim::ours || stuck) return claim;
    // Free may mean let go of just now for a hand-over that began after the look.
    if (!ops.handover_in_progress()) return claim;
    // The lock is released and the loop repeats, so the next pass waits for the new hand-over.
    ops.let_go();
  }
}

InstanceClaim claim_this_instance(std::span<const std::string> args) {
  // Taken at an earlier step, or handed over by the predecessor.
  if (holds_instance_lock()) return InstanceClaim::ours;
  InstanceClaimOps ops;
  ops.take = [] {
    // mark_instance may itself take the lock; the second check tells that case apart from another
    // holder.
    if (holds_instance_lock()) return InstanceClaim::ours;
    const bool elsewhere = mark_instance();
    if (holds_instance_lock()) return InstanceClaim::ours;
    return elsewhere ? InstanceClaim::elsewhere : InstanceClaim::unavailable;
  };
  ops.let_go = release_instance_lock;
  ops.handover_in_progress = handover_in_progress_now;
  ops.settle_left_over = [args] { settle_unfinished_update(args); };
  ops.note_wait = [] { app_log("app", "troca de versao em andamento: aguardando antes de iniciar"); };
  ops.now = [] { return std::chrono::milliseconds(monotonic_ms()); };
  ops.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  // The bound is takeover_bound plus 10 s, and the step stays at its 100 ms default.
  return claim_instance(ops, takeover_bound + std::chrono::seconds(10));
}
