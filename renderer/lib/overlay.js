// What the three overlays share: the theme and opacity the program pushes,
// the margin each asks for around its card (room for the shadow), the height
// it reports so its window fits the content, the arrange mode in which the
// user drags it, and whether the game is running at all.

import { ask, listen, tell, installErrorReports, windowLabel } from './api.js';
import { initI18n } from './i18n.js';
import { followTheme } from './theme.js';

export const MARGIN = 8;

export async function startOverlay({ onTheme = () => {}, autoSize = true } = {}) {
  installErrorReports();
  const id = windowLabel();
  document.body.dataset.overlay = id;
  const i18n = initI18n();
  followTheme(id, onTheme);
  tell('ov_folga', { l: MARGIN, t: MARGIN, r: MARGIN, b: MARGIN });
  const card = document.querySelector('.ov-card');
  if (autoSize && card) reportHeight(card);
  setupArrange(card);
  setupGameState();
  await i18n;
  return id;
}

// The window's height follows the card; the width is the program's.
function reportHeight(card) {
  let last = 0;
  const send = () => {
    const h = Math.ceil(card.getBoundingClientRect().height) + 2 * MARGIN;
    if (h > 0 && h !== last) {
      last = h;
      tell('ov_auto_size', { h });
    }
  };
  if (typeof ResizeObserver === 'function') new ResizeObserver(send).observe(card);
  send();
}

// Arrange mode: the overlay takes the pointer, and a press on it hands the
// drag to the program, which moves the window with the pointer until the
// button is released (no window manager moves these windows).
function setupArrange(card) {
  const target = card || document.body;
  listen('arrange-mode', (on) => {
    document.body.classList.toggle('arranging', on === true);
  });
  target.addEventListener('pointerdown', (e) => {
    if (!document.body.classList.contains('arranging') || e.button !== 0) return;
    e.preventDefault();
    tell('window:start_dragging');
  });
}

// jogo-estado tells every page whether the game runs; "game closed" is shown
// by the overlays that receive no dinosaur payload.
function setupGameState() {
  const apply = (running) => document.body.classList.toggle('game-closed', running === false);
  listen('jogo-estado', (p) => apply(p && typeof p === 'object' ? p.jogo : undefined));
  ask('get_modo_tela', {}, null).then((p) => p && typeof p === 'object' && apply(p.jogo));
}
