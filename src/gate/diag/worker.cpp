#include "gate/diag/worker.hpp"

#include <optional>
#include <vector>

#include "gate/diag/batch.hpp"
#include "gate/diag/forget.hpp"
#include "gate/diag/queue_file.hpp"

namespace diag {
namespace {

std::vector<std::string> unsent(const std::vector<std::string>& lines, std::size_t from) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

}  // namespace

bool WorkerEnv::remove_queue_file(const fs::path& path) { return remove_if_present(path); }

Worker::Worker(Shared& shared, Sender& sender, WorkerEnv& env) : shared_(shared), sender_(sender), env_(env) {}

void Worker::start() {
  const std::int64_t now = env_.now_ms();
  next_batch_ = now + batch_interval_s * 1000;
  next_forget_ = now + first_forget_ms;
  failures_ = 0;
}

void Worker::turn() {
  env_.wait(shared_.wake, wait_ms);
  // Read before the drain: lines taken out before a forget never reach the
  // disk after it, even when diagnostics are on again by then.
  const std::uint64_t seen = shared_.forgets.load();
  const std::vector<std::string> drained = shared_.queue.take_all();
  if (!drained.empty()) append_queue_lines(shared_, drained, seen);

  const std::int64_t before_pass = env_.now_ms();
  if (before_pass >= next_forget_) {
    diag_forget_pass(shared_, sender_);
    next_forget_ = before_pass + forget_every_ms;
  }
  if (env_.now_ms() < next_batch_) return;
  const std::int64_t delay_s = run_batch();
  next_batch_ = env_.now_ms() + delay_s * 1000;
}

void Worker::run() {
  start();
  for (;;) turn();
}

std::array<std::uint8_t, 16> Worker::random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t r = env_.random_u64();
    for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  return bytes;
}

std::int64_t Worker::run_batch() {
  if (!shared_.enabled.load()) return batch_interval_s;
  // A forget from here on ends the run: nothing it took out goes up or back.
  const std::uint64_t seen = shared_.forgets.load();
  TakeOut taken = take_out_queue(shared_, [this](const fs::path& path) { return env_.remove_queue_file(path); });
  if (!taken.removed) {
    // Lines that stay in the file would go up again at every run.
    if (!queue_stuck_) env_.log("fila.jsonl nao pode ser apagada; nenhum lote sera enviado enquanto isso durar");
    queue_stuck_ = true;
    return batch_interval_s;
  }
  queue_stuck_ = false;
  const std::vector<std::string> lines = std::move(taken.lines);
  if (lines.empty()) {
    failures_ = 0;
    return batch_interval_s;
  }

  EnvelopeInputs in;
  in.lang = env_.lang();
  const auto id = install_id_for_batch(shared_, seen, [this] { return random_bytes(); });
  if (!id) {
    requeue_diag_lines(shared_, lines, seen);
    return batch_interval_s;
  }
  in.install_id = *id;
  in.app_version = env_.app_version();
  in.os = env_.os();
  const GameVersionInfo game = env_.game_version();
  in.game_version = game.version;
  if (game.build_known) in.game_build = game.build;
  in.primary_monitor = env_.primary_monitor();
  const Json envelope = batch_envelope(in);

  // Lines that are not events, or too old or too far ahead, go for good.
  const std::int64_t now_ms = env_.unix_ms();
  std::vector<std::string> kept;
  std::vector<Json> events;
  for (const auto& line : lines) {
    if (auto event = next_batch_event(line, now_ms)) {
      kept.push_back(line);
      events.push_back(std::move(*event));
    }
  }

  const std::size_t base = batch_size_base(envelope);
  std::size_t next = 0;
  int sent = 0;
  while (shared_.still_on(seen) && next < kept.size()) {
    const std::size_t count = batch_extent(kept, next, base);
    if (count == 0) {  // too large for any request
      ++next;
      continue;
    }
    Json body = envelope;
    body["eventos"] = Json::array();
    for (std::size_t i = next; i < next + count; ++i) body["eventos"].push_back(events[i]);
    std::optional<SendOutcome> outcome;
    {
      // Checked under the lock a forget request takes too: a forget sent
      // before this point ends the run, one made later waits for this upload.
      std::lock_guard sending(shared_.send_lock);
      if (shared_.still_on(seen)) {
        outcome = sender_.send("/v1/lote", json_text(body));
        if (outcome->may_have_arrived) note_unanswered_upload(shared_, *id);
      }
    }
    if (!outcome) break;
    if (!outcome->done()) {
      requeue_diag_lines(shared_, unsent(kept, next), seen);
      return backoff_delay_s(failures_, *outcome, env_.random_u64());
    }
    failures_ = 0;
    next += count;
    if (++sent >= run_max_batches) break;
  }
  requeue_diag_lines(shared_, unsent(kept, next), seen);
  return batch_interval_s;
}

}  // namespace diag
