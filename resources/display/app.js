// The phone's screen in the browser. The process owns every view; this page only draws the
// JSON description it serves (/api/screen) and sends taps, drags and typing back
// (/api/input, /api/system). Each server-sent event (/api/events) carries a new revision; the
// page then fetches the screen and redraws it in the same frame.
//
// The page is a few ES modules, loaded as they are (no build step), from /js/:
//   boot.js         the first screen fetch, started before the other modules load
//   connection.js   the event stream, the screen fetches and the ordered input queue
//   views.js        the drawing of the view tree, the modal screens and the overlays
//   registry.js     how each view kind is drawn and which inputs it sends; kinds/ holds
//                   one module per kind, listed below
//   gestures.js     taps, drags, scrolling and swipes on the phone's screen
//   alerts.js       alerts and action sheets
//   side-panel.js   what the phone's system offers beside it
//   layout.js       a narrow window: the screen fills it, the side panel becomes a sheet
//   state.js, dom.js   what the modules share
// Every module is named here, so that the browser asks for all of them at once instead of
// finding them level by level.
import { state, forgetRequests } from './js/state.js';
import './js/dom.js';
import './js/registry.js';
import { setDrawing, connect, refresh } from './js/connection.js';
import { render } from './js/views.js';
import './js/alerts.js';
import { bindGestures } from './js/gestures.js';
import { bindSystemControls, requestsSettled } from './js/side-panel.js';
import { bindLayout } from './js/layout.js';

// The view kinds, one line each (see js/registry.js).
import './js/kinds/label.js';
import './js/kinds/button.js';
import './js/kinds/image.js';
import './js/kinds/text-field.js';
import './js/kinds/slider.js';
import './js/kinds/switch.js';
import './js/kinds/cell.js';
import './js/kinds/page-control.js';
import './js/kinds/progress.js';
import './js/kinds/scroll.js';
import './js/kinds/range-slider.js';
import './js/kinds/web-view.js';
import './js/kinds/circular-slider.js';

// The address carries the token once; the server has answered with its cookie, so the
// token need not stay in the address bar or the history. That address is opened once per
// process: what this tab noted of an earlier process's requests is not this one's.
if (new URLSearchParams(location.search).has('token')) {
  forgetRequests();
  history.replaceState(null, '', '/');
}

setDrawing(render);
bindGestures();
bindSystemControls();
bindLayout();

// For tests and benchmarks that drive the page.
window.sondrift = {
  get revision() { return state.revision; },
  get renders() { return state.renders; },
  get inputsSent() { return state.inputsSent; },
  get inputsAnswered() { return state.inputsAnswered; },
  get answeredRevision() { return state.answeredRevision; },
  get lastAnswer() { return state.lastAnswer; },
  // How long the last drawing took, in milliseconds (for the benchmark).
  get lastRenderMs() { return state.lastRenderMs; },
  get screen() { return state.screen; },
  refresh,
  // Answers once the requests of the application seen so far have been acted on.
  requestsSettled,
};

connect();
refresh();
