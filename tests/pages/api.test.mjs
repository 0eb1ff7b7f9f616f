// The page API wrapper without a bridge, the window label from the address,
// and the theme values the pages accept.
import test from 'node:test';
import assert from 'node:assert/strict';
import { invoke, ask, listen, NO_BRIDGE, windowLabel, errorText } from '../../renderer/lib/api.js';
import { themeStyle, clampOpacity } from '../../renderer/lib/theme.js';
import { normalizeWidth } from '../../renderer/lib/tabbtn-pref.js';

test('without the bridge, calls fail softly', async () => {
  await assert.rejects(invoke('get_lang'), { message: NO_BRIDGE });
  assert.equal(await ask('get_lang', {}, 'fallback'), 'fallback');
  const off = listen('coord-update:main', () => assert.fail('no event without a bridge'));
  assert.equal(typeof off, 'function');
  await off.ready;
});

test('the window label comes from the page address', () => {
  const cases = [
    ['/renderer/index.html', '', 'main'],
    ['/', '', 'main'],
    ['/renderer/index.html', '?painel=1', 'mapajogo'],
    ['/minimap/index.html', '?id=minimap', 'minimap'],
    ['/overlay/coords.html', '?id=coords', 'coords'],
    ['/stats/', '', 'stats'],
    ['/abertura/index.html', '', 'abertura'],
    ['/tabbtn/index.html', '', 'tabbtn'],
    ['/elsewhere/index.html', '', 'main'],
  ];
  for (const [pathname, search, want] of cases) assert.equal(windowLabel({ pathname, search }), want, pathname + search);
});

test('error reports are one bounded line naming the file', () => {
  assert.equal(errorText('boom\n  at x', 'zorb://localhost/lib/map.js', 42), 'boom at x @ map.js:42');
  assert.equal(errorText(null), 'erro');
  assert.equal(errorText('x'.repeat(500)).length, 300);
});

test('theme values are applied only when they cannot leave their declaration', () => {
  const { set, clear } = themeStyle({ '--accent': '#6fe9df', '--bg': 'red; color: blue', '--font': '', '--txt': 7 });
  assert.deepEqual(set, { '--accent': '#6fe9df' });
  for (const key of ['--bg', '--font', '--txt', '--estilo']) assert.ok(clear.includes(key), key);
  assert.deepEqual([0.05, 0.5, 3, Number.NaN, '0.5'].map(clampOpacity), [0.15, 0.5, 1, 1, 1]);
});

test('the chosen button width is a whole number within bounds, or automatic', () => {
  assert.deepEqual([null, '', 'abc', 10, 250.4, 9999, '300'].map(normalizeWidth), [null, null, null, 120, 250, 420, 300]);
});
