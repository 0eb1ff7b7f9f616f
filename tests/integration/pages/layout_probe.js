// Layout probe, added to every real page of a copied page folder. In the main
// window it walks every page in every language, the main page at the main
// window's default and smallest size, and checks that no text box overlaps
// another and none overflows its container. It prints
//   RESIZE <width> <height>   the test resizes the main window (no page can)
//   SHOT <name> <w> <h>       the page is ready for a screenshot
//   RESULT <json>             {page: 'layout', checked, problems: [...]}
// The step travels in the address's #fragment, the findings in sessionStorage.

const api = window.skarvel;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const $ = (sel) => document.querySelector(sel);
const emit = (event, payload) => api.invoke('event:emit', { event, payload });
const LANGS = ['pt-BR', 'en', 'es', 'fr', 'de', 'ru', 'zh-Hans', 'pl', 'it', 'tr', 'uk', 'ja', 'ko'];
const MAIN_SIZES = [[1180, 760], [880, 560]];
// The scale bar the maps draw on their canvas: at most 200 px wide (the next
// round distance of at least 80 px), its label above it.
const SCALE_BAR = { width: 200 + 14, height: 34 };

async function until(check, ms = 4000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(40);
  }
  return false;
}

// Reading geometry lays the page out at once; a short pause lets the
// handlers of the last change (texts of a language, a tab's contents) run.
// Frames are not waited for: a busy map may hold them back for long.
const settled = () => sleep(20);

async function language(code) {
  await emit('lang-update', code);
  if (!(await until(() => document.documentElement.lang === code, 20000))) throw new Error(`language ${code} not applied`);
  await settled();
}

async function resize(width, height) {
  if (window.innerWidth === width && window.innerHeight === height) return;
  console.log(`RESIZE ${width} ${height}`);
  if (!(await until(() => window.innerWidth === width && window.innerHeight === height, 10000))) {
    throw new Error(`window not ${width}x${height}: ${window.innerWidth}x${window.innerHeight}`);
  }
  await settled();
}

async function shot(name, width, height) {
  await sleep(300);
  console.log(`SHOT ${name} ${width} ${height}`);
  await sleep(1200);
}

// An overlay's or the button's window size, given to the page's root.
function windowSize(width, height) {
  const root = document.documentElement;
  root.style.background = 'linear-gradient(90deg, #f3efe2 0 50%, #203321 50% 100%)';
  root.style.width = `${width}px`;
  root.style.height = `${height}px`;
}

/* ---------- the check ---------- */

function rendered(el) {
  if (el.closest('[hidden]') || el.getClientRects().length === 0) return false;
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
  }
  return true;
}

const intersect = (a, b) => ({
  left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
  right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom),
});
const empty = (r, slackX = 0, slackY = slackX) => r.right - r.left <= slackX || r.bottom - r.top <= slackY;

// The part of the page an element can be seen in: the viewport cut by every
// ancestor that clips.
function visibleArea(el) {
  let area = { left: 0, top: 0, right: document.documentElement.clientWidth, bottom: document.documentElement.clientHeight };
  for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.overflowX !== 'visible' || s.overflowY !== 'visible') area = intersect(area, e.getBoundingClientRect());
  }
  return area;
}

// The box a text is laid out in: the nearest ancestor that is a box of its
// own, not an inline run or a display: contents wrapper.
function container(el) {
  for (let e = el.parentElement; e && e !== document.body; e = e.parentElement) {
    const d = getComputedStyle(e).display;
    if (d !== 'inline' && d !== 'contents') return e;
  }
  return document.body;
}

function describe(el) {
  const id = el.id ? `#${el.id}` : '';
  const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
  const text = el.textContent.trim().replace(/\s+/g, ' ');
  return `${el.tagName.toLowerCase()}${id}${cls} "${text.length > 40 ? `${text.slice(0, 40)}…` : text}"`;
}

// Every element that shows text of its own, with the rectangles of its lines.
function textBoxes() {
  const boxes = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('script, style, svg, canvas, select, option')) continue;
    const texts = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!texts.length || !rendered(el)) continue;
    const area = visibleArea(el);
    const lines = [];
    let clipped = false;
    for (const node of texts) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        const seen = intersect(r, area);
        if (empty(seen)) continue;
        lines.push(seen);
        // Cut at the side by a box that hides what overflows it.
        if (r.left < area.left - 1 || r.right > area.right + 1) clipped = true;
      }
    }
    if (lines.length) boxes.push({ el, lines, clipped, name: describe(el) });
  }
  return boxes;
}

