/*
 * Counts bytes and entries against fixed limits, adding to a count only when admitted.
 */
#include "gate/update/unpack_budget.hpp"

namespace {

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

std::optional<std::string> UnpackBudget::admit(std::uint64_t bytes, std::optional<std::uint64_t> free_bytes) {
  // Written as a subtraction so the sum cannot overflow: with the 1 GiB cap and 1000 MiB already
  // written, 30 MiB more is refused.
  if (bytes > limits_.max_bytes - written_)
    return "o pacote se expande a mais de " + mib(limits_.max_bytes) + " (" + std::to_string(limits_.max_bytes) +
           " bytes)";
  // With 200 MiB free and the 128 MiB reserve, at most 72 MiB may be written in this call; when
  // free space is unknown this test is skipped.
  if (free_bytes && (*free_bytes < limits_.keep_free_bytes || *free_bytes - limits_.keep_free_bytes < bytes))
    return "pouco espaco livre no disco da instalacao para a versao nova (restam " + mib(*free_bytes) + ")";
  written_ += bytes;
  return std::nullopt;
}

std::optional<std::string> UnpackBudget::admit_entry() {
  if (entries_ >= limits_.max_entries)
    return "o pacote tem mais de " + std::to_string(limits_.max_entries) + " entradas";
  ++entries_;
  return std::nullopt;
}
