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
//   nova         the swap slot: the unpacked new version until the swap, the
//                old installation after it
//   confirmada   made by the new program when it reached its set-up
//
// Once a hand-over is decided, its folder is renamed from the staging name to
// a discard name before anything in it is removed: a removal cut short then
// leaves a folder that later starts simply remove, never a staging folder
// that has lost its confirmation but kept its record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

inline constexpr std::string_view staging_prefix = ".skarvel-atualizacao-";
inline constexpr std::string_view staging_owner_lock = "dono";  // dono.lock
inline constexpr std::string_view staging_record = "troca.json";
inline constexpr std::string_view staging_swap_slot = "nova";
inline constexpr std::string_view staging_confirmed = "confirmada";
inline constexpr std::string_view discard_prefix = ".skarvel-descarte-";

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
  bool record_found = false;            // a record could be read
  bool confirmed = false;               // the new program reached its set-up
  bool installation_is_new = false;     // the installation is the new version's folder
  bool slot_holds_new = false;          // the swap slot is the new version's folder
  bool slot_holds_program = false;      // the swap slot is a real folder holding the program
};

enum class HandoverSettlement {
  Leave,          // what lies there is not what the record says: touch nothing
  RemoveStaging,  // the installation stays as it is; the staging folder goes
  PutOldBack,     // swap the old installation back, then remove the staging folder
  KeepUnconfirmed,  // the slot holds no program to put back: the installation
                    // stays as it is and the staging folder goes
};

HandoverSettlement settle_handover(const HandoverFacts& facts);
