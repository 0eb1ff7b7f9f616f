// The map slot holds data, never code: renderer/map/map.json names an image
// file beside it (PNG, JPEG or WebP) and the world coordinates of its edges.
// Nothing a user places there is ever run as script.

import { isNum } from './format.js';

const IMAGE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*\.(png|jpe?g|webp)$/i;

// { src, bounds } from the parsed map.json, or null when it is not exactly
// that: `src` a plain image file name in the map folder, `bounds` four
// numbers with max above min.
export function mapSlotConfig(conf) {
  if (!conf || typeof conf !== 'object' || typeof conf.src !== 'string') return null;
  if (!IMAGE_NAME.test(conf.src) || conf.src.includes('..')) return null;
  const b = conf.bounds;
  if (!b || typeof b !== 'object') return null;
  const { minX, minY, maxX, maxY } = b;
  if (![minX, minY, maxX, maxY].every(isNum) || maxX <= minX || maxY <= minY) return null;
  return { src: conf.src, bounds: { minX, minY, maxX, maxY } };
}
