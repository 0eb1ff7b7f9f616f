// Test probe for the game-files and screen-reading tests, added to every page of a copied page
// folder. In the main window and the statistics overlay it prints, whenever
// it changes, what the dinosaur card shows; in the main window also the
// window-mode line and where the controls a player clicks are on screen:
// "PROBE <json>", and every text the window-mode line shows: "PHASE <text>". The main window shows itself, standing in for the gate.

const api = window.skarvel;
const $ = (sel) => document.querySelector(sel);
const isMain = !!$('#dino-card');
const isStats = !!$('#dino') && document.title === 'stats';

function visible(el) {
  return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;
}

function card(root) {
  if (!root) return null;
  const rows = {};
  for (const row of root.querySelectorAll('.stat')) {
    if (visible(row)) rows[row.dataset.key] = row.querySelector('.stat-value').textContent;
  }
  const text = (sel) => (visible(root.querySelector(sel)) ? root.querySelector(sel).textContent : null);
  return {
    state: root.dataset.state || null,
    species: text('.dino-species'),
    server: text('.dino-server'),
    // Markup in outside text must stay text: no element may come from it.
    elements: root.querySelectorAll('.dino-species *, .dino-server *').length,
    title: text('.dino-empty-title'),
    rows,
    // The rows marked as read live from the game's screen.
    live: [...root.querySelectorAll('.stat')].filter((r) => visible(r.querySelector('.stat-live'))).map((r) => r.dataset.key),
  };
}

function rect(sel) {
  const el = $(sel);
  if (!visible(el)) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
}

function report() {
  const out = { page: isMain ? 'main' : 'stats', lang: document.documentElement.lang };
  if (isMain) {
    out.dino = card($('#dino-card'));
    out.phase = visible($('#wm-phase')) ? $('#wm-phase').textContent : null;
    out.wmState = $('#wm-state').textContent;
    out.clicks = {
      settings: rect('.tab[data-pane="settings"]'),
      fix: visible($('#wm-fix')) && !$('#wm-fix').disabled ? rect('#wm-fix') : null,
      ok: rect('#modal-ok'),
    };
    // A player scrolls to the window-mode card.
    if (visible($('#wm-fix'))) $('#wm-fix').scrollIntoView({ block: 'center' });
  } else {
    out.dino = card($('#dino'));
  }
  return JSON.stringify(out);
}

if (isMain || isStats) {
  if (isMain) {
    api.invoke('window:show').catch(() => {});
    // Every text the window-mode line takes, however briefly: "PHASE <text>".
    new MutationObserver(() => console.log('PHASE ' + $('#wm-phase').textContent)).observe($('#wm-phase'), {
      childList: true,
      characterData: true,
      subtree: true,
    });
  }
  let last = '';
  setInterval(() => {
    const now = report();
    if (now !== last) {
      last = now;
      console.log('PROBE ' + now);
    }
  }, 150);
}
