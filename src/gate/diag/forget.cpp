#include "gate/diag/forget.hpp"

#include <algorithm>
#include <map>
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

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void say(const Shared& shared, std::string_view message) {
  if (shared.log) shared.log(message);
}

// The trimmed text of "id" when it is an install id; empty otherwise.
std::string stored_id(const fs::path& id_path) {
  const auto stored = read_file(id_path);
  const std::string_view id = stored ? trim_white_space(*stored) : std::string_view();
  return is_install_id(id) ? std::string(id) : std::string();
}

// Appends `id` to "esquecer"; false when the file did not take it.
bool write_down(const fs::path& path, std::string_view id) {
  std::string pending = read_text_file(path).value_or(std::string());
  if (!pending.empty() && !pending.ends_with('\n')) pending.push_back('\n');
  pending.append(id).push_back('\n');
  return replace_file(path, pending) == ReplaceResult::replaced;
}

}  // namespace

bool forget_owed_or_taken(const Shared& shared, std::string_view id) {
  if (contains(shared.owed.unwritten, id) || shared.owed.taken.contains(id)) return true;
  const auto path = shared.diag_forget_path();
  return path && contains(pending_ids(read_text_file(*path).value_or(std::string())), id);
}

bool write_down_owed(Shared& shared, std::string_view id) {
  auto& unwritten = shared.owed.unwritten;
  const auto owed = std::find(unwritten.begin(), unwritten.end(), id);
  if (owed == unwritten.end()) return true;
  const auto path = shared.diag_forget_path();
  if (!path || !write_down(*path, id)) return false;
  unwritten.erase(owed);
  return true;
}

void note_unanswered_upload(Shared& shared, std::string_view id) {
  const std::int64_t now = shared.clock_ms();
  std::lock_guard guard(shared.file_lock);
  shared.owed.unanswered.insert_or_assign(std::string(id), now);
}

void diag_forget(Shared& shared, const std::function<void()>& start_forget_thread) {
  shared.enabled = false;
  shared.queue.clear();
  {
    std::lock_guard guard(shared.file_lock);
    ++shared.forgets;
    if (const auto queue = shared.diag_queue_path(); queue && !remove_if_present(*queue))
      say(shared, "fila.jsonl nao pode ser apagada");
    if (const auto id_path = shared.diag_id_path()) {
      const std::string id = stored_id(*id_path);
      const auto forget_path = shared.diag_forget_path();
      auto& owed = shared.owed;
      if (!id.empty() && contains(owed.unwritten, id)) {
        // Still owed from an earlier forget: the file stays its record.
      } else if (!id.empty() && !owed.taken.contains(id) && !(forget_path && write_down(*forget_path, id))) {
        // Sent from memory by the passes; the file keeps it across a restart
        // until the service has it.
        owed.unwritten.push_back(id);
        say(shared, "esquecer nao pode ser gravado; o id fica ate o servico receber o pedido");
      } else if (!remove_if_present(*id_path)) {
        say(shared, "id nao pode ser apagado");
      }
    }
  }
  if (start_forget_thread) start_forget_thread();
  shared.wake.wake();
}

void diag_forget_pass(Shared& shared, Sender& sender) {
  std::lock_guard pass(shared.forget_lock);
  const auto path = shared.diag_forget_path();
  if (!path) return;
  std::vector<std::string> ids;
  {
    std::lock_guard guard(shared.file_lock);
    auto& owed = shared.owed;
    // An id still stored while diagnostics are off was left by a forget that
    // could not write it down, before this run began.
    if (const auto id_path = shared.diag_id_path(); id_path && !shared.enabled.load()) {
      const std::string id = stored_id(*id_path);
      if (!id.empty() && !owed.taken.contains(id) && !contains(owed.unwritten, id)) owed.unwritten.push_back(id);
    }
    const auto text = read_text_file(*path);
    if (!text && owed.unwritten.empty()) return;
    ids = pending_ids(text.value_or(std::string()));
    for (const auto& id : owed.unwritten) {
      if (!contains(ids, id)) ids.push_back(id);
    }
  }

  std::map<std::string, std::int64_t> delivered;  // id -> when its request began
  for (const auto& id : ids) {
    // After any upload in progress, which may carry this id.
    std::lock_guard sending(shared.send_lock);
    const std::int64_t began = shared.clock_ms();
    if (sender.send("/v1/esquecer", json_text(Json{{"install_id", id}})).done()) delivered.emplace(id, began);
  }

  std::lock_guard guard(shared.file_lock);
  auto& owed = shared.owed;
  std::set<std::string, std::less<>> taken;
  for (const auto& [id, began] : delivered) {
    const auto late = owed.unanswered.find(id);
    // An unanswered upload may still be stored after this forget: a later
    // pass sends it again.
    if (late != owed.unanswered.end() && began < late->second + shared.late_store_ms) continue;
    if (late != owed.unanswered.end()) owed.unanswered.erase(late);
    taken.insert(id);
    owed.taken.insert(id);
  }
  std::erase_if(owed.unwritten, [&](const std::string& id) { return taken.contains(id); });

  const auto text = read_text_file(*path);
  std::vector<std::string> keep;
  for (auto& id : pending_ids(text.value_or(std::string()))) {
    if (!taken.contains(id)) keep.push_back(std::move(id));
  }
  for (const auto& id : owed.unwritten) {
    if (!contains(keep, id)) keep.push_back(id);
  }
  bool written = true;
  if (keep.empty()) {
    std::error_code ignored;
    fs::remove(*path, ignored);
  } else if (!text || *text != id_lines(keep)) {
    written = replace_file(*path, id_lines(keep)) == ReplaceResult::replaced;
  }
  if (written) owed.unwritten.clear();

  // The stored id goes once its forget is sent, or written down to be sent.
  if (const auto id_path = shared.diag_id_path()) {
    const std::string id = stored_id(*id_path);
    if (!id.empty() && (taken.contains(id) || (written && contains(keep, id))) && !remove_if_present(*id_path))
      say(shared, "id nao pode ser apagado");
  }
}

}  // namespace diag
