// Interface texts on a page: loads the language the program names
// (get_lang), follows lang-update live, and fills every element that carries
// data-i18n (text), data-i18n-title (tooltip) or data-i18n-label (aria-label).

import { ask, listen } from './api.js';
import { CODES, FALLBACKS, lookup, resolveLang } from './i18n-core.js';

const tables = {};
const watchers = new Set();
let current = 'en';

async function load(code) {
  if (tables[code]) return;
  try {
    const mod = await import(`./i18n/${code}.js`);
    tables[code] = mod.default;
  } catch {
    tables[code] = {};
  }
}

export function t(key, params) {
  return lookup(tables, current, key, params);
}

export function currentLang() {
  return current;
}

export function applyTexts(root = document) {
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of root.querySelectorAll('[data-i18n-title]')) el.title = t(el.dataset.i18nTitle);
  for (const el of root.querySelectorAll('[data-i18n-label]')) el.setAttribute('aria-label', t(el.dataset.i18nLabel));
}

let requests = 0;
let wanted = null;

export async function setLang(code) {
  const lang = resolveLang(code);
  wanted = lang;
  const mine = ++requests;
  await Promise.all([lang, ...FALLBACKS].map(load));
  // A later switch that finished loading first must not be undone by this one.
  if (mine !== requests) return;
  current = lang;
  document.documentElement.lang = lang;
  applyTexts();
  for (const cb of watchers) cb(lang);
}

export function onLangChange(cb) {
  watchers.add(cb);
  return () => watchers.delete(cb);
}

// The program's language, else the browser's (a page opened without the bridge).
// It listens before it asks: a switch made while the page loads its first
// texts would otherwise never reach it. The last setLang call wins, and the
// answer to get_lang comes before any later switch.
export async function initI18n() {
  listen('lang-update', (p) => {
    const code = typeof p === 'string' ? p : p && p.lang;
    // Compared with the last language asked for, not the one shown: switches
    // still loading may be overtaken by this one.
    if (CODES.includes(code) && code !== wanted) setLang(code);
  });
  const fromProgram = await ask('get_lang', {}, null);
  const nav = globalThis.navigator ? navigator.language : 'en';
  await setLang(typeof fromProgram === 'string' ? fromProgram : nav);
}
