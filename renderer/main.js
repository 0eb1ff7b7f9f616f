// The main window: title bar, live map, dinosaur, overlays, settings and the
// program's state. Live events only store values; the map canvas and the
// coordinate texts are written once per animation frame.

import { ask, invoke, listen, tell, emit, installErrorReports } from './lib/api.js';
import { initI18n, t, onLangChange, currentLang } from './lib/i18n.js';
import { LANGUAGES } from './lib/i18n-core.js';
import { $, setText, show, el, perFrame, whileVisible } from './lib/dom.js';
import { LiveMap, loadMapImage } from './lib/map.js';
import { attachMapControls } from './lib/mapcontrols.js';
import { createDinoCard } from './lib/dinocard.js';
import { formatCoord, formatAltitude, formatHeading, formatDuration, isNum } from './lib/format.js';
import { networkState, networkTextVars, gateView, noticeText, windowModeKey, gameVersionView } from './lib/status.js';
import { readTabbtnWidth, writeTabbtnWidth, TABBTN_WIDTH_EVENT } from './lib/tabbtn-pref.js';

const DISPLAYS = ['minimap', 'coords', 'stats'];
const state = {
  settings: {},
  prefs: {},
  turbo: null,
  gate: null,
  gateAt: 0,
  game: null,
  gameVersion: null,
  coord: null,
  themes: [],
  monitors: null,
  arranging: false,
  diag: null,
};

let map;
let dino;

async function start() {
  await initI18n();
  setupTitleBar();
  setupTabs();
  setupMap();
  dino = createDinoCard($('dino-card'));
  listen('dino-update:main', (p) => dino.update(p));
  // The stored payload, unless a newer one arrived while asking.
  const stored = await ask('get_dino', {}, null);
  if (dino.payload === undefined) dino.update(stored);
  setupLanguageSelect();
  setupSettings();
  setupOverlays();
  setupSystem();
  onLangChange(() => {
    dino.refresh();
    map.setLang(currentLang());
    renderAll();
    if (state.monitors) refreshMonitors();
  });
  map.setLang(currentLang());
  renderAll();
}

function renderAll() {
  renderCoords();
  renderNetwork();
  renderGate();
  renderGame();
  renderOverlays();
  renderDiag();
  renderWindowMode();
  showTabbtnWidth(readTabbtnWidth());
}

// The width beside its slider; on "automatic" (null) the slider says so too,
// instead of standing at a width the button does not have.
function showTabbtnWidth(width) {
  const text = width ? `${width} px` : t('ov.auto');
  setText($('tabbtn-width-v'), text);
  const slider = $('tabbtn-width');
  slider.classList.toggle('auto', !width);
  slider.setAttribute('aria-valuetext', text);
}

/* ---------- title bar ---------- */

function setupTitleBar() {
  const bar = $('titlebar');
  bar.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    if (e.detail === 2) tell('window:toggle_maximize');
    else tell('window:start_dragging');
  });
  $('btn-min').addEventListener('click', () => tell('window:minimize'));
  $('btn-max').addEventListener('click', () => tell('window:toggle_maximize'));
  $('btn-close').addEventListener('click', () => tell('window:close'));
}

/* ---------- tabs ---------- */

function setupTabs() {
  const tabs = [...document.querySelectorAll('.tab')];
  const select = (name) => {
    for (const tab of tabs) tab.setAttribute('aria-selected', String(tab.dataset.pane === name));
    for (const pane of document.querySelectorAll('.pane')) pane.hidden = pane.id !== `pane-${name}`;
    if (name === 'system') refreshSystem();
    if (name === 'overlays') refreshMonitors();
  };
  for (const tab of tabs) tab.addEventListener('click', () => select(tab.dataset.pane));
  select('dino');
}

/* ---------- map ---------- */

