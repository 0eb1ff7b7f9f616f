// Pointer control of a LiveMap: drag to pan (which stops following), wheel
// to zoom around the pointer, right-click to place the checkpoint there.

export function attachMapControls(canvas, map, { onCheckpoint, onChange = () => {} } = {}) {
  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    drag = { x: e.clientX, y: e.clientY, moved: false };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag = { x: e.clientX, y: e.clientY, moved: true };
    canvas.classList.add('dragging');
    map.panBy(dx, dy);
    onChange();
  });
  const end = () => {
    drag = null;
    canvas.classList.remove('dragging');
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    map.zoomBy(Math.exp(-e.deltaY * 0.0015), e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  canvas.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (!onCheckpoint) return;
    const r = canvas.getBoundingClientRect();
    const [x, y] = map.worldAt(e.clientX - r.left, e.clientY - r.top);
    onCheckpoint({ x: Math.round(x), y: Math.round(y) });
  });
}
