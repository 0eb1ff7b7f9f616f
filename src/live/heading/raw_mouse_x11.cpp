// The X side of raw mouse motion: XInput 2 raw events and device queries.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <thread>

#include "live/heading/giro_state.hpp"
#include "live/heading/raw_mouse.hpp"
#include "platform/x11_connection.hpp"

namespace {

// Absolute when valuator 0 (the horizontal axis) is in absolute mode.
std::optional<bool> query_absolute(Display* display, int device) {
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, device, &count);
  const bool failed = take_x_error(display);
  if (!info || failed) {
    if (info) XIFreeDeviceInfo(info);
    return std::nullopt;
  }
  std::optional<bool> absolute;
  for (int c = 0; c < info[0].num_classes && count > 0; ++c) {
    const XIAnyClassInfo* any = info[0].classes[c];
    if (any->type != XIValuatorClass) continue;
    const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(any);
    if (valuator->number == 0) absolute = valuator->mode == XIModeAbsolute;
  }
  XIFreeDeviceInfo(info);
  return absolute.value_or(false);
}

bool select_events(Display* display, int device, std::initializer_list<int> events) {
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  for (int e : events) XISetMask(bits.data(), e);
  XIEventMask mask{device, static_cast<int>(bits.size()), bits.data()};
  return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

// The horizontal raw value of a raw event, when it has one.
std::optional<double> horizontal(const XIRawEvent& raw) {
  if (raw.valuators.mask_len <= 0 || !XIMaskIsSet(raw.valuators.mask, 0)) return std::nullopt;
  return raw.raw_values[0];  // values are packed in mask order: x comes first
}

}  // namespace

RawMouseEnd run_raw_mouse(const char* display_name, double batch_ms, const std::function<void()>& on_ready,
                          const std::function<void(std::int64_t dx, double time)>& on_motion,
                          std::stop_token stop, MotionIntake* intake) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return RawMouseEnd::no_display;
  adopt_x_display(display);

  int opcode = 0, event_base = 0, error_base = 0, major = 2, minor = 2;
  const bool registered = XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base) &&
                          XIQueryVersion(display, &major, &minor) == Success &&
                          select_events(display, XIAllMasterDevices, {XI_RawMotion}) &&
                          select_events(display, XIAllDevices, {XI_HierarchyChanged, XI_DeviceChanged});
  XSync(display, False);
  if (!registered || take_x_error(display)) {
    release_x_display(display);
    return RawMouseEnd::no_registration;
  }
  if (on_ready) on_ready();

  DeviceModes modes([display](int device) { return query_absolute(display, device); });
  WholeCounts counts;
  EventTimes times;
  // Handles one queued event; false when none was queued.
  const auto handle_one = [&]() -> bool {
    if (XPending(display) == 0) return false;
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie)) return true;
    switch (cookie->evtype) {
      case XI_RawMotion: {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (const auto x = horizontal(*raw); x && !modes.absolute(raw->sourceid)) {
          if (const std::int64_t dx = counts.take(*x); dx != 0) on_motion(dx, times.stamp(raw->time, giro_clock_ms()));
        }
        break;
      }
      case XI_HierarchyChanged:
        modes.forget_all();
        break;
      case XI_DeviceChanged: {
        // A master switching between its slaves changes nothing of the
        // slaves themselves; a slave's own change may change its mode.
        const auto* changed = static_cast<const XIDeviceChangedEvent*>(cookie->data);
        if (changed->reason == XIDeviceChange) modes.forget(changed->deviceid);
        break;
      }
      default:
        break;
    }
    XFreeEventData(display, cookie);
    return true;
  };
  if (intake) intake->attach([&handle_one] {
    while (handle_one()) {
    }
  });

  bool handled = false;  // events handled since the last rest or wait
  const int wait_ms = stop.stop_possible() ? 100 : -1;
  while (!stop.stop_requested()) {
    bool queued = false;
    {
      std::unique_lock<std::mutex> held;
      if (intake) held = intake->lock();
      if (intake && intake->taken()) {
        // The heading loop reads at its ticks; nothing to do here until it rests.
        handled = false;
        intake->wait_released(held, std::chrono::milliseconds(wait_ms < 0 ? 1000 : wait_ms));
        continue;
      }
      queued = handle_one();
    }
    if (queued) {
      handled = true;
      continue;
    }
    if (handled && batch_ms > 0) {
      // While the mouse moves, rest and let events gather.
      handled = false;
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(batch_ms));
      continue;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, wait_ms) > 0) times.wake(giro_clock_ms());
  }
  if (intake) intake->detach();
  release_x_display(display);
  return RawMouseEnd::stopped;
}
