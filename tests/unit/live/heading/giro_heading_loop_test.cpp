/*
 * Runs the heading loop tick by tick against a fake desktop and checks what it sends, when it
 * tests mouse-look, when it saves the calibration and when it may rest. LoopRig owns the model
 * slot and stands in for every outside call, recording each message and save; each tick advances
 * its clock by 8 ms. MOUSELOOK_ACTIVE is a global the loop writes, so each test that changes it
 * sets it back to false at the end. The rest tests run a resting loop and a ticking loop side by
 * side and require identical messages from both. A last test checks that a wake given before a
 * rest still ends it.
 */
#include "live/heading/giro_heading_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "giro_fixtures.hpp"
#include "live/heading/heading_wake.hpp"
#include "support/temp_dir.hpp"

using namespace giro_fixtures;

namespace {

// One emitted message: its payload, and whether it was forced, which in these tests marks the end
// message.
struct Sent {
  Json payload;
  bool force;
};

// A heading loop over a slot of its own, with a desktop the test sets.
struct LoopRig {
  GiroSlot slot;
  bool foreground = true;
  bool tab = false;
  CursorVisibility cursor = CursorVisibility::hidden;
  int cursor_probes = 0;
  std::vector<Sent> sent;
  std::optional<std::filesystem::path> path;
  std::vector<GiroCalibration> saves;
  bool save_ok = true;
  // Declared after every field the callbacks read, so those fields exist before the loop is built
  // from io(). The callbacks capture this and read the fields at call time, so a test can change
  // them between ticks.
  HeadingLoop loop{io(), slot};
  double now = 0;

  HeadingLoopIo io() {
    HeadingLoopIo io;
    io.game_in_foreground = [this] { return foreground; };
    io.tab_visible = [this] { return tab; };
    io.cursor_shown = [this] {
      ++cursor_probes;
      return cursor;
    };
    io.emit = [this](const Json& payload, bool force) { sent.push_back({payload, force}); };
    io.file_path = [this] { return path; };
    // Records the calibration offered and reports save_ok, so a test can fail a write without
    // touching the disk.
    io.save = [this](const std::filesystem::path&, const GiroCalibration& c) {
      saves.push_back(c);
      return save_ok;
    };
    return io;
  }
  void ticks(int count) {
    for (int i = 0; i < count; ++i) loop.tick(now += 8);
  }
  GiroState& state() { return *slot.state; }
};

}  // namespace

TEST(GiroHeadingLoop, TestsMouseLookEverySixthTickAndRecordsPauses) {
  LoopRig rig;
  rig.slot.state = calibrated();
  MOUSELOOK_ACTIVE = false;
  // Five ticks pass without a probe and the sixth makes one, at t = 48; each group of six ticks
  // below then ends in exactly one test.
  rig.ticks(5);
  EXPECT_EQ(rig.cursor_probes, 0);
  rig.ticks(1);
  EXPECT_EQ(rig.cursor_probes, 1);
  EXPECT_TRUE(MOUSELOOK_ACTIVE);

  const struct {
    bool foreground, tab;
    CursorVisibility cursor;
    bool active;
  } cases[] = {
      {true, false, CursorVisibility::hidden, true},
      {true, false, CursorVisibility::undetermined, true},
      {true, false, CursorVisibility::shown, false},
      {true, true, CursorVisibility::hidden, false},
      {false, false, CursorVisibility::hidden, false},
  };
  for (const auto& c : cases) {
    rig.foreground = c.foreground;
    rig.tab = c.tab;
    rig.cursor = c.cursor;
    rig.ticks(6);
    EXPECT_EQ(MOUSELOOK_ACTIVE.load(), c.active);
    EXPECT_EQ(rig.state().pause_start.has_value(), !c.active);
  }
  // One pause: opened by the first inactive test (t = 192), kept open
  // through the next two, closed by the next active one (t = 336).
  rig.foreground = true;
  rig.tab = false;
  rig.cursor = CursorVisibility::hidden;
  rig.ticks(6);
  ASSERT_EQ(rig.state().pause_intervals.size(), 1u);
  EXPECT_EQ(rig.state().pause_intervals[0].start, 8 * 24);
  EXPECT_EQ(rig.state().pause_intervals[0].end, 8 * 42);
  MOUSELOOK_ACTIVE = false;
}

TEST(GiroHeadingLoop, NothingIsSentWithoutAFixOrACalibration) {
  LoopRig rig;
  rig.slot.state = calibrated();  // no fix
  rig.ticks(60);
  GiroState uncalibrated;
  set_fix(uncalibrated, rig.now, 10);
  uncalibrated.correction = 20;
  uncalibrated.correction_time = rig.now;
  rig.slot.state = uncalibrated;
  // A default state has a fix and a correction but no calibration, and that must still produce no
  // message.
  rig.ticks(60);
  EXPECT_TRUE(rig.sent.empty());
  MOUSELOOK_ACTIVE = false;
}