function setupMap() {
  const canvas = $('map');
  map = new LiveMap(canvas, { scale: 0.004, minScale: 0.00005, maxScale: 0.2, scaleRight: true, labelsClearBottom: 140 });
  const renderCoordsSoon = perFrame(renderCoords);
  listen('coord-update:main', (c) => {
    state.coord = c;
    map.setCoord(c);
    renderCoordsSoon();
  });
  listen('giro-yaw:main', (g) => {
    map.setGiro(g);
    renderCoordsSoon();
  });
  listen('map-prefs', applyPrefs);
  ask('get_map_prefs', {}, null).then((p) => p && applyPrefs(p));
  loadMapImage(ask).then((img) => {
    if (img) {
      map.setImage(img);
      document.body.dataset.mapImage = '1';
      renderPrefsControls();
    }
  });

  attachMapControls(canvas, map, {
    onCheckpoint: (checkpoint) => setPrefs({ checkpoint }),
    onChange: renderMapTools,
  });

  $('map-zoom-in').addEventListener('click', () => map.zoomBy(1.5));
  $('map-zoom-out').addEventListener('click', () => map.zoomBy(1 / 1.5));
  $('map-follow').addEventListener('click', () => {
    map.setFollow(!map.follow);
    renderMapTools();
  });
  $('map-rotate').addEventListener('click', () => setPrefs({ girar: !state.prefs.girar }));
  $('map-checkpoint').addEventListener('click', () => {
    if (state.coord && isNum(state.coord.x)) setPrefs({ checkpoint: { x: state.coord.x, y: state.coord.y } });
  });
  $('map-checkpoint-clear').addEventListener('click', () => setPrefs({ checkpoint: null }));
  $('map-trail-clear').addEventListener('click', () => map.clearTrail());
  renderMapTools();
  // A position that stops arriving turns the view to "waiting" after a while.
  whileVisible(renderCoords, 1000);
}

function setPrefs(patch) {
  invoke('set_map_prefs', { patch }).then(applyPrefs).catch(() => {
    applyPrefs({ ...state.prefs, ...patch });
  });
}

function applyPrefs(p) {
  if (!p || typeof p !== 'object') return;
  state.prefs = { ...state.prefs, ...p };
  document.body.dataset.efeito = state.prefs.efeito || 'melhorado';
  map.setPrefs(state.prefs);
  map.readColors();
  renderMapTools();
  renderPrefsControls();
}

function renderMapTools() {
  $('map-follow').classList.toggle('on', map.follow);
  $('map-rotate').classList.toggle('on', !!state.prefs.girar);
  show($('map-checkpoint-clear'), !!state.prefs.checkpoint);
  $('map-checkpoint').disabled = !state.coord;
}

function renderCoords() {
  const c = state.coord;
  const lang = currentLang();
  setText($('c-x'), formatCoord(c && c.x, lang));
  setText($('c-y'), formatCoord(c && c.y, lang));
  setText($('c-alt'), formatAltitude(c && c.alt, lang));
  setText($('c-yaw'), formatHeading(map ? map.heading() : null));
  const stale = !map || map.isStale();
  show($('map-empty'), stale);
  if (stale) {
    const net = networkState(state.turbo);
    const closed = state.game && state.game.jogo === false;
    $('map-empty').classList.toggle('lost', !!state.coord);
    setText($('map-empty-title'), t(state.coord ? 'map.lost' : 'map.noPosition'));
    setText($('map-empty-hint'), closed ? t('dino.gameClosedHint') : t(net.key, networkTextVars(net, lang)));
  }
  $('map-checkpoint').disabled = !c;
}

/* ---------- language and settings ---------- */

function setupLanguageSelect() {
  const sel = $('lang');
  for (const [code, name] of LANGUAGES) el('option', { value: code, text: name }, sel);
  sel.value = currentLang();
  onLangChange((code) => {
    sel.value = code;
  });
  sel.addEventListener('change', () => {
    invoke('set_setting', { key: 'lang', value: sel.value }).catch(() => {
      sel.value = currentLang();
    });
  });
}

async function loadSettings() {
  const s = await ask('get_settings', {}, null);
  if (s && typeof s === 'object') state.settings = s;
  renderSettings();
  renderOverlays();
}

