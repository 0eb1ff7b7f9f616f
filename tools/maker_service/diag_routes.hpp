#pragma once
// The maker service's diagnostics intake: POST /v1/lote stores each accepted
// batch as one file under diag/<install id>/ of the state folder, POST
// /v1/esquecer removes that folder. Both take only gzip-encoded JSON.
// diag-diario.txt in the state folder lists what was done, in order: "lote
// <install id>" per batch stored, "esquecer <install id>" per forget.
//
// misbehave.json may hold "lote" and "esquecer" objects with "status" (answer
// this status and store or remove nothing), "retry_after" (a text sent as the
// Retry-After header), "tamanho" (a plain-text body of this many bytes) and
// "atraso_ms" (wait before answering).

#include <httplib.h>

#include "maker_state.hpp"
#include "watched_json.hpp"

namespace maker {

void add_diag_routes(httplib::Server& server, const StatePaths& paths, WatchedJson& misbehave);

}  // namespace maker
