#pragma once
// The maker's service run for one test: a fresh state folder, a free port on
// loopback, its policy and misbehaviour files written by the test.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

class MakerService {
 public:
  MakerService() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe, and the child does not keep the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string state = (dir_ / "state").string();
    const char* argv[] = {MAKER_SERVICE_BIN, "--state", state.c_str(), "--port", "0", nullptr};
    if (posix_spawn(&pid_, MAKER_SERVICE_BIN, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("cannot start the maker service");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = ::fdopen(out[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, output_) != nullptr) {
      const std::string text(line);
      // The key is the 64 characters after the 15-character prefix.
      if (text.rfind("chave publica: ", 0) == 0) key_hex_ = text.substr(15, 64);
      if (text.rfind("servindo em https://", 0) == 0) {
        // The host is the rest of the line after the 20-character prefix, up to the newline.
        host_ = text.substr(20, text.find('\n') - 20);
        break;
      }
    }
    if (host_.empty()) throw std::runtime_error("the maker service did not start");
  }
  ~MakerService() {
    stop();
    if (output_ != nullptr) std::fclose(output_);
  }
  MakerService(const MakerService&) = delete;
  MakerService& operator=(const MakerService&) = delete;

  void stop() {
    // pid_ is cleared after the wait, so an explicit stop followed by destruction signals the
    // process only once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  const std::string& host() const { return host_; }  // 127.0.0.1:<port>
  const std::string& key_hex() const { return key_hex_; }
  std::string ca_file() const { return (dir_ / "state" / "tls" / "cert.pem").string(); }
  std::string ca_pem() const { return slurp(ca_file()); }  // its certificate, as a program trusts it
  fs::path state() const { return dir_ / "state"; }

  // Replaced whole (a rename), so the service sees a new file.
  void write(const std::string& name, const Json& value) const {
    // The temporary file sits beside the state folder, not inside it, so the service never sees a
    // partial file under its own name.
    const fs::path tmp = dir_ / (name + ".tmp");
    spit(tmp, value.dump());
    fs::rename(tmp, dir_ / "state" / name);
  }
  void set_policy(const Json& policy) const { write("politica.json", policy); }
  void misbehave(const Json& how) const { write("misbehave.json", how); }

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  FILE* output_ = nullptr;
  std::string host_;
  std::string key_hex_;
};
