// Web views: the page on the view's address in a sandboxed frame (scripts, forms and pop-ups
// of its own, but no way to navigate or read this page, and no referrer), with a link that
// opens the address in a new tab, since many sites refuse to be framed. The frame's load
// answers the application with {"action": "load", "value": {"load": N, "result": …}}; the
// application times out a load that is never answered.
//
// The application sends only public http and https addresses; the page checks again and
// frames nothing else (the page's policy allows frames of http and https only), answering
// "failed" for an address it will not show, and for any while the browser is offline. What
// is not shown says why: the view's `message`, in words where the page would be.
import { registerKind } from '../registry.js';
import { sendInput } from '../connection.js';

const SANDBOX = 'allow-scripts allow-forms allow-popups';

function isPrivateIPv4(host) {
  const parts = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (!parts) return false;
  const [a, b] = [Number(parts[1]), Number(parts[2])];
  return a === 0 || a === 10 || a === 127 || a >= 224 || (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) ||
    (a === 100 && b >= 64 && b <= 127);
}

function isPrivateIPv6(host) {
  if (!host.includes(':')) return false;
  return host === '::' || host === '::1' || host.startsWith('::ffff:') || /^f[cd]/.test(host) ||
    /^fe[89ab]/.test(host) || host.startsWith('ff');
}

// The URL parser has already turned every IPv4 form ("0x7f.1", "2130706433") into dotted
// decimal and lower-cased the host.
export function framable(text) {
  let url;
  try {
    url = new URL(String(text));
  } catch (error) {
    return false;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  if (url.username || url.password) return false;
  const host = url.hostname.replace(/^\[|\]$/g, '').replace(/\.$/, '');
  if (!host || isPrivateIPv4(host) || isPrivateIPv6(host)) return false;
  if (!host.includes('.') && !host.includes(':')) return false;
  return !/(^|\.)(localhost|local|internal|home\.arpa)$/.test(host);
}

registerKind('webView', {
  // A click inside the frame or on the link is the browser's, not a tap on the phone.
  tap: false,
  create(rec) {
    const box = document.createElement('div');
    box.className = 'web';
    const open = document.createElement('a');
    open.className = 'web-open';
    open.target = '_blank';
    open.rel = 'noopener noreferrer';
    open.textContent = 'Open in a new tab';
    open.hidden = true;
    box.appendChild(open);
    const message = document.createElement('p');
    message.className = 'web-message';
    message.hidden = true;
    box.appendChild(message);
    rec.parts.web = box;
    rec.parts.open = open;
    rec.parts.message = message;
    rec.parts.frame = null;
    return box;
  },
  update(rec, view) {
    const { parts, cache } = rec;
    const url = typeof view.url === 'string' ? view.url : '';
    const load = Number(view.load) || 0;
    const text = typeof view.message === 'string' ? view.message : '';
    parts.message.textContent = text;
    parts.message.hidden = text === '';
    // A new frame for each load, made with its address before it joins the page, so that its
    // navigations never enter this page's history and its one load event is this load's.
    const key = `${load} ${url}`;
    if (cache.web === key) return;
    cache.web = key;
    if (parts.frame) {
      parts.frame.remove();
      parts.frame = null;
    }
    // Offline, a frame would only show the browser's broken page.
    const offline = navigator.onLine === false;
    const shown = url !== '' && framable(url) && !offline;
    parts.open.hidden = !shown;
    if (shown) parts.open.href = url;
    else parts.open.removeAttribute('href');
    if (!shown) {
      if (url !== '' && view.loading) sendInput(rec.id, 'load', { load, result: 'failed' });
      return;
    }
    const frame = document.createElement('iframe');
    frame.className = 'web-frame';
    frame.title = 'Web page';
    frame.setAttribute('sandbox', SANDBOX);
    frame.setAttribute('referrerpolicy', 'no-referrer');
    frame.setAttribute('allow', '');
    if (view.loading) {
      frame.addEventListener('load', () => sendInput(rec.id, 'load', { load, result: 'finished' }),
        { once: true });
    }
    frame.src = url;
    parts.web.insertBefore(frame, parts.open);
    parts.frame = frame;
  },
});
