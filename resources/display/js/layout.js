// The page on a narrow window (a phone's own browser, up to 480 px wide): the phone's screen
// is scaled to fill the window edge to edge (whole, centred in the other direction), and the
// side panel becomes a sheet that a small floating control opens, as a phone's assistive
// button does. The control stays out of the way: a drag moves it along the window's left or
// right edge, where it stays. On a wider window nothing here changes the page.
import { state } from './state.js';

const NARROW_QUERY = '(max-width: 480px)';
const PHONE = { width: 375, height: 667 };
const TOGGLE_SIZE = 44;
const EDGE = 6;
const TOGGLE_KEY = 'sondrift.systemToggle';

const narrow = window.matchMedia(NARROW_QUERY);
const root = document.documentElement;
const panel = document.getElementById('system');
const toggle = document.getElementById('system-toggle');
const backdrop = document.getElementById('system-backdrop');

export function bindLayout() {
  narrow.addEventListener('change', fit);
  window.addEventListener('resize', fit);
  toggle.addEventListener('pointerdown', startToggleDrag);
  toggle.addEventListener('click', (event) => {
    if (toggleDragged) {
      toggleDragged = false;
      event.preventDefault();
      return;
    }
    setPanelOpen(!isPanelOpen());
  });
  backdrop.addEventListener('click', () => setPanelOpen(false));
  document.getElementById('system-close').addEventListener('click', () => setPanelOpen(false));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && isPanelOpen()) setPanelOpen(false);
  });
  // A quick action opens a screen of the phone: the sheet makes way for it.
  panel.addEventListener('click', (event) => {
    if (event.target.closest('[data-kind="quickAction"]')) setPanelOpen(false);
  });
  fit();
}

function isPanelOpen() {
  return document.body.classList.contains('system-open');
}

function setPanelOpen(open) {
  const shown = open && narrow.matches;
  document.body.classList.toggle('system-open', shown);
  toggle.setAttribute('aria-expanded', String(shown));
  backdrop.hidden = !shown;
  // Closed, the sheet is out of sight and out of reach of the keyboard too.
  panel.inert = narrow.matches && !shown;
}

function fit() {
  if (!narrow.matches) {
    state.scale = 1;
    for (const name of ['--phone-scale', '--phone-left', '--phone-top']) root.style.removeProperty(name);
    setPanelOpen(false);
    return;
  }
  const width = root.clientWidth || window.innerWidth;
  const height = window.innerHeight;
  const scale = Math.min(width / PHONE.width, height / PHONE.height);
  state.scale = scale;
  root.style.setProperty('--phone-scale', String(scale));
  root.style.setProperty('--phone-left', `${Math.max(0, (width - PHONE.width * scale) / 2)}px`);
  root.style.setProperty('--phone-top', `${Math.max(0, (height - PHONE.height * scale) / 2)}px`);
  placeToggle(loadTogglePlace(), width, height);
  setPanelOpen(isPanelOpen());
}

// Where the control stands: { side: 'left' | 'right', top: a fraction of the height }.
function loadTogglePlace() {
  try {
    const saved = JSON.parse(localStorage.getItem(TOGGLE_KEY) || 'null');
    if (saved && (saved.side === 'left' || saved.side === 'right') && Number.isFinite(saved.top)) return saved;
  } catch (error) {
    // A damaged setting: the default place.
  }
  return { side: 'right', top: 0.6 };
}

function placeToggle(place, width, height) {
  const left = place.side === 'left' ? EDGE : width - TOGGLE_SIZE - EDGE;
  const top = Math.min(height - TOGGLE_SIZE - EDGE, Math.max(EDGE, place.top * height));
  root.style.setProperty('--toggle-left', `${left}px`);
  root.style.setProperty('--toggle-top', `${top}px`);
}

// Dragging the control: it follows the finger, and on release goes to the nearer side edge.
let toggleDragged = false;

function startToggleDrag(event) {
  if (event.button !== 0) return;
  const box = toggle.getBoundingClientRect();
  const grip = { x: event.clientX - box.left, y: event.clientY - box.top };
  const start = { x: event.clientX, y: event.clientY };
  let moving = false;
  toggleDragged = false;
  toggle.setPointerCapture?.(event.pointerId);
  const move = (e) => {
    if (!moving && Math.hypot(e.clientX - start.x, e.clientY - start.y) < 8) return;
    moving = true;
    root.style.setProperty('--toggle-left', `${e.clientX - grip.x}px`);
    root.style.setProperty('--toggle-top', `${e.clientY - grip.y}px`);
  };
  const up = (e) => {
    toggle.removeEventListener('pointermove', move);
    toggle.removeEventListener('pointerup', up);
    toggle.removeEventListener('pointercancel', up);
    if (!moving) return;
    toggleDragged = true;
    // The click that follows a drag is not a tap; forget the flag if none comes.
    setTimeout(() => { toggleDragged = false; }, 0);
    const width = root.clientWidth || window.innerWidth;
    const height = window.innerHeight;
    const place = {
      side: e.clientX < width / 2 ? 'left' : 'right',
      top: Math.min(1, Math.max(0, (e.clientY - grip.y) / height)),
    };
    try { localStorage.setItem(TOGGLE_KEY, JSON.stringify(place)); } catch (error) { /* not kept */ }
    placeToggle(place, width, height);
  };
  toggle.addEventListener('pointermove', move);
  toggle.addEventListener('pointerup', up);
  toggle.addEventListener('pointercancel', up);
}
