/*
 * Runs the helper process that sends positions over loopback UDP and turns its datagrams into page
 * events. start_reading_helper opens the socket, checks elevation, finds and launches the helper
 * with the port and a token, then starts the reading thread. When the helper exits it clears the
 * state and restarts it after doubling waits. reading_loop alternates the map-screen cross-check
 * with a receive of up to 500 ms, and DatagramReader::handle checks each datagram against the
 * token. Status text goes to the Turbo state and the log, while position data goes through the
 * tracker to publish. Turbo's ligado flag both guards against a second start and keeps the reading
 * loop running.
 */
#include "live/positions/network_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "common/text.hpp"
#include "live/positions/position_scan.hpp"
#include "platform/elevation.hpp"

namespace live {
namespace {

// Every call to start_reading_helper waits this long before trying to start.
constexpr auto helper_start_delay = std::chrono::milliseconds(800);

// JSON numbers cannot hold NaN or infinity, so those are sent as null.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

bool file_readable(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A UDP socket on 127.0.0.1 with a port the system picks: (socket, port), or
// the errno of the failure (the port included: a helper sent to port 0 could
// never reach us).
std::expected<std::pair<int, std::uint16_t>, int> loopback_socket() {
  // SOCK_CLOEXEC keeps the socket from being inherited by processes started through exec, the
  // helper among them.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The address leaves the port at zero so the system picks one, and getsockname reads back the
  // port it chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) {
    // The family check can fail with errno still 0, so EAFNOSUPPORT is reported in that case.
    const int failure = errno != 0 ? errno : EAFNOSUPPORT;
    ::close(fd);
    return std::unexpected(failure);
  }
  // The 500 ms receive timeout makes recv return regularly, so reading_loop can notice ligado
  // being cleared and run the map-screen check.
  timeval turn{0, 500000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &turn, sizeof turn);
  return std::pair{fd, ntohs(a.sin_port)};
}

}  // namespace

Json coord_update_json(const AcceptedPosition& position) {
  const auto& c = position.candidate;
  // The axes are mapped as x from c2, y from c1 and altitude from c3, the same pairing the map
  // cross-check uses.
  return Json{{"alt", finite_or_null(c.c3)},
              {"x", finite_or_null(c.c2)},
              {"y", finite_or_null(c.c1)},
              {"yaw", position.heading ? finite_or_null(*position.heading) : Json(nullptr)}};
}

DatagramReader::DatagramReader(Turbo& turbo, const HelperToken& token, Emitter& pages, PositionOutputs outputs,
                               std::function<Json()> status, std::function<void(std::string_view)> log)
    : turbo_(turbo),
      token_(token),
      pages_(pages),
      outputs_(std::move(outputs)),
      status_(std::move(status)),
      log_(std::move(log)) {}

void DatagramReader::handle(std::span<const std::uint8_t> datagram, double wall_s, std::uint32_t now_ms) {
  const auto message = read_helper_datagram(datagram, token_);
  // Datagrams that fail the token check or cannot be read are dropped without a trace.
  if (!message) return;
  if (message->kind == HelperKind::StatusText) {
    const std::string_view raw(reinterpret_cast<const char*>(message->data.data()), message->data.size());
    const std::string text = utf8_sanitize(raw);
    apply_status_text(turbo_, text);
    // The helper has no log of its own: its problems land in ours, cut to a
    // line's length.
    if (log_ && text.starts_with(helper_status_warning) && text.size() > helper_status_warning.size()) {
      log_("leitura: ajudante: " + utf8_truncate(std::string_view(text).substr(helper_status_warning.size()), 300));
    }
    pages_.emit("turbo-status", status_());
    return;
  }
  const auto candidates = scan_position_vectors(message->data, wall_s);
  if (const auto accepted = tracker_.step(candidates, message->data, wall_s, now_ms)) publish(*accepted, now_ms);
}

void DatagramReader::publish(const AcceptedPosition& position, std::uint32_t now_ms) {
  // The time, the presence flag and the rate are updated even for excluded positions, so they
  // still count as signs of life.
  turbo_.last_position_ms = now_ms;
  turbo_.had_position = true;
  turbo_.set_hz(position.hz);
  if (position.excluded) return;
  const auto& c = position.candidate;
  // A fix is only fed when the heading is present and finite.
  if (position.heading && std::isfinite(*position.heading) && outputs_.feed_fix) {
    outputs_.feed_fix(*position.heading, c.c1, c.c2, c.c3);
  }
  const Json payload = coord_update_json(position);
  // The first emission announces the "jogo" source before the first coordinates.
  if (position.first_emission) pages_.emit("fonte-posicao", Json{{"fonte", "jogo"}});
  pages_.emit("coord-update", payload);
  if (outputs_.route) outputs_.route(payload);
  if (outputs_.store) outputs_.store(payload);
}

std::optional<fs::path> locate_helper(const std::optional<fs::path>& program_dir,
                                      const std::optional<fs::path>& resource_dir) {
  // The program directory is searched before the resource directory, and a missing or empty one is
  // skipped.
  for (const auto& dir : {program_dir, resource_dir}) {
    if (!dir || dir->empty()) continue;
    const fs::path candidate = *dir / helper_program_name;
    if (file_readable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string token_hex(const HelperToken& token) {
  // Each byte becomes two lowercase digits, high nibble first: 0x3a gives "3a".
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * token.size());
  for (const auto byte : token) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

namespace {

// One helper's run: its exit status once it has ended, and the end of the
// reading thread that served it.
struct HelperRun {
  std::future<int> exit;
  std::future<void> reading_done;
};

// Steps 3 to 11 of a start, with `ligado` already set: the socket, the token,
// the helper and the reading thread; nothing when the start failed (logged,
// `ligado` cleared).
std::optional<HelperRun> start_helper_once(Turbo& turbo, Emitter& pages, const HelperStartDeps& deps,
                                           const std::function<void(int socket, const HelperToken& token)>& reading) {
  // A socket failure logs the errno and clears ligado, since nothing has to be closed yet.
  const auto bound = loopback_socket();
  if (!bound) {
    deps.log("leitura: falhou ao iniciar (" + std::to_string(bound.error()) + ")");
    turbo.ligado = false;
    return std::nullopt;
  }
  const auto [socket, port] = *bound;
  const HelperToken token = deps.make_token();

  // give_up closes the socket, which no reading thread owns yet at these points.
  const auto give_up = [&](std::string_view message) {
    if (!message.empty()) deps.log(message);
    turbo.ligado = false;
    ::close(socket);
  };
  // negado makes the restart loop in start_reading_helper give up.
  if (!deps.is_elevated()) {
    turbo.negado = true;
    give_up("leitura: sem permissao de administrador");
    pages.emit("turbo-status", deps.status());
    return std::nullopt;
  }
  const auto helper = locate_helper(deps.program_dir(), deps.resource_dir());
  if (!helper) {
    give_up("leitura: componente ausente (reinstale o app)");
    return std::nullopt;
  }
  // The promise is shared so the exit callback handed to launch can set it after this frame is
  // gone.
  auto exit = std::make_shared<std::promise<int>>();
  HelperRun run{exit->get_future(), {}};
  // The token goes on standard input; "-" holds its place on the command line.
  const std::vector<std::string> argv{helper->native(), std::to_string(port), "-", std::to_string(deps.own_pid)};
  const auto ended = [exit](int status) { exit->set_value(status); };
  if (const auto started = deps.launch(argv, token_hex(token) + "\n", ended); !started) {
    give_up("leitura: nao iniciou (erro " + std::to_string(started.error()) + ")");
    return std::nullopt;
  }
  deps.log("leitura: ligada");
  auto done = std::make_shared<std::promise<void>>();
  run.reading_done = done->get_future();
  // The thread takes over the socket, which reading_loop closes. done is set only once reading
  // returns, so the watcher can wait for it.
  deps.start_thread([reading, socket, token, done] {
    reading(socket, token);
    done->set_value();
  });
  return run;
}

std::string whole_seconds_text(std::chrono::milliseconds wait) { return std::to_string(wait.count() / 1000); }

}  // namespace

void start_reading_helper(Turbo& turbo, Emitter& pages, const HelperStartDeps& deps,
                          std::function<void(int socket, const HelperToken& token)> reading) {
  deps.sleep(helper_start_delay);
  // The exchange both claims the start and refuses a second one while one is running.
  if (turbo.ligado.exchange(true)) return;  // already started
  const auto clock = deps.now_ms ? deps.now_ms : [] { return std::int64_t{0}; };
  std::int64_t began = clock();
  auto run = start_helper_once(turbo, pages, deps, reading);
  // Without a clock the helper is started once and never watched.
  if (!run || !deps.now_ms) return;

  // Watch the helper: nothing else would notice that positions stopped.
  std::chrono::milliseconds wait = helper_restart_first;
  for (;;) {
    // Blocks until the helper process ends.
    const int status = run->exit.get();
    if (!turbo.ligado) return;  // switched off from outside: nothing starts again
    // ligado still being set means nobody stopped it on purpose. Clearing it ends reading_loop
    // within one 500 ms turn.
    turbo.ligado = false;       // lets the reading thread go
    turbo.ajudante = false;
    // A run lasting at least helper_healthy_run resets the backoff to its first step.
    if (clock() - began >= helper_healthy_run.count()) wait = helper_restart_first;
    deps.log("leitura: o ajudante terminou (saida " + std::to_string(status) + "), nova tentativa em " +
             whole_seconds_text(wait) + " s");
    pages.emit("turbo-status", deps.status());
    // The old reading thread must finish, and close its socket, before a new one starts.
    if (run->reading_done.valid()) run->reading_done.wait();
    for (run.reset(); !run;) {
      deps.sleep(wait);
      // Waits double after each sleep up to helper_restart_most: W, then 2W, 4W and so on, and the
      // next exit message shows the doubled wait unless the run was healthy.
      wait = std::min(wait * 2, helper_restart_most);
      if (turbo.ligado.exchange(true)) return;  // started by someone else meanwhile
      began = clock();
      run = start_helper_once(turbo, pages, deps, reading);
      // Once elevation is refused, retrying cannot succeed, so the watcher stops.
      if (!run && turbo.negado) return;  // the capture right is gone: waiting does not bring it back
    }
  }
}

void DatagramReader::check_map_screen(double wall_s) {
  // The cross-check only runs when both reporter callbacks are set.
  if (!outputs_.cross_check.log || !outputs_.cross_check.diag) return;
  run_cross_check(tab_position_slot(), tracker_, wall_s, tab_report_flags(), outputs_.cross_check);
}

void reading_loop(Turbo& turbo, int socket, DatagramReader& reader) {
  std::vector<std::uint8_t> buffer(helper_receive_size);
  while (turbo.ligado) {
    // The check runs every turn, including turns where no datagram arrives.
    reader.check_map_screen(unix_time_s());
    const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
    // A negative result (timeout or error) just starts the next turn, which rechecks ligado.
    if (n < 0) continue;  // the 500 ms turn ended, or the receive failed
    const double wall_s = unix_time_s();
    const std::uint32_t now_ms = turbo.ms_since_start();
    reader.handle(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), wall_s, now_ms);
  }
  ::close(socket);
}

Turbo& program_turbo() {
  // One Turbo serves the whole program, built on first use.
  static Turbo turbo;
  return turbo;
}

Json program_turbo_status() {
  Turbo& turbo = program_turbo();
  return turbo_status_json(turbo, is_elevated(), ELEVATION_REFUSED.load(), turbo.ms_since_start());
}

}  // namespace live
