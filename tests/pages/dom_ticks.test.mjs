// A page's clock for what changes with time alone ticks only while the
// picture can still turn: it stops once the check says it settled, starts
// again when news wakes it, and never ticks while the page is hidden.
import test from 'node:test';
import assert from 'node:assert/strict';

let clock = 0;
const intervals = new Map();
let lastId = 0;
globalThis.setInterval = (fn, ms) => {
  lastId += 1;
  intervals.set(lastId, { fn, ms, next: clock + ms });
  return lastId;
};
globalThis.clearInterval = (id) => intervals.delete(id);
const listeners = [];
globalThis.document = { hidden: false, addEventListener: (name, fn) => listeners.push([name, fn]) };

const { tickWhileChanging } = await import('../../renderer/lib/dom.js');

function advance(ms) {
  const end = clock + ms;
  for (;;) {
    let due = null;
    for (const [id, t] of intervals) if (t.next <= end && (!due || t.next < due[1].next)) due = [id, t];
    if (!due) break;
    clock = due[1].next;
    due[1].next += due[1].ms;
    due[1].fn();
  }
  clock = end;
}

function setHidden(hidden) {
  document.hidden = hidden;
  for (const [name, fn] of listeners) if (name === 'visibilitychange') fn();
}

test('the clock stops once the picture settled and starts again when woken', () => {
  let changing = 3;
  let checks = 0;
  const wake = tickWhileChanging(() => {
    checks += 1;
    changing -= 1;
    return changing > 0;
  }, 1000);
  advance(10000);
  assert.equal(checks, 3, 'two ticks that may change, the third settles');
  assert.equal(intervals.size, 0, 'no timer left while settled');

  changing = 1;
  wake();
  wake();
  assert.equal(intervals.size, 1, 'woken twice, one clock');
  advance(10000);
  assert.equal(checks, 4);
  assert.equal(intervals.size, 0);
});

test('a hidden page keeps no clock and a shown one takes it up again', () => {
  let checks = 0;
  const wake = tickWhileChanging(() => {
    checks += 1;
    return true;
  }, 1000);
  advance(2000);
  assert.equal(checks, 2);
  setHidden(true);
  assert.equal(intervals.size, 0);
  wake();
  advance(5000);
  assert.equal(checks, 2, 'news while hidden starts nothing');
  setHidden(false);
  advance(3000);
  assert.equal(checks, 5);
  setHidden(true);
  listeners.length = 0;
  document.hidden = false;
});
