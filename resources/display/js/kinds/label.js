// A label: one or several lines of text in the view's font and colour.
import { registerKind } from '../registry.js';
import { px, setStyle, setText, applyFont } from '../dom.js';

// A one-line label that adjusts its font to its width shrinks the text, down to half its size,
// instead of cutting it; measured once the page has laid it out.
function fitWidth(parts, fit) {
  if (!fit) {
    parts.text.style.fontSize = '';
    return;
  }
  requestAnimationFrame(() => {
    parts.text.style.fontSize = '';
    const room = parts.textBox.clientWidth;
    const needs = parts.text.scrollWidth;
    if (room <= 0 || needs <= room) return;
    const full = parseFloat(getComputedStyle(parts.textBox).fontSize);
    parts.text.style.fontSize = `${Math.max(full / 2, Math.floor((full * room * 10) / needs) / 10)}px`;
  });
}

registerKind('label', {
  create(rec) {
    const box = document.createElement('div');
    box.className = 'text';
    rec.parts.text = document.createElement('span');
    box.appendChild(rec.parts.text);
    rec.parts.textBox = box;
    return box;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    setText(parts.text, cache, 'text', view.text || '');
    applyFont(parts.textBox, cache, view.font);
    setStyle(parts.textBox, cache, 'color', view.color || '#000000');
    setStyle(parts.text, cache, 'textAlign', view.align || 'left');
    const lines = typeof view.lines === 'number' ? view.lines : 1;
    parts.textBox.classList.toggle('single', lines === 1);
    parts.textBox.classList.toggle('multi', lines !== 1);
    setStyle(parts.text, cache, 'webkitLineClamp', lines > 1 ? String(lines) : '');
    setStyle(parts.text, cache, 'lineHeight', view.lineSpacing ? `calc(1.2em + ${px(view.lineSpacing)})` : '');
    fitWidth(parts, view.fitWidth === true && lines === 1);
  },
});
