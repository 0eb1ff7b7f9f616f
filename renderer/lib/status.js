// Pure wording choices for the program's state objects: the network source
// (TurboStatus), the gate (GateSnapshot), the game's window mode and version.
// Each returns text keys and values; the pages translate them.

import { isNum, formatHz } from './format.js';

// The one line a player needs about the network source, and whether the
// button that asks for capture rights should show.
export function networkState(ts) {
  if (!ts || typeof ts !== 'object') return { key: 'net.unknown', level: 'idle', askRights: false };
  if (ts.vivo === true) return { key: 'net.live', level: 'ok', askRights: false, hz: isNum(ts.hz) ? ts.hz : null };
  if (ts.negado === true || (ts.admin === false && ts.ligado !== true)) {
    return { key: ts.recusou === true ? 'net.refused' : 'net.noRights', level: 'bad', askRights: true };
  }
  if (ts.ligado !== true) return { key: 'net.off', level: 'idle', askRights: false };
  if (ts.ajudante !== true) return { key: 'net.starting', level: 'wait', askRights: false };
  if (ts.jogo !== true) return { key: 'net.waitGame', level: 'wait', askRights: false };
  return { key: 'net.noPos', level: 'wait', askRights: false };
}

// The values the network line's text is filled with, wherever it shows: a
// rate that is not known yet shows as a dash, never as an empty gap.
export function networkTextVars(net, lang = 'en') {
  return { hz: formatHz(net && net.hz, lang) };
}

export const GATE_PHASES = ['verificando', 'semconexao', 'relogio', 'liberado', 'atualizando', 'caiu'];

// The gate's phase as a headline and an explanation, plus what the gate
// window offers: a countdown, the retry and quit buttons, update progress.
export function gateView(snap, receivedAtMs = 0, nowMs = 0) {
  const s = snap && typeof snap === 'object' ? snap : {};
  const phase = GATE_PHASES.includes(s.fase) ? s.fase : 'verificando';
  const attempt = isNum(s.tentativa) ? s.tentativa : 0;
  let nextIn = null;
  if (isNum(s.proximaEm) && s.pausado !== true) {
    nextIn = Math.max(0, Math.ceil(s.proximaEm - (nowMs - receivedAtMs) / 1000));
  }
  const failing = phase === 'semconexao' || phase === 'relogio' || phase === 'caiu';
  const view = {
    phase,
    title: `gate.${phase}`,
    hint: `gate.${phase}Hint`,
    attempt: failing && attempt > 0 ? attempt : null,
    nextIn: failing ? nextIn : null,
    paused: failing && s.pausado === true,
    canRetry: failing,
    canQuit: phase !== 'liberado',
    busy: phase === 'verificando' || phase === 'atualizando' || (failing && nextIn !== null),
    update: null,
    manual: null,
    newer: typeof s.nova === 'string' ? s.nova : null,
    open: phase === 'liberado',
  };
  const u = s.atualizacao;
  if (phase === 'atualizando' && u && typeof u === 'object' && typeof u.etapa === 'string') {
    const pct = isNum(u.pct) ? Math.min(Math.max(Math.round(u.pct), 0), 100) : null;
    view.update = {
      key: ['procurando', 'baixando', 'instalando', 'falhou'].includes(u.etapa) ? `upd.${u.etapa}` : 'upd.procurando',
      version: typeof u.versao === 'string' ? u.versao : '',
      pct: u.etapa === 'baixando' ? pct ?? 0 : u.etapa === 'instalando' ? 100 : null,
      failed: u.etapa === 'falhou',
    };
    if (view.update.failed) {
      // Nothing retries by itself while running, and a minute passes at
      // start-up: the player can retry now or install by hand.
      view.canRetry = true;
      view.nextIn = nextIn;
      view.busy = nextIn !== null;
      view.manual = typeof u.manual === 'string' && u.manual.startsWith('https://') ? u.manual : null;
    }
  }
  return view;
}

// The policy's notice in the player's language: an object keyed by language
// code (free keys); the player's code, then English, then Portuguese, then
// the first entry.
export function noticeText(aviso, lang) {
  if (!aviso || typeof aviso !== 'object' || Array.isArray(aviso)) return '';
  for (const k of [lang, 'en', 'pt-BR', 'pt']) {
    if (typeof aviso[k] === 'string' && aviso[k].trim()) return aviso[k].trim();
  }
  const first = Object.values(aviso).find((v) => typeof v === 'string' && v.trim());
  return first ? first.trim() : '';
}

// The game's FullscreenMode value: 0 fullscreen, 1 borderless window, 2 window.
export function windowModeKey(modo, existe) {
  if (modo === 1) return 'wm.borderless';
  if (modo === 0) return 'wm.fullscreen';
  if (modo === 2) return 'wm.windowed';
  return existe === false ? 'wm.noFile' : 'wm.unknown';
}

// GameVersionInfo as one readable line's parts.
export function gameVersionView(info, testado) {
  const v = info && typeof info === 'object' ? info : {};
  const version = typeof v.versao === 'string' && v.versao ? v.versao : null;
  const build = typeof v.build === 'string' && v.build ? v.build : null;
  return {
    version,
    build,
    updatedUnknown: !version && v.atualizado === true,
    tested: testado === true ? 'game.tested' : testado === false ? 'game.untested' : null,
  };
}
