// Drawing: the screen description becomes elements, reusing the element of every view by its
// id, so focus, caret and half-typed text survive a redraw. What all views share is drawn
// here; each kind's own content is drawn by its module in kinds/ (see registry.js). The
// root, the modal screens, the alerts and sheets and the overlays are stacked in that order.
import { state, records, screenEl, statusBarEl } from './state.js';
import { kindOf } from './registry.js';
import { px, setStyle, setHidden, setProp, setAttr, setPicture, withAlpha, imageURL, place, prune } from './dom.js';
import { placeAlerts, keepAlertFields } from './alerts.js';
import { showNowPlaying, showQuickActions, handleRequests } from './side-panel.js';

let seen = new Set();

function createRecord(view) {
  const el = document.createElement('div');
  el.className = 'v';
  el.dataset.viewId = String(view.id);
  el.dataset.kind = view.kind;
  const drawing = document.createElement('img');
  drawing.className = 'drawing';
  drawing.alt = '';
  setHidden(drawing, true);
  drawing.draggable = false;
  el.appendChild(drawing);
  const rec = { el, kind: view.kind, id: view.id, parts: { drawing }, cache: {}, base: 1 };
  const kind = kindOf(view.kind);
  const content = kind.create ? kind.create(rec) : null;
  if (content) {
    el.appendChild(content);
    rec.base = 2;
  }
  return rec;
}

// `shown`: whether the view's superview shows (is not hidden, nor inside a hidden view).
export function placeView(view, origin, parent, index, parentView = null, shown = true) {
  if (!view || typeof view !== 'object') return false;
  let rec = records.get(view.id);
  if (!rec || rec.kind !== view.kind) {
    rec = createRecord(view);
    records.set(view.id, rec);
  }
  seen.add(view.id);
  rec.parentView = parentView;
  rec.shown = shown && !view.hidden;
  updateView(rec, view, origin);
  place(parent, rec.el, index);
  const children = Array.isArray(view.children) ? view.children : [];
  let placed = 0;
  for (const child of children) {
    if (placeView(child, view.frame || origin, rec.el, rec.base + placed, view, rec.shown)) placed += 1;
  }
  prune(rec.el, rec.base + placed);
  return true;
}

function updateView(rec, view, origin) {
  const { el, cache, parts } = rec;
  rec.view = view;
  const kind = kindOf(rec.kind);
  const frame = view.frame || { x: 0, y: 0, width: 0, height: 0 };
  setStyle(el, cache, 'left', px(frame.x - (origin.x || 0)));
  setStyle(el, cache, 'top', px(frame.y - (origin.y || 0)));
  setStyle(el, cache, 'width', px(frame.width));
  setStyle(el, cache, 'height', px(frame.height));
  const alpha = typeof view.alpha === 'number' ? view.alpha : 1;
  setStyle(el, cache, 'opacity', String(alpha));
  setStyle(el, cache, 'backgroundColor', view.background || '');
  setStyle(el, cache, 'borderRadius', view.cornerRadius ? px(view.cornerRadius) : '');
  if (view.border && view.border.width > 0) {
    setStyle(el, cache, 'outline', `${px(view.border.width)} solid ${view.border.color}`);
    setStyle(el, cache, 'outlineOffset', px(-view.border.width));
  } else {
    setStyle(el, cache, 'outline', '');
  }
  if (view.shadow && view.shadow.opacity > 0) {
    const s = view.shadow;
    setStyle(el, cache, 'boxShadow', `${px(s.offset && s.offset.width)} ${px(s.offset && s.offset.height)} ${px(s.radius)} ${withAlpha(s.color, s.opacity)}`);
  } else {
    setStyle(el, cache, 'boxShadow', '');
  }
  el.classList.toggle('hidden', !!view.hidden);
  el.classList.toggle('clips', !!view.clips);
  // A view that takes no input passes touches to what lies below it, as on the phone.
  el.classList.toggle('off', view.enabled === false || alpha < 0.01);
  el.classList.toggle('disabled', view.enabled === false && !!kind.control);
  setAttr(el, cache, 'data-selected', view.selected ? 'true' : null);
  setAttr(el, cache, 'data-tag', view.tag || null);

  const drawing = parts.drawing;
  if (view.rendered !== undefined && view.rendered !== null) {
    // A drawing is asked for when its view shows; one that changes while it is hidden is
    // not worth drawing in advance.
    if (rec.shown) setPicture(drawing, cache, 'drawing', `/api/rendered?view=${view.id}&r=${view.rendered}`, true);
    setHidden(drawing, false);
  } else if (!drawing.hidden) {
    setHidden(drawing, true);
  }
  if (view.backgroundImage) setStyle(el, cache, 'backgroundImage', `url("${imageURL(view.backgroundImage)}")`);
  else setStyle(el, cache, 'backgroundImage', '');
  if (view.backgroundImage) setStyle(el, cache, 'backgroundSize', '100% 100%');

  if (kind.update) kind.update(rec, view);
}

