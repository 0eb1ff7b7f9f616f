#pragma once
// The path module: the user's and the program's folders, and the plain
// text operations on paths a page needs to build its own (POSIX paths).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

// Where the folders are on this machine; an empty text is a folder that
// cannot be had.
struct FolderFacts {
  std::string home, config, data, cache, runtime, temp, executable_dir, resource_dir, current_dir;
  std::map<std::string, std::string, std::less<>> user;  // desktop, document, download, audio, picture, ...
};

class PathHost {
 public:
  virtual ~PathHost() = default;
  virtual FolderFacts folders() = 0;
};

// The folder a page names ("home", "config", "app_data", ...); nothing for
// an unknown name or a folder this machine does not have.
std::optional<std::string> known_folder(const FolderFacts& facts, std::string_view identifier, std::string_view name);

std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
// From `base`, each part in turn; an absolute part starts again from it.
std::string resolve_paths(std::string_view base, const std::vector<std::string>& parts);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view ext = {});
std::string path_extname(std::string_view path);

// path:resolve_directory, path:resolve, path:normalize, path:join,
// path:dirname, path:extname, path:basename, path:is_absolute.
CommandResult call_path(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
