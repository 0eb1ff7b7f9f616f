// Minimap overlay: the world frame around the player, the trail, the
// checkpoint and the heading, at the zoom and rotation of the map
// preferences. Drawing runs once per animation frame, and only when the
// picture or a text would change.

import { ask, listen } from '../lib/api.js';
import { startOverlay } from '../lib/overlay.js';
import { t, onLangChange, currentLang } from '../lib/i18n.js';
import { $, setText, show, perFrame, tickWhileChanging } from '../lib/dom.js';
import { LiveMap } from '../lib/map.js';
import { formatCoord, formatHeading, isNum } from '../lib/format.js';

const map = new LiveMap($('map'), { labels: false, gridPx: 48, playerSize: 9, trailWidth: 2 });
let coord = null;

function applyPrefs(p) {
  if (!p || typeof p !== 'object') return;
  map.setPrefs(p);
  // mmZoom is pixels per metre; the map works in pixels per centimetre.
  if (isNum(p.mmZoom)) map.scale = Math.min(Math.max(p.mmZoom, 0.006), 0.2) / 100;
  document.body.dataset.efeito = p.efeito || 'melhorado';
  map.request();
}

function renderText() {
  document.body.classList.toggle('stale', map.isStale());
  const lang = currentLang();
  setText($('x'), formatCoord(coord && coord.x, lang));
  setText($('y'), formatCoord(coord && coord.y, lang));
  setText($('yaw'), formatHeading(map.heading()));
  const stale = map.isStale();
  const closed = stale && document.body.classList.contains('game-closed');
  show($('state'), stale);
  setText($('state'), closed ? t('dino.gameClosed') : t(coord ? 'map.lost' : 'map.noPosition'));
}

const renderSoon = perFrame(renderText);
map.scale = 0.045 / 100;

startOverlay({ onTheme: () => map.readColors() }).then((id) => {
  map.setLang(currentLang());
  // Only the freshness and the heading estimate change with time alone: a
  // frame is asked for when one of them turns, not every second for a text
  // that stays the same, and once both have settled nothing turns until the
  // next event.
  const wakeClock = tickWhileChanging(() => {
    const staleShown = document.body.classList.contains('stale');
    if (map.isStale() !== staleShown || formatHeading(map.heading()) !== $('yaw').textContent) renderSoon();
    return map.changesWithTime();
  }, 1000);
  listen(`coord-update:${id}`, (c) => {
    if (!c || typeof c !== 'object') return;
    coord = c;
    map.setCoord(c);
    renderSoon();
    wakeClock();
  });
  listen(`giro-yaw:${id}`, (g) => {
    map.setGiro(g);
    wakeClock();
    // The heading text changes by whole degrees; most estimates leave it be.
    if (formatHeading(map.heading()) !== $('yaw').textContent) renderSoon();
  });
  listen('map-prefs', applyPrefs);
  listen('jogo-estado', renderSoon);
  ask('get_map_prefs', {}, null).then(applyPrefs);
  onLangChange((lang) => {
    map.setLang(lang);
    renderSoon();
  });
  renderText();
});