function setupSettings() {
  $('auto-game').addEventListener('change', (e) => {
    const on = e.target.checked;
    invoke('set_setting', { key: 'autoGame', value: on })
      .then(() => {
        state.settings.autoGame = on;
      })
      .catch(() => {
        e.target.checked = !on;
      });
  });
  listen('auto-jogo', (p) => {
    const on = typeof p === 'boolean' ? p : !!(p && (p.ligado ?? p.on ?? p.autoGame));
    state.settings.autoGame = on;
    renderSettings();
  });

  const vivoInputs = [$('vivo-ativo'), ...document.querySelectorAll('[data-vivo]')];
  for (const input of vivoInputs) {
    input.addEventListener('change', () => {
      const value = {
        ativo: $('vivo-ativo').checked,
        stamina: document.querySelector('[data-vivo="stamina"]').checked,
        hunger: document.querySelector('[data-vivo="hunger"]').checked,
        thirst: document.querySelector('[data-vivo="thirst"]').checked,
      };
      invoke('set_setting', { key: 'vivo', value })
        .then(() => {
          state.settings.vivo = value;
          renderSettings();
        })
        .catch(() => renderSettings());
    });
  }

  // Game window mode.
  $('wm-fix').addEventListener('click', fixWindowMode);
  listen('modo-tela', (p) => {
    if (!p || typeof p !== 'object') return;
    const phase = String(p.fase || '');
    const node = $('wm-phase');
    show(node, true);
    node.className = `note ${phase.startsWith('erro') ? 'bad' : phase === 'pronto' ? 'ok' : ''}`;
    setText(node, t(`wm.phase.${phase}`));
    if ('modo' in p) state.game = { ...(state.game || {}), modo: p.modo };
    renderWindowMode();
  });
  listen('jogo-estado', (p) => {
    if (p && typeof p === 'object') state.game = p;
    renderGame();
    renderWindowMode();
    renderCoords();
  });
  ask('get_modo_tela', {}, null).then((p) => {
    if (p && typeof p === 'object') state.game = { ...(state.game || {}), ...p };
    renderGame();
    renderWindowMode();
  });
  $('game-open').addEventListener('click', () => tell('abrir_jogo'));

  // Map preferences.
  $('map-effect').addEventListener('change', (e) => setPrefs({ efeito: e.target.value }));
  $('pref-girar').addEventListener('change', (e) => setPrefs({ girar: e.target.checked }));
  for (const input of document.querySelectorAll('[data-pref]')) {
    input.addEventListener('change', () => setPrefs({ [input.dataset.pref]: input.checked }));
  }
  $('pref-offx').addEventListener('change', (e) => setPrefs({ offX: Number(e.target.value) }));
  $('pref-offy').addEventListener('change', (e) => setPrefs({ offY: Number(e.target.value) }));

  loadSettings();
}

function renderSettings() {
  const s = state.settings;
  $('auto-game').checked = s.autoGame === true;
  const vivo = s.vivo && typeof s.vivo === 'object' ? s.vivo : {};
  $('vivo-ativo').checked = vivo.ativo !== false;
  for (const input of document.querySelectorAll('[data-vivo]')) {
    input.checked = vivo[input.dataset.vivo] !== false;
    input.disabled = vivo.ativo === false;
  }
  $('vivo-parts').classList.toggle('muted', vivo.ativo === false);
}

function renderPrefsControls() {
  const p = state.prefs;
  $('map-effect').value = p.efeito || 'melhorado';
  $('pref-girar').checked = !!p.girar;
  const hasImage = document.body.dataset.mapImage === '1';
  for (const input of document.querySelectorAll('[data-pref]')) {
    input.checked = !!p[input.dataset.pref];
    input.disabled = !hasImage;
  }
  $('pref-offx').value = isNum(p.offX) ? p.offX : 0;
  $('pref-offy').value = isNum(p.offY) ? p.offY : 0;
  $('pref-offx').disabled = !hasImage;
  $('pref-offy').disabled = !hasImage;
  show($('layers-note'), !hasImage);
  const zoom = isNum(p.mmZoom) ? p.mmZoom : 0.045;
  $('mm-zoom').value = String(Math.round(zoomToSlider(zoom)));
}

// The minimap zoom runs from 0.006 to 0.2 pixels per metre; the slider is
// logarithmic so every step feels the same.
const ZMIN = 0.006;
const ZMAX = 0.2;
function zoomToSlider(z) {
  return (100 * Math.log(z / ZMIN)) / Math.log(ZMAX / ZMIN);
}
function sliderToZoom(v) {
  return +(ZMIN * Math.exp((v / 100) * Math.log(ZMAX / ZMIN))).toFixed(4);
}

