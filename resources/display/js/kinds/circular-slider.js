// A circular slider: an arc filled clockwise from the top of a circle up to the value, with a
// handle at its end. Dragging anywhere on the view sends the value under the pointer's angle
// (a full turn is the range) as the view's "value" {"value": V}, the newest replacing an
// unsent one, and once more with "ended": true when the drag ends; meanwhile the page's own
// arc stands. An empty range (a maximum of 0) draws no arc. The click that ends a drag is not
// a tap.
import { registerKind } from '../registry.js';
import { records } from '../state.js';
import { setStyle, setAttr } from '../dom.js';
import { sendInput, isPending } from '../connection.js';

const SVG = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes) {
  const el = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) el.setAttribute(key, value);
  return el;
}

function fractionOf(view, value) {
  const min = Number(view.min) || 0;
  const max = Number(view.max) || 0;
  if (!(max > min) || !Number.isFinite(value)) return 0;
  return Math.max(0, Math.min(1, (value - min) / (max - min)));
}

// The circle's geometry inside the view: centre and radius of the line's middle.
function geometry(view) {
  const w = (view.frame && view.frame.width) || 0;
  const h = (view.frame && view.frame.height) || 0;
  const size = Math.max(Number(view.lineWidth) || 0, Number(view.handleSize) || 0);
  return { cx: w / 2, cy: h / 2, r: Math.max(0, Math.min(w, h) / 2 - size / 2) };
}

function draw(rec, fraction) {
  const { parts, view } = rec;
  const { cx, cy, r } = geometry(view);
  const own = rec.cache;
  for (const circle of [parts.track, parts.arc]) {
    circle.setAttribute('cx', String(cx));
    circle.setAttribute('cy', String(cy));
    circle.setAttribute('r', String(r));
    circle.setAttribute('stroke-width', String(Number(view.lineWidth) || 0));
  }
  parts.arc.setAttribute('transform', `rotate(-90 ${cx} ${cy})`);
  // pathLength 1: the dash is the filled fraction of the circle.
  parts.arc.setAttribute('stroke-dasharray', fraction > 0 ? `${fraction} ${1 - fraction + 1}` : '0 2');
  setAttr(parts.arc, own, 'data-fraction', String(fraction));
  const angle = fraction * 2 * Math.PI;
  parts.handle.setAttribute('cx', String(cx + r * Math.sin(angle)));
  parts.handle.setAttribute('cy', String(cy - r * Math.cos(angle)));
  parts.handle.setAttribute('r', String((Number(view.handleSize) || 0) / 2));
}

function startDrag(rec, event) {
  const view = rec.view;
  if (!view || view.enabled === false || event.button !== 0) return;
  event.preventDefault();
  const box = rec.el.getBoundingClientRect();
  const min = Number(view.min) || 0;
  const max = Number(view.max) || 0;
  const key = `value:${rec.id}`;
  const valueAt = (e) => {
    const dx = e.clientX - (box.left + box.width / 2);
    const dy = e.clientY - (box.top + box.height / 2);
    // Clockwise from the top, 0 … 1 of a turn.
    let turn = Math.atan2(dx, -dy) / (2 * Math.PI);
    if (turn < 0) turn += 1;
    return min + turn * Math.max(0, max - min);
  };
  const show = (value) => {
    rec.circularValue = value;
    draw(rec, fractionOf(view, value));
  };
  rec.circularDrag = true;
  const move = (e) => {
    const value = valueAt(e);
    show(value);
    sendInput(rec.id, 'value', { value }, key);
  };
  const up = (e) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', up);
    const value = valueAt(e);
    show(value);
    rec.circularDrag = false;
    sendInput(rec.id, 'value', { value, ended: true }, key);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', up);
  move(event);
}

registerKind('circularSlider', {
  control: true,
  tap: false,
  create(rec) {
    const parts = rec.parts;
    const svg = svgElement('svg', { class: 'circular-slider', role: 'slider' });
    parts.svg = svg;
    parts.track = svgElement('circle', { fill: 'none' });
    parts.arc = svgElement('circle', { fill: 'none', pathLength: '1', class: 'circular-arc' });
    parts.handle = svgElement('circle', { class: 'circular-handle' });
    svg.append(parts.track, parts.arc, parts.handle);
    return svg;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    setStyle(parts.svg, cache, 'width', `${(view.frame && view.frame.width) || 0}px`);
    setStyle(parts.svg, cache, 'height', `${(view.frame && view.frame.height) || 0}px`);
    setAttr(parts.track, cache, 'stroke', view.unfilledColor || 'transparent');
    setAttr(parts.arc, cache, 'stroke', view.filledColor || '#ff0000');
    setAttr(parts.handle, cache, 'fill', view.handleColor || '#ffffff');
    setAttr(parts.svg, cache, 'aria-valuemin', String(view.min ?? 0));
    setAttr(parts.svg, cache, 'aria-valuemax', String(view.max ?? 0));
    setAttr(parts.svg, cache, 'aria-valuenow', String(view.value ?? 0));
    const busy = rec.circularDrag || isPending(`value:${rec.id}`);
    if (busy && rec.circularValue !== undefined) draw(rec, fractionOf(view, rec.circularValue));
    else draw(rec, typeof view.fraction === 'number' ? Math.max(0, Math.min(1, view.fraction)) : fractionOf(view, Number(view.value)));
  },
  pointerdown(target, event) {
    const rec = records.get(target.id);
    if (rec) startDrag(rec, event);
    return true;
  },
});
