// The live map drawn on a canvas: the world's coordinate frame (grid and
// scale), an optional map image under it, the trail, the checkpoint and the
// player with the heading. Events only store values and ask for a frame
// when the picture would change: the player moved a pixel, the arrow turned a
// degree, or the position went stale. Drawing happens once per animation
// frame; frames go on only while the shown position eases towards a fix.

import { easeTowards, visiblyMoved, visiblyTurned, gridStep, headingUpRotation, visibleBounds, worldToScreen, screenToWorld, zoomAt } from './geometry.js';
import { Trail } from './trail.js';
import { isNum, formatDistance, normalizeDegrees } from './format.js';
import { mapSlotConfig } from './map-slot.js';
import { cssVar } from './theme.js';

const STALE_MS = 3000;
const GIRO_FRESH_MS = 300;
const SNAP_CM = 5000;

export class LiveMap {
  constructor(canvas, opts = {}) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.opts = { labels: true, minScale: 0.00005, maxScale: 0.2, ...opts };
    this.trail = new Trail();
    this.target = null; // last fix {x, y, alt}
    this.shown = null; // smoothed position drawn
    this.fixAt = 0;
    this.coordYaw = null;
    this.giro = null; // { y, at }
    this.prefs = { girar: false, efeito: 'melhorado', checkpoint: null, offX: 0, offY: 0, mmZoom: 0.045 };
    this.scale = opts.scale || 0.004; // px per cm
    this.follow = true;
    this.center = { x: 0, y: 0 };
    this.image = null;
    this.lang = 'en';
    this.colors = {};
    this.size = { w: 0, h: 0, dpr: 1 };
    this.pending = false;
    this.lastFrame = 0;
    this.drawn = null; // what the last frame showed: { pos, heading, stale }
    this.wakeTimer = null;
    this.wakeAt = 0;
    this.readColors();
    this.observeSize();
  }

  observeSize() {
    const fit = () => {
      const r = this.canvas.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(r.width * dpr));
      const h = Math.max(1, Math.round(r.height * dpr));
      if (w !== this.canvas.width || h !== this.canvas.height) {
        this.canvas.width = w;
        this.canvas.height = h;
      }
      this.size = { w: r.width, h: r.height, dpr };
      this.request();
    };
    if (typeof ResizeObserver === 'function') new ResizeObserver(fit).observe(this.canvas);
    window.addEventListener('resize', fit);
    fit();
  }

  readColors() {
    this.colors = {
      accent: cssVar('--accent', '#6fe9df'),
      accent2: cssVar('--accent2', '#2f7bff'),
      txt: cssVar('--txt', '#eafffb'),
      muted: cssVar('--muted', 'rgba(234,255,251,.62)'),
      bg: cssVar('--mapbg', '#0a121b'),
      grid: cssVar('--grid', 'rgba(160,200,220,.14)'),
      axis: cssVar('--grid-axis', 'rgba(160,200,220,.38)'),
      checkpoint: cssVar('--checkpoint', '#fbbf24'),
    };
    this.request();
  }

  setLang(lang) {
    this.lang = lang;
    this.request();
  }

  setCoord(c) {
    if (!c || !isNum(c.x) || !isNum(c.y)) return;
    const now = performance.now();
    const jump = this.target ? Math.hypot(c.x - this.target.x, c.y - this.target.y) : Infinity;
    this.target = { x: c.x, y: c.y, alt: c.alt };
    if (!this.shown || jump > SNAP_CM) this.shown = { x: c.x, y: c.y };
    this.fixAt = now;
    if (isNum(c.yaw)) this.coordYaw = c.yaw;
    this.trail.add(c.x, c.y);
    this.wakeAfter(STALE_MS + 1); // the player greys out when fixes stop
    // A fix that moves nothing on screen (a few metres at the minimap's
    // scale) draws nothing; the next one that does draws it all.
    if (!this.looksDrawn(now)) this.request();
  }

  // The heading estimate arrives up to 125 times a second during mouse-look;
  // only a turn of a degree or more is drawn.
  setGiro(g) {
    if (!g) return;
    if (g.fim === true) this.giro = null;
    else if (isNum(g.y)) {
      this.giro = { y: g.y, at: performance.now() };
      this.wakeAfter(GIRO_FRESH_MS + 1); // back to the fix's heading when the estimate stops
    } else return;
    if (!this.looksDrawn()) this.request();
  }

  // Whether a frame now would show what the last one showed (or one is
  // coming anyway): the player within a pixel, the arrow within a degree,
  // the same freshness.
  looksDrawn(now = performance.now()) {
    if (this.pending) return true;
    const d = this.drawn;
    if (!d) return false;
    if (d.stale !== this.isStale(now)) return false;
    if (visiblyTurned(d.heading, this.heading(now))) return false;
    if (!d.pos || !this.target) return !d.pos === !this.target;
    return !visiblyMoved(d.pos, this.target, this.scale);
  }

  // One timer for the moments the picture changes without an event: the
  // heading estimate ageing out and the fixes going stale.
  wakeAfter(ms) {
    const at = performance.now() + ms;
    if (this.wakeTimer !== null && this.wakeAt <= at) return;
    if (this.wakeTimer !== null) clearTimeout(this.wakeTimer);
    this.wakeAt = at;
    this.wakeTimer = setTimeout(() => this.wake(), ms);
  }

  wake() {
    this.wakeTimer = null;
    const now = performance.now();
    if (!this.looksDrawn(now)) this.request();
    const left = [];
    if (this.giro) left.push(this.giro.at + GIRO_FRESH_MS - now);
    if (this.target) left.push(this.fixAt + STALE_MS - now);
    const next = Math.min(...left.filter((ms) => ms > 0));
    if (Number.isFinite(next)) this.wakeAfter(next + 1);
  }

  setPrefs(p) {
    if (!p || typeof p !== 'object') return;
    this.prefs = { ...this.prefs, ...p };
    this.request();
  }

  setImage(img) {
    this.image = img;
    this.request();
  }

  clearTrail() {
    this.trail.clear();
    this.request();
  }

  // The heading to draw: the mouse estimate while it is fresh, else the
  // heading carried by the last fix.
  heading(now = performance.now()) {
    if (this.giro && now - this.giro.at < GIRO_FRESH_MS) return normalizeDegrees(this.giro.y);
    return isNum(this.coordYaw) ? normalizeDegrees(this.coordYaw) : null;
  }

  isStale(now = performance.now()) {
    return !this.target || now - this.fixAt > STALE_MS;
  }

  // Whether what is shown can still change with time alone: the heading
  // estimate ageing out, or the fixes going stale.
  changesWithTime(now = performance.now()) {
    return (this.giro !== null && now - this.giro.at < GIRO_FRESH_MS) || !this.isStale(now);
  }

  view(now = performance.now()) {
    const heading = this.heading(now);
    const rotate = this.prefs.girar && heading !== null && this.follow;
    const c = this.follow && this.shown ? this.shown : this.center;
    return {
      cx: c.x,
      cy: c.y,
      scale: this.scale,
      rotation: rotate ? headingUpRotation(heading) : 0,
      width: this.size.w,
      height: this.size.h,
    };
  }

  // Interaction helpers for the main map.
  zoomBy(factor, sx = this.size.w / 2, sy = this.size.h / 2) {
    const v = this.view();
    const next = zoomAt(v, factor, this.follow ? v.width / 2 : sx, this.follow ? v.height / 2 : sy,
      this.opts.minScale, this.opts.maxScale);
    this.scale = next.scale;
    if (!this.follow) this.center = { x: next.cx, y: next.cy };
    this.request();
  }

  panBy(dxPx, dyPx) {
    const v = this.view();
    const [wx, wy] = screenToWorld(v, v.width / 2 - dxPx, v.height / 2 - dyPx);
    this.center = { x: wx, y: wy };
    this.follow = false;
    this.request();
  }

  setFollow(on) {
    this.follow = on;
    if (!on && this.shown) this.center = { ...this.shown };
    this.request();
  }

  worldAt(sx, sy) {
    return screenToWorld(this.view(), sx, sy);
  }

  request() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame((t) => {
      this.pending = false;
      if (this.draw(t)) this.request();
    });
  }

  // Returns true while another frame is needed (the shown position easing).
  draw(now) {
    const dt = this.lastFrame ? Math.min(now - this.lastFrame, 100) : 16;
    this.lastFrame = now;
    let more = false;
    if (this.shown && this.target) {
      const step = easeTowards(this.shown, this.target, dt, this.scale);
      this.shown = step.shown;
      more = step.more;
    }

    const { ctx } = this;
    const { w, h, dpr } = this.size;
    if (!w || !h) return false;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const v = this.view(now);
    const fx = this.prefs.efeito;
    this.drawBackground(v);
    this.drawImage(v);
    this.drawGrid(v);
    this.drawTrail(v, fx);
    this.drawCheckpoint(v);
    this.drawPlayer(v, now, fx);
    if (v.rotation) this.drawNorth(v);
    if (this.opts.labels) this.drawScale(v);
    this.drawn = more ? null : {
      pos: this.shown ? { x: this.shown.x, y: this.shown.y } : null,
      heading: this.heading(now),
      stale: this.isStale(now),
    };
    return more;
  }

  drawBackground() {
    if (this.opts.transparent) return;
    const { ctx } = this;
    ctx.fillStyle = this.colors.bg;
    ctx.fillRect(0, 0, this.size.w, this.size.h);
  }

  drawImage(v) {
    const img = this.image;
    if (!img || !img.el || !img.bounds) return;
    const b = img.bounds;
    const ox = ((this.prefs.offX || 0) / 100) * (b.maxX - b.minX);
    const oy = ((this.prefs.offY || 0) / 100) * (b.maxY - b.minY);
    const { ctx } = this;
    ctx.save();
    ctx.translate(v.width / 2, v.height / 2);
    ctx.rotate(v.rotation);
    ctx.scale(v.scale, v.scale);
    ctx.translate(-v.cx, -v.cy);
    ctx.drawImage(img.el, b.minX + ox, b.minY + oy, b.maxX - b.minX, b.maxY - b.minY);
    ctx.restore();
  }

  drawGrid(v) {
    const { ctx } = this;
    const step = gridStep(v.scale, this.opts.gridPx || 70);
    const bb = visibleBounds(v);
    const line = (x1, y1, x2, y2) => {
      const [a, b] = worldToScreen(v, x1, y1);
      const [c, d] = worldToScreen(v, x2, y2);
      ctx.moveTo(a, b);
      ctx.lineTo(c, d);
    };
    ctx.lineWidth = 1;
    ctx.strokeStyle = this.colors.grid;
    ctx.beginPath();
    const x0 = Math.floor(bb.minX / step) * step;
    const y0 = Math.floor(bb.minY / step) * step;
    for (let x = x0; x <= bb.maxX; x += step) if (x !== 0) line(x, bb.minY, x, bb.maxY);
    for (let y = y0; y <= bb.maxY; y += step) if (y !== 0) line(bb.minX, y, bb.maxX, y);
    ctx.stroke();
    ctx.strokeStyle = this.colors.axis;
    ctx.beginPath();
    if (bb.minX <= 0 && bb.maxX >= 0) line(0, bb.minY, 0, bb.maxY);
    if (bb.minY <= 0 && bb.maxY >= 0) line(bb.minX, 0, bb.maxX, 0);
    ctx.stroke();

    if (!this.opts.labels || v.rotation) return;
    ctx.fillStyle = this.colors.muted;
    ctx.font = '11px system-ui, sans-serif';
    ctx.textBaseline = 'top';
    const km = (cm) => {
      const m = cm / 100;
      return Math.abs(m) >= 1000 ? `${+(m / 1000).toFixed(1)} km` : `${Math.round(m)} m`;
    };
    for (let x = x0; x <= bb.maxX; x += step) {
      const [sx] = worldToScreen(v, x, 0);
      if (sx > 30 && sx < v.width - 30) ctx.fillText(km(x), sx + 3, 4);
    }
    ctx.textBaseline = 'bottom';
    const bottom = v.height - (this.opts.labelsClearBottom || 30);
    for (let y = y0; y <= bb.maxY; y += step) {
      const [, sy] = worldToScreen(v, 0, y);
      if (sy > 30 && sy < bottom) ctx.fillText(km(y), 4, sy - 2);
    }
  }

  drawTrail(v, fx) {
    const pts = this.trail.points;
    if (pts.length < 2) return;
    const { ctx } = this;
    ctx.save();
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.lineWidth = this.opts.trailWidth || 2.5;
    ctx.strokeStyle = this.colors.accent2;
    if (fx === 'melhorado') {
      ctx.shadowColor = this.colors.accent2;
      ctx.shadowBlur = 6;
    }
    ctx.globalAlpha = 0.75;
    ctx.beginPath();
    for (let i = 0; i < pts.length; i += 1) {
      const [sx, sy] = worldToScreen(v, pts[i].x, pts[i].y);
      if (i === 0 || pts[i].brk) ctx.moveTo(sx, sy);
      else ctx.lineTo(sx, sy);
    }
    if (this.shown && !this.isStale()) {
      const [sx, sy] = worldToScreen(v, this.shown.x, this.shown.y);
      ctx.lineTo(sx, sy);
    }
    ctx.stroke();
    ctx.restore();
  }

  drawCheckpoint(v) {
    const cp = this.prefs.checkpoint;
    if (!cp || !isNum(cp.x) || !isNum(cp.y)) return;
    const { ctx } = this;
    let [sx, sy] = worldToScreen(v, cp.x, cp.y);
    const m = 14;
    const inside = sx >= m && sy >= m && sx <= v.width - m && sy <= v.height - m;
    ctx.save();
    if (this.shown) {
      const [px, py] = worldToScreen(v, this.shown.x, this.shown.y);
      if (!inside) {
        // Pin it to the edge, in the direction of the checkpoint.
        const dx = sx - px;
        const dy = sy - py;
        const k = Math.min(
          Math.abs(dx) > 0 ? (dx > 0 ? v.width - m - px : m - px) / dx : Infinity,
          Math.abs(dy) > 0 ? (dy > 0 ? v.height - m - py : m - py) / dy : Infinity,
        );
        sx = px + dx * k;
        sy = py + dy * k;
      }
      ctx.setLineDash([5, 5]);
      ctx.strokeStyle = this.colors.checkpoint;
      ctx.globalAlpha = 0.7;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(sx, sy);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
    }
    ctx.fillStyle = this.colors.checkpoint;
    ctx.strokeStyle = 'rgba(0,0,0,.7)';
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(sx, sy - 9);
    ctx.lineTo(sx + 7, sy);
    ctx.lineTo(sx, sy + 9);
    ctx.lineTo(sx - 7, sy);
    ctx.closePath();
    ctx.stroke();
    ctx.fill();
    if (this.shown) {
      const d = Math.hypot(cp.x - this.shown.x, cp.y - this.shown.y);
      const text = formatDistance(d, this.lang);
      ctx.font = '600 12px system-ui, sans-serif';
      ctx.textBaseline = 'middle';
      const tw = ctx.measureText(text).width;
      // Beside the marker, on the side that has room.
      const tx = sx + 12 + tw + 4 <= v.width ? sx + 12 : Math.max(sx - 12 - tw, 4);
      ctx.lineWidth = 3;
      ctx.strokeStyle = 'rgba(0,0,0,.75)';
      ctx.strokeText(text, tx, sy);
      ctx.fillText(text, tx, sy);
    }
    ctx.restore();
  }

  drawPlayer(v, now, fx) {
    if (!this.shown) return;
    const { ctx } = this;
    const [sx, sy] = worldToScreen(v, this.shown.x, this.shown.y);
    const stale = this.isStale(now);
    const heading = this.heading(now);
    const r = this.opts.playerSize || 11;
    ctx.save();
    ctx.translate(sx, sy);
    ctx.globalAlpha = stale ? 0.45 : 1;
    if (fx === 'melhorado' && !stale) {
      ctx.shadowColor = this.colors.accent;
      ctx.shadowBlur = 14;
    }
    ctx.fillStyle = stale ? this.colors.muted : this.colors.accent;
    ctx.strokeStyle = 'rgba(0,0,0,.8)';
    ctx.lineWidth = 2;
    if (heading === null) {
      ctx.beginPath();
      ctx.arc(0, 0, r * 0.6, 0, Math.PI * 2);
      ctx.stroke();
      ctx.fill();
    } else {
      ctx.rotate(((heading * Math.PI) / 180) + v.rotation);
      ctx.beginPath();
      ctx.moveTo(r * 1.25, 0);
      ctx.lineTo(-r * 0.8, r * 0.8);
      ctx.lineTo(-r * 0.35, 0);
      ctx.lineTo(-r * 0.8, -r * 0.8);
      ctx.closePath();
      ctx.stroke();
      ctx.fill();
    }
    ctx.restore();
  }

  drawNorth(v) {
    const { ctx } = this;
    const cx = v.width - 22;
    const cy = 22;
    ctx.save();
    ctx.translate(cx, cy);
    ctx.rotate(v.rotation);
    ctx.fillStyle = 'rgba(0,0,0,.55)';
    ctx.beginPath();
    ctx.arc(0, 0, 14, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = this.colors.checkpoint;
    ctx.beginPath();
    ctx.moveTo(0, -11);
    ctx.lineTo(5, 2);
    ctx.lineTo(-5, 2);
    ctx.closePath();
    ctx.fill();
    ctx.restore();
  }

  drawScale(v) {
    const { ctx } = this;
    const step = gridStep(v.scale, 80);
    const px = step * v.scale;
    const x = this.opts.scaleRight ? v.width - px - 14 : 12;
    const y = v.height - 14;
    ctx.save();
    ctx.strokeStyle = this.colors.txt;
    ctx.fillStyle = this.colors.txt;
    ctx.lineWidth = 2;
    ctx.shadowColor = 'rgba(0,0,0,.9)';
    ctx.shadowBlur = 3;
    ctx.beginPath();
    ctx.moveTo(x, y - 5);
    ctx.lineTo(x, y);
    ctx.lineTo(x + px, y);
    ctx.lineTo(x + px, y - 5);
    ctx.stroke();
    ctx.font = '600 11px system-ui, sans-serif';
    ctx.textBaseline = 'bottom';
    ctx.fillText(formatDistance(step, this.lang), x + 4, y - 4);
    ctx.restore();
  }
}

// The optional map image: renderer/map/map.json (see map-slot.js) naming
// an image file in that folder and its bounds in world centimetres, or an
// address the program names through get_map_src.
export async function loadMapImage(askFn) {
  const folder = new URL('../map/', import.meta.url);
  let conf = null;
  try {
    const answer = await fetch(new URL('map.json', folder));
    conf = answer.ok ? mapSlotConfig(await answer.json()) : null;
  } catch {
    conf = null;
  }
  if (!conf) return null;
  const src = await askFn('get_map_src', {}, null);
  const el = new Image();
  el.src = typeof src === 'string' ? src : new URL(conf.src, folder).href;
  try {
    await el.decode();
  } catch {
    return null;
  }
  return { el, bounds: conf.bounds };
}