TEST(GiroHeadingLoop, WithTheCursorShownTheOutputSettlesOnTheFixThenEndsOnce) {
  LoopRig rig;
  rig.cursor = CursorVisibility::shown;
  rig.ticks(6);  // mouse-look off
  GiroState s = calibrated();
  set_fix(s, rig.now, 200);
  s.correction = 10;  // carried over from before the fix
  s.correction_time = rig.now;
  rig.slot.state = s;
  // The fix at 200 plus a correction of 10 give outputs decaying from 210 towards 200. With the
  // cursor shown, no message may claim mouse-look.
  rig.ticks(100);

  ASSERT_GE(rig.sent.size(), 2u);
  const Sent& end = rig.sent.back();
  EXPECT_TRUE(end.force);
  EXPECT_EQ(end.payload["fim"], true);
  for (std::size_t i = 0; i + 1 < rig.sent.size(); ++i) {
    const Json& p = rig.sent[i].payload;
    EXPECT_FALSE(rig.sent[i].force);
    EXPECT_FALSE(p.contains("fim"));
    EXPECT_EQ(p["m"], false);
    EXPECT_EQ(p["qa"], false);
    const double y = p["y"].get<double>();
    EXPECT_GE(y, 200);
    EXPECT_LE(y, 210);
  }
  // The correction fell below 0.03 degrees after about 45 x ln(333) ms, and
  // the output ran on for 40 ms more.
  const double last_y = rig.sent[rig.sent.size() - 2].payload["y"].get<double>();
  EXPECT_NEAR(last_y, 200, 0.04);
  const double stopped = end.payload["t"].get<double>() - rig.sent.front().payload["t"].get<double>();
  // Worked: 45 x ln(10 / 0.03) is about 261 ms, plus 40 ms gives about 301 ms from the first
  // message to the end message; the 16 ms tolerance is two ticks.
  EXPECT_NEAR(stopped, 45 * std::log(10 / 0.03) + 40, 16);
  const std::size_t count = rig.sent.size();
  rig.ticks(50);
  EXPECT_EQ(rig.sent.size(), count);  // one end message, then silence
}

TEST(GiroHeadingLoop, AnEmptySlotSendsNoEndMessageButKeepsItsDue) {
  LoopRig rig;
  GiroState s = calibrated();
  set_fix(s, 0, 10);
  s.correction = 5;
  s.correction_time = 0;
  rig.slot.state = s;
  rig.ticks(2);
  ASSERT_EQ(rig.sent.size(), 2u);
  const GiroState kept = rig.state();
  rig.slot.state.reset();
  // While the slot is empty nothing is sent, not even the end message the held output still owes.
  rig.ticks(10);
  EXPECT_EQ(rig.sent.size(), 2u);
  // Back with a model that has nothing to say: the end message follows now.
  GiroState quiet = kept;
  quiet.fix.reset();
  rig.slot.state = quiet;
  rig.ticks(1);
  ASSERT_EQ(rig.sent.size(), 3u);
  EXPECT_TRUE(rig.sent.back().force);
  MOUSELOOK_ACTIVE = false;
}

TEST(GiroHeadingLoop, SaveCheckRunsEvery1250TicksAndCountsAFailedWriteAsSaved) {
  LoopRig rig;
  rig.path = std::filesystem::path("/nowhere/giro.json");
  rig.slot.state = calibrated(0.1, 20);
  rig.state().dirty = true;
  // The check counts ticks, not time: nothing on tick 1249 and a save on tick 1250.
  rig.ticks(1249);
  EXPECT_TRUE(rig.saves.empty());
  rig.ticks(1);
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0].k, 0.1);
  EXPECT_EQ(rig.saves[0].l, 20);
  EXPECT_FALSE(rig.state().dirty);

  // A failed write: the same values are not written again...
  rig.save_ok = false;
  rig.state().k = 0.2;
  rig.state().dirty = true;
  rig.ticks(1250);
  ASSERT_EQ(rig.saves.size(), 2u);
  rig.state().dirty = true;
  // Still 0.2: the failed write already counted 0.2 as saved, so no second attempt is made.
  rig.ticks(1250);
  EXPECT_EQ(rig.saves.size(), 2u);
  // ...nor a change of 1.9 %; 2.1 % is.
  rig.state().k = 0.2 * 1.019;
  rig.state().dirty = true;
  rig.ticks(1250);
  EXPECT_EQ(rig.saves.size(), 2u);
  rig.state().k = 0.2 * 1.021;
  rig.state().dirty = true;
  rig.ticks(1250);
  EXPECT_EQ(rig.saves.size(), 3u);

  // Without a path nothing is written, and the values count as saved.
  rig.path.reset();
  rig.state().l = 30;
  rig.state().dirty = true;
  rig.ticks(1250);
  rig.path = std::filesystem::path("/nowhere/giro.json");
  rig.state().dirty = true;
  // l = 30 was taken as saved while there was no path, so restoring the path writes nothing.
  rig.ticks(1250);
  EXPECT_EQ(rig.saves.size(), 3u);
  MOUSELOOK_ACTIVE = false;
}

