// A slider (an <input type="range">): dragging sends "value" inputs, the newest replacing an
// unsent one, and the slider keeps the page's value until the drag ends and the values sent
// are answered. The click that ends a drag is not a tap.
import { registerKind } from '../registry.js';
import { records } from '../state.js';
import { setStyle, setProp, setAttr } from '../dom.js';
import { sendInput, isPending } from '../connection.js';

registerKind('slider', {
  control: true,
  tap: false,
  create(rec) {
    const input = document.createElement('input');
    input.type = 'range';
    input.className = 'slider';
    input.step = 'any';
    input.dataset.viewId = String(rec.id);
    input.dataset.kind = 'slider';
    rec.parts.input = input;
    return input;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    const input = parts.input;
    setAttr(input, cache, 'min', String(view.min ?? 0));
    setAttr(input, cache, 'max', String(view.max ?? 1));
    setStyle(input, cache, 'accentColor', view.minimumTrackTint || '');
    const dragging = rec.dragging || isPending(`value:${rec.id}`);
    if (!dragging && Number(input.value) !== Number(view.value)) input.value = String(view.value ?? 0);
    setAttr(input, cache, 'aria-valuenow', String(view.value ?? 0));
    setProp(input, 'disabled', view.enabled === false);
  },
  input(target, event) {
    sendInput(target.id, 'value', Number(event.target.value), `value:${target.id}`);
  },
  pointerdown(target) {
    const rec = records.get(target.id);
    if (rec) rec.dragging = true;
    return true;
  },
});