function layoutProblems(extraBoxes = []) {
  const problems = [];
  const boxes = textBoxes();
  for (const box of boxes) {
    const { el } = box;
    const s = getComputedStyle(el);
    // A text cut short (ellipsis or hidden overflow) by its own box or another.
    if (box.clipped) {
      problems.push(`${box.name} is clipped`);
    } else if (s.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1) {
      problems.push(`${box.name} is cut (${el.scrollWidth} > ${el.clientWidth})`);
    }
    // A short label of one word broken over two lines ("自動" as 自 / 動).
    const words = el.textContent.trim();
    if (!/\s/.test(words) && words.length <= 8 && new Set(box.lines.map((r) => Math.round(r.top))).size > 1) {
      problems.push(`${box.name} breaks inside a word`);
    }
    // A text that runs out of the box it is laid out in.
    const holder = container(el);
    const hs = getComputedStyle(holder);
    const outer = holder.getBoundingClientRect();
    const scrollsY = hs.overflowY === 'auto' || hs.overflowY === 'scroll';
    for (const r of box.lines) {
      const out = r.left < outer.left - 1 || r.right > outer.right + 1 ||
        (!scrollsY && (r.top < outer.top - 4 || r.bottom > outer.bottom + 4));
      if (out) {
        problems.push(`${box.name} overflows ${describe(holder)} ` +
          `(${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)} ` +
          `outside ${Math.round(outer.left)},${Math.round(outer.top)}-${Math.round(outer.right)},${Math.round(outer.bottom)})`);
        break;
      }
    }
  }
  const all = [...boxes, ...extraBoxes];
  for (let i = 0; i < all.length; i += 1) {
    for (let j = i + 1; j < all.length; j += 1) {
      const a = all[i];
      const b = all[j];
      if (a.el && b.el && (a.el.contains(b.el) || b.el.contains(a.el))) continue;
      // Glyph boxes of lines set tighter than the font's own height (large
      // numbers) touch by a few pixels without any ink meeting.
      const hit = a.lines.some((ra) => b.lines.some((rb) => !empty(intersect(ra, rb), 1, 3)));
      if (hit) problems.push(`${a.name} overlaps ${b.name}`);
    }
  }
  return problems;
}

// The scale bar of a map canvas, as a text box of its own.
function scaleBar(canvas, right) {
  if (!canvas || !rendered(canvas)) return [];
  const c = canvas.getBoundingClientRect();
  const left = right ? c.right - SCALE_BAR.width : c.left;
  return [{ name: 'the map\'s scale bar', lines: [{ left, right: left + SCALE_BAR.width, top: c.bottom - SCALE_BAR.height, bottom: c.bottom }] }];
}

/* ---------- the walk ---------- */

const found = () => JSON.parse(sessionStorage.getItem('layout') || '{"checked":0,"problems":[]}');

function check(where, extra = [], more = []) {
  const record = found();
  record.checked += 1;
  for (const p of [...layoutProblems(extra), ...more]) record.problems.push(`${where}: ${p}`);
  sessionStorage.setItem('layout', JSON.stringify(record));
}

// No width is chosen on a fresh profile: the button-width slider must say
// "automatic" itself (greyed, and so to a screen reader), as its value does.
function automaticSlider() {
  const slider = $('#tabbtn-width');
  const value = $('#tabbtn-width-v').textContent;
  const problems = [];
  if (!slider.classList.contains('auto')) problems.push('the width slider does not show "automatic"');
  if (slider.getAttribute('aria-valuetext') !== value) {
    problems.push(`the width slider reads "${slider.getAttribute('aria-valuetext')}" beside "${value}"`);
  }
  return problems;
}

const FILE_DINO = {
  species: 'Pachycephalosaurus', server: 'Servidor de Teste Muito Comprido #12', spawned: true, dead: false,
  lidoEm: Date.now() - 30000, agora: Date.now(), intervaloMs: 60000, intervaloMedido: true,
  stats: [
    { key: 'growth', color: '#6fe9df', value: 0.75 },
    { key: 'health', color: '#ef4444', value: 0.92 },
    { key: 'hunger', color: '#f59e0b', value: 0.15 },
    { key: 'thirst', color: '#38bdf8', value: 0.6 },
    { key: 'stamina', color: '#a3e635', value: 0.44 },
  ],
  aoVivo: { stamina: 'tela', hunger: 'tela' },
};
const COORD = { x: -123456.7, y: 654321.2, alt: 12345, yaw: 271 };

async function feed(label) {
  await emit(`coord-update:${label}`, COORD);
  await emit(`dino-update:${label}`, FILE_DINO);
}

// An overlay's window is as tall as its card and margins (the page reports
// the height, the program sizes the window).
function fitHeight(width) {
  const card = $('.ov-card');
  windowSize(width, Math.ceil(card.getBoundingClientRect().height) + 16);
}