async function fixWindowMode() {
  const node = $('wm-phase');
  let reply = await invoke('ajustar_modo_tela', { reiniciar: false }).catch((e) => ({ ok: false, erro: String(e) }));
  if (reply && reply.ok === false && reply.erro === 'jogo_aberto') {
    if (!(await confirmDialog(t('wm.confirmRestart')))) return;
    reply = await invoke('ajustar_modo_tela', { reiniciar: true }).catch((e) => ({ ok: false, erro: String(e) }));
  }
  if (reply && reply.ok === false) {
    show(node, true);
    node.className = 'note bad';
    const key = `wm.err.${reply.erro}`;
    const text = t(key);
    setText(node, text === key ? t('wm.err.other', { e: reply.erro }) : text);
  }
}

function renderWindowMode() {
  const g = state.game || {};
  const key = windowModeKey(g.modo, g.existe);
  setText($('wm-state'), t(key));
  $('wm-dot').className = `dot ${g.modo === 1 ? 'ok' : g.modo === 0 || g.modo === 2 ? 'wait' : ''}`;
  $('wm-fix').disabled = g.modo === 1 || g.existe === false;
}

function renderGame() {
  const g = state.game;
  const running = g && g.jogo === true;
  $('game-dot').className = `dot ${running ? 'ok' : ''}`;
  setText($('game-state'), t(running ? 'game.running' : g ? 'game.closed' : 'game.unknownState'));
  show($('game-open'), !!g && !running);
}

/* ---------- overlays ---------- */

function setupOverlays() {
  const list = $('overlay-list');
  for (const id of DISPLAYS) {
    const card = el('div', { class: 'card overlay-item', dataset: { id } }, list);
    const head = el('label', { class: 'overlay-head toggle' }, card);
    el('span', { dataset: { i18n: `ov.${id}` }, text: t(`ov.${id}`) }, head);
    const sw = el('input', { type: 'checkbox', class: 'switch' }, head);
    sw.addEventListener('change', () => {
      tell('show_display', { id, on: sw.checked });
      state.settings.displays = { ...(state.settings.displays || {}), [id]: sw.checked };
      renderOverlays();
    });
    const opts = el('div', { class: 'overlay-opts' }, card);
    const themeField = el('label', { class: 'field' }, opts);
    el('span', { dataset: { i18n: 'ov.theme' }, text: t('ov.theme') }, themeField);
    const theme = el('select', { dataset: { role: 'theme' } }, themeField);
    theme.addEventListener('change', () => {
      invoke('set_display_theme', { id, themeId: theme.value }).then((ok) => {
        if (ok) state.settings.displayThemes = { ...(state.settings.displayThemes || {}), [id]: theme.value };
        renderOverlays();
      }).catch(() => renderOverlays());
    });
    const opField = el('label', { class: 'field' }, opts);
    const opLabel = el('span', {}, opField);
    opLabel.dataset.role = 'oplabel';
    const op = el('input', { type: 'range', min: '15', max: '100', step: '5', dataset: { role: 'opacity' } }, opField);
    op.addEventListener('input', () => setText(opLabel, `${t('ov.opacity')} · ${op.value}%`));
    op.addEventListener('change', () => {
      const v = Number(op.value) / 100;
      state.settings.displayOpacity = { ...(state.settings.displayOpacity || {}), [id]: v };
      tell('set_display_opacity', { id, v });
    });
  }

  el('option', { value: 'auto', text: t('ov.monitorAuto') }, $('monitor'));
  $('mm-zoom').addEventListener('change', (e) => setPrefs({ mmZoom: sliderToZoom(Number(e.target.value)) }));
  $('monitor').addEventListener('change', (e) => {
    const v = e.target.value;
    invoke('set_monitor', { idx: v === 'auto' ? 'auto' : Number(v) }).then(refreshMonitors).catch(() => {});
  });
  $('arrange').addEventListener('click', () => {
    const on = !state.arranging;
    invoke('arrange_mode', { on }).then(() => {
      if (!on) tell('save_layout');
    }).catch(() => {});
    setArranging(on);
  });
  listen('arrange-mode', (on) => setArranging(on === true));
  $('preview').addEventListener('click', () => tell('preview_displays', {}));
  let previewTimer = null;
  listen('preview', (ms) => {
    if (!isNum(ms) || ms <= 0) return;
    setText($('preview-note'), t('ov.previewing', { t: formatDuration(ms / 1000) }));
    show($('preview-note'), true);
    clearTimeout(previewTimer);
    previewTimer = setTimeout(() => show($('preview-note'), false), ms);
  });
  $('reset-layout').addEventListener('click', () => tell('reset_layout'));
  listen('displays-update', (d) => {
    if (d && typeof d === 'object') state.settings.displays = d;
    renderOverlays();
  });
  listen('monitor-jogo', refreshMonitors);

  // The map-screen button's width is the user's choice or fits its text.
  const w = $('tabbtn-width');
  w.value = String(readTabbtnWidth() || 260);
  w.addEventListener('input', () => showTabbtnWidth(Number(w.value)));
  w.addEventListener('change', () => {
    writeTabbtnWidth(Number(w.value));
    emit(TABBTN_WIDTH_EVENT, Number(w.value));
  });
  $('tabbtn-auto').addEventListener('click', () => {
    writeTabbtnWidth(null);
    emit(TABBTN_WIDTH_EVENT, null);
    showTabbtnWidth(null);
  });

  ask('get_themes', {}, []).then((list) => {
    state.themes = Array.isArray(list) ? list : [];
    renderOverlays();
  });
}

