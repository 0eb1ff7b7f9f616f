#pragma once
// Forgetting: switching diagnostics off deletes what this computer still
// holds and hands the install id to the forget requests, which the service
// must take before the id leaves the file "esquecer".

#include <functional>

#include "gate/diag/sender.hpp"
#include "gate/diag/shared.hpp"

namespace diag {

// Recording off, memory queue emptied, "fila.jsonl" and "id" deleted, a
// valid id appended to "esquecer"; then `start_forget_thread` (which runs a
// forget pass) and the worker woken.
void diag_forget(Shared& shared, const std::function<void()>& start_forget_thread);

// Sends one forget request per id in "esquecer" and removes the ids the
// service took (delivered or refused). Passes run one at a time, and the file
// is read again under the lock before it is rewritten, so an id appended by a
// forget meanwhile stays. Each request waits for an upload in progress, so no
// batch of a forgotten id reaches the service after its forget.
void diag_forget_pass(Shared& shared, Sender& sender);

}  // namespace diag