// The loop rests only while nothing can be sent, and a loop that rests until
// a fix wakes it sends exactly what a loop ticking all along sends.
TEST(GiroHeadingLoop, RestingUntilWokenChangesNothingThePagesSee) {
  LoopRig ticking, resting;
  for (LoopRig* rig : {&ticking, &resting}) {
    rig->foreground = false;  // no game in front: mouse-look is off
    rig->slot.state = calibrated();
  }
  // Two fixes, each carrying over a correction the output settles from.
  const struct {
    double at, heading, correction;
  } fixes[] = {{400, 200, 10}, {2000, 90, -6}};
  auto apply_fix = [](LoopRig& rig, double heading, double correction) {
    set_fix(rig.state(), rig.now, heading);
    rig.state().correction = correction;
    rig.state().correction_time = rig.now;
  };

  bool is_resting = false;
  int rested_ticks = 0;
  std::size_t next_fix = 0;
  for (int i = 1; i * 8 <= 3200; ++i) {
    // Both clocks are reset each iteration because the resting rig skips ticks and its own clock
    // would fall behind; each tick then runs at i x 8.
    ticking.now = resting.now = (i - 1) * 8.0;
    bool woken = false;
    // Each fix reaches both rigs at the same time, before their tick, and is the wake for the
    // resting one.
    if (next_fix < std::size(fixes) && ticking.now >= fixes[next_fix].at) {
      apply_fix(ticking, fixes[next_fix].heading, fixes[next_fix].correction);
      apply_fix(resting, fixes[next_fix].heading, fixes[next_fix].correction);
      ++next_fix;
      woken = true;  // the fix wakes the loop
    }
    ticking.ticks(1);
    // A resting rig skips its tick unless a fix has just woken it; the skipped ticks are counted
    // to prove that a rest happened.
    if (is_resting && !woken) {
      ++rested_ticks;
      continue;
    }
    // after_rest comes before the first tick after waking, and before_rest comes right after
    // may_rest allows a rest.
    if (is_resting) resting.loop.after_rest();
    resting.ticks(1);
    is_resting = resting.loop.may_rest();
    if (is_resting) resting.loop.before_rest();
  }
  EXPECT_GT(rested_ticks, 300) << "the loop never rested";
  // Same count, payloads and force flags: resting must be invisible in the output.
  ASSERT_EQ(resting.sent.size(), ticking.sent.size());
  ASSERT_GT(ticking.sent.size(), 4u);
  for (std::size_t i = 0; i < ticking.sent.size(); ++i) {
    EXPECT_EQ(resting.sent[i].payload, ticking.sent[i].payload) << i;
    EXPECT_EQ(resting.sent[i].force, ticking.sent[i].force) << i;
  }
  MOUSELOOK_ACTIVE = false;
}

TEST(GiroHeadingLoop, NoRestWhileTheGameIsInFrontOrAnOutputIsDue) {
  LoopRig rig;
  rig.slot.state = calibrated();
  EXPECT_FALSE(rig.loop.may_rest()) << "mouse-look not tested yet";
  rig.ticks(6);
  EXPECT_FALSE(rig.loop.may_rest()) << "the game is in front";
  rig.foreground = false;
  rig.ticks(6);
  EXPECT_TRUE(rig.loop.may_rest());

  set_fix(rig.state(), rig.now, 10);
  rig.state().correction = 5;
  rig.state().correction_time = rig.now;
  rig.ticks(1);
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_FALSE(rig.loop.may_rest()) << "an output is held; its end message is due";
  while (!rig.loop.may_rest()) rig.ticks(1);
  EXPECT_TRUE(rig.sent.back().force) << "rests only after the end message";

  // Woken, the loop tests mouse-look on its first tick.
  rig.foreground = true;
  const int probes = rig.cursor_probes;
  // after_rest makes the next tick test mouse-look at once instead of on the sixth tick, and with
  // the game in front again the loop stays awake.
  rig.loop.after_rest();
  rig.ticks(1);
  EXPECT_EQ(rig.cursor_probes, probes + 1);
  EXPECT_FALSE(rig.loop.may_rest());
  MOUSELOOK_ACTIVE = false;
}

TEST(HeadingWake, AWakeEndsTheRestAtOnceEvenWhenGivenBefore) {
  HeadingWake wake;
  EXPECT_FALSE(wake.rest(std::chrono::milliseconds(1)));
  wake.wake();
  const auto before = std::chrono::steady_clock::now();
  // The wake given beforehand is kept, so this rest returns true at once.
  EXPECT_TRUE(wake.rest(std::chrono::seconds(10)));
  std::thread later([&] {
    while (!wake.resting()) std::this_thread::yield();
    wake.wake();
  });
  EXPECT_TRUE(wake.rest(std::chrono::seconds(10)));
  later.join();
  // Both rests must have ended long before their 10 s timeouts.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}
