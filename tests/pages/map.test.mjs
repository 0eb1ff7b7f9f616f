// The map's projection and the trail.
import test from 'node:test';
import assert from 'node:assert/strict';
import { easeTowards, visiblyMoved, worldToScreen, screenToWorld, gridStep, headingUpRotation, zoomAt } from '../../renderer/lib/geometry.js';
import { Trail } from '../../renderer/lib/trail.js';
import { tabbtnUnits } from '../../renderer/lib/tabbtn-size.js';
import { mapSlotConfig } from '../../renderer/lib/map-slot.js';

const close = (a, b) => Math.abs(a - b) < 1e-6;

test('projection round-trips, also rotated', () => {
  for (const rotation of [0, 0.7, -2.1]) {
    const view = { cx: 1000, cy: -5000, scale: 0.01, rotation, width: 800, height: 600 };
    const [sx, sy] = worldToScreen(view, 3500, 2500);
    const [x, y] = screenToWorld(view, sx, sy);
    assert.ok(close(x, 3500) && close(y, 2500), `rotation ${rotation}`);
  }
  const view = { cx: 0, cy: 0, scale: 0.01, rotation: 0, width: 200, height: 100 };
  assert.deepEqual(worldToScreen(view, 1000, 1000), [110, 60]); // +x right, +y down
});

test('a heading turned up the screen, and zoom that keeps the point under the pointer', () => {
  for (const heading of [0, 90, 211]) {
    const view = { cx: 0, cy: 0, scale: 1, rotation: headingUpRotation(heading), width: 100, height: 100 };
    const rad = (heading * Math.PI) / 180;
    const [sx, sy] = worldToScreen(view, Math.cos(rad) * 10, Math.sin(rad) * 10);
    assert.ok(close(sx, 50) && close(sy, 40), `heading ${heading}`);
  }
  const view = { cx: 0, cy: 0, scale: 0.01, rotation: 0, width: 400, height: 400 };
  const before = screenToWorld(view, 100, 300);
  const after = screenToWorld(zoomAt(view, 2, 100, 300, 0.001, 1), 100, 300);
  assert.ok(close(before[0], after[0]) && close(before[1], after[1]));
  assert.equal(zoomAt(view, 1000, 0, 0, 0.001, 1).scale, 1);
});

test('grid steps are 1, 2 or 5 times a power of ten metres, at least the asked pixels apart', () => {
  assert.equal(gridStep(0.01, 60), 10000); // 60 px = 6000 cm -> 100 m
  assert.equal(gridStep(0.001, 60), 100000); // 600 m -> 1 km
  assert.equal(gridStep(0.0004, 60), 200000); // 1.5 km -> 2 km
  assert.equal(gridStep(0, 60), 100000);
});

test('the trail thins standing still, breaks at jumps and stays bounded', () => {
  const trail = new Trail({ capacity: 8, minStepCm: 100, jumpCm: 10000 });
  assert.equal(trail.add(0, 0), true);
  assert.equal(trail.add(50, 0), false);
  assert.equal(trail.add(200, 0), true);
  assert.equal(trail.add(50000, 0), true);
  assert.equal(trail.points[2].brk, true);
  assert.equal(trail.add(Number.NaN, 0), false);
  for (let i = 1; i <= 20; i += 1) trail.add(50000 + i * 500, 0);
  assert.ok(trail.points.length <= 10);
  assert.equal(trail.points[0].brk, false);
});

test('the map-screen button asks for the chosen width, else its text width in 1080p pixels', () => {
  assert.equal(tabbtnUnits(300, 999, 66), 300);
  assert.equal(tabbtnUnits(null, 200, 66), 208);
  assert.equal(tabbtnUnits(null, 100, 33), 208); // same text, half-height window
  assert.equal(tabbtnUnits(null, 5, 66), 40);
  assert.equal(tabbtnUnits(null, 0, 66), null);
});

test('the map slot takes an image file and its bounds, never anything that runs', () => {
  const bounds = { minX: -400000, minY: -400000, maxX: 400000, maxY: 400000 };
  for (const src of ['map.webp', 'Isla_v2.PNG', 'a.jpg', 'b.jpeg']) {
    assert.deepEqual(mapSlotConfig({ src, bounds, extra: 1 }), { src, bounds }, src);
  }
  for (const src of ['map.js', 'map.svg', 'map.html', '../index.png', 'sub/map.png', 'https://x/map.png',
                     'data:image/png;base64,AA', '.png', 'map.png.js', 7]) {
    assert.equal(mapSlotConfig({ src, bounds }), null, String(src));
  }
  assert.equal(mapSlotConfig({ src: 'map.png', bounds: { ...bounds, maxX: -400000 } }), null);
  assert.equal(mapSlotConfig({ src: 'map.png', bounds: { minX: 0, minY: 0, maxX: '1', maxY: 1 } }), null);
  assert.equal(mapSlotConfig(null), null);
});

test('the shown position eases towards a fix and stops once what is left cannot be seen', () => {
  // The minimap's scale: 0.00045 px per cm, so a 1 m step is under a pixel.
  assert.deepEqual(easeTowards({ x: 0, y: 0 }, { x: 100, y: 0 }, 16, 0.00045), { shown: { x: 100, y: 0 }, more: false });
  const far = easeTowards({ x: 0, y: 0 }, { x: 100000, y: 0 }, 16, 0.00045);
  assert.ok(far.more && far.shown.x > 0 && far.shown.x < 100000);
  // The main map zoomed in (0.05 px per cm): a 1 m step still eases.
  assert.equal(easeTowards({ x: 0, y: 0 }, { x: 100, y: 0 }, 16, 0.05).more, true);
  assert.equal(easeTowards({ x: 0, y: 0 }, { x: 4, y: 0 }, 16, 1).more, false); // under 5 cm
});

test('a fix is seen when it moves the map by a pixel or more', () => {
  assert.equal(visiblyMoved({ x: 0, y: 0 }, { x: 100, y: 0 }, 0.00045), false); // 1 m on the minimap
  assert.equal(visiblyMoved({ x: 0, y: 0 }, { x: 1200, y: 1600 }, 0.0005), true); // 20 m: a pixel
  assert.equal(visiblyMoved({ x: 0, y: 0 }, { x: 1000, y: 0 }, 0.00045), false); // 10 m: under one
  assert.equal(visiblyMoved({ x: 0, y: 0 }, { x: 20, y: 0 }, 0.05), true); // 20 cm on a zoomed-in map
});
