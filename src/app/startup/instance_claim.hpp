#pragma once
// Claiming the instance: the instance lock says which program is the one
// that runs, whatever session bus each start reached. A start takes the lock
// when it is free, or finds another program holding it and hands over to it.
// While an update's hand-over of this installation runs, the lock is free on
// purpose, for the new version: a start waits for the hand-over to settle
// first, and looks again once it has taken the lock, since a hand-over may
// have begun between the look and the take; finding one then, it lets go and
// waits again.

#include <chrono>
#include <functional>
#include <span>
#include <string>

enum class InstanceClaim {
  ours,         // this process holds the instance lock
  elsewhere,    // another process holds it
  unavailable,  // no lock can be had here at all
};

struct InstanceClaimOps {
  std::function<InstanceClaim()> take;  // takes the lock when free
  std::function<void()> let_go;
  std::function<bool()> handover_in_progress;
  // A hand-over was waited for: finishes what an owner that died meanwhile
  // left behind (it may start the old installation in this process's place).
  std::function<void()> settle_left_over;
  // Said once, when the start begins to wait.
  std::function<void()> note_wait;
  std::function<std::chrono::milliseconds()> now;  // a monotonic clock
  std::function<void(std::chrono::milliseconds)> pause;
};

// Waits at most `bound` for hand-overs to settle, looking every `step`; past
// the bound the hand-over is taken for stuck and the lock decides alone.
InstanceClaim claim_instance(const InstanceClaimOps& ops,
                             std::chrono::milliseconds bound = std::chrono::seconds(30),
                             std::chrono::milliseconds step = std::chrono::milliseconds(100));

// The running program's claim; the arguments are the ones the old
// installation starts with should a settled hand-over bring it back.
InstanceClaim claim_this_instance(std::span<const std::string> args);
