// Small DOM helpers shared by the pages. Text from outside always goes in as
// text, never as markup.

export const $ = (id) => document.getElementById(id);

export function setText(node, text) {
  const s = text == null ? '' : String(text);
  if (node && node.textContent !== s) node.textContent = s;
}

// Each write below happens only when it changes something: a page that
// writes the same value again still makes the engine repaint.
export function show(node, on) {
  if (node && node.hidden !== !on) node.hidden = !on;
}

export function setClass(node, name) {
  if (node && node.className !== name) node.className = name;
}

export function setStyle(node, property, value) {
  if (node && node.style.getPropertyValue(property) !== value) node.style.setProperty(property, value);
}

export function el(tag, props = {}, parent = null) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'text') e.textContent = v;
    else if (k === 'class') e.className = v;
    else if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  if (parent) parent.appendChild(e);
  return e;
}

// Runs `fn` at most once per animation frame, however often it is asked for:
// live events only mark what changed, the frame writes the DOM.
export function perFrame(fn) {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fn();
    });
  };
}

// Runs `check` every `ms` while the page is visible and the last check said
// the picture can still turn with time alone (a fix going stale, an estimate
// ageing out). The returned wake() starts it again when news arrives: a page
// whose picture has settled, as an overlay's does with no game, keeps no
// timer that wakes its process for nothing.
export function tickWhileChanging(check, ms) {
  let timer = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const wake = () => {
    if (timer === null && !document.hidden) {
      timer = setInterval(() => {
        if (!check()) stop();
      }, ms);
    }
  };
  document.addEventListener('visibilitychange', () => (document.hidden ? stop() : wake()));
  wake();
  return wake;
}

// Repeats `fn` every `ms` while the page is visible.
export function whileVisible(fn, ms) {
  tickWhileChanging(() => {
    fn();
    return true;
  }, ms);
}
