#include "gate/update/takeover.hpp"

#include <algorithm>

TakeoverOutcome await_takeover(TakeoverWatch& watch, std::chrono::milliseconds bound, std::chrono::milliseconds step) {
  for (auto left = bound;;) {
    const auto wait = std::min(step, left);
    // An end seen with the report still fails: the old installation is
    // gone for good once this returns, so a new one already dead is not kept.
    if (const auto ended = watch.wait_end(wait)) return {TakeoverOutcome::Kind::Ended, *ended};
    if (watch.proved()) return {TakeoverOutcome::Kind::TookOver, 0};
    if (watch.cut_short()) return {TakeoverOutcome::Kind::CutShort, 0};
    left -= wait;
    if (left.count() <= 0) return {TakeoverOutcome::Kind::Stalled, 0};
  }
}

std::string program_end_text(int status) {
  if (status < 0) return "terminou";
  if (status > 128) return "terminou pelo sinal " + std::to_string(status - 128);
  return "saiu com o codigo " + std::to_string(status);
}

std::string takeover_failure_text(const TakeoverOutcome& outcome, std::chrono::milliseconds bound) {
  switch (outcome.kind) {
    case TakeoverOutcome::Kind::Ended:
      return program_end_text(outcome.status);
    case TakeoverOutcome::Kind::Stalled:
      return "nao assumiu em " + std::to_string(bound.count() / 1000) + " s";
    case TakeoverOutcome::Kind::CutShort:
      return "o programa foi fechado durante a troca";
    case TakeoverOutcome::Kind::TookOver:
      break;
  }
  return "assumiu";
}
