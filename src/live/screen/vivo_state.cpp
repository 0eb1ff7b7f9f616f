/*
 * Hands out the one process-wide VivoStateSlot, built on first call.
 */
#include "live/screen/vivo_state.hpp"

namespace live {

VivoStateSlot& vivo_state_slot() {
  static VivoStateSlot slot;
  return slot;
}

}  // namespace live
