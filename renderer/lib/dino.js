// Pure reading of a dinosaur payload into what the pages show: which state
// the player is in, the species and server as plain text, and the statistic
// rows in a fixed order with whole percentages.

import { isNum, percent, safeColor } from './format.js';

export const STAT_ORDER = ['health', 'stamina', 'hunger', 'thirst', 'growth'];

const DEFAULT_COLORS = {
  growth: '#6fe9df',
  health: '#ef4444',
  hunger: '#f59e0b',
  thirst: '#38bdf8',
  stamina: '#a3e635',
};

function text(v, max = 80) {
  return typeof v === 'string' ? v.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ').trim().slice(0, max) : '';
}

// state: 'none' (nothing received), 'closed' (game not running), 'nodino'
// (game runs, no dinosaur), 'loading', 'dead' or 'alive'.
export function dinoView(payload, nowMs = Date.now()) {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload)) {
    return { state: 'none', species: '', server: '', stats: [] };
  }
  if (payload.noDino === true) {
    return { state: payload.motivo === 'jogoFechado' ? 'closed' : 'nodino', species: '', server: '', stats: [] };
  }
  const live = payload.aoVivo && typeof payload.aoVivo === 'object' ? payload.aoVivo : {};
  const byKey = new Map();
  for (const s of Array.isArray(payload.stats) ? payload.stats : []) {
    if (s && typeof s.key === 'string' && DEFAULT_COLORS[s.key] && !byKey.has(s.key)) byKey.set(s.key, s);
  }
  const stats = STAT_ORDER.filter((k) => byKey.has(k)).map((key) => {
    const s = byKey.get(key);
    return {
      key,
      color: safeColor(s.color, DEFAULT_COLORS[key]),
      pct: percent(s.value),
      live: typeof live[key] === 'string',
      loading: s.carregando === true,
    };
  });
  const readAgoS = isNum(payload.lidoEm) ? Math.max(0, (nowMs - payload.lidoEm) / 1000) : null;
  return {
    state: payload.carregando === true ? 'loading' : payload.dead === true ? 'dead' : 'alive',
    species: text(payload.species),
    server: text(payload.server, 120),
    stats,
    readAgoS,
    intervalS: isNum(payload.intervaloMs) && payload.intervaloMedido === true ? payload.intervaloMs / 1000 : null,
  };
}
