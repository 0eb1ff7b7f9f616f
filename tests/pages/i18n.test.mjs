// Interface languages: settling a code, falling back, and complete tables.
import test from 'node:test';
import assert from 'node:assert/strict';
import { CODES, resolveLang, lookup, interpolate } from '../../renderer/lib/i18n-core.js';

const tables = {};
for (const code of CODES) tables[code] = (await import(`../../renderer/lib/i18n/${code}.js`)).default;

test('the 13 languages, Portuguese first', () => {
  assert.deepEqual(CODES, ['pt-BR', 'en', 'es', 'fr', 'de', 'ru', 'zh-Hans', 'pl', 'it', 'tr', 'uk', 'ja', 'ko']);
});

test('any language text settles on one of the 13 codes', () => {
  const cases = [
    ['pt-BR', 'pt-BR'], ['pt', 'pt-BR'], ['pt-PT', 'pt-BR'], ['PT-br', 'pt-BR'], ['en-GB', 'en'],
    ['zh', 'zh-Hans'], ['zh-CN', 'zh-Hans'], ['uk-UA', 'uk'], ['ko_KR', 'ko'], ['xx', 'en'], ['', 'en'], [null, 'en'],
  ];
  for (const [given, want] of cases) assert.equal(resolveLang(given), want, String(given));
});

test('a missing text falls back to English, then Portuguese, then shows its key', () => {
  const t = { 'pt-BR': { a: 'A-pt', b: 'B-pt', c: 'C-pt' }, en: { a: 'A-en', b: 'B-en' }, fr: { a: 'A-fr' } };
  assert.equal(lookup(t, 'fr', 'a'), 'A-fr');
  assert.equal(lookup(t, 'fr', 'b'), 'B-en');
  assert.equal(lookup(t, 'fr', 'c'), 'C-pt');
  assert.equal(lookup(t, 'fr', 'zzz'), 'zzz');
  assert.equal(lookup(t, 'de', 'a'), 'A-en');
});

test('placeholders are filled, unknown ones stay visible', () => {
  assert.equal(interpolate('{n} of {m}', { n: 1, m: 0 }), '1 of 0');
  assert.equal(interpolate('{n} of {m}', { n: 1 }), '1 of {m}');
});

test('every language carries every text, with the same placeholders', () => {
  const placeholders = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join(',');
  const reference = tables.en;
  for (const code of CODES) {
    const table = tables[code];
    const missing = Object.keys(reference).filter((k) => typeof table[k] !== 'string' || table[k].trim() === '');
    const extra = Object.keys(table).filter((k) => !(k in reference));
    assert.deepEqual(missing, [], `${code} lacks texts`);
    assert.deepEqual(extra, [], `${code} has unknown keys`);
    for (const k of Object.keys(reference)) {
      assert.equal(placeholders(table[k]), placeholders(reference[k]), `${code} ${k}`);
    }
  }
});

test('every language names the map-turning key and says the map slot takes an image', () => {
  for (const code of CODES) {
    assert.match(tables[code]['map.hint'], /(Ctrl|Strg)\+(Shift|Umschalt|Mayús|Maj|Maiusc)\+R/, code);
    assert.match(tables[code]['map.layersHint'], /map\.json.*PNG.*JPEG.*WebP/, code);
  }
});
