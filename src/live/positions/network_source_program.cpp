/*
 * Wires the network source to the real platform: libsodium for the token, a detached named thread
 * for reading, the process spawner, the steady clock and the app log, all handed to
 * start_reading_helper as HelperStartDeps. Each time a helper is started, the reading callback
 * builds a new DatagramReader, so a new tracker, whose outputs route "coord-update" to the
 * windows, store the last coordinate in the application state and feed heading fixes and
 * cross-check reports, then runs reading_loop on that socket. clear_program_network_flags only
 * writes the shared Turbo's flags.
 */
#include "live/positions/network_source_program.hpp"

#include <pthread.h>

#include <sodium.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <thread>

#include "common/fatal.hpp"
#include "core/diag_record.hpp"
#include "core/log.hpp"
#include "live/heading/giro_fix_feed.hpp"
#include "live/positions/network_source.hpp"
#include "live/router.hpp"
#include "platform/elevation.hpp"
#include "platform/process.hpp"

namespace live {
namespace {

// sodium_init must succeed before randombytes_buf is used; if it fails the program ends rather
// than start a helper with a token that was not drawn.
HelperToken random_token() {
  if (sodium_init() < 0) fatal_exit("the random generator could not be started");
  HelperToken token{};
  randombytes_buf(token.data(), token.size());
  return token;
}

// The body is moved into a thread that is detached, so nothing joins it; std::thread throws
// system_error when no thread can be made, and that ends the program. The name is set from inside
// the new thread itself.
void start_thread(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      pthread_setname_np(pthread_self(), "rede-leitura");
      body();
    }).detach();
  } catch (const std::system_error&) {
    fatal_exit("the reading thread could not be started");
  }
}

}  // namespace

void start_program_network_source(shell::Shell& shell, AppState& state, std::optional<fs::path> resource_dir) {
  Turbo& turbo = program_turbo();
  HelperStartDeps deps;
  deps.sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  deps.log = [](std::string_view message) { app_log("app", message); };
  deps.is_elevated = [] { return is_elevated(); };
  deps.status = program_turbo_status;
  deps.make_token = random_token;
  deps.program_dir = []() -> std::optional<fs::path> {
    const auto exe = current_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
  };
  deps.resource_dir = [resource_dir] { return resource_dir; };
  deps.launch = [](const std::vector<std::string>& argv, std::string_view input,
                   std::function<void(int)> ended) -> std::expected<void, int> {
    // The held input tells the helper when this image ends, a restart included.
    const auto started = spawn_with_held_input(argv, input, std::move(ended));
    if (!started) return std::unexpected(started.error());
    return {};
  };
  deps.start_thread = start_thread;
  deps.own_pid = ::getpid();
  // The steady clock cannot be set back, so the helper's run time used for the restart wait stays
  // correct when the wall clock changes.
  deps.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };

  // The lambda holds shell, state and turbo by reference, so all three must outlive every reading
  // thread it starts; it runs again with a fresh socket and token after each restart.
  start_reading_helper(turbo, shell, deps, [&shell, &state, &turbo](int socket, const HelperToken& token) {
    PositionOutputs outputs;
    outputs.route = [&shell](const Json& payload) { route_live_event(shell, "coord-update", payload, false); };
    outputs.store = [&state](const Json& payload) { state.last_coord.store(payload); };
    outputs.feed_fix = feed_giro_fix;
    outputs.cross_check.log = [](std::string_view message) { app_log("app", message); };
    outputs.cross_check.diag = [](std::string_view type, const Json& fields) { diag_record(type, fields); };
    DatagramReader reader(turbo, token, shell, std::move(outputs), program_turbo_status,
                          [](std::string_view line) { app_log("app", line); });
    reading_loop(turbo, socket, reader);
  });
}

// reading_loop checks `ligado` on each receive turn, so clearing it is enough to end the reading
// thread.
void clear_program_network_flags() {
  Turbo& turbo = program_turbo();
  turbo.ligado = false;
  turbo.ajudante = false;
  turbo.jogo = false;
}

}  // namespace live
