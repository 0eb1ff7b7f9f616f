#pragma once
// The published updates: GET /<folder>/<name> serves updates/<name> of the
// state folder (latest.json, packages, signatures) as it is on disk.
//
// misbehave.json may hold "manifesto" (for latest.json) and "pacote" (for
// every other file), each with any of: "status" (answer this status, no
// body), "sem_tamanho" (no Content-Length: chunked), "truncar" (announce the
// whole length, send this many bytes, close), "parar_apos" (send this many
// bytes, then nothing until the client gives up), "pausa_ms" (between
// 16 KiB chunks: a slow line).

#include <string>

#include <httplib.h>

#include "maker_state.hpp"
#include "watched_json.hpp"

namespace maker {

void add_update_routes(httplib::Server& server, const StatePaths& paths, WatchedJson& misbehave,
                       const std::string& folder);

}  // namespace maker
