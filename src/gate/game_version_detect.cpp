/*
 * Finds the installed game's version on each pass. It locates the Steam app manifest, scans the
 * game's log under that library's prefix, and re-reads the manifest only when its modification
 * time changes. All state lives in the GameVersionRecord edited under the state's lock, and a pass
 * runs locate_manifest, log_step, manifest_step, learn and version_outcome in that order. learn
 * records a build-to-version pair in the known builds and in the settings' "jogoBuilds" once the
 * log line is not older than Steam's update. Only an outcome that differs from the last published
 * one leaves the pass.
 */
#include "gate/game_version_detect.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "common/text.hpp"
#include "gate/game_log_scan.hpp"
#include "platform/game_files.hpp"

namespace fs = std::filesystem;

namespace {

// The fingerprint hashes only this many leading bytes, so a log that merely grows keeps its head
// hash and is told apart by its size alone.
constexpr std::size_t head_bytes = 96;
// At most 512 KiB of the log are scanned, so a version line past that point is never found.
constexpr std::size_t max_log_read = 524'288;
// learn_jogo_build keeps this many of the largest build numbers in "jogoBuilds".
constexpr std::size_t kept_builds = 8;
// Manifest reads stop at 4 MiB, so a key written past that point is not found.
constexpr std::size_t max_manifest_read = 4 * 1024 * 1024;

// The short description of an error's kind the log lines carry.
std::string error_kind(int error) {
  // Codes without a case, including a 0 left when nothing set errno, give "other error".
  switch (error) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    case EINTR: return "operation interrupted";
    case EINVAL: return "invalid input parameter";
    default: return "other error";
  }
}

std::int64_t whole_seconds(fs::file_time_type time) {
  // The file-clock time is converted to the system clock before counting, so the result is in Unix
  // seconds, and times before 1970 become 0.
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : s;
}

// FNV-1a over the length and the bytes: stable for the process's life.
std::uint64_t head_hash(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  // The size is mixed in first, as eight bytes from the lowest up, so the length takes part in the
  // hash as well as the bytes.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(bytes.size() >> (8 * i)));
  for (const char c : bytes) mix(static_cast<unsigned char>(c));
  return h;
}

// Up to `limit` bytes from the start; errno describes a failure.
std::optional<std::string> read_start(const fs::path& path, std::size_t limit, bool& open_failed) {
  std::ifstream in(path, std::ios::binary);
  // open_failed tells an open error from a read error, so callers can prefix "abrir" or "ler".
  open_failed = !in;
  if (!in) return std::nullopt;
  // The buffer is sized to the limit and then shrunk to what was read. A file shorter than the
  // limit sets eof and fail but not bad, so it still succeeds.
  std::string data(limit, '\0');
  in.read(data.data(), static_cast<std::streamsize>(limit));
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

struct ScanError {
  std::string text;
};

// Returns an error for a metadata or read failure, nullopt when the read worked but no version
// line exists, and otherwise the version. The file's modification time is used for a line that
// lacks a bracketed time.
std::variant<std::optional<LogVersion>, ScanError> scan_game_log(const fs::path& path) {
  std::error_code ec;
  const auto mtime = fs::last_write_time(path, ec);
  if (ec) return ScanError{"meta: " + error_kind(ec.value())};
  bool open_failed = false;
  // errno is cleared so that a failure which sets nothing reads as "other error".
  errno = 0;
  const auto data = read_start(path, max_log_read, open_failed);
  if (!data) return ScanError{(open_failed ? "abrir: " : "ler: ") + error_kind(errno)};
  return find_log_version(game_log_text(*data), whole_seconds(mtime));
}

void log_step(GameVersionRecord& r, const fs::path& log, const GameVersionDeps& deps) {
  std::error_code ec;
  const auto size = fs::file_size(log, ec);
  if (ec) return;  // no log (or no metadata): the last version stays
  bool open_failed = false;
  const auto head = read_start(log, head_bytes, open_failed);
  // An unreadable head hashes as 0 and is compared like any other hash.
  const std::uint64_t hash = head ? head_hash(*head) : 0;
  const bool head_same = r.log_fingerprint && r.log_head_hash == hash;
  // With a version already held, only a changed head triggers a rescan, so growth after the line
  // costs nothing. Without one, growth also triggers it, since the line may have been written
  // since. Example: no version, same head, size 1000 to 1500 gives a scan.
  const bool scan = r.log_version ? !head_same : (!head_same || size != r.log_size);
  if (!scan) return;

  auto scanned = scan_game_log(log);
  if (auto* error = std::get_if<ScanError>(&scanned)) {
    // The same error text is logged once until a different one occurs.
    if (error->text != r.last_log_error) {
      if (deps.log) deps.log("registro do jogo: " + error->text);
      r.last_log_error = error->text;
    }
    return;  // no fingerprint: the next pass scans again
  }
  if (auto& found = std::get<std::optional<LogVersion>>(scanned)) {
    r.log_version = found->version;
    r.log_version_time = found->time_s;
  } else {
    // A successful scan without the line drops the old version, so a new log that has not yet
    // written it gives no log version.
    r.log_version.reset();
  }
  // The fingerprint is stored only after a successful scan.
  r.log_fingerprint = true;
  r.log_head_hash = hash;
  r.log_size = size;
}

void locate_manifest(GameVersionRecord& r, const GameVersionDeps& deps) {
  std::error_code ec;
  // A remembered path that is still a regular file is kept without searching again; otherwise the
  // search runs on every pass until it finds one.
  if (r.manifest_path && fs::is_regular_file(*r.manifest_path, ec)) return;
  const auto files = locate_game_files(deps.env);
  if (files) r.manifest_path = files->manifest;
  else r.manifest_path.reset();
}

void manifest_step(GameVersionRecord& r, const GameVersionDeps& deps) {
  if (!r.manifest_path) return;
  std::error_code ec;
  const auto mtime = fs::last_write_time(*r.manifest_path, ec);
  const std::int64_t time = ec ? 0 : whole_seconds(mtime);
  // An unchanged modification time since the last successful read means nothing to do.
  if (time == r.manifest_time) return;
  bool open_failed = false;
  errno = 0;
  const auto text = read_start(*r.manifest_path, max_manifest_read, open_failed);
  if (!text) {
    // Reported once per modification time; the next change of the file retries.
    if (time != r.manifest_failed_time && deps.log) deps.log("steam: " + error_kind(errno));
    r.manifest_failed_time = time;
    return;
  }
  // Remembered only now, so a read that failed is tried again next pass.
  r.manifest_time = time;
  const auto build_text = vdf_value(*text, "buildid");
  const auto build = build_text ? parse_decimal_u64(*build_text) : std::nullopt;
  // A build of 0 or one that does not parse counts as unknown, and its number is stored as 0.
  r.manifest_build_known = build.has_value() && *build != 0;
  r.manifest_build = r.manifest_build_known ? *build : 0;
  const auto updated_text = vdf_value(*text, "lastupdated");
  const auto updated = updated_text ? parse_decimal_u64(*updated_text) : std::nullopt;
  // A missing or unparsable lastupdated gives 0, which any non-negative log time is not older
  // than.
  r.manifest_update_time = updated ? *updated : 0;
}

bool log_not_older(std::int64_t log_time_s, std::uint64_t update_time_s) {
  // Example: log 200 against update 150 gives true, log 150 against update 150 gives true, and log
  // -1 always gives false.
  return log_time_s >= 0 && static_cast<std::uint64_t>(log_time_s) >= update_time_s;
}

void learn(GameVersionRecord& r, const GameVersionDeps& deps) {
  // Learning needs the log line to be at least as new as the build's update, so the logged version
  // belongs to that build.
  if (!r.log_version || !r.manifest_build_known || !log_not_older(r.log_version_time, r.manifest_update_time)) return;
  // A build that is already known is never overwritten.
  if (deps.known->version_of(r.manifest_build)) return;
  deps.known->append(r.manifest_build, *r.log_version);
  // The settings change only when both callbacks are set; the known builds were updated above
  // either way.
  if (!deps.read_jogo_builds || !deps.write_jogo_builds) return;
  deps.write_jogo_builds(learn_jogo_build(deps.read_jogo_builds(), r.manifest_build, *r.log_version));
}

}  // namespace

