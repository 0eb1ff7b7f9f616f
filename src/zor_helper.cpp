// zor-helper: captures the game's outgoing UDP payloads and forwards each,
// with a few status texts, to the main program on 127.0.0.1. No window, no
// log, no files; every way it ends has exit code 0.
//
//   zor-helper <port> <token | -> <parent process id>
//
// With "-" the token's 32 hexadecimal characters and a line feed come on
// standard input; when a parent is given, the end of that input means the
// parent's program image has ended (it may have replaced itself under the
// same process id, which the watch by id cannot see). It holds cap_net_raw through its file capability only until
// its capture socket is open.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helper/capture_filter.hpp"
#include "helper/capture_socket.hpp"
#include "helper/datagram_send.hpp"
#include "helper/helper_args.hpp"
#include "helper/port_watch.hpp"

namespace {

// At most a little more than a token line, so a writer that never stops
// cannot hold the helper.
std::string read_standard_input() {
  std::string input;
  char chunk[64];
  while (input.size() <= 2 * helper_token_size + 1) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(chunk, static_cast<std::size_t>(n));
    if (input.find('\n') != std::string::npos) break;
  }
  return input;
}

std::optional<HelperToken> read_token(const HelperArgs& args) {
  if (args.token != token_on_stdin) return decode_token_text(args.token);
  const std::string input = read_standard_input();
  const auto line = token_line(input);
  return line ? decode_token_text(*line) : std::nullopt;
}

// Waits for the end of standard input, then ends the helper.
[[noreturn]] void exit_at_input_end() {
  char chunk[64];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR)) ::_exit(0);
  }
}

void send_problem(const HelperToken& token, int link, const std::optional<std::string>& problem) {
  if (problem) send_status_text(token, link, std::string(helper_status_warning) + *problem);
}

// Waits for a captured packet or a change of the port list, whichever comes
// first, so the game's status follows the watch even with no traffic at all.
bool wait_for_packet(int capture, const PortWatch& watch) {
  pollfd fds[2] = {{capture, POLLIN, 0}, {watch.changed_fd(), POLLIN, 0}};
  const nfds_t count = watch.changed_fd() >= 0 ? 2 : 1;
  while (::poll(fds, count, -1) < 0) {
    if (errno != EINTR) return true;  // let the receive report it
  }
  return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

[[noreturn]] void capture_loop(int capture, int link, PayloadDatagram& datagram, const HelperToken& token,
                               const Ipv4Address& local, PortWatch& watch) {
  std::vector<std::uint8_t> buffer(helper_receive_size);
  std::uint32_t generation = watch.generation();
  PortList ports = watch.copy();
  std::optional<std::string> problem = watch.problem();
  send_status_text(token, link, ports.empty() ? helper_status_game_closed : helper_status_game_open);
  send_problem(token, link, problem);
  for (;;) {
    const bool readable = wait_for_packet(capture, watch);
    if (const std::uint32_t now = watch.generation(); now != generation) {
      watch.clear_changed();
      generation = watch.generation();
      PortList fresh = watch.copy();
      if (const auto text = game_text_on_change(ports, fresh)) send_status_text(token, link, *text);
      ports = std::move(fresh);
      // Said once per problem, not at every scan that meets it again.
      if (auto now_problem = watch.problem(); now_problem != problem) {
        send_problem(token, link, now_problem);
        problem = std::move(now_problem);
      }
    }
    if (!readable) continue;
    const auto packet = receive_packet(capture, buffer.data(), buffer.size());
    if (!packet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (!packet->outgoing) continue;
    const std::span<const std::uint8_t> bytes(buffer.data(), packet->size);
    if (const auto payload = game_payload(bytes, local, ports)) forward_game_payload(datagram, link, *payload);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> given(argv + std::min(argc, 1), argv + argc);
  const auto args = parse_helper_args(given);
  if (!args) return 0;
  const auto token = read_token(*args);
  if (!token) return 0;

  if (args->parent != 0) {
    try {
      std::thread(exit_with_parent, args->parent).detach();
      if (args->token == token_on_stdin) std::thread(exit_at_input_end).detach();
    } catch (const std::system_error&) {
      return 0;  // a helper that cannot follow its parent must not outlive it
    }
  }

  const auto link = open_link_socket(args->port);
  if (!link) return 0;
  send_status_text(*token, *link, helper_status_connected);

  const auto local = default_route_address();
  if (!local) {
    ::close(*link);
    return 0;
  }
  send_status_text(*token, *link, helper_status_network(*local));
  PayloadDatagram datagram(*token);

  const auto capture = open_capture_socket(*local);
  if (!capture) {
    ::close(*link);
    return 0;
  }
  // The capture right is needed only to open the socket.
  drop_all_capabilities();

  const auto watch = start_port_watcher();
  capture_loop(*capture, *link, datagram, *token, *local, *watch);
}
