// A table or collection cell: its accessory mark at the trailing edge. A click is a tap.
import { registerKind } from '../registry.js';
import { setStyle, setText } from '../dom.js';

const ACCESSORIES = { disclosure: '\u203A', checkmark: '\u2713', detail: '\u24D8', none: '' };

registerKind('cell', {
  create(rec) {
    rec.parts.accessory = document.createElement('span');
    rec.parts.accessory.className = 'accessory';
    return rec.parts.accessory;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    setText(parts.accessory, cache, 'accessory', ACCESSORIES[view.accessory] || '');
    setStyle(parts.accessory, cache, 'color', view.accessory === 'checkmark' ? '#007AFF' : '');
  },
});
