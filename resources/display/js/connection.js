// Talking to the process. Inputs go one at a time, in order; a drag or typing that comes
// faster than the answers replaces its own unsent predecessor instead of queueing up. Each
// server-sent event carries a new revision; the page then fetches the screen and hands it to
// the drawing (setDrawing), which runs in the same frame.
import { state, messageEl, connectionEl, forgetRequests } from './state.js';
import { firstScreen } from './boot.js';

let draw = () => {};

// The function that draws a screen description; app.js sets it once at start.
export function setDrawing(fn) { draw = fn; }

const queue = [];
const pendingByKey = new Map();
let sending = false;
// Whether an input was refused because the screen had changed under it.
let stale = false;

// Whether an input with this key (`text:ID`, `value:ID`, `scroll:ID`) is still on its way:
// while it is, the page's own value is newer than the process's.
export function isPending(key) {
  return (pendingByKey.get(key) || 0) > 0;
}

function send(path, body, key) {
  state.inputsSent += 1;
  const last = queue[queue.length - 1];
  if (key && last && last.key === key) {
    last.body = body;
    last.seq = state.inputsSent;
    return last.done;
  }
  const item = { path, body, key, seq: state.inputsSent };
  item.done = new Promise((resolve) => { item.resolve = resolve; });
  if (key) pendingByKey.set(key, (pendingByKey.get(key) || 0) + 1);
  queue.push(item);
  pump();
  return item.done;
}

async function pump() {
  if (sending) return;
  sending = true;
  while (queue.length) {
    const item = queue.shift();
    let answer;
    try {
      // "screen=1": the answer carries the screen as the input left it, which saves the
      // page a second round trip for the commonest change of all.
      const response = await fetch(`${item.path}?screen=1`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(item.body),
        cache: 'no-store',
      });
      answer = await response.json().catch(() => ({}));
      answer.status = response.status;
      // An input refused as it stands (400) met a view that went or changed after the page
      // drew it, as the second tap of a double tap on a back button does: on the phone that
      // touch falls on what is there now, so the page says nothing and draws what is there.
      if (response.status === 400 && item.path === '/api/input') stale = true;
      else if (response.status === 413 && item.body.action === 'text') {
        // A text over the request's bound (a long paste): the field goes back to the text the
        // phone holds, and the page says why.
        showMessage('The text is too long for the phone: it takes up to 64 KB.');
        stale = true;
      } else if (!response.ok) showMessage(answer.error || `The application answered ${response.status}.`);
    } catch (error) {
      answer = { status: 0, error: String(error) };
      showMessage('The application cannot be reached.');
    }
    if (item.key) {
      const left = (pendingByKey.get(item.key) || 1) - 1;
      if (left > 0) pendingByKey.set(item.key, left); else pendingByKey.delete(item.key);
    }
    if (answer.screen) draw(answer.screen);
    if (typeof answer.revision === 'number') {
      state.answeredRevision = answer.revision;
      announce(answer.revision);
    }
    state.inputsAnswered = item.seq;
    state.lastAnswer = { status: answer.status, ok: !!answer.ok, error: answer.error || null, revision: answer.revision ?? null };
    item.resolve(answer);
  }
  sending = false;
  // Changes announced while inputs were on their way, and not drawn from their answers.
  if (wanted > state.revision || stale) refresh();
  stale = false;
}

// One input to a view: POST /api/input {view, action, value}. Inputs with the same key that
// wait to be sent collapse into the newest.
export function sendInput(view, action, value, key) {
  const body = { view, action };
  if (value !== undefined) body.value = value;
  return send('/api/input', body, key);
}

export function sendSystem(body) { return send('/api/system', body); }

// The newest revision the process has announced; the page fetches the screen while it
// shows an older one. Announcements that come while inputs are on their way wait for their
// answers, which usually carry that very screen.
let wanted = -1;
let fetching = false;
let early = firstScreen;

function announce(revision) {
  if (revision > wanted) wanted = revision;
  if (!sending && wanted > state.revision) refresh();
}

export async function refresh() {
  if (fetching) return;
  fetching = true;
  try {
    let last = -1;
    do {
      // The first fetch was made while the page loaded.
      const made = early;
      early = null;
      const response = await (made || fetch('/api/screen', { cache: 'no-store' }));
      if (!response.ok) {
        const answer = await response.json().catch(() => ({}));
        showMessage(answer.error || `The screen could not be fetched (${response.status}).`);
        break;
      }
      const screen = await response.json();
      draw(screen);
      if (screen.revision <= last) break;
      last = screen.revision;
    } while (wanted > state.revision);
  } catch (error) {
    showMessage('The application cannot be reached.');
  } finally {
    fetching = false;
  }
}

let messageTimer = 0;
let messageSticky = false;
// A passing message goes after 4 s; a sticky one (the application refuses the page) stays
// until the page is let in again.
export function showMessage(text, { sticky = false } = {}) {
  if (messageSticky && !sticky) return;
  messageSticky = sticky;
  messageEl.textContent = text;
  clearTimeout(messageTimer);
  if (!sticky) messageTimer = setTimeout(() => { messageEl.textContent = ''; }, 4000);
}

function clearStickyMessage() {
  if (!messageSticky) return;
  messageSticky = false;
  messageEl.textContent = '';
}

// A page that was let in before and is refused now speaks to a process started again.
function refusal() {
  return state.screen
    ? 'The application started again with a new address: open the address it printed, with its token.'
    : 'The application does not let this page in: open the address it printed, with its token.';
}

function setConnection(stateName, text) {
  connectionEl.dataset.state = stateName;
  connectionEl.textContent = text;
}

// The event stream retries by itself while the application cannot be reached, but gives up
// for good once it is answered with a refusal: an application started again has a new token,
// which this page's cookie does not carry. The page says so and asks now and then whether it
// is let in again (the new address opened in another tab sets the cookie), then picks up the
// new process's screen.
let retryTimer = 0;
function waitUntilLetIn() {
  clearTimeout(retryTimer);
  retryTimer = setTimeout(async () => {
    let status = 0;
    try {
      status = (await fetch('/api/screen', { cache: 'no-store' })).status;
    } catch (error) {
      status = 0;
    }
    if (status === 403) {
      setConnection('refused', refusal());
      showMessage(refusal(), { sticky: true });
    }
    if (status === 200) {
      clearStickyMessage();
      // Another process: its revisions and requests began anew.
      state.revision = -1;
      wanted = -1;
      forgetRequests();
      connect();
      refresh();
    } else {
      waitUntilLetIn();
    }
  }, 2000);
}

export function connect() {
  const events = new EventSource('/api/events');
  let first = true;
  events.onopen = () => {
    first = true;
    clearStickyMessage();
    setConnection('connected', 'Connected to the application.');
  };
  events.onmessage = (event) => {
    const revision = Number(event.data);
    if (!Number.isFinite(revision)) return;
    if (first && revision < state.revision) {
      // The process started again after the connection dropped: its revisions began anew.
      state.revision = -1;
      wanted = -1;
    }
    first = false;
    announce(revision);
  };
  events.onerror = () => {
    if (events.readyState === EventSource.CLOSED) {
      setConnection('lost', 'The connection to the application is lost.');
      waitUntilLetIn();
      return;
    }
    setConnection('lost', 'The connection to the application is lost; retrying…');
  };
}
