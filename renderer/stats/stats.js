// Statistics overlay: the dinosaur's bars, or why there are none.

import { ask, listen } from '../lib/api.js';
import { startOverlay } from '../lib/overlay.js';
import { onLangChange } from '../lib/i18n.js';
import { $ } from '../lib/dom.js';
import { createDinoCard } from '../lib/dinocard.js';

const card = createDinoCard($('dino'), { details: false });

startOverlay().then(async (id) => {
  listen(`dino-update:${id}`, (p) => card.update(p));
  onLangChange(() => card.refresh());
  const first = await ask('get_dino', {}, null);
  if (card.payload === undefined) card.update(first);
});