// Draws a screen description; `again` redraws the one shown (an image's size became known).
export function render(screen, again) {
  if (!screen || typeof screen !== 'object') return;
  const began = performance.now();
  if (!again && typeof screen.revision === 'number' && state.screen && screen.revision < state.revision) return;
  state.screen = screen;
  state.revision = screen.revision;
  seen = new Set();
  const origin = { x: 0, y: 0 };
  let index = 0;
  // A screen presented over the whole window hides what lies below it, as on the phone;
  // what is hidden can be neither tapped nor read.
  const screens = [screen.root, ...(screen.modals || [])].filter((v) => v && typeof v === 'object');
  let lowestShown = 0;
  screens.forEach((view, i) => { if (i > 0 && coversWindow(view, screen.size)) lowestShown = i; });
  screens.forEach((view, i) => {
    if (!placeView(view, origin, screenEl, index)) return;
    const rec = records.get(view.id);
    const covered = i < lowestShown;
    rec.el.classList.toggle('covered', covered);
    setProp(rec.el, 'inert', covered);
    index += 1;
  });
  index = placeAlerts(screen.alerts || [], screenEl, index);
  for (const overlay of screen.overlays || []) if (placeView(overlay, origin, screenEl, index)) index += 1;
  prune(screenEl, index);
  keepAlertFields(seen);
  for (const [id] of records) if (!seen.has(id)) records.delete(id);

  const bar = screen.statusBar || {};
  statusBarEl.classList.toggle('hidden', !!bar.hidden);
  statusBarEl.classList.toggle('light', bar.style === 'light');

  followKeyboard(screen.keyboard || {});
  showQuickActions(Array.isArray(screen.quickActions) ? screen.quickActions : []);
  showNowPlaying(screen.nowPlaying || {});
  handleRequests(Array.isArray(screen.requests) ? screen.requests : []);

  state.renders += 1;
  state.lastRenderMs = performance.now() - began;
  document.body.dataset.revision = String(screen.revision);
  document.dispatchEvent(new CustomEvent('sondrift:render', { detail: { revision: screen.revision } }));
}

// Draws the screen shown once more, for a view whose drawing depends on something that
// arrived later (an image's natural size).
export function redraw() {
  if (state.screen) render(state.screen, true);
}

function coversWindow(view, size) {
  const f = view.frame || {};
  const width = (size && size.width) || 375;
  const height = (size && size.height) || 667;
  const opaque = /^#[0-9a-f]{6}$/i.test(view.background || '') && (view.alpha ?? 1) >= 1;
  return !view.hidden && opaque && f.x <= 0 && f.y <= 0 && f.x + f.width >= width && f.y + f.height >= height;
}

// The phone's keyboard follows the process's first responder: focus moves to the field the
// application made the editing one, and leaves when it ends editing.
function followKeyboard(keyboard) {
  const target = keyboard.visible ? keyboard.view : null;
  if (target === state.keyboardView) return;
  state.keyboardView = target;
  if (target !== null && target !== undefined) {
    const rec = records.get(target);
    const input = rec && rec.parts && rec.parts.input;
    if (input && document.activeElement !== input) input.focus({ preventScroll: true });
  } else if (document.activeElement && screenEl.contains(document.activeElement)) {
    document.activeElement.blur();
  }
}
