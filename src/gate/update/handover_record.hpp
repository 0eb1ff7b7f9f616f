#pragma once
// What a hand-over to a new version leaves in its staging folder, so that a
// later start can finish one the old program could not (it was quit or
// killed while it waited): the record, written before the installation is
// swapped, and the decision taken from it.
//
// The staging folder holds:
//   dono.lock    held by whoever acts on the folder (the old program while
//                it waits, or a start settling it)
//   troca.json   the record below
//   nova         the unpacked new version; once swapped, the old installation
//   confirmada   made by the new program when it reached its set-up

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

inline constexpr std::string_view staging_prefix = ".skarvel-atualizacao-";
inline constexpr std::string_view staging_owner_lock = "dono";  // dono.lock
inline constexpr std::string_view staging_record = "troca.json";
inline constexpr std::string_view staging_tree = "nova";
inline constexpr std::string_view staging_confirmed = "confirmada";

struct HandoverRecord {
  fs::path installation;
  // The new version's folder, by identity: the swap moves folders, never
  // changes them, so this tells which side of the swap holds which version.
  std::uint64_t new_device = 0;
  std::uint64_t new_inode = 0;
  // The started new program: its id and start time, once started.
  std::optional<std::int32_t> pid;
  std::optional<std::uint64_t> start_ticks;
};

std::string handover_record_text(const HandoverRecord& record);
// Nothing for a text that is not a whole record.
std::optional<HandoverRecord> parse_handover_record(std::string_view text);

// What is known of an unfinished hand-over once no one else acts on it.
struct HandoverFacts {
  bool record = false;                  // a record could be read
  bool confirmed = false;               // the new program reached its set-up
  bool installation_is_new = false;     // the installation is the new version's folder
  bool staged_is_new = false;           // the staging tree is the new version's folder
};

enum class HandoverSettlement {
  Leave,        // what lies there is not what the record says: touch nothing
  RemoveStaging,  // the installation stays as it is; the staging folder goes
  PutOldBack,     // swap the old installation back, then remove the staging folder
};

HandoverSettlement settle_handover(const HandoverFacts& facts);
