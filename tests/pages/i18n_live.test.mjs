// A page's language follows the program's switches, from the first moment.
// Its own file: the language tables must not be loaded yet, as on a page.
import test from 'node:test';
import assert from 'node:assert/strict';

test('a language switch made while the page loads its first texts is applied', async () => {
  // A bridge whose get_lang answers when the test says, and whose events the test sends.
  const listeners = new Map();
  let answer;
  globalThis.window = {
    skarvel: {
      invoke: (cmd) => (cmd === 'get_lang' ? new Promise((resolve) => { answer = resolve; }) : Promise.resolve(null)),
      listen: (event, cb) => {
        listeners.set(event, cb);
        return () => listeners.delete(event);
      },
    },
  };
  globalThis.document = { documentElement: { lang: '' }, querySelectorAll: () => [] };
  const i18n = await import('../../renderer/lib/i18n.js');
  const started = i18n.initI18n();
  await new Promise((r) => setImmediate(r));
  answer('en');
  // The player switches just after the answer (events come as tasks of their
  // own), while English is still loading.
  await new Promise((r) => setImmediate(r));
  listeners.get('lang-update')?.('fr');
  await started;
  for (let i = 0; i < 500 && document.documentElement.lang !== 'fr'; ++i) await new Promise((r) => setTimeout(r, 10));
  assert.equal(document.documentElement.lang, 'fr');
  assert.equal(i18n.currentLang(), 'fr');
});
