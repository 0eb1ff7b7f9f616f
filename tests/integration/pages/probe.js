// Test probe, added to every real page of a copied page folder. In the main
// window it walks through the pages one after the other (the step travels in
// the address's #fragment), pushes events as the program would, reads back
// what the page shows and prints it for the test: "RESULT <json>" lines, and
// "SHOT <name> <width> <height>" when the page is ready for a screenshot.
// In the gate window it checks the gate page and, once the walk is over,
// presses Quit.

const api = window.skarvel;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const $ = (sel) => document.querySelector(sel);
const text = (sel) => ($(sel) ? $(sel).textContent.trim() : null);
const shown = (sel) => {
  const el = $(sel);
  return !!el && !el.closest('[hidden]') && getComputedStyle(el).display !== 'none';
};
const emit = (event, payload) => api.invoke('event:emit', { event, payload });
const result = (data) => console.log('RESULT ' + JSON.stringify(data));

// Waits until the value has not changed for a while (events still arriving).
async function steady(read, quiet = 600, ms = 6000) {
  const end = Date.now() + ms;
  let last = read();
  let since = Date.now();
  while (Date.now() < end && Date.now() - since < quiet) {
    await sleep(50);
    const now = read();
    if (now !== last) {
      last = now;
      since = Date.now();
    }
  }
  return last;
}

async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(50);
  }
  return false;
}

// A bright half and a dark half behind the page, like a game scene.
function scene(width, height) {
  const root = document.documentElement;
  root.style.background = 'linear-gradient(90deg, #f3efe2 0 50%, #203321 50% 100%)';
  if (width) {
    root.style.width = `${width}px`;
    root.style.height = `${height}px`;
  }
}

async function shot(name, width, height) {
  await sleep(500);
  console.log(`SHOT ${name} ${width} ${height}`);
  await sleep(1500);
}

