#pragma once
// The thread "giro-mouse": horizontal raw mouse motion from the whole
// desktop, whichever window has the focus, through XInput2 raw events on
// the root window of a private X connection. Motion from absolute devices
// (tablets, remote-desktop pointers) says nothing about turning and is
// skipped; raw values may carry fractions, which are kept until they make
// whole counts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

// Passes only whole counts, carrying the rest to the next value.
class WholeCounts {
 public:
  std::int64_t take(double raw);

 private:
  double carry_ = 0;
};

// Whether a device's horizontal axis is absolute, asked once per device and
// asked again after the device hierarchy or that device changed.
class DeviceModes {
 public:
  // Answers for one device id: absolute or not, nothing when unknown (then
  // its motion is taken as relative).
  using Query = std::function<std::optional<bool>(int device)>;
  explicit DeviceModes(Query query) : query_(std::move(query)) {}

  bool absolute(int device);
  void forget(int device) { known_.erase(device); }
  void forget_all() { known_.clear(); }

 private:
  Query query_;
  std::map<int, bool> known_;
};

// When each motion happened, on the heading clock. The intake does not wake
// for every event: after an idle wait the first event is placed at the
// wake-up, and every later one after the event placed before it by the
// difference of the X server's own millisecond times, never later than when
// it was read, never before the one placed before it, and never more than
// 50 ms behind its reading (so clocks that drift apart cannot pull it away).
class EventTimes {
 public:
  // The thread woke at `now` from an idle wait.
  void wake(double now);
  double stamp(unsigned long server_ms, double read_at);

 private:
  std::optional<double> woke_;
  bool anchored_ = false;
  std::uint32_t anchor_server_ = 0;
  double anchor_time_ = 0;
  double last_ = -1e18;
};

// Who reads the queued motion. While the heading loop ticks it reads it
// itself right before each tick (and the reading thread before each fix),
// so the history is complete at the times it is used and the mouse thread
// does not wake between ticks: one wake-up per tick instead of one per few
// events. While the loop rests the mouse thread reads as events come, and
// its motion wakes the loop.
class MotionIntake {
 public:
  // The heading loop starts ticking: the mouse thread leaves the connection
  // alone until release().
  void take();
  void release();
  // Reads every motion queued now, on the calling thread; nothing while no
  // intake is attached. Any thread; never while holding the heading lock.
  void read_queued();

  // The mouse thread's side. `read` reads what is queued; it is called under
  // the intake's lock, which the mouse thread holds too while it reads.
  void attach(std::function<void()> read);
  void detach();
  std::unique_lock<std::mutex> lock() { return std::unique_lock(lock_); }
  // With the lock held: whether the loop has taken the intake, and a wait
  // until it is released (or `most` has passed).
  bool taken() const { return taken_; }
  void wait_released(std::unique_lock<std::mutex>& held, std::chrono::milliseconds most);

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool taken_ = false;
  std::function<void()> read_;
};

// The program's one intake, handed between "giro-mouse" and "giro-saida".
MotionIntake& motion_intake();

enum class RawMouseEnd {
  no_display,       // the X connection could not be opened
  no_registration,  // XInput 2 is missing or the selection failed
  stopped,          // `stop` was requested
};

// Opens `display_name` (null: $DISPLAY), selects raw motion of every master
// device, calls `on_ready` once, then `on_motion` with each non-zero
// horizontal count and the time it happened (giro_clock_ms) until `stop` is
// requested. Sleeps while nothing arrives; after handling events it rests
// `batch_ms` before it looks again, so that at 1000 events a second it wakes
// a few hundred times instead of a thousand, while the times stay those of
// the events. With an `intake`, it reads only while that is not taken, and
// lets the taker read through it meanwhile.
RawMouseEnd run_raw_mouse(const char* display_name, double batch_ms, const std::function<void()>& on_ready,
                          const std::function<void(std::int64_t dx, double time)>& on_motion,
                          std::stop_token stop = {}, MotionIntake* intake = nullptr);

// How long the program's intake gathers events after a wake-up, in ms.
inline constexpr double raw_mouse_batch_ms = 4;

// The thread's body: motion recorded into the heading model, on its clock;
// the outcome logged under "giro". Returns only when its set-up failed.
void giro_raw_mouse_loop();
