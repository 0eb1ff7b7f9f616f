#pragma once
// Moves the data folder of the program's older name (`Kestrom`) to the
// current one (`Skarvel`) beside it, so users keep their settings. Entries
// are only ever moved with renames that never replace what is already there.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace fs = std::filesystem;

inline constexpr const char* older_data_folder = "Kestrom";
inline constexpr const char* current_data_folder = "Skarvel";

struct DataFolderMove {
  enum class Kind { Nada, Movida, Mesclada, Recusada };
  Kind kind = Kind::Nada;
  std::size_t moved = 0;  // Mesclada only: entries moved one by one

  bool operator==(const DataFolderMove&) const = default;
};

// "Movida", "Recusada", "Nada", or "Mesclada(3)".
std::string move_data_folder_outcome(const DataFolderMove& outcome);

// How the move reaches the file system; tests replace parts of it.
struct FolderMoveOps {
  // Renames without ever replacing an existing entry; false on failure.
  std::function<bool(const fs::path& from, const fs::path& to)> rename_no_replace;
  std::function<void(std::chrono::milliseconds)> sleep;
  int tries = 20;
  std::chrono::milliseconds pause{150};
};

FolderMoveOps real_folder_move_ops();

// Moves `roaming`/Kestrom to `roaming`/Skarvel: one rename when Skarvel does
// not exist (retried while something holds the folder), else the entries
// Skarvel lacks, one level deep. Links are never followed or moved.
DataFolderMove migrate_data_folder(const fs::path& roaming, const FolderMoveOps& ops = real_folder_move_ops());
