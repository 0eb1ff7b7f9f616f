#pragma once
// Fakes for the diagnostics worker and forget pass: a sender that answers
// from a script and keeps what it was sent, and an environment whose clock
// moves only when the worker waits.

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gate/diag/sender.hpp"
#include "gate/diag/worker.hpp"

struct ScriptedSender final : diag::Sender {
  struct Sent {
    std::string path;
    Json body;
  };
  std::deque<diag::SendOutcome> script;  // empty: delivered
  std::vector<Sent> sent;
  std::function<void()> during;  // runs inside every send
  int most_at_once = 0;          // the most requests that were in progress together
  mutable std::mutex lock;       // a forget thread may send beside the worker

  diag::SendOutcome send(std::string_view path, std::string_view json_body) override {
    {
      std::lock_guard guard(lock);
      sent.push_back({std::string(path), *json_parse(json_body)});
      most_at_once = std::max(most_at_once, ++in_progress_);
    }
    if (during) during();
    std::lock_guard guard(lock);
    --in_progress_;
    if (script.empty()) return {diag::SendOutcome::Kind::delivered, 0, 200};
    const auto next = script.front();
    script.pop_front();
    return next;
  }
  std::size_t count(std::string_view path) const {
    std::lock_guard guard(lock);
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.path == path; }));
  }

 private:
  int in_progress_ = 0;
};

inline diag::SendOutcome retry_after(std::uint64_t s) { return {diag::SendOutcome::Kind::retry_after, s, 503}; }
inline diag::SendOutcome retry_later() { return {diag::SendOutcome::Kind::retry_later, 0, 0}; }
inline diag::SendOutcome refused(long status) { return {diag::SendOutcome::Kind::refused, 0, status}; }
// The request went out and no answer came back in time.
inline diag::SendOutcome unanswered() { return {diag::SendOutcome::Kind::retry_later, 0, 0, true}; }

struct FakeWorkerEnv final : diag::WorkerEnv {
  std::int64_t mono = 1'000'000;
  std::int64_t wall = 1'765'000'000'000;
  std::uint64_t random = 0;
  Json language = "pt-BR";
  GameVersionInfo game{true, 19571416, std::string("0.21.784"), "jogo", false};
  std::optional<std::pair<std::uint32_t, std::uint32_t>> monitor = std::pair{1920u, 1080u};

  std::int64_t now_ms() override { return mono; }
  void wait(diag::Wake& wake, std::int64_t ms) override {
    if (!wake.take()) {
      mono += ms;
      wall += ms;
    }
  }
  std::int64_t unix_ms() override { return wall; }
  std::uint64_t random_u64() override { return random++; }
  Json lang() override { return language; }
  GameVersionInfo game_version() override { return game; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_monitor() override { return monitor; }
  std::string app_version() override { return "2.7.0"; }
  std::string os() override { return "Linux 6.1.0"; }
  std::vector<std::string> logged;
  void log(std::string_view message) override { logged.emplace_back(message); }
  bool queue_file_stays = false;  // a read-only folder or an immutable file
  bool remove_queue_file(const std::filesystem::path& path) override {
    return !queue_file_stays && diag::WorkerEnv::remove_queue_file(path);
  }
};
