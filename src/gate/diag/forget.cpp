#include "gate/diag/forget.hpp"

#include <set>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "gate/diag/queue_file.hpp"

namespace diag {
namespace {

// The valid ids of the file's text, in order, each once.
std::vector<std::string> pending_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::set<std::string, std::less<>> seen;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_white_space(text.substr(0, end));
    if (is_install_id(line) && seen.insert(std::string(line)).second) ids.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return ids;
}

std::string id_lines(const std::vector<std::string>& ids) {
  std::string text;
  for (const auto& id : ids) text.append(id).push_back('\n');
  return text;
}

}  // namespace

void diag_forget(Shared& shared, const std::function<void()>& start_forget_thread) {
  shared.enabled = false;
  shared.queue.clear();
  {
    std::lock_guard guard(shared.file_lock);
    ++shared.forgets;
    std::error_code ignored;
    if (const auto queue = shared.diag_queue_path()) fs::remove(*queue, ignored);
    if (const auto id_path = shared.diag_id_path()) {
      const auto stored = read_file(*id_path);
      const std::string_view id = stored ? trim_white_space(*stored) : std::string_view();
      const auto forget_path = shared.diag_forget_path();
      if (is_install_id(id) && forget_path) {
        std::string pending = read_text_file(*forget_path).value_or(std::string());
        if (!pending.empty() && !pending.ends_with('\n')) pending.push_back('\n');
        pending.append(id).push_back('\n');
        (void)replace_file(*forget_path, pending);
      }
      fs::remove(*id_path, ignored);
    }
  }
  if (start_forget_thread) start_forget_thread();
  shared.wake.wake();
}

void diag_forget_pass(Shared& shared, Sender& sender) {
  std::lock_guard pass(shared.forget_lock);
  const auto path = shared.diag_forget_path();
  if (!path) return;
  std::optional<std::string> text;
  {
    std::lock_guard guard(shared.file_lock);
    text = read_text_file(*path);
  }
  if (!text) return;

  std::set<std::string, std::less<>> done;
  for (const auto& id : pending_ids(*text)) {
    // After any upload in progress, which may carry this id.
    std::lock_guard sending(shared.send_lock);
    if (sender.send("/v1/esquecer", json_text(Json{{"install_id", id}})).done()) done.insert(id);
  }

  std::lock_guard guard(shared.file_lock);
  std::vector<std::string> keep;
  for (auto& id : pending_ids(read_text_file(*path).value_or(std::string()))) {
    if (!done.contains(id)) keep.push_back(std::move(id));
  }
  std::error_code ignored;
  if (keep.empty()) fs::remove(*path, ignored);
  else (void)replace_file(*path, id_lines(keep));
}

}  // namespace diag
