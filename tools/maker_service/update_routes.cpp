/*
 * Serves files of the state folder's updates directory, with faults taken on each request from the
 * misbehave file's "manifesto" object for latest.json and "pacote" for any other name. The handler
 * answers a forced status with no body, answers 404 for a name that is not plain or a file that
 * cannot be opened, and otherwise reads the whole file and passes it to serve. serve works out how
 * many bytes to send and whether to end or stall afterwards, then streams through a sized or a
 * chunked cpp-httplib content provider.
 */
#include "update_routes.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace maker {
namespace {

using nlohmann::json;

// One name inside updates/, nothing that climbs out or is hidden.
bool plain_name(const std::string& name) {
  // Allows only letters, digits, '.', '-' and '_' with no leading dot, so ".." and ".hidden" are
  // refused; the route pattern already keeps out '/'.
  return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
  });
}

std::int64_t option(const json& m, const char* key, std::int64_t fallback) {
  const auto it = m.is_object() ? m.find(key) : m.end();
  // Only integer JSON numbers count; 5.0 or "5" give the fallback.
  return it != m.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

void sleep_ms(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void serve(const std::shared_ptr<const std::string>& body, const json& how, httplib::Response& res) {
  const char* type = "application/octet-stream";
  const std::int64_t size = static_cast<std::int64_t>(body->size());
  const std::int64_t truncate = std::min(option(how, "truncar", size), size);
  const std::int64_t stop_after = std::min(option(how, "parar_apos", size), size);
  const std::int64_t pause = option(how, "pausa_ms", 0);
  // With size 100, truncar 40 and parar_apos 60, limit is 40 and stall is true since 60 < 100, so
  // 40 bytes go out and then the connection stalls.
  const std::int64_t limit = std::min(truncate, stop_after);
  const bool stall = stop_after < size;
  // Writes from `offset` up to `limit` in small chunks; past it, either ends
  // the connection early or holds it open without a byte.
  auto provide = [body, limit, stall, pause](std::size_t offset, httplib::DataSink& sink) {
    const auto at = static_cast<std::int64_t>(offset);
    if (at < limit) {
      // At most 16 KiB per call, with the pause taken before each chunk.
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(16 * 1024, limit - at));
      if (pause > 0) sleep_ms(pause);
      return sink.write(body->data() + offset, n);
    }
    if (stall) {
      // Waits up to 1200 × 100 ms, about two minutes, while the sink stays writable, then returns
      // false to end the connection.
      for (int i = 0; i < 1200 && sink.is_writable(); ++i) sleep_ms(100);
    }
    return false;
  };
  // In chunked mode, done ends the body cleanly at size; in sized mode, returning false short of
  // size leaves the client with fewer bytes than Content-Length announced.
  if (how.is_object() && how.value("sem_tamanho", false)) {
    res.set_chunked_content_provider(type, [provide, size](std::size_t offset, httplib::DataSink& sink) {
      if (static_cast<std::int64_t>(offset) >= size) {
        sink.done();
        return true;
      }
      return provide(offset, sink);
    });
    return;
  }
  res.set_content_provider(static_cast<std::size_t>(size), type,
                           [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             return provide(offset, sink);
                           });
}

}  // namespace

void add_update_routes(httplib::Server& server, const StatePaths& paths, WatchedJson& misbehave,
                       const std::string& folder) {
  const std::string pattern = "/" + folder + "/([^/]+)";
  // paths is copied into the handler, but misbehave is captured by reference and must outlive the
  // server.
  server.Get(pattern, [paths, &misbehave](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const json m = misbehave.current();
    const json how = m.is_object() ? m.value(name == "latest.json" ? "manifesto" : "pacote", json::object()) : json::object();
    if (const auto status = option(how, "status", 0); status > 0) {
      res.status = static_cast<int>(status);
      return;
    }
    // The stream is opened before the name check but only read once plain_name has passed.
    std::ifstream in(paths.updates() / name, std::ios::binary);
    if (!plain_name(name) || !in) {
      res.status = 404;
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    res.status = 200;
    // The provider lambdas copy the shared pointer, which keeps the body alive after the handler
    // returns.
    serve(std::make_shared<const std::string>(text.str()), how, res);
  });
}

}  // namespace maker
