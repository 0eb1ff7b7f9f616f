// Pure geometry of the map views: the world frame (centimetres, +x to the
// right, +y downwards, headings clockwise from +x) projected onto a canvas
// with a centre, a scale and an optional rotation.

export const CM_PER_M = 100;

// view: { cx, cy (world cm at the canvas centre), scale (px per cm),
//         rotation (radians, applied around the centre), width, height (px) }
export function worldToScreen(view, x, y) {
  const dx = (x - view.cx) * view.scale;
  const dy = (y - view.cy) * view.scale;
  const c = Math.cos(view.rotation || 0);
  const s = Math.sin(view.rotation || 0);
  return [view.width / 2 + dx * c - dy * s, view.height / 2 + dx * s + dy * c];
}

export function screenToWorld(view, sx, sy) {
  const dx = sx - view.width / 2;
  const dy = sy - view.height / 2;
  const c = Math.cos(-(view.rotation || 0));
  const s = Math.sin(-(view.rotation || 0));
  return [view.cx + (dx * c - dy * s) / view.scale, view.cy + (dx * s + dy * c) / view.scale];
}

// The grid step, in cm, of 1, 2 or 5 times a power of ten metres, that puts
// lines at least minPx apart.
export function gridStep(scale, minPx = 60) {
  if (!(scale > 0) || !Number.isFinite(scale)) return 100000;
  const minCm = minPx / scale;
  let step = CM_PER_M;
  for (let guard = 0; guard < 40; guard += 1) {
    for (const m of [1, 2, 5]) {
      if (step * m >= minCm) return step * m;
    }
    step *= 10;
  }
  return step;
}

// The rotation that turns a heading to point up the screen.
export function headingUpRotation(headingDeg) {
  if (typeof headingDeg !== 'number' || !Number.isFinite(headingDeg)) return 0;
  return (-(headingDeg + 90) * Math.PI) / 180;
}

// World corners of the visible area (rotation-safe bounding box).
export function visibleBounds(view) {
  const corners = [[0, 0], [view.width, 0], [0, view.height], [view.width, view.height]]
    .map(([sx, sy]) => screenToWorld(view, sx, sy));
  const xs = corners.map((c) => c[0]);
  const ys = corners.map((c) => c[1]);
  return { minX: Math.min(...xs), maxX: Math.max(...xs), minY: Math.min(...ys), maxY: Math.max(...ys) };
}

// Zoom keeping the world point under (sx, sy) in place.
export function zoomAt(view, factor, sx, sy, minScale, maxScale) {
  const scale = Math.min(Math.max(view.scale * factor, minScale), maxScale);
  const [wx, wy] = screenToWorld(view, sx, sy);
  const next = { ...view, scale };
  const [nx, ny] = screenToWorld(next, sx, sy);
  return { ...next, cx: view.cx + (wx - nx), cy: view.cy + (wy - ny) };
}

// One frame of the shown position easing towards the latest fix (time
// constant 70 ms). The easing stops, snapping onto the fix, once what is
// left is under a quarter of a pixel at the map's scale (or 5 cm): frames
// that would move nothing visible are not drawn. `more` says whether another
// frame is needed.
export function easeTowards(shown, target, dtMs, pxPerCm) {
  const k = 1 - Math.exp(-dtMs / 70);
  const next = { x: shown.x + (target.x - shown.x) * k, y: shown.y + (target.y - shown.y) * k };
  const left = Math.hypot(target.x - next.x, target.y - next.y);
  if (left > 5 && left * pxPerCm > 0.25) return { shown: next, more: true };
  return { shown: { x: target.x, y: target.y }, more: false };
}

// Whether the map centred on `from` would look different centred on `to`:
// a whole pixel or more at the map's scale.
export function visiblyMoved(from, to, pxPerCm) {
  return Math.hypot(to.x - from.x, to.y - from.y) * pxPerCm >= 1;
}

// Whether an arrow drawn at heading `from` would look different at `to`
// (degrees; null = no heading): a whole degree or more, across north too.
export function visiblyTurned(from, to) {
  if (from === null || to === null) return from !== to;
  const d = Math.abs((((to - from) % 360) + 540) % 360 - 180);
  return d >= 1;
}
