// Beside the phone: what the phone's system offers (the home screen's quick actions, the lock
// screen's now-playing information and remote controls, the keyboard's return key) and the
// list of what the application asked the system to open.
import { state, nowPlayingEl, requestListEl, requestsKey, requestsActedKey } from './state.js';
import { sendSystem, showMessage } from './connection.js';
import { imageURL } from './dom.js';

export function bindSystemControls() {
  document.querySelectorAll('[data-kind="quickAction"]').forEach((button) => {
    button.addEventListener('click', () => sendSystem({ action: 'quickAction', type: button.dataset.type }));
  });
  document.querySelectorAll('[data-kind="remoteControl"]').forEach((button) => {
    button.addEventListener('click', () => sendSystem({ action: button.dataset.action }));
  });
  document.getElementById('return-key').addEventListener('click', () => sendSystem({ action: 'return' }));
}

// The quick actions carry the titles the application declared for them (the home screen's
// names); a type the application does not declare keeps its button's own text.
export function showQuickActions(actions) {
  const titles = new Map();
  for (const action of actions) {
    if (action && typeof action.type === 'string' && typeof action.title === 'string') titles.set(action.type, action.title);
  }
  document.querySelectorAll('[data-kind="quickAction"]').forEach((button) => {
    const title = titles.get(button.dataset.type);
    if (title && button.textContent !== title) {
      button.textContent = title;
      button.title = title;
    }
  });
}

const NOW_PLAYING_ORDER = ['title', 'artist', 'albumTitle', 'album', 'playbackDuration', 'duration', 'elapsedPlaybackTime', 'elapsed', 'playbackRate', 'rate', 'artwork'];

export function showNowPlaying(info) {
  const keys = Object.keys(info).filter((k) => info[k] !== null && typeof info[k] !== 'object');
  keys.sort((a, b) => {
    const ia = NOW_PLAYING_ORDER.indexOf(a);
    const ib = NOW_PLAYING_ORDER.indexOf(b);
    return (ia < 0 ? 99 : ia) - (ib < 0 ? 99 : ib) || a.localeCompare(b);
  });
  const signature = JSON.stringify(keys.map((k) => [k, info[k]]));
  if (nowPlayingEl.dataset.signature === signature) return;
  nowPlayingEl.dataset.signature = signature;
  nowPlayingEl.classList.toggle('playing', keys.length > 0);
  const list = nowPlayingEl.querySelector('.info');
  list.textContent = '';
  for (const key of keys) {
    const term = document.createElement('dt');
    term.textContent = key;
    const value = document.createElement('dd');
    const v = info[key];
    if (key === 'artwork' && typeof v === 'string') {
      // The artwork is a bundle image, named.
      const picture = document.createElement('img');
      picture.className = 'artwork';
      picture.alt = 'artwork';
      picture.src = imageURL(v);
      value.appendChild(picture);
    } else {
      value.textContent = typeof v === 'number' && /duration|elapsed|time/i.test(key) ? clock(v) : String(v);
    }
    list.append(term, value);
  }
}

function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Requests from the application: web addresses open in a new tab, offered files download,
// texts go onto the clipboard. Each is acted on once, in order (a text copied before a page
// opens is on the clipboard when the page comes up); those already listed when the page loads
// are only listed.
let acting = Promise.resolve();

export function handleRequests(requests) {
  const storageKey = requestsKey;
  if (state.requestsHandled === null) {
    // A new page, or another process: what this tab claimed of the earlier one's is let go.
    acting = acting.then(releaseClaims).catch(() => {});
    const stored = Number(sessionStorage.getItem(storageKey));
    state.requestsHandled = Number.isFinite(stored) && sessionStorage.getItem(storageKey) !== null
      ? stored
      : requests.reduce((max, r) => Math.max(max, Number(r.id) || 0), 0);
  }
  const signature = JSON.stringify(requests);
  if (requestListEl.dataset.signature !== signature) {
    requestListEl.dataset.signature = signature;
    requestListEl.textContent = '';
    for (const request of requests) requestListEl.appendChild(requestItem(request));
  }
  for (const request of requests) {
    const id = Number(request.id) || 0;
    if (id <= state.requestsHandled) continue;
    state.requestsHandled = id;
    sessionStorage.setItem(storageKey, String(id));
    acting = acting.then(() => claim(request, id)).then((mine) => mine && actOn(request, id)).catch(() => {});
  }
}

// Settles once the requests seen so far have been acted on (for tests).
export function requestsSettled() {
  return acting;
}

// Every tab showing the phone sees each request; one of them acts on it, the first to claim
// it (as a rule the tab whose tap asked for it, whose answer carries it), so that a page opens
// and a file downloads once however many tabs are open. The claim is a lock named after the
// request, which the tab that took it keeps for a while (the tabs' storage reaches the others
// only some time later, a lock at once), and lets go of as soon as it sees that another
// process numbers its requests anew.
const kClaimHeldMs = 60000;
const claims = new Set();

function claim(request, id) {
  if (!navigator.locks) return Promise.resolve(true);
  const name = `${requestsActedKey}.${id}.${request.type}.${request.url || request.name || request.text || ''}`;
  return new Promise((resolve) => {
    let release;
    const hold = new Promise((done) => { release = done; });
    const entry = { release };
    entry.granted = navigator.locks.request(name, { ifAvailable: true }, (lock) => {
      resolve(lock !== null);
      if (!lock) return undefined;
      const timer = setTimeout(release, kClaimHeldMs);
      return hold.then(() => clearTimeout(timer));
    }).catch(() => resolve(true)).finally(() => claims.delete(entry));
    claims.add(entry);
  });
}

async function releaseClaims() {
  const all = [...claims];
  for (const entry of all) entry.release();
  await Promise.all(all.map((entry) => entry.granted));
}

async function actOn(request, id) {
  if (request.type === 'openURL' && safeURL(request.url)) {
    window.open(request.url, '_blank', 'noopener,noreferrer');
  } else if (request.type === 'download') {
    const link = document.createElement('a');
    link.href = `/api/download?id=${encodeURIComponent(id)}`;
    link.download = request.name || '';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } else if (request.type === 'copy') {
    await copyText(String(request.text ?? ''));
  }
}

// The clipboard is written while the tap that asked for it still counts as the user's
// gesture; a browser that refuses says so.
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch (error) {
    // Older ways below.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  let copied = false;
  try { copied = document.execCommand('copy'); } catch (error) { copied = false; }
  area.remove();
  if (!copied) showMessage('The browser did not let the page write the clipboard.');
}

function safeURL(text) {
  try {
    const url = new URL(String(text));
    return ['http:', 'https:', 'mailto:'].includes(url.protocol);
  } catch (error) {
    return false;
  }
}

function requestItem(request) {
  const item = document.createElement('li');
  item.dataset.kind = request.type || 'request';
  if (request.type === 'openURL') {
    if (safeURL(request.url)) {
      const link = document.createElement('a');
      link.href = request.url;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.textContent = request.url;
      item.appendChild(link);
    } else {
      item.textContent = `Not opened: ${request.url}`;
    }
  } else if (request.type === 'download') {
    const link = document.createElement('a');
    link.href = `/api/download?id=${encodeURIComponent(request.id)}`;
    link.download = request.name || '';
    link.textContent = `Download ${request.name || 'file'}`;
    item.appendChild(link);
  } else if (request.type === 'copy') {
    item.textContent = `Copied: ${request.text ?? ''}`;
  } else {
    item.textContent = JSON.stringify(request);
  }
  return item;
}
