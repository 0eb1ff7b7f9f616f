// The gate window: the version check's phase in plain words, the attempts
// and the countdown to the next one, retry and quit, the forced update's
// progress, and a short "all set" before the program closes this window.

import { ask, invoke, listen, tell, installErrorReports } from '../lib/api.js';
import { initI18n, t, onLangChange, currentLang } from '../lib/i18n.js';
import { $, setText, show } from '../lib/dom.js';
import { formatDuration } from '../lib/format.js';
import { gateView, noticeText } from '../lib/status.js';

installErrorReports();

let snap = null;
let receivedAt = 0;

function render() {
  const v = gateView(snap, receivedAt, Date.now());
  const gate = $('gate');
  gate.dataset.phase = v.phase;
  const look = v.open ? 'ok' : v.canRetry || (v.update && v.update.failed) ? 'warn' : 'busy';
  gate.dataset.look = look;
  gate.classList.toggle('waiting', v.nextIn !== null);
  if (snap && typeof snap.app === 'string') setText($('version'), snap.app);
  setText($('title'), t(v.title));
  setText($('hint'), t(v.hint));

  const up = v.update;
  show($('update'), !!up);
  if (up) {
    setText($('update-text'), t(up.key, { v: up.version, p: up.pct ?? 0 }));
    $('update-fill').style.transform = `scaleX(${up.pct === null ? (up.failed ? 1 : 0.06) : up.pct / 100})`;
    $('update').classList.toggle('failed', up.failed);
  }
  show($('update-manual'), !!(up && up.failed && v.manual));
  if (up && up.failed && v.manual) {
    setText($('update-manual-text'), t('upd.manual', { v: up.version, site: new URL(v.manual).host }));
  }

  const meta = [];
  if (v.attempt !== null) meta.push(t('gate.attempt', { n: v.attempt }));
  if (v.nextIn !== null) meta.push(t('gate.nextIn', { t: formatDuration(v.nextIn) }));
  if (v.paused) meta.push(t('gate.paused'));
  show($('meta'), meta.length > 0);
  setText($('meta'), meta.join(' · '));

  const notice = snap ? noticeText(snap.aviso, currentLang()) : '';
  show($('notice'), !!notice);
  setText($('notice'), notice);

  show($('retry'), v.canRetry);
  $('retry').disabled = false;
  show($('quit'), v.canQuit);
}

function onSnapshot(s) {
  if (!s || typeof s !== 'object') return;
  snap = s;
  receivedAt = Date.now();
  render();
}

async function start() {
  await initI18n();
  $('drag').addEventListener('mousedown', (e) => {
    if (e.button === 0) tell('window:start_dragging');
  });
  $('retry').addEventListener('click', () => {
    $('retry').disabled = true;
    invoke('portao_tentar').catch(() => {}).finally(() => {
      ask('portao_estado', {}, null).then(onSnapshot);
    });
  });
  $('quit').addEventListener('click', () => tell('portao_sair'));
  $('update-manual-link').addEventListener('click', (e) => {
    e.preventDefault();
    const v = gateView(snap, receivedAt, Date.now());
    if (v.manual) invoke('abrir_link', { url: v.manual }).catch(() => {});
  });
  listen('portao', onSnapshot);
  onLangChange(render);
  render();
  onSnapshot(await ask('portao_estado', {}, null));
  // The busy ring turns in steps three times a second (a quarter while
  // checking, an eighth while a retry waits), so a waiting gate window costs
  // next to nothing; a smooth animation would repaint at the full frame rate.
  let turn = 0;
  setInterval(() => {
    const gate = $('gate');
    const look = gate.dataset.look;
    const waiting = look === 'warn' && gate.classList.contains('waiting');
    if (document.hidden || (look !== 'busy' && !waiting)) return;
    turn = (turn + (waiting ? 45 : 90)) % 360;
    $('ring').style.transform = `rotate(${turn}deg)`;
  }, 333);
  // The countdown runs between snapshots.
  setInterval(() => {
    if (snap && snap.proximaEm != null) render();
  }, 1000);
}

start();
