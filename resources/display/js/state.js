// What the page's modules share: the elements they draw into, the state a driver reads
// through window.sondrift, and the record of every view drawn (by id).

export const screenEl = document.getElementById('screen');
export const statusBarEl = document.getElementById('status-bar');
export const messageEl = document.getElementById('message');
export const connectionEl = document.getElementById('connection');
export const nowPlayingEl = document.getElementById('now-playing');
export const requestListEl = document.getElementById('request-list');

export const state = {
  revision: -1,
  screen: null,
  renders: 0,
  keyboardView: null,
  requestsHandled: null,
  // Inputs sent and answered, and the revision the last answer named: a driver that sent
  // an input waits for its answer and for the page to draw that revision.
  inputsSent: 0,
  inputsAnswered: 0,
  answeredRevision: -1,
  lastAnswer: null,
  lastRenderMs: undefined,
  // CSS pixels a point of the phone's screen takes (below 1 or above on a narrow window).
  scale: 1,
};

// view id -> { el, kind, id, parts, cache, base, view }. The fields of an alert are listed
// here too, so that the keyboard and the inputs find them as they find any view.
export const records = new Map();

// Where the page notes the last request of the application it has seen, so that a reload
// does not act on it twice; and the prefix of the locks by which the tabs showing the phone
// claim a request (see side-panel.js).
export const requestsKey = `sondrift.requests.${location.port}`;
export const requestsActedKey = `sondrift.requestsActed.${location.port}`;

// Another process numbers its requests anew: the page notes again from the requests it
// lists when it next draws, and acts only on those that come after them.
export function forgetRequests() {
  state.requestsHandled = null;
  sessionStorage.removeItem(requestsKey);
}
