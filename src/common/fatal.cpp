#include "common/fatal.hpp"

#include <unistd.h>

#include <cstdlib>

void fatal_exit(std::string_view text) noexcept {
  // write(2) rather than iostreams: no locks, no allocation, safe anywhere.
  constexpr std::string_view prefix = "skarvel: fatal: ";
  (void)!::write(STDERR_FILENO, prefix.data(), prefix.size());
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  (void)!::write(STDERR_FILENO, "\n", 1);
  std::abort();
}
