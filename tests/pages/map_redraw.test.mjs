// The live map draws only what the player could see change: no frame for an
// estimate or a fix that moves nothing by a degree or a pixel, no frame loop
// after an event, one frame when the heading estimate or the fixes stop.
import test from 'node:test';
import assert from 'node:assert/strict';
import { visiblyTurned } from '../../renderer/lib/geometry.js';

let clock = 1000;
const frames = [];
let draws = 0;

// A canvas whose context accepts everything; each clear is one drawn frame.
const context = new Proxy({}, {
  get: (target, key) => (key in target ? target[key]
    : key === 'clearRect' ? () => { draws += 1; }
      : key === 'measureText' ? () => ({ width: 10 }) : () => {}),
  set: (target, key, value) => { target[key] = value; return true; },
});
const canvas = { width: 0, height: 0, getContext: () => context, getBoundingClientRect: () => ({ width: 290, height: 290 }) };

Object.defineProperty(globalThis, 'performance', { value: { now: () => clock }, configurable: true });
globalThis.window = { devicePixelRatio: 1, addEventListener() {} };
globalThis.document = { documentElement: {} };
globalThis.getComputedStyle = () => ({ getPropertyValue: () => '' });
globalThis.requestAnimationFrame = (cb) => frames.push(cb);

// Timers on the same clock, fired by advance(): the node:test timer mocks
// changed their interface between Node releases, and these need none.
const timers = new Map();
let lastTimer = 0;
globalThis.setTimeout = (fn, ms = 0) => {
  lastTimer += 1;
  timers.set(lastTimer, { fn, at: clock + ms });
  return lastTimer;
};
globalThis.clearTimeout = (id) => timers.delete(id);

const { LiveMap } = await import('../../renderer/lib/map.js');

function advance(ms) {
  clock += ms;
  for (;;) {
    let next = null;
    for (const [id, timer] of timers) {
      if (timer.at <= clock && (!next || timer.at < next[1].at)) next = [id, timer];
    }
    if (!next) return;
    timers.delete(next[0]);
    next[1].fn();
  }
}

// Runs the frames asked for, 16 ms apart, as the display would.
function runFrames() {
  let guard = 0;
  while (frames.length && guard < 100) {
    guard += 1;
    advance(16);
    frames.shift()(clock);
  }
}

// The minimap's scale: 0.00045 px per cm, so a pixel is about 22 m.
function minimap() {
  timers.clear();
  const map = new LiveMap(canvas, { labels: false });
  map.scale = 0.00045;
  map.setCoord({ x: 100000, y: -50000, yaw: 30 });
  runFrames();
  draws = 0;
  return map;
}

test('a turn is seen from a whole degree, across north too', () => {
  const cases = [[10, 10.9, false], [10, 11, true], [359.6, 0.4, false], [359.5, 0.6, true], [null, null, false],
    [null, 0, true], [0, null, true]];
  for (const [from, to, seen] of cases) assert.equal(visiblyTurned(from, to), seen, `${from} -> ${to}`);
});

test('heading estimates draw only when the arrow turns a degree, and never start a frame loop', () => {
  const map = minimap();
  map.setGiro({ y: 90 });
  runFrames();
  assert.equal(draws, 1);
  for (let i = 0; i < 1000; i += 1) {
    advance(8);
    if (i % 12 === 0) map.setCoord({ x: 100000, y: -50000, yaw: 30 }); // fixes go on at 10/s
    map.setGiro({ y: 90 + 0.45 * Math.sin(i) });
  }
  assert.equal(frames.length, 0);
  assert.equal(draws, 1);
  map.setGiro({ y: 92 });
  assert.equal(frames.length, 1);
  runFrames();
  assert.equal(draws, 2);
  advance(100);
  assert.equal(frames.length, 0, 'no frame after the drawn one');
  // The estimates stop: once they age out the arrow shows the fix's heading again.
  advance(250);
  runFrames();
  assert.equal(draws, 3);
  assert.equal(map.heading(), 30);
});

test('fixes draw when the player moves a pixel, and once more when they stop', () => {
  const map = minimap();
  for (let i = 1; i <= 20; i += 1) {
    advance(100);
    map.setCoord({ x: 100000 + 50 * i, y: -50000, yaw: 30 }); // 1 m steps: under a pixel in all
  }
  runFrames();
  assert.equal(draws, 0);
  advance(100);
  map.setCoord({ x: 100000 + 3000, y: -50000, yaw: 30 }); // 30 m: more than a pixel
  runFrames();
  assert.ok(draws >= 1);
  const drawn = draws;
  advance(2900);
  runFrames();
  assert.equal(draws, drawn, 'nothing to draw while the fix is fresh');
  advance(200);
  runFrames();
  assert.equal(draws, drawn + 1, 'the player greys out once');
  assert.equal(map.isStale(), true);
  advance(10000);
  runFrames();
  assert.equal(draws, drawn + 1);
});

test('what is shown changes with time only while a fix or a heading estimate is fresh', () => {
  const map = minimap();
  assert.equal(map.changesWithTime(), true, 'a fresh fix goes stale');
  advance(3100);
  assert.equal(map.changesWithTime(), false, 'stale and no estimate: settled');
  map.setGiro({ y: 90 });
  assert.equal(map.changesWithTime(), true, 'the estimate ages out');
  advance(400);
  assert.equal(map.changesWithTime(), false);
  map.setCoord({ x: 100000, y: -50000, yaw: 30 });
  assert.equal(map.changesWithTime(), true);
});
