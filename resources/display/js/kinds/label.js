// A label: one or several lines of text in the view's font and colour.
import { registerKind } from '../registry.js';
import { px, setStyle, setText, applyFont } from '../dom.js';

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
  },
});
