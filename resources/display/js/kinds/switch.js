// A switch (a checkbox): a change sends its new "value"; the click itself is not a tap.
import { registerKind } from '../registry.js';
import { setStyle, setProp } from '../dom.js';
import { sendInput, isPending } from '../connection.js';

registerKind('switch', {
  control: true,
  tap: false,
  create(rec) {
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.className = 'switch';
    input.setAttribute('role', 'switch');
    input.dataset.viewId = String(rec.id);
    input.dataset.kind = 'switch';
    rec.parts.input = input;
    return input;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    if (!isPending(`value:${rec.id}`)) parts.input.checked = !!view.value;
    setStyle(parts.input, cache, 'backgroundColor', view.value ? (view.onTint || '') : '');
    setProp(parts.input, 'disabled', view.enabled === false);
  },
  change(target, event) {
    sendInput(target.id, 'value', !!event.target.checked, `value:${target.id}`);
  },
});
