// A page control: one dot per page. As on the phone, a tap beside the current dot moves one
// page that way ("value" input with the new page).
import { registerKind } from '../registry.js';
import { records } from '../state.js';
import { setAttr } from '../dom.js';
import { sendInput } from '../connection.js';

registerKind('pageControl', {
  control: true,
  create(rec) {
    rec.parts.dots = document.createElement('div');
    rec.parts.dots.className = 'page-dots';
    return rec.parts.dots;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    const pages = Math.max(0, Math.min(100, Number(view.pages) || 0));
    const current = Number(view.value) || 0;
    const signature = `${pages}:${current}:${view.tint}:${view.currentTint}`;
    if (cache.dots === signature) return;
    cache.dots = signature;
    parts.dots.textContent = '';
    for (let i = 0; i < pages; i += 1) {
      const dot = document.createElement('i');
      if (i === current) dot.className = 'current';
      dot.style.background = i === current ? (view.currentTint || '') : (view.tint || '');
      parts.dots.appendChild(dot);
    }
    setAttr(rec.el, cache, 'aria-valuenow', String(current));
  },
  tap(target, event) {
    const json = records.get(target.id) && records.get(target.id).view;
    if (!json) return;
    const box = target.el.getBoundingClientRect();
    const step = event.clientX < box.left + box.width / 2 ? -1 : 1;
    const page = Math.max(0, Math.min((Number(json.pages) || 1) - 1, (Number(json.value) || 0) + step));
    if (page !== json.value) sendInput(target.id, 'value', page);
  },
});