GameVersionInfo version_outcome(const std::optional<std::string>& log_version, std::int64_t log_time_s,
                                bool build_known, std::uint64_t build, std::uint64_t update_time_s,
                                const std::optional<std::string>& known_version) {
  GameVersionInfo out;
  out.build_known = build_known;
  out.build = build_known ? build : 0;
  if (log_version && (!build_known || log_not_older(log_time_s, update_time_s))) {
    out.version = log_version;
    out.source = "jogo";
  } else if (build_known && known_version) {
    out.version = known_version;
    out.source = "steam";
  } else {
    out.updated = log_version && build_known;  // Steam updated past the log's line
  }
  return out;
}

Json learn_jogo_build(Json jogo_builds, std::uint64_t build, const std::string& version) {
  // A value that is not an object becomes an empty object before the new key goes in.
  if (!jogo_builds.is_object()) jogo_builds = Json::object();
  jogo_builds[std::to_string(build)] = version;
  // Keys are grouped by numeric value, largest first, so every spelling of one number is kept or
  // dropped together.
  std::map<std::uint64_t, std::vector<std::string>, std::greater<>> by_number;
  for (const auto& [key, value] : jogo_builds.items())
    if (const auto number = parse_decimal_u64(key)) by_number[*number].push_back(key);
  std::size_t rank = 0;
  for (const auto& [number, keys] : by_number) {
    // Example: with ten distinct numbers, the eight largest are skipped and every key of the two
    // smallest is erased.
    if (rank++ < kept_builds) continue;
    for (const auto& key : keys) jogo_builds.erase(key);
  }
  return jogo_builds;
}

std::optional<GameVersionInfo> detect_game_version(GameVersionState& state, const GameVersionDeps& deps) {
  return state.edit([&](GameVersionRecord& r) -> std::optional<GameVersionInfo> {
    // The log lives in the Proton prefix of the manifest's library, so the
    // manifest is located first.
    locate_manifest(r, deps);
    if (r.manifest_path) {
      // Two parent steps up from the manifest give the library directory handed to
      // game_local_app_data.
      const fs::path library = r.manifest_path->parent_path().parent_path();
      log_step(r, game_local_app_data(library) / game_log_relative, deps);
    }
    manifest_step(r, deps);
    learn(r, deps);
    // The lookup comes after learn, so a build learned in this pass already has its version.
    const auto known = r.manifest_build_known ? deps.known->version_of(r.manifest_build) : std::nullopt;
    GameVersionInfo outcome = version_outcome(r.log_version, r.log_version_time, r.manifest_build_known,
                                              r.manifest_build, r.manifest_update_time, known);
    // An equal outcome publishes nothing, so callers see each change once.
    if (outcome == r.published) return std::nullopt;
    r.published = outcome;
    return outcome;
  });
}

void game_version_loop(GameVersionState& state, const GameVersionDeps& deps,
                       const std::function<void(const GameVersionInfo&)>& on_new_outcome) {
  for (;;) {
    // The wait comes before each pass, and on_new_outcome runs after the state's lock is released.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (const auto outcome = detect_game_version(state, deps)) on_new_outcome(*outcome);
  }
}