async function overlay(label, width, height) {
  windowSize(width, height);
  await sleep(800);
  await feed(label);
  for (const code of LANGS) {
    await language(code);
    fitHeight(width);
    check(`${label} ${code}`);
    await emit('arrange-mode', true);
    await until(() => document.body.classList.contains('arranging'));
    await settled();
    fitHeight(width);
    check(`${label} ${code} arranging`);
    if (code === 'ru') await shot(`layout-${label}-arrange-ru`, width, height + 40);
    await emit('arrange-mode', false);
    await until(() => !document.body.classList.contains('arranging'));
  }
}

const GATE = {
  seq: 1, fase: 'semconexao', app: '2.7.0', jogoAlvo: '0.21.784', jogo: { atualizado: false, build: null, fonte: '', versao: null },
  testado: null, tentativa: 3, proximaEm: 30, pausado: false, nova: null, critica: false, atualizacao: null,
  aviso: null, msAbertura: null, pedidos: { politica: 3, arquivo: 3 },
  conexao: { arquivo: false, reserva: false }, rev: null, validoAte: null, deltaMs: 0,
};

const steps = [
  ['/renderer/index.html', async () => {
    await api.invoke('window:show');
    await sleep(1200);
    await feed('main');
    for (const [width, height] of MAIN_SIZES) {
      await resize(width, height);
      for (const code of LANGS) {
        await language(code);
        for (const tab of document.querySelectorAll('.tab')) {
          tab.click();
          await settled();
          check(`main ${width}x${height} ${code} ${tab.dataset.pane}`, scaleBar($('#map'), true),
                tab.dataset.pane === 'overlays' ? automaticSlider() : []);
        }
        if (code === 'de' || code === 'ja') {
          $('.tab[data-pane="overlays"]').click();
          await shot(`layout-main-${width}x${height}-${code}`, width, height);
        }
      }
    }
    await language('en');
  }],
  ['/minimap/index.html?id=minimap', () => overlay('minimap', 306, 368)],
  ['/coords/index.html?id=coords', () => overlay('coords', 268, 118)],
  ['/stats/index.html?id=stats', () => overlay('stats', 280, 240)],
  ['/tabbtn/index.html', async () => {
    windowSize(260, 66);
    // The button is sized by its window; give it the window it has over a 1080p game.
    document.body.style.fontSize = '17.8px';
    $('#btn').style.cssText = 'inset: auto; left: 0; top: 4px; width: 260px; height: 58px';
    await sleep(800);
    for (const code of LANGS) {
      for (const aberto of [false, true]) {
        await emit('tabbtn-estado', { aberto, cor: '#e0b04a' });
        await until(() => document.body.classList.contains('aberto') === aberto);
        await language(code);
        check(`tabbtn ${code} ${aberto ? 'open' : 'closed'}`);
      }
    }
  }],
  ['/mapajogo/index.html', async () => {
    await sleep(800);
    await emit('mapajogo', { aberto: true, origem: [400, 700] });
    await feed('mapajogo');
    for (const [width, height] of MAIN_SIZES) {
      await resize(width, height);
      for (const code of LANGS) {
        await language(code);
        check(`mapajogo ${width}x${height} ${code}`, scaleBar($('#map'), false));
      }
    }
  }],
  ['/abertura/index.html', async () => {
    windowSize(360, 440);
    await sleep(800);
    const states = [
      ['failing', GATE],
      ['updating', { ...GATE, fase: 'atualizando', tentativa: 0, proximaEm: null, atualizacao: { etapa: 'baixando', versao: '2.8.0', pct: 40 } }],
    ];
    for (const code of LANGS) {
      await language(code);
      for (const [name, snap] of states) {
        await emit('portao', snap);
        await settled();
        check(`abertura ${code} ${name}`);
      }
    }
  }],
];

async function main() {
  if (!api) return;
  const walking = /step=\d+/.test(location.hash);
  // The walk starts in the main window; the program's other windows carry
  // these pages too and are left alone.
  if (!walking && (!location.pathname.endsWith('/renderer/index.html') || location.search.includes('painel'))) return;
  if (!walking) sessionStorage.removeItem('layout');
  const step = Number((location.hash.match(/step=(\d+)/) || [])[1] || 0);
  const [, run] = steps[step] || [];
  if (!run) return;
  await run();
  const next = steps[step + 1];
  if (next) location.href = `${next[0]}#step=${step + 1}`;
  else console.log('RESULT ' + JSON.stringify({ page: 'layout', ...found() }));
}

main().catch((e) => console.log('PROBE-ERROR ' + e));