const FILE_DINO = {
  species: 'Carnotaurus', server: 'Test <b>Server</b> #1', spawned: true, dead: false,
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

async function walk(label, path) {
  for (let i = 0; i < 40; i += 1) {
    const x = 123456.7 - 2000 * i + (i % 3 === 1 ? 400 : 0);
    const y = -2345.2 + 1500 * i;
    await emit(`coord-update:${label}`, { x, y, alt: 5000 + i * 10, yaw: 130 });
    if (path) await sleep(15);
  }
  await emit(`giro-yaw:${label}`, { y: 120, v: 0, m: true, t: 1, qa: false });
}

const steps = [
  ['/renderer/index.html', async () => {
    await api.invoke('window:show');
    await sleep(1200);
    // The program's own commands may not all be plugged in yet.
    const commands = await api.invoke('get_lang').then(() => true, (e) => !/not found/.test(String(e)));
    if (commands) await api.invoke('set_map_prefs', { patch: { checkpoint: { x: 150000, y: 60000 } } });
    else await emit('map-prefs', { checkpoint: { x: 150000, y: 60000 }, girar: false, efeito: 'melhorado', mmZoom: 0.045 });
    await walk('main', true);
    await emit('dino-update:main', FILE_DINO);
    await until(() => text('#c-x') !== '—' && text('#dino-card .dino-species') === 'Carnotaurus');
    await steady(() => text('#c-x'));
    const out = {
      page: 'main',
      commands,
      x: text('#c-x'), y: text('#c-y'), alt: text('#c-alt'), yaw: text('#c-yaw'),
      species: text('#dino-card .dino-species'), server: text('#dino-card .dino-server'),
      markup: $('#dino-card b') !== null,
      stats: [...document.querySelectorAll('#dino-card .stat:not([hidden]) .stat-value')].map((e) => e.textContent),
      waiting: shown('#map-empty'),
    };
    // Every language, as the program announces a change.
    const langs = {};
    for (const code of ['pt-BR', 'en', 'es', 'fr', 'de', 'ru', 'zh-Hans', 'pl', 'it', 'tr', 'uk', 'ja', 'ko']) {
      const table = (await import(`/renderer/lib/i18n/${code}.js`)).default;
      await emit('lang-update', code);
      await until(() => document.documentElement.lang === code && text('.tab[data-pane="system"]') === table['tab.system']);
      langs[code] = text('.tab[data-pane="system"]') === table['tab.system'] && text('#c-x') !== null;
      // Every tab's label fits without being cut.
      const cut = [...document.querySelectorAll('.tab')].filter((t) => t.scrollWidth > t.clientWidth + 1);
      if (cut.length) langs[code] = `cut: ${cut.map((t) => t.textContent).join(', ')}`;
      // No pane is wider than the side panel.
      const wide = [];
      for (const tab of document.querySelectorAll('.tab')) {
        tab.click();
        const panes = $('.panes');
        if (panes.scrollWidth > panes.clientWidth + 1) wide.push(tab.dataset.pane);
      }
      $('.tab[data-pane="dino"]').click();
      if (wide.length) langs[code] = `too wide: ${wide.join(', ')}`;
    }
    out.langs = langs;
    await emit('lang-update', 'en');
    await until(() => document.documentElement.lang === 'en');
    if (commands) {
      // Commands with an effect the test reads back from settings.json.
      $('#vivo-ativo').click();
      const de = (await import('/renderer/lib/i18n/de.js')).default;
      $('#lang').value = 'de';
      $('#lang').dispatchEvent(new Event('change'));
      out.viaProgram = await until(() => text('.tab[data-pane="system"]') === de['tab.system']);
      await api.invoke('set_setting', { key: 'lang', value: 'en' });
      await until(() => document.documentElement.lang === 'en');
    }
    result(out);
    await walk('main', true);
    await shot('main', 1180, 760);
    for (const code of ['pt-BR', 'ja']) {
      await emit('lang-update', code);
      await until(() => document.documentElement.lang === code);
      await walk('main', false);
      await shot(`main-${code}`, 1180, 760);
    }
    await emit('lang-update', 'en');
    await until(() => document.documentElement.lang === 'en');
    document.querySelector('.tab[data-pane="overlays"]').click();
    await sleep(300);
    await shot('main-overlays', 1180, 760);
    document.querySelector('.tab[data-pane="settings"]').click();
    await sleep(300);
    await shot('main-settings', 1180, 760);
    document.querySelector('.tab[data-pane="system"]').click();
    await sleep(300);
    await shot('main-system', 1180, 760);
  }],
  ['/minimap/index.html?id=minimap', async () => {
    scene(306, 368);
    await sleep(1000);
    await walk('minimap', true);
    await until(() => text('#x') !== '—');
    await steady(() => text('#x'));
    result({ page: 'minimap', x: text('#x'), y: text('#y'), waiting: shown('#state') });
    await shot('minimap', 306, 368);
    await emit('arrange-mode', true);
    await until(() => document.body.classList.contains('arranging'));
    await shot('minimap-arrange', 306, 368);
    await emit('arrange-mode', false);
  }],
  ['/coords/index.html?id=coords', async () => {
    scene(268, 118);
    await sleep(1000);
    await emit('coord-update:coords', { x: -98765.4, y: 4321, alt: 12345, yaw: 270 });
    await until(() => text('#x') !== '—');
    result({ page: 'coords', x: text('#x'), y: text('#y'), alt: text('#alt'), yaw: text('#yaw'), waiting: shown('#state') });
    await shot('coords', 268, 118);
  }],
  ['/stats/index.html?id=stats', async () => {
    scene(280, 240);
    await sleep(1000);
    await emit('dino-update:stats', FILE_DINO);
    await until(() => text('.dino-species') === 'Carnotaurus');
    const alive = {
      species: text('.dino-species'),
      stats: [...document.querySelectorAll('.stat:not([hidden]) .stat-label')].map((e) => e.textContent),
    };
    await shot('stats', 280, 240);
    await emit('dino-update:stats', { noDino: true, motivo: 'jogoFechado', stats: [] });
    await until(() => shown('.dino-empty'));
    result({ page: 'stats', alive, closed: text('.dino-empty-title') });
    await shot('stats-closed', 280, 240);
  }],
  ['/tabbtn/index.html', async () => {
    scene(260, 66);
    // The button is sized by its window; give it the window it has over a 1080p game.
    document.body.style.fontSize = '17.8px';
    $('#btn').style.cssText = 'inset: auto; left: 0; top: 4px; width: 260px; height: 58px';
    await sleep(1000);
    const before = text('#label');
    await api.invoke('event:emit', { event: 'tabbtn-estado', payload: { aberto: true, cor: '#e0b04a' } });
    await until(() => document.body.classList.contains('aberto'));
    result({
      page: 'tabbtn', before, after: text('#label'),
      cor: getComputedStyle(document.body).getPropertyValue('--cor').trim(),
      clicked: await api.invoke('tabbtn_clique').then(() => true, (e) => String(e)),
    });
    await api.invoke('event:emit', { event: 'tabbtn-estado', payload: { aberto: false, cor: '#e0b04a' } });
    await shot('tabbtn', 260, 66);
  }],
  ['/mapajogo/index.html', async () => {
    await sleep(1000);
    await emit('mapajogo', { aberto: true, origem: [400, 700] });
    await walk('mapajogo', true);
    await emit('dino-update:mapajogo', FILE_DINO);
    await until(() => text('#coords') !== '' && text('.dino-species') === 'Carnotaurus');
    await steady(() => text('#coords'));
    result({ page: 'mapajogo', coords: text('#coords'), species: text('.dino-species'), waiting: shown('#empty') });
    await shot('mapajogo', 1180, 760);
  }],
];

async function gate() {
  // After the main window's walk, so its language changes do not cross ours.
  await new Promise((resolve) => api.listen('probe-done', resolve));
  await api.invoke('window:set_focus');
  const snap = {
    seq: 1, fase: 'semconexao', app: '2.7.0', jogoAlvo: '0.21.784', jogo: { atualizado: false, build: null, fonte: '', versao: null },
    testado: null, tentativa: 3, proximaEm: 30, pausado: false, nova: null, critica: false, atualizacao: null,
    aviso: { en: 'Maintenance tonight <i>22:00</i>' }, msAbertura: null, pedidos: { politica: 3, arquivo: 3 },
    conexao: { arquivo: false, reserva: false }, rev: null, validoAte: null, deltaMs: 0,
  };
  await emit('portao', snap);
  await until(() => text('#title') === 'No connection to the service', 1500);
  const failing = { title: text('#title'), meta: text('#meta'), notice: text('#notice'), retry: shown('#retry'), markup: $('#notice i') !== null };
  await shot('abertura', 360, 440);
  await emit('portao', { ...snap, fase: 'atualizando', tentativa: 0, proximaEm: null, atualizacao: { etapa: 'baixando', versao: '2.8.0', pct: 40 } });
  await until(() => shown('#update'), 1500);
  const updating = { title: text('#title'), update: text('#update-text'), retry: shown('#retry') };
  await shot('abertura-update', 360, 440);
  await emit('portao', { ...snap, fase: 'liberado', tentativa: 0, proximaEm: null, aviso: null });
  await until(() => text('#title') === 'All set', 1500);
  const open = { title: text('#title'), retry: shown('#retry'), quit: shown('#quit') };
  await shot('abertura-open', 360, 440);
  result({ page: 'abertura', failing, updating, open });
  // The page's own failures reach the program's log through ui_erro.
  setTimeout(() => {
    throw new Error('probe-thrown');
  });
  Promise.reject(new Error('probe-rejected'));
  await sleep(800);
  $('#quit').click(); // the program exits

}

async function main() {
  if (!api) return;
  const path = location.pathname;
  if (path.endsWith('/abertura/index.html')) return gate();
  // The walk starts in the main window; the program's own overlay, button
  // and panel windows carry these pages too and are left alone.
  const walking = /step=\d+/.test(location.hash);
  if (!walking && (!path.endsWith('/renderer/index.html') || location.search.includes('painel'))) return;
  const step = Number((location.hash.match(/step=(\d+)/) || [])[1] || 0);
  const [, run] = steps[step] || [];
  if (!run) return;
  await run();
  const next = steps[step + 1];
  if (next) location.href = `${next[0]}#step=${step + 1}`;
  else {
    result({ page: 'done' });
    // Out of the gate window's way: a covered page gets no timers or frames.
    await api.invoke('window:hide');
    await emit('probe-done', true);
  }
}

main().catch((e) => console.log('PROBE-ERROR ' + e));
