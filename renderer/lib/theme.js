// Colour themes of the overlays: the program hands over CSS custom properties
// (get_theme_vars, theme-update) and an opacity (get_display_opacity,
// opacity-update). Empty values leave the page's own defaults in place.

import { ask, listen } from './api.js';

const THEME_KEYS = ['--accent', '--accent2', '--txt', '--bg', '--border', '--muted', '--track',
  '--tex', '--font', '--radius', '--ringin', '--mapfx', '--mapbg', '--estilo'];

// Pure: which properties to set and which to clear for a ThemeVars value.
export function themeStyle(vars) {
  const set = {};
  const clear = [];
  for (const key of THEME_KEYS) {
    const v = vars && typeof vars[key] === 'string' ? vars[key].trim() : '';
    // A value may not break out of its declaration.
    if (v && !/[;{}]/.test(v)) set[key] = v;
    else clear.push(key);
  }
  return { set, clear };
}

export function clampOpacity(v) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(Math.max(v, 0.15), 1) : 1;
}

export function applyTheme(vars, root = document.documentElement) {
  const { set, clear } = themeStyle(vars);
  for (const key of clear) root.style.removeProperty(key);
  for (const [key, v] of Object.entries(set)) root.style.setProperty(key, v);
  const estilo = set['--estilo'];
  if (estilo && /^[a-z]+$/.test(estilo)) root.dataset.estilo = estilo;
  else delete root.dataset.estilo;
}

export function applyOpacity(v, root = document.documentElement) {
  root.style.setProperty('--opacity', String(clampOpacity(v)));
}

// An overlay's theme and opacity, now and on every change; `onChange` runs
// after each change so canvases can pick up the new colours.
export async function followTheme(id, onChange = () => {}) {
  listen('theme-update', (vars) => {
    applyTheme(vars);
    onChange();
  });
  listen('opacity-update', (v) => {
    applyOpacity(Number(v));
    onChange();
  });
  const [vars, opacity] = await Promise.all([
    ask('get_theme_vars', { id }, null),
    ask('get_display_opacity', { id }, 1),
  ]);
  if (vars) applyTheme(vars);
  applyOpacity(opacity);
  onChange();
}

// A colour read from the computed style, for canvas drawing.
export function cssVar(name, fallback, el = document.documentElement) {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
}
