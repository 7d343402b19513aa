// Text fields (one line, an <input>) and text views (several lines, a <textarea>). Typing
// sends the whole text ("text" inputs, the newest replacing an unsent one); Enter in a text
// field sends "return". While the user's edits are on their way, the field keeps its own text.
import { registerKind } from '../registry.js';
import { setStyle, setProp, setAttr, applyFont, syncText } from '../dom.js';
import { sendInput } from '../connection.js';

const INPUT_MODES = { numbers: 'numeric', decimal: 'decimal', email: 'email', url: 'url', default: 'text' };

function sendText(target, event) {
  sendInput(target.id, 'text', event.target.value, `text:${target.id}`);
}

function update(rec, view) {
  const { cache, parts } = rec;
  const input = parts.input;
  syncText(rec, typeof view.text === 'string' ? view.text : '');
  applyFont(input, cache, view.font);
  setStyle(input, cache, 'color', view.color || '#000000');
  setStyle(input, cache, 'textAlign', view.align || 'left');
  if (rec.kind === 'textField') {
    setAttr(input, cache, 'placeholder', view.placeholder || null);
    const type = view.secure ? 'password' : 'text';
    if (input.type !== type) input.type = type;
    setAttr(input, cache, 'inputmode', INPUT_MODES[view.keyboard] || 'text');
    const border = view.borderStyle || 'none';
    if (cache.border !== border) {
      input.classList.remove(cache.border || 'none');
      input.classList.add(border);
      cache.border = border;
    }
  } else {
    setProp(input, 'readOnly', view.editable === false);
  }
  setProp(input, 'disabled', view.enabled === false && rec.kind === 'textField');
}

registerKind('textField', {
  control: true,
  create(rec) {
    const input = document.createElement('input');
    input.className = 'field';
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.dataset.viewId = String(rec.id);
    input.dataset.kind = 'textField';
    rec.parts.input = input;
    return input;
  },
  update,
  input: sendText,
  keydown(target, event) {
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      sendInput(target.id, 'return');
    }
  },
});

registerKind('textView', {
  control: true,
  scrolls: true,
  create(rec) {
    const area = document.createElement('textarea');
    area.className = 'field';
    area.spellcheck = false;
    area.dataset.viewId = String(rec.id);
    area.dataset.kind = 'textView';
    rec.parts.input = area;
    return area;
  },
  update,
  input: sendText,
});
