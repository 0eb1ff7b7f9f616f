/*
 * Resolves per-user folders from an environment lookup: an XDG variable wins when it holds an
 * absolute path, else HOME with a fixed tail, else nothing. The identifier folder builds on the
 * data home, and the executable's folder comes from /proc/self/exe.
 */
#include "platform/folders.hpp"

#include <system_error>

#include "config/product.hpp"

namespace {

std::optional<fs::path> absolute_from(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  // A relative value is refused so that the result never depends on the current folder.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> xdg_folder(const EnvLookup& env, const char* variable,
                                   const fs::path& below_home) {
  if (auto path = absolute_from(env, variable)) return path;
  if (auto home = absolute_from(env, "HOME")) return *home / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> roaming_app_data(const EnvLookup& env) {
  return xdg_folder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> local_app_data(const EnvLookup& env) {
  return xdg_folder(env, "XDG_DATA_HOME", fs::path(".local") / "share");
}

std::optional<fs::path> app_identifier_dir(const EnvLookup& env) {
  auto local = local_app_data(env);
  if (!local) return std::nullopt;
  return *local / config::identifier;
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without /proc/self/exe the current folder is returned; if that fails too, an empty path comes
  // back.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}
