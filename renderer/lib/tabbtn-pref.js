// The map-screen button's width as the user chose it in the main window
// (null: fit the text). Pages of one origin share this storage, and the main
// page tells the button page at once through a page event.

export const TABBTN_WIDTH_EVENT = 'pagina-tabbtn-largura';
const KEY = 'skarvel.tabbtnLargura';

export function normalizeWidth(v) {
  const n = Number(v);
  if (v === null || v === undefined || v === '' || !Number.isFinite(n)) return null;
  return Math.min(Math.max(Math.round(n), 120), 420);
}

export function readTabbtnWidth() {
  try {
    return normalizeWidth(localStorage.getItem(KEY));
  } catch {
    return null;
  }
}

export function writeTabbtnWidth(v) {
  try {
    const n = normalizeWidth(v);
    if (n === null) localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, String(n));
  } catch {
    /* storage unavailable: the choice lasts until the page reloads */
  }
}