function setArranging(on) {
  state.arranging = on;
  setText($('arrange'), t(on ? 'ov.arrangeDone' : 'ov.arrange'));
  $('arrange').classList.toggle('primary', on);
  show($('arrange-hint'), on);
}

function renderOverlays() {
  const s = state.settings;
  for (const card of document.querySelectorAll('.overlay-item')) {
    const id = card.dataset.id;
    const on = !s.displays || s.displays[id] !== false;
    card.querySelector('.switch').checked = on;
    card.classList.toggle('off', !on);
    const sel = card.querySelector('[data-role="theme"]');
    if (sel.options.length !== state.themes.length || sel.dataset.lang !== currentLang()) {
      sel.dataset.lang = currentLang();
      sel.textContent = '';
      for (const th of state.themes) {
        if (th && typeof th.id === 'string') el('option', { value: th.id, text: themeName(th) }, sel);
      }
    }
    sel.disabled = sel.options.length === 0;
    const themeId = s.displayThemes && typeof s.displayThemes[id] === 'string' ? s.displayThemes[id] : 'jungle';
    sel.value = themeId;
    const accent = state.themes.find((th) => th && th.id === themeId);
    sel.style.borderColor = accent && /^#[0-9a-f]{6}$/i.test(accent.accent) ? accent.accent : '';
    const op = s.displayOpacity && isNum(s.displayOpacity[id]) ? s.displayOpacity[id] : 1;
    const input = card.querySelector('[data-role="opacity"]');
    input.value = String(Math.round(Math.min(Math.max(op, 0.15), 1) * 100));
    setText(card.querySelector('[data-role="oplabel"]'), `${t('ov.opacity')} · ${input.value}%`);
  }
  const v = gateView(state.gate, state.gateAt, Date.now());
  const held = state.gate && !v.open;
  show($('overlays-held'), held);
  if (held) setText($('overlays-held'), t('ov.heldBack', { reason: t(v.title) }));
}

// Theme names in the player's language; a theme this page does not know
// keeps the name the program gives it.
function themeName(th) {
  const key = `theme.${th.id}`;
  const name = t(key);
  return name !== key ? name : typeof th.name === 'string' ? th.name : th.id;
}

async function refreshMonitors() {
  const m = await ask('get_monitors', {}, null);
  if (!m || typeof m !== 'object') return;
  state.monitors = m;
  const sel = $('monitor');
  sel.textContent = '';
  el('option', { value: 'auto', text: t('ov.monitorAuto') }, sel);
  for (const mon of Array.isArray(m.lista) ? m.lista : []) {
    const b = mon.bounds || {};
    let text = t('ov.monitorN', { n: (mon.idx ?? 0) + 1, w: b.width ?? '?', h: b.height ?? '?' });
    if (mon.primary) text += ` · ${t('ov.primary')}`;
    if (m.modo === 'auto' && mon.idx === m.agora) text += ` · ${t('ov.inUse')}`;
    el('option', { value: String(mon.idx), text }, sel);
  }
  sel.value = m.modo === 'auto' || !isNum(m.modo) ? 'auto' : String(m.modo);
  if (sel.selectedIndex < 0) sel.value = 'auto';
}

