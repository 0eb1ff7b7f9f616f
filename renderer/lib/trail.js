// The player's recent path: a bounded list of points, thinned so that
// standing still adds nothing, and broken where the position jumps (a respawn
// or a server change) so no line is drawn across the map.

export class Trail {
  constructor({ capacity = 4000, minStepCm = 150, jumpCm = 60000 } = {}) {
    this.capacity = capacity;
    this.minStepCm = minStepCm;
    this.jumpCm = jumpCm;
    this.points = [];
  }

  // Returns true when the point was kept.
  add(x, y) {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
    const last = this.points[this.points.length - 1];
    let brk = false;
    if (last) {
      const d = Math.hypot(x - last.x, y - last.y);
      if (d < this.minStepCm) return false;
      brk = d > this.jumpCm;
    }
    this.points.push({ x, y, brk });
    // Drop the oldest in chunks so a long session does not shift every point.
    if (this.points.length > this.capacity + this.capacity / 4) {
      this.points.splice(0, this.points.length - this.capacity);
      this.points[0].brk = false;
    }
    return true;
  }

  clear() {
    this.points = [];
  }
}
