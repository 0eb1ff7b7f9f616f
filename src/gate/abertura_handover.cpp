#include "gate/abertura_handover.hpp"

void schedule_abertura_close(const HandoverOps& ops, std::atomic<bool>& pending) {
  if (!ops.window_exists()) return;
  if (pending.exchange(true)) return;
  ops.start_thread([ops, &pending] {
    ops.sleep(abertura_close_delay);
    // The flag is read where openings clear it, so an opening just before the
    // close always wins.
    ops.on_main_thread([ops, &pending] {
      if (pending && ops.window_exists()) ops.close_window();
      pending = false;
    });
  });
}
