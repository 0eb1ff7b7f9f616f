// The maker's service, run locally: the version-policy API, the fallback
// policy file and the published updates over HTTPS on loopback, signed with
// keys it makes on first start. A developer build of the program trusts its
// certificate and keys.
//
//   maker-service --state DIR [--host 127.0.0.1] [--port N] [--init | --probe]
//
// --init makes the state folder, then ends; it prints the public key only when
// it made the key, since every build runs it. --port 0 takes a free port. The
// first lines printed by a serving start are the public key and the address.
// --probe asks what answers on the port whether it is the service of this
// state folder (its certificate and its key, which a build compiles in):
// exit 0 when it is, 1 when something else answers, 2 when nothing does.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>

#include "diag_routes.hpp"
#include "maker_state.hpp"
#include "replies.hpp"
#include "update_routes.hpp"
#include "watched_json.hpp"

namespace {

struct Options {
  std::string state;
  std::string host = "127.0.0.1";
  int port = SKARVEL_MAKER_PORT;
  bool init = false;
  bool probe = false;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "maker-service: " << problem << "\nusage: maker-service --state DIR [--host H] [--port N] [--init | --probe]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--state") o.state = value();
    else if (arg == "--host") o.host = value();
    else if (arg == "--port") o.port = std::atoi(value().c_str());
    else if (arg == "--init") o.init = true;
    else if (arg == "--probe") o.probe = true;
    else usage("unknown argument " + arg);
  }
  if (o.state.empty()) usage("--state is required");
  return o;
}

// A service left running by an earlier build (another key and certificate)
// still answers on the port, and a program of this build never passes its
// gate: tell it apart from this state folder's service.
int probe(const Options& o, const maker::StatePaths& paths, const std::string& key_hex) {
  httplib::SSLClient client(o.host, o.port);
  client.set_ca_cert_path(paths.cert().c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(3);
  client.set_read_timeout(5);
  const auto res = client.Get("/v1/chave");
  const std::string where = o.host + ":" + std::to_string(o.port);
  if (!res) {
    if (res.error() == httplib::Error::Connection) return 2;
    std::cout << where << " answers without this service's certificate (" << httplib::to_string(res.error()) << ")\n";
    return 1;
  }
  if (res->status != 200 || res->body != key_hex) {
    std::cout << where << " answers with this service's certificate but another signing key\n";
    return 1;
  }
  return 0;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void send(const maker::Reply& reply, httplib::Response& res) {
  if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
  res.status = reply.status;
  if (!reply.location.empty()) res.set_header("Location", reply.location);
  if (!reply.endless) {
    res.set_content(reply.body, "application/json");
    return;
  }
  const std::int64_t pause = reply.chunk_pause_ms;
  res.set_chunked_content_provider("application/json", [pause](std::size_t, httplib::DataSink& sink) {
    static const std::string chunk(1024, ' ');
    if (!sink.is_writable()) return false;
    sink.write(chunk.data(), chunk.size());
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const Options options = parse(argc, argv);
  const maker::StatePaths paths{options.state};
  maker::SigningKey key;
  try {
    key = maker::ensure_state(paths, SKARVEL_APP_VERSION);
  } catch (const std::exception& e) {
    std::cerr << "maker-service: " << e.what() << "\n";
    return 1;
  }
  const std::string key_hex = maker::to_hex(key.public_key.data(), key.public_key.size());
  if (options.probe) return probe(options, paths, key_hex);
  if (!options.init || key.made_now)
    std::cout << "chave publica: " << key_hex << "\n" << std::flush;
  if (options.init) return 0;

  maker::WatchedJson policy(paths.policy());
  maker::WatchedJson misbehave(paths.misbehave());
  httplib::SSLServer server(paths.cert().c_str(), paths.cert_key().c_str());
  if (!server.is_valid()) {
    std::cerr << "maker-service: the TLS certificate in " << paths.cert().parent_path().string() << " cannot be used\n";
    return 1;
  }
  server.Get("/v1/politica", [&](const httplib::Request& req, httplib::Response& res) {
    send(maker::policy_reply(policy.current(), misbehave.current(), key, req.get_param_value("n"), now_ms()), res);
  });
  // The key, so a build can tell whether the service answering is its own.
  server.Get("/v1/chave", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(key_hex, "text/plain");
  });
  server.Get("/v/politica.json", [&](const httplib::Request&, httplib::Response& res) {
    send(maker::file_reply(policy.current(), misbehave.current(), key, now_ms()), res);
  });
  maker::add_update_routes(server, paths, misbehave, SKARVEL_UPDATE_PATH);
  // Diagnostics batches and forget requests.
  maker::add_diag_routes(server, paths, misbehave);

  // SO_REUSEADDR alone, in place of the library's SO_REUSEPORT: the service
  // started again binds beside the connections its last run left closing
  // (TIME_WAIT, FIN_WAIT2, up to a minute), and no other program can listen
  // on its port beside it and take its connections.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  int port = options.port;
  if (port == 0) port = server.bind_to_any_port(options.host);
  else if (!server.bind_to_port(options.host, port)) port = -1;
  if (port <= 0) {
    std::cerr << "maker-service: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  std::cout << "servindo em https://" << options.host << ":" << port << "\n" << std::flush;
  return server.listen_after_bind() ? 0 : 1;
}
