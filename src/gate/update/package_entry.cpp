/*
 * Turns one package entry's path into the components it is unpacked under, or gives the text
 * saying why it is refused. The path is split by components(), which drops "." and empty parts and
 * refuses "..". Each entry kind then gets its own rule, and a link's target goes through the same
 * splitting.
 */
#include "gate/update/package_entry.hpp"

namespace {

// Components without "." and empty ones; false when one is "..".
bool components(std::string_view path, std::vector<std::string>& out) {
  // Repeated, leading and trailing slashes only make empty parts, which are skipped: "a//b/./c/"
  // gives {"a","b","c"}.
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // ".." is refused wherever it stands, even in "a/../a", which would stay inside.
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> check_package_entry(const PackageEntry& entry) {
  const std::string& path = entry.path;
  if (path.empty()) return std::unexpected(std::string("entrada sem nome no pacote"));
  // Tested before splitting, because splitting drops the empty part before a leading slash: "/etc"
  // would otherwise come out as {"etc"}.
  if (path.front() == '/') return std::unexpected("caminho absoluto no pacote: " + path);
  std::vector<std::string> parts;
  if (!components(path, parts)) return std::unexpected("caminho com .. no pacote: " + path);
  switch (entry.kind) {
    case EntryKind::File:
      if (entry.sparse) return std::unexpected("arquivo esparso no pacote: " + path);
      break;
    case EntryKind::Directory:
      break;
    case EntryKind::Symlink: {
      // A target without ".." that is not absolute resolves at or below the
      // link's own folder, whatever other links it passes through.
      std::vector<std::string> target;
      // An empty target, an absolute one and any with ".." are refused alike; "sub/./x" passes.
      if (entry.link_target.empty() || entry.link_target.front() == '/' || !components(entry.link_target, target))
        return std::unexpected("link para fora do pacote: " + path + " -> " + entry.link_target);
      break;
    }
    case EntryKind::HardLink:
      return std::unexpected("link fisico no pacote: " + path);
    case EntryKind::Other:
      return std::unexpected("tipo de entrada recusado no pacote: " + path);
  }
  // "." or "./" splits into nothing. Only a directory may do that, as the package root; the
  // unpacker skips it.
  if (parts.empty() && entry.kind != EntryKind::Directory)
    return std::unexpected("entrada sem nome no pacote: " + path);
  return parts;
}
