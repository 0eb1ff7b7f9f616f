// Coordinates overlay: the position as the game prints it, the altitude and
// the heading. Events store the payload; one frame writes what changed.

import { listen } from '../lib/api.js';
import { startOverlay } from '../lib/overlay.js';
import { t, onLangChange, currentLang } from '../lib/i18n.js';
import { $, setText, show, setClass, setStyle, perFrame, tickWhileChanging } from '../lib/dom.js';
import { formatCoord, formatAltitude, formatHeading, isNum, normalizeDegrees } from '../lib/format.js';

const STALE_MS = 3000;
let coord = null;
let at = 0;

function isStale() {
  return !coord || performance.now() - at > STALE_MS;
}

function render() {
  const lang = currentLang();
  const stale = isStale();
  const closed = stale && document.body.classList.contains('game-closed');
  setText($('x'), formatCoord(coord && coord.x, lang));
  setText($('y'), formatCoord(coord && coord.y, lang));
  setText($('alt'), `${t('coord.alt')} ${formatAltitude(coord && coord.alt, lang)}`);
  setText($('yaw'), formatHeading(coord && coord.yaw));
  // Whole degrees, as the text beside it: a finer turn would repaint unseen.
  const yaw = normalizeDegrees(coord && coord.yaw);
  setStyle($('arrow'), 'transform', `rotate(${isNum(yaw) ? Math.round(yaw) % 360 : 0}deg)`);
  setStyle($('arrow'), 'visibility', isNum(yaw) ? 'visible' : 'hidden');
  document.body.classList.toggle('stale', stale);
  setClass($('live-dot'), stale ? 'dot' : 'dot ok');
  show($('state'), stale);
  show($('extra'), !stale);
  setText($('state'), closed ? t('dino.gameClosed') : t(coord ? 'map.lost' : 'map.noPosition'));
}

const renderSoon = perFrame(render);

startOverlay().then((id) => {
  // Only the freshness changes with time alone: a frame is asked for when it
  // turns, not every second for a picture that stays the same, and once the
  // position is stale nothing turns until the next one.
  const wakeClock = tickWhileChanging(() => {
    const stale = isStale();
    if (stale !== document.body.classList.contains('stale')) renderSoon();
    return !stale;
  }, 1000);
  listen(`coord-update:${id}`, (c) => {
    if (!c || typeof c !== 'object') return;
    coord = c;
    at = performance.now();
    renderSoon();
    wakeClock();
  });
  listen('jogo-estado', renderSoon);
  onLangChange(renderSoon);
  render();
});
