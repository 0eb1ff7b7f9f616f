// The dinosaur's statistics as one block of DOM built once: each payload only
// changes texts, widths and flags of the existing nodes, so a burst of
// updates never rebuilds the block.

import { dinoView, STAT_ORDER } from './dino.js';
import { formatDuration } from './format.js';
import { t } from './i18n.js';

function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (parent) parent.appendChild(e);
  return e;
}

// Writes only what changes: the same value written again still repaints.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}

export function createDinoCard(root, { details = true } = {}) {
  root.classList.add('dino');
  const head = el('div', 'dino-head', root);
  const species = el('div', 'dino-species', head);
  const badge = el('span', 'dino-badge', head);
  const server = el('div', 'dino-server muted', root);
  const empty = el('div', 'dino-empty', root);
  const emptyTitle = el('div', 'dino-empty-title', empty);
  const emptyHint = el('div', 'dino-empty-hint muted', empty);
  const list = el('div', 'dino-stats', root);
  const rows = new Map();
  for (const key of STAT_ORDER) {
    const row = el('div', 'stat', list);
    row.dataset.key = key;
    const label = el('span', 'stat-label', row);
    const live = el('span', 'stat-live', row);
    const value = el('span', 'stat-value num', row);
    const bar = el('div', 'stat-bar', row);
    const fill = el('div', 'stat-fill', bar);
    row.hidden = true;
    rows.set(key, { row, label, live, value, fill, pct: undefined, color: '' });
  }
  const foot = details ? el('div', 'dino-foot muted', root) : null;
  let last; // undefined until the first payload, which may itself be null

  function render() {
    const v = dinoView(last);
    if (root.dataset.state !== v.state) root.dataset.state = v.state;
    const showStats = v.state === 'alive' || v.state === 'dead' || v.state === 'loading';
    setHidden(list, !showStats);
    setHidden(empty, showStats);
    setHidden(head, !showStats);
    setHidden(server, !showStats || !v.server);
    if (!showStats) {
      const k = { none: 'dino.waiting', closed: 'dino.gameClosed', nodino: 'dino.none' }[v.state];
      setText(emptyTitle, t(k));
      setText(emptyHint, t(`${k}Hint`));
      if (foot) setHidden(foot, true);
      return;
    }
    setText(species, v.species || (v.state === 'loading' ? t('dino.loading') : t('dino.unknown')));
    setText(server, v.server);
    setHidden(badge, v.state === 'alive');
    setText(badge, v.state === 'dead' ? t('dino.dead') : v.state === 'loading' ? t('dino.loading') : '');
    const badgeClass = `dino-badge ${v.state}`;
    if (badge.className !== badgeClass) badge.className = badgeClass;
    const present = new Set();
    for (const s of v.stats) {
      present.add(s.key);
      const r = rows.get(s.key);
      setHidden(r.row, false);
      setText(r.label, t(`stat.${s.key}`));
      setText(r.value, s.pct === null ? '—' : `${s.pct}%`);
      setHidden(r.live, !s.live);
      setText(r.live, t('dino.live'));
      if (r.pct !== s.pct) {
        r.pct = s.pct;
        r.fill.style.transform = `scaleX(${(s.pct ?? 0) / 100})`;
      }
      if (r.color !== s.color) {
        r.color = s.color;
        r.row.style.setProperty('--stat', s.color);
      }
      r.row.classList.toggle('low', s.pct !== null && s.pct <= 20 && s.key !== 'growth');
      r.row.classList.toggle('unknown', s.pct === null);
    }
    for (const [key, r] of rows) if (!present.has(key)) setHidden(r.row, true);
    if (foot) {
      const parts = [];
      if (v.readAgoS !== null) parts.push(t('dino.readAgo', { t: formatDuration(v.readAgoS) }));
      if (v.intervalS !== null) parts.push(t('dino.interval', { t: formatDuration(v.intervalS) }));
      setHidden(foot, parts.length === 0);
      setText(foot, parts.join(' · '));
    }
  }

  return {
    update(payload) {
      last = payload;
      render();
    },
    refresh: render,
    get payload() {
      return last;
    },
  };
}
