#pragma once
// What an update package may hold: folders, regular files and symbolic links
// that stay inside the package, at relative paths that never climb out.
// Absolute paths, ".." anywhere, links to absolute or climbing targets, hard
// links and device, pipe or socket entries are refused, so unpacking can
// only ever write below its own folder. Sparse files are refused too: a
// release holds none, and not every form an archive stores them in comes
// back as the size it declares (one of gigabytes can come out empty).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

enum class EntryKind { File, Directory, Symlink, HardLink, Other };

struct PackageEntry {
  std::string path;
  EntryKind kind = EntryKind::File;
  std::string link_target;  // symbolic and hard links
  bool sparse = false;      // a file stored with holes
};

// The entry's path as components ("./" and empty ones dropped; none for the
// package's root folder itself), or why the entry is refused.
std::expected<std::vector<std::string>, std::string> check_package_entry(const PackageEntry& entry);
