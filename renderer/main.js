// Minimal main page: its own title bar drives the frameless window.
const api = window.skarvel;
const op = (name) => () => api.invoke('window:' + name).catch(() => {});
document.getElementById('min').addEventListener('click', op('minimize'));
document.getElementById('max').addEventListener('click', op('toggle_maximize'));
document.getElementById('close').addEventListener('click', op('close'));
document.getElementById('bar').addEventListener('mousedown', (e) => {
  if (e.button === 0 && e.target.tagName !== 'BUTTON') api.invoke('window:start_dragging').catch(() => {});
});
