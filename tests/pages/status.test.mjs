// What the pages make of the program's state objects.
import test from 'node:test';
import assert from 'node:assert/strict';
import { networkState, networkTextVars, gateView, noticeText, windowModeKey, gameVersionView } from '../../renderer/lib/status.js';
import { dinoView } from '../../renderer/lib/dino.js';
import { CODES, lookup } from '../../renderer/lib/i18n-core.js';

const tables = {};
for (const code of CODES) tables[code] = (await import(`../../renderer/lib/i18n/${code}.js`)).default;

test('network source: one line for each situation, rights button only when they lack', () => {
  const base = { ligado: true, ajudante: true, jogo: true, hz: 30, negado: false, admin: true, recusou: false, vivo: false };
  const cases = [
    [{ ...base, vivo: true }, 'net.live', false],
    [{ ...base, jogo: false }, 'net.waitGame', false],
    [{ ...base, ajudante: false }, 'net.starting', false],
    [{ ...base }, 'net.noPos', false],
    [{ ...base, ligado: false, negado: true, admin: false }, 'net.noRights', true],
    [{ ...base, ligado: false, negado: true, admin: false, recusou: true }, 'net.refused', true],
    [{ ...base, ligado: false }, 'net.off', false],
    [null, 'net.unknown', false],
  ];
  for (const [ts, key, ask] of cases) {
    const s = networkState(ts);
    assert.equal(s.key, key, JSON.stringify(ts));
    assert.equal(s.askRights, ask, key);
  }
});

test('network line: the rate is always filled in, in every language', () => {
  const live = (hz) => networkState({ ligado: true, ajudante: true, jogo: true, vivo: true, hz });
  for (const lang of CODES) {
    const zero = lookup(tables, lang, 'net.live', networkTextVars(live(0), lang));
    assert.match(zero, /0[.,]0/, lang);
    const unknown = lookup(tables, lang, 'net.live', networkTextVars(live(undefined), lang));
    assert.ok(unknown.includes('—'), `${lang}: ${unknown}`);
  }
  assert.equal(networkTextVars(live(30.4), 'en').hz, '30');
  assert.equal(networkTextVars(null, 'en').hz, '—');
});

test('gate: phases, countdown, retry and the update progress', () => {
  const fresh = gateView({ fase: 'verificando', tentativa: 0, proximaEm: null, pausado: false });
  assert.equal(fresh.title, 'gate.verificando');
  assert.equal(fresh.canRetry, false);
  assert.equal(fresh.open, false);

  const failing = gateView({ fase: 'semconexao', tentativa: 3, proximaEm: 8, pausado: false }, 1000, 4500);
  assert.equal(failing.attempt, 3);
  assert.equal(failing.nextIn, 5); // 8 s announced, 3.5 s gone
  assert.equal(failing.canRetry, true);

  const late = gateView({ fase: 'relogio', tentativa: 1, proximaEm: 2 }, 0, 60000);
  assert.equal(late.nextIn, 0);

  const paused = gateView({ fase: 'semconexao', tentativa: 9, proximaEm: null, pausado: true });
  assert.equal(paused.paused, true);
  assert.equal(paused.nextIn, null);

  const down = gateView({ fase: 'atualizando', atualizacao: { etapa: 'baixando', versao: '2.8.0', pct: 42 } });
  assert.deepEqual(down.update, { key: 'upd.baixando', version: '2.8.0', pct: 42, failed: false });
  const failed = gateView({ fase: 'atualizando', atualizacao: { etapa: 'falhou', versao: '2.8.0' } });
  assert.equal(failed.update.failed, true);
  // A failed update offers the retry, the manual install and, at start-up, the time of the next attempt.
  const atStart = gateView(
    { fase: 'atualizando', proximaEm: 60, atualizacao: { etapa: 'falhou', versao: '2.8.0', manual: 'https://skarvel.example/' } },
    0, 10000);
  assert.equal(atStart.canRetry, true);
  assert.equal(atStart.nextIn, 50);
  assert.equal(atStart.manual, 'https://skarvel.example/');
  const running = gateView({ fase: 'atualizando', proximaEm: null, atualizacao: { etapa: 'falhou', versao: '2.8.0', manual: 'javascript:x' } });
  assert.equal(running.canRetry, true);
  assert.equal(running.nextIn, null);
  assert.equal(running.manual, null);
  assert.equal(down.canRetry, false);

  assert.equal(gateView({ fase: 'liberado' }).open, true);
  assert.equal(gateView({ fase: 'nonsense' }).phase, 'verificando');
  assert.equal(gateView(null).phase, 'verificando');
});

test('the policy notice in the player language, else a sensible other one', () => {
  const aviso = { en: 'Hello', 'pt-BR': 'Olá', de: '  ' };
  assert.equal(noticeText(aviso, 'pt-BR'), 'Olá');
  assert.equal(noticeText(aviso, 'de'), 'Hello');
  assert.equal(noticeText({ xx: 'only' }, 'fr'), 'only');
  assert.equal(noticeText(null, 'en'), '');
});

test('window mode and game version wording', () => {
  assert.deepEqual([1, 0, 2, null].map((m) => windowModeKey(m, true)),
    ['wm.borderless', 'wm.fullscreen', 'wm.windowed', 'wm.unknown']);
  assert.equal(windowModeKey(null, false), 'wm.noFile');
  assert.deepEqual(gameVersionView({ versao: '0.21.784', build: '123', fonte: 'jogo', atualizado: false }, true),
    { version: '0.21.784', build: '123', updatedUnknown: false, tested: 'game.tested' });
  assert.equal(gameVersionView({ versao: null, build: '9', atualizado: true }, null).updatedUnknown, true);
});

test('dinosaur payloads: every form the readers send', () => {
  assert.equal(dinoView(null).state, 'none');
  assert.equal(dinoView({ noDino: true, motivo: 'jogoFechado', stats: [] }).state, 'closed');
  assert.equal(dinoView({ noDino: true, motivo: 'semDino', stats: [] }).state, 'nodino');

  const file = {
    species: 'Carno<b>\u0007', server: 'EU #1', spawned: true, dead: false, lidoEm: 1000, agora: 5000,
    intervaloMs: 60000, intervaloMedido: true,
    stats: [
      { key: 'growth', color: '#6fe9df', value: 0.75 },
      { key: 'health', color: '#ef4444', value: 1 },
      { key: 'hunger', color: 'javascript:x', value: 0.2 },
      { key: 'thirst', color: '#38bdf8', value: null },
      { key: 'stamina', color: '#a3e635', value: 0.5 },
    ],
    aoVivo: { stamina: 'tela' },
  };
  const v = dinoView(file, 11000);
  assert.equal(v.state, 'alive');
  assert.equal(v.species, 'Carno<b>'); // kept as text; control characters dropped
  assert.deepEqual(v.stats.map((s) => s.key), ['health', 'stamina', 'hunger', 'thirst', 'growth']);
  assert.deepEqual(v.stats.map((s) => s.pct), [100, 50, 20, null, 75]);
  assert.equal(v.stats.find((s) => s.key === 'hunger').color, '#f59e0b');
  assert.equal(v.stats.find((s) => s.key === 'stamina').live, true);
  assert.equal(v.readAgoS, 10);
  assert.equal(v.intervalS, 60);

  assert.equal(dinoView({ ...file, dead: true }).state, 'dead');
  const loading = dinoView({ carregando: true, species: '', server: '', stats: [{ key: 'health', color: '#ef4444', value: null, carregando: true }] });
  assert.equal(loading.state, 'loading');
  assert.equal(loading.stats[0].loading, true);
});
