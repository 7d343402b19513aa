// Input on the phone's screen. Every event goes to the kind of the view under it (see
// registry.js): a click is a tap unless the kind says otherwise, and the kind turns its
// elements' own events into "value", "text" and "return" inputs. What is left here is what
// no single kind owns: telling a drag from a tap, and scrolling: the wheel and a dragged
// pointer move the content offset of the scroll view under them; a paging scroll view turns
// a sideways gesture into one swipe. A view that takes a pinch ("pinch": true) zooms with
// two fingers on it, or with the wheel while Ctrl is held (a touchpad's pinch arrives so).
import { state, records, screenEl } from './state.js';
import { kindOf } from './registry.js';
import { sendInput, isPending } from './connection.js';

// The view element under a DOM element: { el, id, kind }, or null outside the phone's screen.
function viewOf(el) {
  const target = el && el.closest ? el.closest('[data-view-id]') : null;
  if (!target || !screenEl.contains(target)) return null;
  return { el: target, id: Number(target.dataset.viewId), kind: target.dataset.kind };
}

// Set when a pointer gesture moved: the click that follows it is not a tap.
let dragged = false;

export function bindGestures() {
  screenEl.addEventListener('click', (event) => {
    if (dragged) {
      dragged = false;
      return;
    }
    const view = viewOf(event.target);
    if (!view) return;
    const kind = kindOf(view.kind);
    if (kind.tap === false) return;
    if (view.el.tagName === 'BUTTON' && view.el.disabled) return;
    if (kind.tap) {
      kind.tap(view, event);
      return;
    }
    sendInput(view.id, 'tap');
  });

  for (const type of ['input', 'change', 'keydown']) {
    screenEl.addEventListener(type, (event) => {
      const view = viewOf(event.target);
      if (!view) return;
      const handler = kindOf(view.kind)[type];
      if (handler) handler(view, event);
    });
  }

  screenEl.addEventListener('pointerdown', (event) => {
    dragged = false;
    if (startPinch(event)) return;
    const view = viewOf(event.target);
    const handler = view && kindOf(view.kind).pointerdown;
    if (handler && handler(view, event)) return;
    startScrollDrag(event);
  });
  // A dragged control (a slider) keeps the page's value until the drag ends, also when the
  // system takes the touch away.
  const release = () => {
    for (const [, rec] of records) rec.dragging = false;
  };
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);

  screenEl.addEventListener('wheel', onWheel, { passive: false });
}

function scrollViewOf(el) {
  let node = el && el.closest ? el.closest('[data-view-id]') : null;
  while (node && screenEl.contains(node)) {
    if (kindOf(node.dataset.kind).scrolls) {
      const rec = records.get(Number(node.dataset.viewId));
      const json = rec && rec.view;
      if (json && json.scrollEnabled !== false) return { el: node, json };
    }
    node = node.parentElement ? node.parentElement.closest('[data-view-id]') : null;
  }
  return null;
}

const localOffsets = new Map();

function clampOffset(json, x, y) {
  const frame = json.frame || { width: 0, height: 0 };
  const size = json.contentSize || { width: frame.width, height: frame.height };
  const maxX = Math.max(0, (size.width || 0) - frame.width);
  const maxY = Math.max(0, (size.height || 0) - frame.height);
  return { x: Math.round(Math.min(maxX, Math.max(0, x))), y: Math.round(Math.min(maxY, Math.max(0, y))) };
}

function currentOffset(id, json) {
  if (isPending(`scroll:${id}`) && localOffsets.has(id)) return localOffsets.get(id);
  return json.contentOffset || { x: 0, y: 0 };
}

function scrollTo(id, json, x, y) {
  const offset = clampOffset(json, x, y);
  const now = currentOffset(id, json);
  if (offset.x === now.x && offset.y === now.y) return;
  localOffsets.set(id, offset);
  sendInput(id, 'scroll', offset, `scroll:${id}`);
}

let lastSwipe = 0;
function onWheel(event) {
  if (event.ctrlKey) {
    const pinchable = pinchViewOf(event.target);
    if (pinchable) {
      event.preventDefault();
      const delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
      pinchBy(pinchable.id, Math.exp(-delta / 200));
      return;
    }
  }
  const target = scrollViewOf(event.target);
  if (!target) return;
  event.preventDefault();
  const id = Number(target.el.dataset.viewId);
  const json = target.json;
  if (json.paging) {
    const now = performance.now();
    const dx = Math.abs(event.deltaX) >= Math.abs(event.deltaY) ? event.deltaX : 0;
    if (Math.abs(dx) < 10 || now - lastSwipe < 400) return;
    lastSwipe = now;
    sendInput(id, 'swipe', dx > 0 ? 'left' : 'right');
    return;
  }
  const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? json.frame.height : 1;
  const now = currentOffset(id, json);
  scrollTo(id, json, now.x + event.deltaX * scale, now.y + event.deltaY * scale);
}

