// The map panel over the game: the large live map with the dinosaur beside
// it. It opens from the map-screen button and closes with its own button or
// Escape; the program places it with the margin this page asks for.

import { ask, invoke, listen, tell, installErrorReports } from '../lib/api.js';
import { initI18n, t, onLangChange, currentLang } from '../lib/i18n.js';
import { $, setText, show, perFrame, whileVisible } from '../lib/dom.js';
import { LiveMap } from '../lib/map.js';
import { attachMapControls } from '../lib/mapcontrols.js';
import { createDinoCard } from '../lib/dinocard.js';
import { formatCoord, formatAltitude, formatHeading, isNum } from '../lib/format.js';

installErrorReports();

const PANEL_MARGIN = 24;
const map = new LiveMap($('map'), { scale: 0.003, minScale: 0.00005, maxScale: 0.2 });
const dino = createDinoCard($('dino'));
let coord = null;

function renderText() {
  const lang = currentLang();
  if (coord) {
    setText($('coords'), `X ${formatCoord(coord.x, lang)} · Y ${formatCoord(coord.y, lang)} · ${formatAltitude(coord.alt, lang)} · ${formatHeading(map.heading())}`);
  } else {
    setText($('coords'), '');
  }
  const stale = map.isStale();
  show($('empty'), stale);
  setText($('empty'), t(coord ? 'map.lost' : 'map.noPosition'));
  $('follow').classList.toggle('on', map.follow);
}

const renderSoon = perFrame(renderText);

function close() {
  document.getElementById('panel').classList.add('closing');
  invoke('mapajogo_fechar').catch(() => {});
}

function onPanel(p) {
  const panel = $('panel');
  if (!p || typeof p !== 'object') return;
  if (p.aberto === true) {
    panel.classList.remove('closing', 'opening');
    const o = Array.isArray(p.origem) ? p.origem : null;
    panel.style.transformOrigin = o && isNum(o[0]) && isNum(o[1]) ? `${o[0]}px ${o[1]}px` : '';
    void panel.offsetWidth; // restart the animation
    panel.classList.add('opening');
    map.setFollow(true);
    renderSoon();
  } else if (p.aberto === false) {
    panel.classList.add('closing');
  }
}

function setupMapInput() {
  attachMapControls($('map'), map, {
    onCheckpoint: (checkpoint) => invoke('set_map_prefs', { patch: { checkpoint } }).catch(() => {}),
    onChange: renderSoon,
  });
  $('zoom-in').addEventListener('click', () => map.zoomBy(1.5));
  $('zoom-out').addEventListener('click', () => map.zoomBy(1 / 1.5));
  $('follow').addEventListener('click', () => {
    map.setFollow(!map.follow);
    renderSoon();
  });
}

function applyPrefs(p) {
  if (!p || typeof p !== 'object') return;
  map.setPrefs(p);
  document.body.dataset.efeito = p.efeito || 'melhorado';
}

async function start() {
  await initI18n();
  map.setLang(currentLang());
  tell('mapajogo_folga', { px: PANEL_MARGIN });
  listen('coord-update:mapajogo', (c) => {
    if (!c || typeof c !== 'object') return;
    coord = c;
    map.setCoord(c);
    renderSoon();
  });
  listen('giro-yaw:mapajogo', (g) => {
    map.setGiro(g);
    renderSoon();
  });
  listen('dino-update:mapajogo', (p) => dino.update(p));
  listen('mapajogo', onPanel);
  listen('map-prefs', applyPrefs);
  ask('get_map_prefs', {}, null).then(applyPrefs);
  const stored = await ask('get_dino', {}, null);
  if (dino.payload === undefined) dino.update(stored);
  $('close').addEventListener('click', close);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') close();
  });
  onLangChange((lang) => {
    map.setLang(lang);
    dino.refresh();
    renderSoon();
  });
  setupMapInput();
  whileVisible(renderSoon, 1000);
  renderText();
}

start();
