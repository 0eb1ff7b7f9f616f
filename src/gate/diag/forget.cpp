#include "gate/diag/forget.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Renames "id" to the switch-off record, never over an earlier one; with no
// "id", an empty record. Neither takes free space. False when the folder
// takes neither (read-only), or "id" would replace an earlier record.
bool keep_as_record(const fs::path& id_path, const fs::path& record) {
  if (::renameat2(AT_FDCWD, id_path.c_str(), AT_FDCWD, record.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != ENOENT) return false;
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST;  // an earlier record says the same
  ::close(fd);
  return true;
}

// After a pass: the record goes once its forget is taken and the settings
// hold the switch-off. While they do not, a taken id is emptied out of it
// (truncating takes no space), so the record only says off.
void settle_record(Shared& shared, bool off_unsaved) {
  const auto record = shared.diag_switch_off_path();
  if (!record || !present(*record)) return;
  const std::string id = stored_id(*record);
  if (!id.empty() && !shared.owed.taken.contains(id)) return;
  if (off_unsaved) {
    std::error_code ignored;
    if (!id.empty()) fs::resize_file(*record, 0, ignored);
    return;
  }
  if (!remove_if_present(*record)) say(shared, "id.esquecer nao pode ser apagado");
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
  // Asked outside the file lock: it may save the settings again.
  const bool off_unsaved = shared.switch_off_unsaved && shared.switch_off_unsaved();
  {
    std::lock_guard guard(shared.file_lock);
    ++shared.forgets;
    if (const auto queue = shared.diag_queue_path(); queue && !remove_if_present(*queue))
      say(shared, "fila.jsonl nao pode ser apagada");
    const auto id_path = shared.diag_id_path();
    const auto record = shared.diag_switch_off_path();
    if (id_path && record) {
      const std::string id = stored_id(*id_path);
      auto& owed = shared.owed;
      const bool owes = !id.empty() && !owed.taken.contains(id);
      // Renamed first when the settings lack the switch-off: the record then
      // keeps the switch-off and the forget alike.
      bool recorded = off_unsaved && keep_as_record(*id_path, *record);
      bool written = recorded || !owes;
      if (!written) {
        const auto forget_path = shared.diag_forget_path();
        written = forget_path && write_down(*forget_path, id);
        if (!written) {
          recorded = keep_as_record(*id_path, *record);
          say(shared, recorded ? "esquecer nao pode ser gravado; o pedido fica em id.esquecer ate o servico o receber"
                               : "esquecer nao pode ser gravado; o id fica ate o servico receber o pedido");
        }
      }
      if (owes && (written || recorded)) std::erase(owed.unwritten, id);
      if (!written && !recorded) {
        // Sent from memory by the passes; the id file keeps it across a
        // restart while diagnostics are off.
        if (!contains(owed.unwritten, id)) owed.unwritten.push_back(id);
      } else if (!recorded && !remove_if_present(*id_path)) {
        say(shared, "id nao pode ser apagado");
      }
    }
  }
  if (start_forget_thread) start_forget_thread();
  shared.wake.wake();
}

bool switch_off_on_record(Shared& shared) {
  const auto record = shared.diag_switch_off_path();
  if (!record) return false;
  std::lock_guard guard(shared.file_lock);
  return present(*record);
}

bool end_switch_off_record(Shared& shared) {
  const auto record = shared.diag_switch_off_path();
  if (!record || !present(*record)) return true;
  if (const std::string id = stored_id(*record); !id.empty() && !shared.owed.taken.contains(id)) {
    const auto path = shared.diag_forget_path();
    if (!path) return false;
    const bool pending = contains(pending_ids(read_text_file(*path).value_or(std::string())), id);
    if (!pending && !write_down(*path, id)) return false;
  }
  return remove_if_present(*record);
}

void diag_forget_pass(Shared& shared, Sender& sender) {
  std::lock_guard pass(shared.forget_lock);
  const auto path = shared.diag_forget_path();
  if (!path) return;
  std::vector<std::string> ids;
  // A switch-off record, or ids that only memory and "id" hold (a read-only
  // folder): the settings are asked whether they hold the switch-off.
  bool settings_matter = false;
  {
    std::lock_guard guard(shared.file_lock);
    auto& owed = shared.owed;
    std::string recorded;
    if (const auto record = shared.diag_switch_off_path(); record && present(*record)) {
      settings_matter = true;
      recorded = stored_id(*record);
      if (owed.taken.contains(recorded)) recorded.clear();
    }
    // An id still stored while diagnostics are off was left by a forget that
    // could not write it down, before this run began.
    if (const auto id_path = shared.diag_id_path(); id_path && !shared.enabled.load()) {
      const std::string id = stored_id(*id_path);
      if (!id.empty() && !owed.taken.contains(id) && !contains(owed.unwritten, id)) owed.unwritten.push_back(id);
    }
    const auto text = read_text_file(*path);
    settings_matter = settings_matter || !owed.unwritten.empty();
    if (!text && !settings_matter) return;
    ids = pending_ids(text.value_or(std::string()));
    for (const auto& id : owed.unwritten) {
      if (!contains(ids, id)) ids.push_back(id);
    }
    if (!recorded.empty() && !contains(ids, recorded)) ids.push_back(recorded);
  }

  std::map<std::string, std::int64_t> delivered;  // id -> when its request began
  for (const auto& id : ids) {
    // After any upload in progress, which may carry this id.
    std::lock_guard sending(shared.send_lock);
    const std::int64_t began = shared.clock_ms();
    if (sender.send("/v1/esquecer", json_text(Json{{"install_id", id}})).done()) delivered.emplace(id, began);
  }
  // Asked outside the file lock: it may save the settings again.
  const bool off_unsaved = settings_matter && shared.switch_off_unsaved && shared.switch_off_unsaved();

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

  // The stored id goes once its forget is sent, or written down to be sent;
  // renamed instead while the settings lack the switch-off (a folder that
  // was read-only takes the rename now), so a restart stays off.
  const auto id_path = shared.diag_id_path();
  const auto record = shared.diag_switch_off_path();
  if (id_path && record) {
    const std::string id = stored_id(*id_path);
    if (!id.empty() && (taken.contains(id) || (written && contains(keep, id))) &&
        !(off_unsaved && keep_as_record(*id_path, *record)) && !remove_if_present(*id_path))
      say(shared, "id nao pode ser apagado");
  }
  settle_record(shared, off_unsaved);
}

}  // namespace diag
