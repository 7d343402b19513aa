// Small helpers for drawing: every write goes through a cache or a comparison, so that a view
// whose description did not change costs no layout work.
import { isPending } from './connection.js';

export function imageURL(name) { return `/api/image?name=${encodeURIComponent(name)}`; }

// A picture for an <img> of a view. The pictures of views inside a hidden view are not
// fetched with the screen: each one costs the browser's main thread a few milliseconds once
// it arrives (an SVG is a whole document to it), and a screen that keeps a grid of them
// hidden would hold up the first frame of what it shows. They are fetched later, one at a
// time while the page is idle (warmLater), and set when their view shows.
export function setPicture(img, cache, key, src, shown) {
  if (!shown) {
    if (src && cache[key] !== src) warmLater(src);
    return;
  }
  if (cache[key] === src) return;
  cache[key] = src;
  img.src = src;
}

const warmed = new Map(); // picture address -> the Image that keeps it loaded
const toWarm = [];
let warming = false;

export function warmLater(src) {
  if (warmed.has(src)) return;
  warmed.set(src, null);
  toWarm.push(src);
  if (!warming) warmNext();
}

function warmNext() {
  const src = toWarm.shift();
  warming = !!src;
  if (!src) return;
  const idle = window.requestIdleCallback || ((fn) => setTimeout(fn, 50));
  idle(() => {
    const picture = new Image();
    warmed.set(src, picture);
    picture.src = src;
    picture.decode().catch(() => {}).finally(warmNext);
  }, { timeout: 1000 });
}

export function px(n) { return `${Number(n) || 0}px`; }

function fontFamily(font) {
  const family = font && font.family;
  if (!family || family === 'System') return '"DejaVu Sans", sans-serif';
  return `"${String(family).replace(/["\\]/g, '')}", "DejaVu Sans", sans-serif`;
}

export function applyFont(el, cache, font) {
  const size = font && font.size ? px(font.size) : '17px';
  setStyle(el, cache, 'fontFamily', fontFamily(font));
  setStyle(el, cache, 'fontSize', size);
  setStyle(el, cache, 'fontWeight', font && font.bold ? '700' : '400');
}

export function setStyle(el, cache, name, value) {
  const key = `style:${name}`;
  if (cache[key] === value) return;
  cache[key] = value;
  el.style[name] = value;
}

export function setText(el, cache, key, text) {
  if (cache[key] === text) return;
  cache[key] = text;
  el.textContent = text;
}

export function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

export function setProp(el, name, value) {
  if (el[name] !== value) el[name] = value;
}

export function setAttr(el, cache, name, value) {
  const key = `attr:${name}`;
  if (cache[key] === value) return;
  cache[key] = value;
  if (value === null || value === undefined || value === false) el.removeAttribute(name);
  else el.setAttribute(name, value === true ? '' : String(value));
}

export function insetsMargin(insets) {
  if (!insets) return '';
  return `${px(insets.top)} ${px(insets.right)} ${px(insets.bottom)} ${px(insets.left)}`;
}

export function withAlpha(hex, opacity) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex || '#000000');
  if (!m) return `rgba(0,0,0,${opacity})`;
  return `rgba(${parseInt(m[1], 16)},${parseInt(m[2], 16)},${parseInt(m[3], 16)},${opacity})`;
}

// Puts el at the index among parent's children, moving it only when it is elsewhere.
export function place(parent, el, index) {
  const at = parent.children[index];
  if (at !== el) parent.insertBefore(el, at || null);
}

export function prune(parent, from) {
  while (parent.children.length > from) parent.removeChild(parent.lastElementChild);
}

// A field shows the process's text unless the user is typing into it: while edits are on
// their way, the page's own text is newer.
export function syncText(rec, text) {
  const input = rec.parts.input;
  const busy = document.activeElement === input && isPending(`text:${rec.id}`);
  if (!busy && input.value !== text) input.value = text;
}
