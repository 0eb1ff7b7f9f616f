// The width the map-screen button asks for, in pixels of a game window 1080
// pixels high: the user's choice, else its text's natural width measured at
// the window's current height (the button is 66 such pixels high).

export const BUTTON_HEIGHT_UNITS = 66;

export function tabbtnUnits(chosen, naturalPx, windowHeightPx) {
  if (typeof chosen === 'number' && Number.isFinite(chosen)) return chosen;
  if (!(naturalPx > 0) || !(windowHeightPx > 0)) return null;
  const u = (naturalPx * BUTTON_HEIGHT_UNITS) / windowHeightPx;
  // A little air on both sides of the text.
  return Math.round(Math.min(Math.max(u + 8, 40), 900));
}
