/*
 * Gives pages text-only operations on POSIX paths and maps folder names to this machine's folders.
 * split breaks a path into its non-empty segments, and normalize_path rebuilds them without "."
 * and with ".." folded; join_paths and resolve_paths build one text and hand it to normalize_path.
 * known_folder picks a folder from the host's FolderFacts, building the application's own folders
 * under its identifier. call_path checks each command's arguments and dispatches to these
 * functions, which work on text alone and never look at the file system.
 */
#include "shell/builtins/path.hpp"

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

namespace {

// A page has no reason to send more parts than this in one call.
constexpr std::size_t max_parts = 256;

// Empty segments are skipped, so "a//b/" gives "a" and "b" and "/" gives none. When the last slash
// is the final character, the next search starts at the end, finds no slash, adds nothing and
// leaves the loop through the npos branch.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const auto slash = path.find('/', at);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return parts;
}

// A missing base stays missing: with_folder("", "x") is "", so a folder built on it also comes out
// empty and known_folder reports nothing.
std::string with_folder(const std::string& folder, std::string_view rest) {
  if (folder.empty()) return {};
  return rest.empty() ? folder : folder + "/" + std::string(rest);
}

}  // namespace

// Example: "/a/./b/../c/" is absolute with a trailing slash; "." is dropped and ".." pops "b",
// giving "/a/c/". Relative example: "../x/.." keeps "..", then "x", which the last ".." pops,
// giving "..".
std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> kept;
  for (auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." that follows only ".." entries cannot pop them and piles up on a relative path. At
      // the root of an absolute path it is dropped, so "/.." gives "/".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // Nothing kept, as with "" or "a/..", gives ".".
  if (out.empty()) return ".";
  // The trailing slash comes back only on a path other than the root, so "/" is never doubled.
  if (trailing && out != "/") out += '/';
  return out;
}

// Empty parts are skipped, so no stray slash appears. An absolute part after the first is appended
// rather than restarting: ["a", "/b"] joins to "a//b", which normalizes to "a/b".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

// An absolute part replaces everything before it. Example: base "/home/u" with ["x", "/tmp", "y"]
// gives "/tmp/y".
std::string resolve_paths(std::string_view base, const std::vector<std::string>& parts) {
  std::string path(base);
  for (const auto& p : parts) {
    if (p.empty()) continue;
    path = p.front() == '/' ? p : path + "/" + p;
  }
  std::string out = normalize_path(path);
  // Unlike normalize_path, the result never ends in a slash, except the root itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Trailing slashes are stripped first, so "/a/b/" gives "/a". "a" gives "." and "/a" gives "/".
std::string path_dirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// "/" gives "". The extension is cut only when the name is longer than it: ("x.txt", ".txt") gives
// "x", but (".txt", ".txt") stays ".txt".
std::string path_basename(std::string_view path, std::string_view ext) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

// Only the last dot counts: "a/b.tar.gz" gives ".gz" and ".bashrc" gives "".
std::string path_extname(std::string_view path) {
  const std::string base = path_basename(path);
  const auto dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

// The application's folders are its identifier under a base, and app_log goes one level deeper.
// Example: data "/d" with identifier "com.x" gives "/d/com.x/logs".
std::optional<std::string> known_folder(const FolderFacts& f, std::string_view identifier, std::string_view name) {
  const std::string id(identifier);
  std::string folder;
  if (name == "home") folder = f.home;
  else if (name == "config") folder = f.config;
  else if (name == "data" || name == "local_data") folder = f.data;
  else if (name == "cache") folder = f.cache;
  else if (name == "runtime") folder = f.runtime;
  else if (name == "temp") folder = f.temp;
  else if (name == "executable") folder = with_folder(f.home, ".local/bin");
  else if (name == "font") folder = with_folder(f.data, "fonts");
  else if (name == "resource") folder = f.resource_dir;
  else if (name == "app_config") folder = with_folder(f.config, id);
  else if (name == "app_data" || name == "app_local_data") folder = with_folder(f.data, id);
  else if (name == "app_cache") folder = with_folder(f.cache, id);
  else if (name == "app_log") folder = with_folder(with_folder(f.data, id), "logs");
  else if (auto it = f.user.find(name); it != f.user.end()) folder = it->second;
  else return std::nullopt;
  // A known name whose folder comes out empty, from an empty fact or a missing base, is refused
  // exactly like an unknown name.
  if (folder.empty()) return std::nullopt;
  return folder;
}

CommandResult call_path(Context& ctx, std::string_view name, const Json& args) {
  if (name == "resolve_directory") {
    const auto directory = text_arg(args, "directory");
    if (!directory) return CommandResult::reject(directory.error());
    const auto rest = optional_text_arg(args, "path");
    if (!rest) return CommandResult::reject(rest.error());
    const auto folder = known_folder(ctx.host.folders(), ctx.app.identifier, *directory);
    if (!folder) return CommandResult::reject("unknown folder " + *directory);
    // The path is resolved from the folder, so an absolute path replaces the folder altogether:
    // folder "/h" with path "/etc" gives "/etc".
    return CommandResult::reply(*rest ? resolve_paths(*folder, {**rest}) : *folder);
  }
  if (name == "resolve" || name == "join") {
    // resolve and join share one list of at most max_parts texts; resolve starts from the host's
    // current directory, while join has no base.
    const auto parts = texts_arg(args, "paths", max_parts);
    if (!parts) return CommandResult::reject(parts.error());
    if (name == "join") return CommandResult::reply(join_paths(*parts));
    return CommandResult::reply(resolve_paths(ctx.host.folders().current_dir, *parts));
  }
  // Every remaining command needs "path", so an unknown command sent without it gets the argument
  // error rather than no_such_command.
  const auto path = text_arg(args, "path");
  if (!path) return CommandResult::reject(path.error());
  if (name == "normalize") return CommandResult::reply(normalize_path(*path));
  if (name == "dirname") return CommandResult::reply(path_dirname(*path));
  if (name == "extname") return CommandResult::reply(path_extname(*path));
  // The check is purely textual: only a leading slash counts.
  if (name == "is_absolute") return CommandResult::reply(!path->empty() && path->front() == '/');
  if (name == "basename") {
    const auto ext = optional_text_arg(args, "ext");
    if (!ext) return CommandResult::reject(ext.error());
    return CommandResult::reply(path_basename(*path, ext->value_or("")));
  }
  return CommandResult::reject(no_such_command("path:" + std::string(name)));
}

}  // namespace shell::builtins
