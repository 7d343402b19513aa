// A range slider: a strip (the view's cairo drawing, such as a movie's frames) with a left and
// a right handle. While a handle is dragged the page sends {"left", "right"} as the view's
// "value", the newest replacing an unsent one, and once more with "ended": true when the drag
// ends; meanwhile the page's own handle places stand. A press on the strip takes the nearer
// handle there. The click that ends a drag is not a tap.
import { registerKind } from '../registry.js';
import { records } from '../state.js';
import { px, setStyle, setAttr } from '../dom.js';
import { sendInput, isPending } from '../connection.js';

const HANDLE_WIDTH = 12;

function handleElement(side, label) {
  const el = document.createElement('div');
  el.className = 'range-handle';
  el.dataset.handle = side;
  el.setAttribute('role', 'slider');
  el.setAttribute('aria-label', label);
  return el;
}

function fraction(view, value) {
  const min = Number(view.min) || 0;
  const max = Number(view.max) || 0;
  return max > min ? Math.max(0, Math.min(1, (value - min) / (max - min))) : 0;
}

// Several parts share style names (left, width): each keeps its own cache.
function own(el) {
  if (!el.styleCache) el.styleCache = {};
  return el.styleCache;
}

function draw(rec, left, right) {
  const { parts, view } = rec;
  const width = (view.frame && view.frame.width) || 0;
  const x0 = fraction(view, left) * width;
  const x1 = fraction(view, right) * width;
  setStyle(parts.shadeLeft, own(parts.shadeLeft), 'width', px(x0));
  setStyle(parts.shadeRight, own(parts.shadeRight), 'left', px(x1));
  setStyle(parts.shadeRight, own(parts.shadeRight), 'width', px(Math.max(0, width - x1)));
  setStyle(parts.frame, own(parts.frame), 'left', px(x0));
  setStyle(parts.frame, own(parts.frame), 'width', px(Math.max(0, x1 - x0)));
  // The handles lie inside the marked range: the left one's left edge at the start, the
  // right one's right edge at the end.
  setStyle(parts.leftHandle, own(parts.leftHandle), 'left', px(x0));
  setStyle(parts.rightHandle, own(parts.rightHandle), 'left', px(x1 - HANDLE_WIDTH));
  setAttr(parts.leftHandle, own(parts.leftHandle), 'aria-valuenow', String(left));
  setAttr(parts.rightHandle, own(parts.rightHandle), 'aria-valuenow', String(right));
}

function startDrag(rec, event) {
  const view = rec.view;
  if (!view || view.enabled === false || event.button !== 0) return;
  event.preventDefault();
  const box = rec.el.getBoundingClientRect();
  const min = Number(view.min) || 0;
  const max = Number(view.max) || 0;
  const valueAt = (clientX) => {
    const f = box.width > 0 ? Math.max(0, Math.min(1, (clientX - box.left) / box.width)) : 0;
    return min + f * (max - min);
  };
  const values = { left: Number(view.left) || 0, right: Number(view.right) || 0 };
  let handle = event.target.dataset ? event.target.dataset.handle : undefined;
  // A handle is held where it was gripped: its edge keeps its distance from the pointer.
  let grip = 0;
  if (handle === 'left' || handle === 'right') {
    grip = box.left + fraction(view, values[handle]) * box.width - event.clientX;
  } else {
    const at = valueAt(event.clientX);
    handle = Math.abs(at - values.left) <= Math.abs(at - values.right) ? 'left' : 'right';
  }
  rec.rangeDrag = true;
  rec.rangeValues = values;
  const key = `range:${rec.id}`;
  const moveTo = (clientX) => {
    const at = valueAt(clientX + grip);
    if (handle === 'left') values.left = Math.min(at, values.right);
    else values.right = Math.max(at, values.left);
    draw(rec, values.left, values.right);
  };
  const move = (e) => {
    moveTo(e.clientX);
    sendInput(rec.id, 'value', { left: values.left, right: values.right }, key);
  };
  const up = (e) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', up);
    moveTo(e.clientX);
    rec.rangeDrag = false;
    sendInput(rec.id, 'value', { left: values.left, right: values.right, ended: true }, key);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', up);
  moveTo(event.clientX);
  sendInput(rec.id, 'value', { left: values.left, right: values.right }, key);
}

registerKind('rangeSlider', {
  control: true,
  tap: false,
  create(rec) {
    const parts = rec.parts;
    const box = document.createElement('div');
    box.className = 'range';
    parts.shadeLeft = document.createElement('div');
    parts.shadeLeft.className = 'range-shade';
    parts.shadeRight = document.createElement('div');
    parts.shadeRight.className = 'range-shade';
    parts.frame = document.createElement('div');
    parts.frame.className = 'range-frame';
    parts.leftHandle = handleElement('left', 'Start');
    parts.rightHandle = handleElement('right', 'End');
    box.append(parts.shadeLeft, parts.shadeRight, parts.frame, parts.leftHandle, parts.rightHandle);
    return box;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    const color = view.handleColor || '#30bdfb';
    setStyle(parts.leftHandle, cache, 'background', color);
    setStyle(parts.rightHandle, cache, 'backgroundColor', color);
    setStyle(parts.frame, cache, 'borderColor', color);
    const busy = rec.rangeDrag || isPending(`range:${rec.id}`);
    if (busy && rec.rangeValues) draw(rec, rec.rangeValues.left, rec.rangeValues.right);
    else draw(rec, Number(view.left) || 0, Number(view.right) || 0);
  },
  pointerdown(target, event) {
    const rec = records.get(target.id);
    if (rec) startDrag(rec, event);
    return true;
  },
});