/* ---------- system ---------- */

function setupSystem() {
  ask('turbo_get', {}, null).then(setTurbo);
  listen('turbo-status', setTurbo);
  whileVisible(() => ask('turbo_get', {}, null).then(setTurbo), 2000);
  $('ask-rights').addEventListener('click', askRights);

  const onGate = (snap) => {
    if (!snap || typeof snap !== 'object') return;
    state.gate = snap;
    state.gateAt = Date.now();
    if (snap.jogo) state.gameVersion = snap.jogo;
    renderGate();
    renderOverlays();
  };
  ask('portao_estado', {}, null).then(onGate);
  listen('portao', onGate);
  listen('jogo-versao', (v) => {
    state.gameVersion = v;
    renderGate();
  });
  $('gate-banner-retry').addEventListener('click', () => tell('portao_tentar'));

  ask('diag_estado', {}, null).then(setDiag);
  $('diag-accept').addEventListener('click', () => invoke('diag_aceitar').then(setDiag).catch(() => {}));
  $('diag-on').addEventListener('change', async (e) => {
    const on = e.target.checked;
    if (!on && !(await confirmDialog(t('diag.offConfirm')))) {
      e.target.checked = true;
      return;
    }
    invoke('diag_ligar', { ligado: on }).then(setDiag).catch(() => renderDiag());
  });

  $('report-make').addEventListener('click', async () => {
    const text = await invoke('diagnostico').catch((e) => String(e));
    const pre = $('report');
    setText(pre, typeof text === 'string' ? text : JSON.stringify(text));
    show(pre, true);
    show($('report-copy'), true);
  });
  $('report-copy').addEventListener('click', async () => {
    const text = $('report').textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const range = document.createRange();
      range.selectNodeContents($('report'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand('copy');
    }
    setText($('report-copy'), t('report.copied'));
    setTimeout(() => setText($('report-copy'), t('report.copy')), 1500);
  });

  $('data-reset').addEventListener('click', async () => {
    if (!(await confirmDialog(t('data.resetConfirm')))) return;
    const r = await invoke('limpar_dados').catch((e) => ({ ok: false, erro: String(e) }));
    const node = $('data-result');
    show(node, true);
    if (r && r.ok) {
      const names = (Array.isArray(r.feito) ? r.feito : []).map((k) => t(`data.item.${k}`));
      node.className = 'note ok';
      setText(node, t('data.resetDone', { list: names.join(', ') }));
    } else {
      node.className = 'note bad';
      setText(node, t('data.error', { e: (r && r.erro) || '?' }));
    }
  });
  $('uninstall').addEventListener('click', async () => {
    if (!(await confirmDialog(t('data.uninstallConfirm')))) return;
    const r = await invoke('desinstalar').catch((e) => ({ ok: false, erro: String(e) }));
    const node = $('data-result');
    show(node, true);
    if (r && r.ok) {
      node.className = 'note ok';
      setText(node, t('data.uninstalling'));
    } else {
      node.className = 'note bad';
      setText(node, r && r.erro === 'nao_instalado' ? t('data.notInstalled') : t('data.uninstallError', { e: (r && r.erro) || '?' }));
    }
  });
  whileVisible(() => {
    if (!$('pane-system').hidden) refreshReaderCost();
  }, 2000);
}

function refreshSystem() {
  ask('diag_estado', {}, null).then(setDiag);
  refreshReaderCost();
}

async function refreshReaderCost() {
  const c = await ask('vivo_consumo', {}, null);
  if (!c || typeof c !== 'object') return;
  const lang = currentLang();
  const fmt = (v, d) => (isNum(v) ? v.toLocaleString(lang, { maximumFractionDigits: d }) : '—');
  setText($('reader-cost'), t('reader.cost', {
    ms: fmt(c.msPorLeitura, 2),
    rate: fmt(c.leiturasPorSegundo, 1),
    cpu: fmt(c.cpuPct, 2),
  }) + (c.hudAchado ? '' : ` · ${t('reader.noHud')}`));
}

function setTurbo(ts) {
  if (!ts || typeof ts !== 'object') return;
  state.turbo = ts;
  renderNetwork();
}

function renderNetwork() {
  const n = networkState(state.turbo);
  const text = t(n.key, networkTextVars(n, currentLang()));
  setText($('net-short'), text);
  setText($('net-long'), text);
  $('net-dot').className = `dot ${n.level}`;
  $('net-dot2').className = `dot ${n.level}`;
  show($('ask-rights'), n.askRights);
}

async function askRights() {
  const node = $('ask-result');
  const r = await invoke('pedir_admin').catch((e) => ({ ok: false, erro: String(e) }));
  show(node, true);
  let key = 'net.askError';
  if (r && r.jaAdmin) key = 'net.askAlready';
  else if (r && r.ok) key = 'net.askOk';
  else if (r && r.recusou) key = 'net.askRefused';
  node.className = `note ${r && r.ok ? 'ok' : 'bad'}`;
  setText(node, t(key, { e: (r && r.erro) || '?' }));
}

function renderGate() {
  const snap = state.gate;
  const v = gateView(snap, state.gateAt, Date.now());
  if (snap && typeof snap.app === 'string') {
    setText($('app-version'), snap.app);
    setText($('ver-app'), snap.app);
  }
  const gv = gameVersionView(state.gameVersion, snap ? snap.testado : null);
  let game = t('game.unknown');
  if (gv.version) game = gv.build ? `${gv.version} · ${t('game.build', { b: gv.build })}` : gv.version;
  else if (gv.updatedUnknown) game = t('game.updated');
  setText($('ver-game'), game);
  show($('ver-tested-row'), !!gv.tested);
  if (gv.tested) setText($('ver-tested'), t(gv.tested));
  setText($('gate-state'), snap ? t(v.title) : '—');
  const notice = snap ? noticeText(snap.aviso, currentLang()) : '';
  const extra = [notice, v.newer ? t('gate.newer', { v: v.newer }) : ''].filter(Boolean).join(' ');
  show($('gate-notice'), !!extra);
  setText($('gate-notice'), extra);
  const held = snap && !v.open;
  show($('gate-banner'), held);
  if (held) {
    setText($('gate-banner-text'), t('ov.heldBack', { reason: t(v.title) }));
    show($('gate-banner-retry'), v.canRetry);
  }
}

function setDiag(d) {
  if (!d || typeof d !== 'object') return;
  state.diag = d;
  renderDiag();
}

function renderDiag() {
  const d = state.diag;
  show($('diag-accept-box'), !!d && d.precisa_aceitar === true);
  show($('diag-toggle-box'), !!d && d.precisa_aceitar !== true);
  if (!d) return;
  $('diag-on').checked = d.ligado === true;
  let since = '';
  if (typeof d.aceito_em === 'string') {
    const date = new Date(d.aceito_em);
    since = Number.isNaN(date.getTime()) ? d.aceito_em : date.toLocaleDateString(currentLang());
  }
  setText($('diag-since'), since ? t('diag.acceptedAt', { d: since }) : '');
}

/* ---------- confirmation ---------- */

function confirmDialog(text) {
  const modal = $('modal');
  setText($('modal-text'), text);
  show(modal, true);
  $('modal-cancel').focus();
  return new Promise((resolve) => {
    const done = (v) => {
      show(modal, false);
      $('modal-ok').removeEventListener('click', ok);
      $('modal-cancel').removeEventListener('click', cancel);
      document.removeEventListener('keydown', key);
      resolve(v);
    };
    const ok = () => done(true);
    const cancel = () => done(false);
    const key = (e) => {
      if (e.key === 'Escape') done(false);
    };
    $('modal-ok').addEventListener('click', ok);
    $('modal-cancel').addEventListener('click', cancel);
    document.addEventListener('keydown', key);
  });
}

// The map panel may be opened on this page with ?painel=1: it has its own.
if (new URLSearchParams(location.search).get('painel') === '1') {
  location.replace(`mapajogo/index.html${location.search}`);
} else {
  installErrorReports();
  start();
}
