// Formatting of the live values the pages show.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  formatCoord, formatAltitude, formatDistance, formatHeading, formatDuration, percent, bearing, safeColor,
} from '../../renderer/lib/format.js';

test('coordinates print as whole numbers with the language grouping', () => {
  const cases = [
    [123456.7, 'en', '123,457'],
    [123456.7, 'pt-BR', '123.457'],
    [-98765.4, 'en', '-98,765'],
    [-0.3, 'en', '0'],
    [null, 'en', '—'],
    [Number.NaN, 'en', '—'],
    [Infinity, 'de', '—'],
  ];
  for (const [v, lang, want] of cases) assert.equal(formatCoord(v, lang), want, `${v} ${lang}`);
});

test('distances and altitude turn centimetres into metres and kilometres', () => {
  assert.equal(formatAltitude(12345, 'en'), '123 m');
  assert.equal(formatDistance(99_900, 'en'), '999 m');
  assert.equal(formatDistance(150_000, 'en'), '1.5 km');
  assert.equal(formatDistance(150_000, 'pt-BR'), '1,5 km');
  assert.equal(formatDistance(-50_000, 'en'), '500 m');
  assert.equal(formatDistance(undefined, 'en'), '—');
});

test('headings wrap into 0..359 and durations read naturally', () => {
  for (const [deg, want] of [[0, '0°'], [359.6, '0°'], [-90, '270°'], [725, '5°'], [null, '—']]) {
    assert.equal(formatHeading(deg), want, String(deg));
  }
  for (const [s, want] of [[42, '42 s'], [185, '3 min 05 s'], [3720, '1 h 02 min'], [-1, '—']]) {
    assert.equal(formatDuration(s), want, String(s));
  }
});

test('fractions become clamped whole percentages; bearings follow the heading convention', () => {
  assert.deepEqual([0.004, 0.5, 1.2, -0.1, null].map(percent), [0, 50, 100, 0, null]);
  assert.equal(bearing({ x: 0, y: 0 }, { x: 10, y: 0 }), 0);
  assert.equal(bearing({ x: 0, y: 0 }, { x: 0, y: 10 }), 90);
  assert.equal(bearing({ x: 0, y: 0 }, { x: 0, y: -10 }), 270);
});

test('only #rrggbb colours from outside reach the styles', () => {
  assert.equal(safeColor('#6fe9df', 'x'), '#6fe9df');
  for (const bad of ['red', '#fff', 'url(x)', '#6fe9df;color:red', 12, null]) assert.equal(safeColor(bad, 'x'), 'x');
});