function startScrollDrag(event) {
  if (event.button !== 0 || event.target.closest('input, textarea, button')) return;
  const target = scrollViewOf(event.target);
  if (!target) return;
  const id = Number(target.el.dataset.viewId);
  const json = target.json;
  const start = { x: event.clientX, y: event.clientY, offset: currentOffset(id, json) };
  // A row with swipe buttons takes a sideways drag as a swipe that shows or hides them.
  const cellEl = event.target.closest('[data-kind="cell"]');
  const cellRec = cellEl ? records.get(Number(cellEl.dataset.viewId)) : null;
  const swipeable = cellRec && cellRec.view && typeof cellRec.view.swipeOpen === 'boolean';
  let moving = false;
  // The pointer moves in the window's pixels; the content in the screen's points.
  const scale = state.scale || 1;
  const move = (e) => {
    const dx = e.clientX - start.x;
    const dy = e.clientY - start.y;
    if (!moving && Math.hypot(dx, dy) < 6) return;
    moving = true;
    if (!json.paging) scrollTo(id, json, start.offset.x - dx / scale, start.offset.y - dy / scale);
  };
  const up = (e) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    if (!moving) return;
    dragged = true;
    // The click that follows a drag is not a tap; forget the flag if none comes.
    setTimeout(() => { dragged = false; }, 0);
    const dx = e.clientX - start.x;
    const dy = e.clientY - start.y;
    if (json.paging && Math.abs(dx) > 30) sendInput(id, 'swipe', dx < 0 ? 'left' : 'right');
    else if (swipeable && Math.abs(dx) > 30 && Math.abs(dx) > Math.abs(dy))
      sendInput(Number(cellEl.dataset.viewId), 'swipe', dx < 0 ? 'left' : 'right');
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
}

// Pinches: the nearest view under the pointer that takes one.
function pinchViewOf(el) {
  let node = el && el.closest ? el.closest('[data-view-id]') : null;
  while (node && screenEl.contains(node)) {
    const rec = records.get(Number(node.dataset.viewId));
    if (rec && rec.view && rec.view.pinch) return { el: node, id: Number(node.dataset.viewId) };
    node = node.parentElement ? node.parentElement.closest('[data-view-id]') : null;
  }
  return null;
}

// The factors of a pinch gather while one is on its way, and go as one product after it.
const pinchWaiting = new Map();
function pinchBy(id, factor) {
  if (!(factor > 0) || !Number.isFinite(factor)) return;
  pinchWaiting.set(id, (pinchWaiting.get(id) || 1) * factor);
  flushPinch(id);
}
function flushPinch(id) {
  const key = `pinch:${id}`;
  if (isPending(key)) return;
  const factor = Math.min(100, Math.max(0.01, pinchWaiting.get(id)));
  pinchWaiting.delete(id);
  if (!factor || Math.abs(factor - 1) < 1e-3) return;
  Promise.resolve(sendInput(id, 'pinch', factor, key)).finally(() => {
    if (pinchWaiting.has(id)) flushPinch(id);
  });
}

// Two fingers on a pinchable view: the change of their distance is the pinch's factor. Each
// finger on such a view is known from its touch to its lift, so that a pinch begins when a
// second finger joins the first, and a lone finger (a tap, a drag) leaves nothing behind.
const fingers = new Map();
let pinchTarget = null;
let pinchDistance = 0;
function fingerDistance() {
  const [a, b] = [...fingers.values()];
  return Math.hypot(a.x - b.x, a.y - b.y);
}
function startPinch(event) {
  if (event.pointerType !== 'touch') return false;
  const target = pinchViewOf(event.target);
  if (!target) return false;
  const finger = event.pointerId;
  fingers.set(finger, { x: event.clientX, y: event.clientY });
  const lift = (e) => {
    if (e.pointerId !== finger) return;
    window.removeEventListener('pointerup', lift);
    window.removeEventListener('pointercancel', lift);
    fingers.delete(finger);
  };
  window.addEventListener('pointerup', lift);
  window.addEventListener('pointercancel', lift);
  if (fingers.size !== 2) return fingers.size > 2;
  pinchTarget = target.id;
  pinchDistance = fingerDistance();
  const move = (e) => {
    if (!fingers.has(e.pointerId)) return;
    fingers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (fingers.size !== 2 || pinchDistance <= 0) return;
    const distance = fingerDistance();
    if (distance > 0) pinchBy(pinchTarget, distance / pinchDistance);
    pinchDistance = distance;
  };
  // After the fingers' own lifts (added before this): the pinch ends when fewer than two
  // fingers stay.
  const up = () => {
    if (fingers.size >= 2) return;
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', up);
    pinchTarget = null;
    dragged = true;
    setTimeout(() => { dragged = false; }, 0);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', up);
  return true;
}
