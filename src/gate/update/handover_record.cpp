/*
 * Turns a hand-over record into JSON text and back, and maps what a settling start found on disk
 * to a settlement. handover_record_text writes the installation path, the new folder's device and
 * inode, and the pid and start ticks when they are present. parse_handover_record accepts only
 * text that carries all three required fields with the right types and an absolute installation
 * path. settle_handover is a pure decision made over HandoverFacts once the record has been read.
 */
#include "gate/update/handover_record.hpp"

#include "common/json.hpp"

std::string handover_record_text(const HandoverRecord& record) {
  Json j{{"instalacao", record.installation.string()},
         {"nova_dispositivo", record.new_device},
         {"nova_inode", record.new_inode}};
  // pid and inicio are each written only when set; the parser keeps them only as a pair.
  if (record.pid) j["pid"] = *record.pid;
  if (record.start_ticks) j["inicio"] = *record.start_ticks;
  return json_text(j);
}

std::optional<HandoverRecord> parse_handover_record(std::string_view text) {
  const auto j = json_parse_no_bom(text);
  if (!j || !j->is_object()) return std::nullopt;
  const auto installation = j->find("instalacao");
  const auto device = j->find("nova_dispositivo");
  const auto inode = j->find("nova_inode");
  if (installation == j->end() || !installation->is_string() || device == j->end() ||
      !device->is_number_unsigned() || inode == j->end() || !inode->is_number_unsigned())
    return std::nullopt;
  HandoverRecord record;
  record.installation = installation->get<std::string>();
  if (!record.installation.is_absolute()) return std::nullopt;
  record.new_device = device->get<std::uint64_t>();
  record.new_inode = inode->get<std::uint64_t>();
  const auto pid = j->find("pid");
  const auto ticks = j->find("inicio");
  // The pid pair is optional: a missing or mistyped field, or a pid out of range (for example 0, 1
  // or 2147483648), drops both fields while the record itself still parses.
  if (pid != j->end() && ticks != j->end() && pid->is_number_unsigned() && ticks->is_number_unsigned() &&
      pid->get<std::uint64_t>() > 1 && pid->get<std::uint64_t>() <= 0x7FFFFFFF) {
    record.pid = static_cast<std::int32_t>(pid->get<std::uint64_t>());
    record.start_ticks = ticks->get<std::uint64_t>();
  }
  return record;
}

HandoverSettlement settle_handover(const HandoverFacts& facts) {
  // Without a record nothing was swapped yet: the record comes first.
  if (!facts.record_found) return HandoverSettlement::RemoveStaging;
  if (facts.installation_is_new) {
    if (facts.confirmed) return HandoverSettlement::RemoveStaging;
    // Whatever else lies in the slot (a link, an empty folder, a file) would
    // become an installation that never starts again.
    return facts.slot_holds_program ? HandoverSettlement::PutOldBack : HandoverSettlement::KeepUnconfirmed;
  }
  if (facts.slot_holds_new) return HandoverSettlement::RemoveStaging;  // never swapped, or swapped back
  return HandoverSettlement::Leave;
}
