// Pure part of the interface texts: the 13 languages, how a code is settled,
// and how a key falls back when a table lacks it. No DOM, no bridge.

export const LANGUAGES = [
  ['pt-BR', 'Português (Brasil)'],
  ['en', 'English'],
  ['es', 'Español'],
  ['fr', 'Français'],
  ['de', 'Deutsch'],
  ['ru', 'Русский'],
  ['zh-Hans', '简体中文'],
  ['pl', 'Polski'],
  ['it', 'Italiano'],
  ['tr', 'Türkçe'],
  ['uk', 'Українська'],
  ['ja', '日本語'],
  ['ko', '한국어'],
];

export const CODES = LANGUAGES.map(([code]) => code);

// Missing keys are looked up in English, then in the original Portuguese.
export const FALLBACKS = ['en', 'pt-BR'];

// One of the 13 codes for any text: exact first, then by the language part
// ("pt" or "pt-PT" -> pt-BR, "zh-CN" -> zh-Hans, "en-GB" -> en); English when
// nothing matches.
export function resolveLang(code) {
  if (typeof code !== 'string' || code === '') return 'en';
  if (CODES.includes(code)) return code;
  const lower = code.toLowerCase().replace('_', '-');
  const exact = CODES.find((c) => c.toLowerCase() === lower);
  if (exact) return exact;
  const base = lower.split('-')[0];
  const byBase = CODES.find((c) => c.toLowerCase().split('-')[0] === base);
  return byBase || 'en';
}

// "{name}" placeholders replaced by params[name]; unknown ones stay visible.
export function interpolate(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (m, k) => (k in params && params[k] != null ? String(params[k]) : m));
}

// The text of `key` in `lang`, else in the fallbacks, else the key itself
// (so a missing text shows up in a screenshot instead of an empty label).
export function lookup(tables, lang, key, params) {
  for (const code of [lang, ...FALLBACKS]) {
    const table = tables[code];
    if (table && typeof table[key] === 'string') return interpolate(table[key], params);
  }
  return key;
}
