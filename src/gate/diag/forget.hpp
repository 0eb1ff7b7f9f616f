#pragma once
// Forgetting: switching diagnostics off deletes what this computer still
// holds and hands the install id to the forget requests, which the service
// must take before the id leaves the file "esquecer".

#include <functional>
#include <string>
#include <string_view>

#include "gate/diag/sender.hpp"
#include "gate/diag/shared.hpp"

namespace diag {

// Recording off, memory queue emptied, "fila.jsonl" deleted, a valid id
// appended to "esquecer"; then `start_forget_thread` (which runs a forget
// pass) and the worker woken. The id is deleted once "esquecer" holds it.
// When the file cannot take it (a full folder), or the switch-off could not
// be saved in the settings, "id" is renamed to "id.esquecer" instead, which
// keeps both across a restart; where even that fails (a read-only folder)
// the id stays and its forget is sent from memory. What cannot be deleted
// is logged.
void diag_forget(Shared& shared, const std::function<void()>& start_forget_thread);

// Sends one forget request per owed id ("esquecer", "id.esquecer", those
// neither could take, and an id left stored while diagnostics are off) and
// removes the ids the service took (delivered or refused). "id.esquecer"
// goes once its forget is taken and the settings hold the switch-off. Passes run one at a time, and the file
// is read again under the lock before it is rewritten, so an id appended by a
// forget meanwhile stays. Each request waits for an upload in progress, and
// an id whose upload went unanswered shortly before its forget is kept for a
// later pass, so no batch of a forgotten id stays at the service.
void diag_forget_pass(Shared& shared, Sender& sender);

// An upload of `id` ended without an answer (the service may still store it).
void note_unanswered_upload(Shared& shared, std::string_view id);

// Whether a forget of `id` is owed or was taken: such an id never carries a
// batch again. The caller holds the file lock.
bool forget_owed_or_taken(const Shared& shared, std::string_view id);

// A switch-off is on record in "id.esquecer": at start-up the user's last
// word was off, whatever the settings file says.
bool switch_off_on_record(Shared& shared);

// The user switched on again, so "id.esquecer" no longer speaks for them:
// its owed forget moves to "esquecer" and the record goes. False when it
// stays (the folder cannot take the forget yet); no new id may be made then.
// The caller holds the file lock.
bool end_switch_off_record(Shared& shared);

// Before "id" is replaced: writes an owed forget that only memory holds down
// to "esquecer", so it outlives the file; false when the file cannot take it.
// The caller holds the file lock.
bool write_down_owed(Shared& shared, std::string_view id);

}  // namespace diag
