// The map-screen button. It takes the game's interface colour, opens or
// closes the map panel, and tells the program how wide it wants to be in
// pixels of a game window 1080 pixels high (the program scales it).

import { ask, invoke, listen, installErrorReports } from '../lib/api.js';
import { initI18n, t, onLangChange } from '../lib/i18n.js';
import { $, setText } from '../lib/dom.js';
import { safeColor } from '../lib/format.js';
import { readTabbtnWidth, normalizeWidth, TABBTN_WIDTH_EVENT } from '../lib/tabbtn-pref.js';
import { tabbtnUnits } from '../lib/tabbtn-size.js';

installErrorReports();

const state = { aberto: false, cor: '#6fe9df', chosen: readTabbtnWidth() };
let sent = null;

function render() {
  document.body.style.setProperty('--cor', safeColor(state.cor, '#6fe9df'));
  document.body.classList.toggle('aberto', state.aberto);
  setText($('label'), t(state.aberto ? 'tabbtn.close' : 'tabbtn.open'));
  $('btn').title = t(state.aberto ? 'tabbtn.close' : 'tabbtn.open');
  requestAnimationFrame(reportWidth);
}

function reportWidth() {
  const natural = $('inner').getBoundingClientRect().width;
  const u = tabbtnUnits(state.chosen, natural, window.innerHeight);
  if (u === null || (sent !== null && Math.abs(u - sent) < 2)) return;
  sent = u;
  invoke('tabbtn_largura', { u }).catch(() => {});
}

function applyState(s) {
  if (!s || typeof s !== 'object') return;
  if (typeof s.aberto === 'boolean') state.aberto = s.aberto;
  if (typeof s.cor === 'string') state.cor = s.cor;
  render();
}

async function start() {
  // Clickable from the first paint, before its texts are in.
  $('btn').addEventListener('click', () => invoke('tabbtn_clique').catch(() => {}));
  await initI18n();
  listen('tabbtn-estado', applyState);
  listen('tabbtn-vis', (on) => {
    document.body.classList.toggle('hidden-state', on === false);
    if (on === true) ask('tabbtn_estado', {}, null).then(applyState);
  });
  listen(TABBTN_WIDTH_EVENT, (w) => {
    state.chosen = normalizeWidth(w);
    sent = null;
    render();
  });
  onLangChange(() => {
    sent = null;
    render();
  });
  render();
  // The text's width is only final once the font is in.
  if (document.fonts) document.fonts.ready.then(() => {
    sent = null;
    render();
  });
  applyState(await ask('tabbtn_estado', {}, null));
}

start();
