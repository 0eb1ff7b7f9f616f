// The page's only door to the program: commands, events and error reports.
// The shell injects window.skarvel into our own pages; a page opened in a
// plain browser (development) has no bridge, so every call degrades: commands
// reject with NO_BRIDGE, listeners never fire, emits go nowhere.

export const NO_BRIDGE = 'no-bridge';

function bridge() {
  const b = globalThis.window && globalThis.window.skarvel;
  return b && typeof b.invoke === 'function' ? b : null;
}

export function hasBridge() {
  return bridge() !== null;
}

// Resolves with the program's reply; rejects with its error text.
export function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b) return Promise.reject(new Error(NO_BRIDGE));
  try {
    return Promise.resolve(b.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// Like invoke, but a failure yields `fallback`: for reads whose absence the
// page can live with (no bridge, a command another build lacks).
export function ask(cmd, args = {}, fallback = null) {
  return invoke(cmd, args).catch(() => fallback);
}

// Fire and forget: the page does not wait for the reply, and a refusal is
// not the page's error to report.
export function tell(cmd, args = {}) {
  invoke(cmd, args).catch(() => {});
}

// Payloads arrive as JSON values; a bridge that hands over text is parsed here.
function decode(payload) {
  if (typeof payload !== 'string') return payload;
  try {
    return JSON.parse(payload);
  } catch {
    return payload;
  }
}

// Returns the bridge's unlisten function (with its `ready` promise, settled
// once the listener is in place), or a no-op one that is ready at once.
export function listen(event, cb) {
  const none = () => {};
  none.ready = Promise.resolve();
  const b = bridge();
  if (!b || typeof b.listen !== 'function') return none;
  let off = null;
  try {
    off = b.listen(event, (p) => cb(decode(p)));
  } catch {
    return none;
  }
  return typeof off === 'function' ? off : none;
}

export function emit(event, payload) {
  const b = bridge();
  if (!b || typeof b.emit !== 'function') return;
  try {
    b.emit(event, payload);
  } catch {
    /* nobody to tell */
  }
}

// The window's own label, from the page address: overlays carry ?id=<label>;
// otherwise the folder name; the root page is "main".
export function windowLabel(loc = globalThis.location) {
  if (!loc) return 'main';
  const q = new URLSearchParams(loc.search || '');
  if (q.get('id')) return q.get('id');
  if (q.get('painel') === '1') return 'mapajogo';
  const parts = (loc.pathname || '').split('/').filter(Boolean);
  const last = parts[parts.length - 1] || '';
  const folder = last.endsWith('.html') ? parts[parts.length - 2] : last;
  const known = ['abertura', 'minimap', 'coords', 'stats', 'tabbtn', 'mapajogo'];
  return known.includes(folder) ? folder : 'main';
}

// Error text for the log: one line, bounded; the program cuts and cleans it too.
export function errorText(message, source, line) {
  let text = String(message == null ? 'erro' : message);
  if (source) {
    const file = String(source).split('/').pop();
    text += ` @ ${file}${line ? ':' + line : ''}`;
  }
  return text.replace(/\s+/g, ' ').trim().slice(0, 300);
}

// Reports the page's own uncaught errors through ui_erro, a few per minute at
// most so a failing frame loop cannot flood the log.
export function installErrorReports(win = globalThis.window) {
  if (!win || win.__skarvelErrors) return;
  win.__skarvelErrors = true;
  let minute = 0;
  let count = 0;
  const seen = new Set();
  const report = (text) => {
    const now = Math.floor(Date.now() / 60000);
    if (now !== minute) {
      minute = now;
      count = 0;
      seen.clear();
    }
    if (count >= 10 || seen.has(text)) return;
    count += 1;
    seen.add(text);
    tell('ui_erro', { msg: text });
  };
  win.addEventListener('error', (e) => {
    report(errorText(e.message || (e.error && e.error.message), e.filename, e.lineno));
  });
  win.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    if (r && r.message === NO_BRIDGE) return;
    report(errorText('promessa rejeitada: ' + (r && r.message ? r.message : String(r))));
  });
}
