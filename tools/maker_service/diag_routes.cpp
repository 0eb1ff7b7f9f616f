/*
 * Registers two POST handlers that share a misbehaviour hook, a body check and an append-only
 * journal. Each request first consults the current misbehave.json, then gzip_json, which needs the
 * gzip header and a JSON object with a well-formed install_id. Only after both pass does a handler
 * touch diag/: batches go to a temporary file renamed to .json, and forgets remove the install's
 * folder. Each success appends one journal line.
 */
#include "diag_routes.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace maker {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Only this form may name a folder, so no request can reach outside diag/.
bool is_install_id(const std::string& text) {
  // Exactly 36 characters, with hyphens at 8, 13, 18 and 23 and lowercase hex elsewhere, so no
  // slash, dot or uppercase letter ever gets in.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

void answer(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(json{{"erro", why}}.dump(), "application/json");
}

// The test's misbehaviour for a route, answered here; false when there is none.
bool misbehaved(const json& all, const char* route, httplib::Response& res) {
  // A missing route entry or a non-object file gives an empty object, and an entry that is not an
  // object is ignored; either way the real handler runs.
  const json m = all.is_object() ? all.value(route, json::object()) : json::object();
  if (!m.is_object()) return false;
  // The delay applies even without a status, so atraso_ms alone only slows a normal answer.
  if (const auto delay = m.value("atraso_ms", 0); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const int status = m.value("status", 0);
  if (status == 0) return false;
  if (m.contains("retry_after") && m["retry_after"].is_string())
    res.set_header("Retry-After", m["retry_after"].get<std::string>());
  answer(res, status, "status de teste");
  // A tamanho body replaces the JSON error set just above.
  if (const auto size = m.value("tamanho", std::size_t{0}); size > 0)
    res.set_content(std::string(size, ' '), "text/plain");
  return true;
}

// The decompressed JSON object of a gzip request (httplib inflates the body
// when the request says gzip); nothing, with the answer set, otherwise.
std::optional<json> gzip_json(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Content-Encoding") != "gzip") {
    answer(res, 415, "corpo sem gzip");
    return std::nullopt;
  }
  // Parsing without exceptions turns bad JSON into a discarded value, which fails the object check
  // below and answers 400.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("install_id") || !body["install_id"].is_string() ||
      !is_install_id(body["install_id"].get<std::string>())) {
    answer(res, 400, "corpo invalido");
    return std::nullopt;
  }
  return body;
}

// One line per batch stored and per forget done, in the order they happened,
// so a test can tell which came first.
void journal(const fs::path& file, const std::string& line) {
  // One mutex for both routes, so lines from concurrent batches and forgets never interleave.
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::ofstream(file, std::ios::app) << line << "\n";
}

}  // namespace

void add_diag_routes(httplib::Server& server, const StatePaths& paths, WatchedJson& misbehave) {
  const fs::path root = paths.folder / "diag";
  const fs::path diary = paths.folder / "diag-diario.txt";
  server.Post("/v1/lote", [root, diary, &misbehave](const httplib::Request& req, httplib::Response& res) {
    // Shared by every call of this handler. File names are epoch milliseconds, a dash and this
    // counter, so two batches in the same millisecond still get distinct names.
    static std::atomic<std::uint64_t> sequence{0};
    if (misbehaved(misbehave.current(), "lote", res)) return;
    auto body = gzip_json(req, res);
    if (!body) return;
    const json& events = (*body)["eventos"];
    if (!events.is_array() || events.empty() || events.size() > 400) {
      answer(res, 400, "eventos invalidos");
      return;
    }
    const fs::path folder = root / (*body)["install_id"].get<std::string>();
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string name = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count()) +
                             "-" + std::to_string(sequence++);
    {
      // Written as .tmp and then renamed, so a listing of .json files never sees a half-written
      // batch; a file that could not be created leaves nothing to rename and answers 500.
      std::ofstream out(folder / (name + ".tmp"), std::ios::binary);
      out << req.body;
    }
    fs::rename(folder / (name + ".tmp"), folder / (name + ".json"), error);
    if (error) {
      answer(res, 500, "nao gravou");
      return;
    }
    journal(diary, "lote " + (*body)["install_id"].get<std::string>());
    res.status = 202;
    res.set_content("{}", "application/json");
  });
  server.Post("/v1/esquecer", [root, diary, &misbehave](const httplib::Request& req, httplib::Response& res) {
    if (misbehaved(misbehave.current(), "esquecer", res)) return;
    auto body = gzip_json(req, res);
    if (!body) return;
    std::error_code error;
    // Removing an install that has no folder is no error, so a repeated forget still answers 200
    // and is still journalled.
    fs::remove_all(root / (*body)["install_id"].get<std::string>(), error);
    journal(diary, "esquecer " + (*body)["install_id"].get<std::string>());
    res.status = 200;
    res.set_content("{}", "application/json");
  });
}

}  // namespace maker
