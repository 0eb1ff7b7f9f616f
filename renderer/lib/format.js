// Pure formatting of the live values, shared by every page. Positions arrive
// in centimetres, as the game keeps them; players read metres and the whole
// numbers the game prints on its map screen.

const numberFormats = new Map();

function numberFormat(lang, digits) {
  const key = `${lang}|${digits}`;
  let f = numberFormats.get(key);
  if (!f) {
    try {
      f = new Intl.NumberFormat(lang, { maximumFractionDigits: digits, minimumFractionDigits: digits });
    } catch {
      f = new Intl.NumberFormat('en', { maximumFractionDigits: digits, minimumFractionDigits: digits });
    }
    numberFormats.set(key, f);
  }
  return f;
}

export function isNum(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

// A coordinate as the game prints it: a whole number with the language's
// digit grouping, "—" when unknown. -0 prints as 0.
export function formatCoord(v, lang = 'en') {
  if (!isNum(v)) return '—';
  const r = Math.round(v);
  return numberFormat(lang, 0).format(r === 0 ? 0 : r);
}

// Centimetres of altitude as whole metres.
export function formatAltitude(cm, lang = 'en') {
  if (!isNum(cm)) return '—';
  const m = Math.round(cm / 100);
  return `${numberFormat(lang, 0).format(m === 0 ? 0 : m)} m`;
}

// A distance in centimetres: metres below 1 km, km with one decimal above.
export function formatDistance(cm, lang = 'en') {
  if (!isNum(cm)) return '—';
  const m = Math.abs(cm) / 100;
  if (m < 1000) return `${numberFormat(lang, 0).format(Math.round(m))} m`;
  return `${numberFormat(lang, m < 100000 ? 1 : 0).format(m / 1000)} km`;
}

// Heading in whole degrees, [0, 360).
export function normalizeDegrees(deg) {
  if (!isNum(deg)) return null;
  return ((deg % 360) + 360) % 360;
}

export function formatHeading(deg) {
  const d = normalizeDegrees(deg);
  if (d === null) return '—';
  return `${Math.round(d) % 360}°`;
}

// A fraction 0..1 as a whole percentage; null when unknown.
export function percent(v) {
  if (!isNum(v)) return null;
  return Math.round(Math.min(Math.max(v, 0), 1) * 100);
}

export function formatPercent(v) {
  const p = percent(v);
  return p === null ? '—' : `${p}%`;
}

export function formatHz(hz, lang = 'en') {
  if (!isNum(hz)) return '—';
  return numberFormat(lang, hz < 10 ? 1 : 0).format(hz);
}

// Seconds as "42 s", "3 min 05 s", "1 h 02 min".
export function formatDuration(seconds) {
  if (!isNum(seconds) || seconds < 0) return '—';
  const s = Math.round(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
  return `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, '0')} min`;
}

// Distance in centimetres between two points {x, y}.
export function distance(a, b) {
  if (!a || !b) return null;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const d = Math.hypot(dx, dy);
  return isNum(d) ? d : null;
}

// The bearing from a to b on the map's frame, in degrees measured the way the
// heading is: clockwise from +x (screen right), y growing downwards.
export function bearing(a, b) {
  if (!a || !b) return null;
  const d = (Math.atan2(b.y - a.y, b.x - a.x) * 180) / Math.PI;
  return normalizeDegrees(d);
}

// A "#rrggbb" text from the program, or the fallback when it is anything else.
export function safeColor(text, fallback) {
  return typeof text === 'string' && /^#[0-9a-fA-F]{6}$/.test(text) ? text : fallback;
}
