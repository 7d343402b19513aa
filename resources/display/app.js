// The phone's screen in the browser. The process owns every view; this page only draws the
// JSON description it serves (/api/screen) and sends taps, drags and typing back
// (/api/input, /api/system). Each server-sent event (/api/events) carries a new revision; the
// page then fetches the screen and redraws it in the same frame, reusing the element of every
// view by its id, so focus, caret and half-typed text survive a redraw.
'use strict';

(() => {
  const screenEl = document.getElementById('screen');
  const statusBarEl = document.getElementById('status-bar');
  const messageEl = document.getElementById('message');
  const connectionEl = document.getElementById('connection');
  const nowPlayingEl = document.getElementById('now-playing');
  const requestListEl = document.getElementById('request-list');

  // The address carries the token once; the server has answered with its cookie, so the
  // token need not stay in the address bar or the history.
  if (new URLSearchParams(location.search).has('token')) history.replaceState(null, '', '/');

  const state = {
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
  };

  // ---------------------------------------------------------------------------------------
  // Talking to the process. Inputs go one at a time, in order; a drag or typing that comes
  // faster than the answers replaces its own unsent predecessor instead of queueing up.

  const queue = [];
  const pendingByKey = new Map();
  let sending = false;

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
        if (!response.ok) showMessage(answer.error || `The application answered ${response.status}.`);
      } catch (error) {
        answer = { status: 0, error: String(error) };
        showMessage('The application cannot be reached.');
      }
      if (item.key) {
        const left = (pendingByKey.get(item.key) || 1) - 1;
        if (left > 0) pendingByKey.set(item.key, left); else pendingByKey.delete(item.key);
      }
      if (answer.screen) render(answer.screen);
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
    if (wanted > state.revision) refresh();
  }

  function sendInput(view, action, value, key) {
    const body = { view, action };
    if (value !== undefined) body.value = value;
    return send('/api/input', body, key);
  }

  function sendSystem(body) { return send('/api/system', body); }

  // The newest revision the process has announced; the page fetches the screen while it
  // shows an older one. Announcements that come while inputs are on their way wait for their
  // answers, which usually carry that very screen.
  let wanted = -1;
  let fetching = false;

  function announce(revision) {
    if (revision > wanted) wanted = revision;
    if (!sending && wanted > state.revision) refresh();
  }

  async function refresh() {
    if (fetching) return;
    fetching = true;
    try {
      let last = -1;
      do {
        const response = await fetch('/api/screen', { cache: 'no-store' });
        if (!response.ok) {
          const answer = await response.json().catch(() => ({}));
          showMessage(answer.error || `The screen could not be fetched (${response.status}).`);
          break;
        }
        const screen = await response.json();
        render(screen);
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
  function showMessage(text) {
    messageEl.textContent = text;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => { messageEl.textContent = ''; }, 4000);
  }

  function connect() {
    const events = new EventSource('/api/events');
    let first = true;
    events.onopen = () => {
      first = true;
      connectionEl.dataset.state = 'connected';
      connectionEl.textContent = 'Connected to the application.';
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
      connectionEl.dataset.state = 'lost';
      connectionEl.textContent = 'The connection to the application is lost; retrying…';
    };
  }

  // ---------------------------------------------------------------------------------------
  // Drawing.

  const records = new Map(); // view id -> { el, kind, parts, cache }
  const alertRecords = new Map(); // alert id -> { el, box, signature }
  const imageSizes = new Map(); // bundle image name -> { width, height } once known
  let seen = new Set();
  let seenAlerts = new Set();

  const CONTROL_KINDS = new Set(['button', 'tabBarItem', 'slider', 'switch', 'textField', 'textView', 'pageControl', 'rangeSlider']);

  function imageURL(name) { return `/api/image?name=${encodeURIComponent(name)}`; }
  function px(n) { return `${Number(n) || 0}px`; }

  function fontFamily(font) {
    const family = font && font.family;
    if (!family || family === 'System') return '"DejaVu Sans", sans-serif';
    return `"${String(family).replace(/["\\]/g, '')}", "DejaVu Sans", sans-serif`;
  }

  function applyFont(el, cache, font) {
    const size = font && font.size ? px(font.size) : '17px';
    setStyle(el, cache, 'fontFamily', fontFamily(font));
    setStyle(el, cache, 'fontSize', size);
    setStyle(el, cache, 'fontWeight', font && font.bold ? '700' : '400');
  }

  // Style writes go through a cache so that an unchanged view costs no layout work.
  function setStyle(el, cache, name, value) {
    const key = `style:${name}`;
    if (cache[key] === value) return;
    cache[key] = value;
    el.style[name] = value;
  }

  function setText(el, cache, key, text) {
    if (cache[key] === text) return;
    cache[key] = text;
    el.textContent = text;
  }

  function setHidden(el, hidden) {
    if (el.hidden !== hidden) el.hidden = hidden;
  }

  function setProp(el, name, value) {
    if (el[name] !== value) el[name] = value;
  }

  function setAttr(el, cache, name, value) {
    const key = `attr:${name}`;
    if (cache[key] === value) return;
    cache[key] = value;
    if (value === null || value === undefined || value === false) el.removeAttribute(name);
    else el.setAttribute(name, value === true ? '' : String(value));
  }

  // The natural size of a bundle image, for tinted images drawn as masks; asks for a redraw
  // once it is known.
  function naturalSize(name) {
    if (imageSizes.has(name)) return imageSizes.get(name);
    imageSizes.set(name, null);
    const probe = new Image();
    probe.onload = () => {
      imageSizes.set(name, { width: probe.naturalWidth, height: probe.naturalHeight });
      if (state.screen) render(state.screen, true);
    };
    probe.src = imageURL(name);
    return null;
  }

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
    const content = createContent(rec, view.kind);
    if (content) {
      el.appendChild(content);
      rec.base = 2;
    }
    return rec;
  }

  function createContent(rec, kind) {
    const parts = rec.parts;
    switch (kind) {
      case 'label': {
        const box = document.createElement('div');
        box.className = 'text';
        parts.text = document.createElement('span');
        box.appendChild(parts.text);
        parts.textBox = box;
        return box;
      }
      case 'button':
      case 'tabBarItem': {
        const body = document.createElement('div');
        body.className = 'button-body';
        if (kind === 'tabBarItem') body.style.flexDirection = 'column';
        parts.body = body;
        parts.image = document.createElement('img');
        parts.image.alt = '';
        parts.image.draggable = false;
        parts.tinted = document.createElement('span');
        parts.tinted.className = 'tinted';
        parts.title = document.createElement('span');
        parts.title.className = 'title';
        body.append(parts.image, parts.tinted, parts.title);
        return body;
      }
      case 'image': {
        const box = document.createElement('div');
        box.className = 'picture';
        parts.image = document.createElement('img');
        parts.image.className = 'picture';
        parts.image.alt = '';
        parts.image.draggable = false;
        parts.tinted = document.createElement('span');
        parts.tinted.className = 'picture tinted';
        box.append(parts.image, parts.tinted);
        return box;
      }
      case 'textField': {
        const input = document.createElement('input');
        input.className = 'field';
        input.type = 'text';
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.dataset.viewId = String(rec.id);
        input.dataset.kind = 'textField';
        parts.input = input;
        return input;
      }
      case 'textView': {
        const area = document.createElement('textarea');
        area.className = 'field';
        area.spellcheck = false;
        area.dataset.viewId = String(rec.id);
        area.dataset.kind = 'textView';
        parts.input = area;
        return area;
      }
      case 'slider': {
        const input = document.createElement('input');
        input.type = 'range';
        input.className = 'slider';
        input.step = 'any';
        input.dataset.viewId = String(rec.id);
        input.dataset.kind = 'slider';
        parts.input = input;
        return input;
      }
      case 'switch': {
        const input = document.createElement('input');
        input.type = 'checkbox';
        input.className = 'switch';
        input.setAttribute('role', 'switch');
        input.dataset.viewId = String(rec.id);
        input.dataset.kind = 'switch';
        parts.input = input;
        return input;
      }
      case 'cell': {
        parts.accessory = document.createElement('span');
        parts.accessory.className = 'accessory';
        return parts.accessory;
      }
      case 'pageControl': {
        parts.dots = document.createElement('div');
        parts.dots.className = 'page-dots';
        return parts.dots;
      }
      case 'progress': {
        const track = document.createElement('div');
        track.className = 'progress-track';
        parts.bar = document.createElement('i');
        track.appendChild(parts.bar);
        return track;
      }
      case 'activity': {
        parts.spinner = document.createElement('div');
        parts.spinner.className = 'spinner';
        return parts.spinner;
      }
      case 'rangeSlider':
        return createRangeSlider(rec);
      default:
        return null;
    }
  }

  function place(parent, el, index) {
    const at = parent.children[index];
    if (at !== el) parent.insertBefore(el, at || null);
  }

  function prune(parent, from) {
    while (parent.children.length > from) parent.removeChild(parent.lastElementChild);
  }

  function placeView(view, origin, parent, index) {
    if (!view || typeof view !== 'object') return false;
    let rec = records.get(view.id);
    if (!rec || rec.kind !== view.kind) {
      rec = createRecord(view);
      records.set(view.id, rec);
    }
    seen.add(view.id);
    updateView(rec, view, origin);
    place(parent, rec.el, index);
    const children = Array.isArray(view.children) ? view.children : [];
    let placed = 0;
    for (const child of children) {
      if (placeView(child, view.frame || origin, rec.el, rec.base + placed)) placed += 1;
    }
    prune(rec.el, rec.base + placed);
    return true;
  }

  function updateView(rec, view, origin) {
    const { el, cache, parts } = rec;
    rec.view = view;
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
    el.classList.toggle('disabled', view.enabled === false && CONTROL_KINDS.has(view.kind));
    setAttr(el, cache, 'data-selected', view.selected ? 'true' : null);
    setAttr(el, cache, 'data-tag', view.tag || null);

    const drawing = parts.drawing;
    if (view.rendered !== undefined && view.rendered !== null) {
      const src = `/api/rendered?view=${view.id}&r=${view.rendered}`;
      if (cache.drawing !== src) {
        cache.drawing = src;
        drawing.src = src;
      }
      setHidden(drawing, false);
    } else if (!drawing.hidden) {
      setHidden(drawing, true);
    }
    if (view.backgroundImage) setStyle(el, cache, 'backgroundImage', `url("${imageURL(view.backgroundImage)}")`);
    else setStyle(el, cache, 'backgroundImage', '');
    if (view.backgroundImage) setStyle(el, cache, 'backgroundSize', '100% 100%');

    switch (rec.kind) {
      case 'label': updateLabel(rec, view); break;
      case 'button':
      case 'tabBarItem': updateButton(rec, view); break;
      case 'image': updateImage(rec, view); break;
      case 'textField':
      case 'textView': updateField(rec, view); break;
      case 'slider': updateSlider(rec, view); break;
      case 'switch': updateSwitch(rec, view); break;
      case 'cell': updateCell(rec, view); break;
      case 'pageControl': updatePageControl(rec, view); break;
      case 'progress': updateProgress(rec, view); break;
      case 'activity': updateActivity(rec, view); break;
      case 'rangeSlider': updateRangeSlider(rec, view); break;
      default: break;
    }
  }

  function withAlpha(hex, opacity) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex || '#000000');
    if (!m) return `rgba(0,0,0,${opacity})`;
    return `rgba(${parseInt(m[1], 16)},${parseInt(m[2], 16)},${parseInt(m[3], 16)},${opacity})`;
  }

  const JUSTIFY = { left: 'flex-start', center: 'center', right: 'flex-end', justify: 'flex-start' };

  function updateLabel(rec, view) {
    const { cache, parts } = rec;
    setText(parts.text, cache, 'text', view.text || '');
    applyFont(parts.textBox, cache, view.font);
    setStyle(parts.textBox, cache, 'color', view.color || '#000000');
    setStyle(parts.text, cache, 'textAlign', view.align || 'left');
    const lines = typeof view.lines === 'number' ? view.lines : 1;
    parts.textBox.classList.toggle('single', lines === 1);
    parts.textBox.classList.toggle('multi', lines !== 1);
    setStyle(parts.text, cache, 'webkitLineClamp', lines > 1 ? String(lines) : '');
    setStyle(parts.text, cache, 'lineHeight', view.lineSpacing ? `calc(1.2em + ${px(view.lineSpacing)})` : '');
  }

  function insetsMargin(insets) {
    if (!insets) return '';
    return `${px(insets.top)} ${px(insets.right)} ${px(insets.bottom)} ${px(insets.left)}`;
  }

  function updateButton(rec, view) {
    const { cache, parts } = rec;
    setText(parts.title, cache, 'title', view.title || '');
    setHidden(parts.title, !view.title);
    applyFont(parts.title, cache, view.font);
    setStyle(parts.title, cache, 'color', view.color || '#007AFF');
    setStyle(parts.title, cache, 'margin', insetsMargin(view.titleInsets));
    setStyle(parts.body, cache, 'justifyContent', JUSTIFY[view.align] || 'center');
    setStyle(parts.body, cache, 'padding', insetsMargin(view.contentInsets));
    setAttr(rec.el, cache, 'role', 'button');
    setAttr(rec.el, cache, 'aria-label', view.title || view.image || null);
    const image = view.image || null;
    const tint = image && view.imageTint ? view.imageTint : null;
    if (image && !tint) {
      const src = imageURL(image);
      if (cache.image !== src) {
        cache.image = src;
        parts.image.src = src;
      }
      setHidden(parts.image, false);
    } else {
      setHidden(parts.image, true);
    }
    if (tint) {
      const size = naturalSize(image);
      setStyle(parts.tinted, cache, 'backgroundColor', tint);
      setStyle(parts.tinted, cache, 'webkitMaskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'maskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'width', px(size ? size.width : 0));
      setStyle(parts.tinted, cache, 'height', px(size ? size.height : 0));
      setHidden(parts.tinted, false);
    } else {
      setHidden(parts.tinted, true);
    }
    setStyle(parts.image, cache, 'margin', insetsMargin(view.imageInsets));
    setStyle(parts.tinted, cache, 'margin', insetsMargin(view.imageInsets));
    if (view.backgroundImage) setStyle(parts.body, cache, 'backgroundImage', '');
  }

  const FIT = { scaleToFill: 'fill', aspectFit: 'contain', aspectFill: 'cover', center: 'none', top: 'none', left: 'none' };
  const MASK_SIZE = { scaleToFill: '100% 100%', aspectFit: 'contain', aspectFill: 'cover', center: 'auto', top: 'auto', left: 'auto' };
  const POSITION = { top: 'center top', left: 'left center' };

  function updateImage(rec, view) {
    const { cache, parts } = rec;
    const mode = view.contentMode || 'scaleToFill';
    const image = view.image || null;
    const tint = image && view.imageTint ? view.imageTint : null;
    if (image && !tint) {
      const src = imageURL(image);
      if (cache.image !== src) {
        cache.image = src;
        parts.image.src = src;
      }
      setStyle(parts.image, cache, 'objectFit', FIT[mode] || 'fill');
      setStyle(parts.image, cache, 'objectPosition', POSITION[mode] || 'center');
      setHidden(parts.image, false);
      setAttr(parts.image, cache, 'data-image', image);
    } else {
      setHidden(parts.image, true);
    }
    if (tint) {
      setStyle(parts.tinted, cache, 'backgroundColor', tint);
      setStyle(parts.tinted, cache, 'webkitMaskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'maskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'webkitMaskSize', MASK_SIZE[mode] || 'contain');
      setStyle(parts.tinted, cache, 'maskSize', MASK_SIZE[mode] || 'contain');
      setHidden(parts.tinted, false);
    } else {
      setHidden(parts.tinted, true);
    }
  }

  // A field shows the process's text unless the user is typing into it: while edits are on
  // their way, the page's own text is newer.
  function syncText(rec, text) {
    const input = rec.parts.input;
    const busy = document.activeElement === input && (pendingByKey.get(`text:${rec.id}`) || 0) > 0;
    if (!busy && input.value !== text) input.value = text;
  }

  const INPUT_MODES = { numbers: 'numeric', decimal: 'decimal', email: 'email', url: 'url', default: 'text' };

  function updateField(rec, view) {
    const { cache, parts } = rec;
    const input = parts.input;
    syncText(rec, typeof view.text === 'string' ? view.text : '');
    applyFont(input, cache, view.font);
    setStyle(input, cache, 'color', view.color || '#000000');
    setStyle(input, cache, 'textAlign', view.align || 'left');
    if (rec.kind === 'textField') {
      setAttr(input, cache, 'placeholder', view.placeholder || null);
      const type = view.secure ? 'password' : 'text';
      if (input.type !== type) input.type = type;
      setAttr(input, cache, 'inputmode', INPUT_MODES[view.keyboard] || 'text');
      const border = view.borderStyle || 'none';
      if (cache.border !== border) {
        input.classList.remove(cache.border || 'none');
        input.classList.add(border);
        cache.border = border;
      }
    } else {
      setProp(input, 'readOnly', view.editable === false);
    }
    setProp(input, 'disabled', view.enabled === false && rec.kind === 'textField');
  }

  function updateSlider(rec, view) {
    const { cache, parts } = rec;
    const input = parts.input;
    setAttr(input, cache, 'min', String(view.min ?? 0));
    setAttr(input, cache, 'max', String(view.max ?? 1));
    setStyle(input, cache, 'accentColor', view.minimumTrackTint || '');
    const dragging = rec.dragging || (pendingByKey.get(`value:${rec.id}`) || 0) > 0;
    if (!dragging && Number(input.value) !== Number(view.value)) input.value = String(view.value ?? 0);
    setAttr(input, cache, 'aria-valuenow', String(view.value ?? 0));
    setProp(input, 'disabled', view.enabled === false);
  }

  function updateSwitch(rec, view) {
    const { cache, parts } = rec;
    if ((pendingByKey.get(`value:${rec.id}`) || 0) === 0) parts.input.checked = !!view.value;
    setStyle(parts.input, cache, 'backgroundColor', view.value ? (view.onTint || '') : '');
    setProp(parts.input, 'disabled', view.enabled === false);
  }

  const ACCESSORIES = { disclosure: '\u203A', checkmark: '\u2713', detail: '\u24D8', none: '' };

  function updateCell(rec, view) {
    const { cache, parts } = rec;
    setText(parts.accessory, cache, 'accessory', ACCESSORIES[view.accessory] || '');
    setStyle(parts.accessory, cache, 'color', view.accessory === 'checkmark' ? '#007AFF' : '');
  }

  function updatePageControl(rec, view) {
    const { cache, parts } = rec;
    const pages = Math.max(0, Math.min(100, Number(view.pages) || 0));
    const current = Number(view.value) || 0;
    const signature = `${pages}:${current}:${view.tint}:${view.currentTint}`;
    if (cache.dots === signature) return;
    cache.dots = signature;
    parts.dots.textContent = '';
    for (let i = 0; i < pages; i += 1) {
      const dot = document.createElement('i');
      if (i === current) dot.className = 'current';
      dot.style.background = i === current ? (view.currentTint || '') : (view.tint || '');
      parts.dots.appendChild(dot);
    }
    setAttr(rec.el, cache, 'aria-valuenow', String(current));
  }

  function updateProgress(rec, view) {
    const { cache, parts } = rec;
    const value = Math.max(0, Math.min(1, Number(view.value) || 0));
    setStyle(parts.bar, cache, 'width', `${value * 100}%`);
    setStyle(parts.bar, cache, 'background', view.tint || '');
    setStyle(parts.bar.parentElement, cache, 'background', view.trackTint || '');
  }

  function updateActivity(rec, view) {
    const { cache, parts } = rec;
    setHidden(parts.spinner, !view.animating);
    setStyle(parts.spinner, cache, 'color', view.color || '#8E8E93');
  }

  // ---------------------------------------------------------------------------------------
  // The range slider: a strip (its custom drawing) with a left and a right handle. While a
  // handle is dragged the page sends {"left", "right"} as the view's value, and once more with
  // "ended": true when the drag ends; meanwhile the page's own handle places stand.

  const RANGE_HANDLE_WIDTH = 12;

  function createRangeSlider(rec) {
    const parts = rec.parts;
    const box = document.createElement('div');
    box.className = 'range';
    parts.shadeLeft = document.createElement('div');
    parts.shadeLeft.className = 'range-shade';
    parts.shadeRight = document.createElement('div');
    parts.shadeRight.className = 'range-shade';
    parts.frame = document.createElement('div');
    parts.frame.className = 'range-frame';
    parts.leftHandle = document.createElement('div');
    parts.leftHandle.className = 'range-handle';
    parts.leftHandle.dataset.handle = 'left';
    parts.leftHandle.setAttribute('role', 'slider');
    parts.leftHandle.setAttribute('aria-label', 'Start');
    parts.rightHandle = document.createElement('div');
    parts.rightHandle.className = 'range-handle';
    parts.rightHandle.dataset.handle = 'right';
    parts.rightHandle.setAttribute('role', 'slider');
    parts.rightHandle.setAttribute('aria-label', 'End');
    box.append(parts.shadeLeft, parts.shadeRight, parts.frame, parts.leftHandle, parts.rightHandle);
    box.addEventListener('pointerdown', (event) => startRangeDrag(rec, event));
    return box;
  }

  function rangeFraction(view, value) {
    const min = Number(view.min) || 0;
    const max = Number(view.max) || 0;
    return max > min ? Math.max(0, Math.min(1, (value - min) / (max - min))) : 0;
  }

  function drawRangeSlider(rec, left, right) {
    const { parts, view } = rec;
    // Several parts share style names (left, width): each keeps its own cache.
    const own = (el) => {
      if (!el.styleCache) el.styleCache = {};
      return el.styleCache;
    };
    const width = (view.frame && view.frame.width) || 0;
    const x0 = rangeFraction(view, left) * width;
    const x1 = rangeFraction(view, right) * width;
    setStyle(parts.shadeLeft, own(parts.shadeLeft), 'width', px(x0));
    setStyle(parts.shadeRight, own(parts.shadeRight), 'left', px(x1));
    setStyle(parts.shadeRight, own(parts.shadeRight), 'width', px(Math.max(0, width - x1)));
    setStyle(parts.frame, own(parts.frame), 'left', px(x0));
    setStyle(parts.frame, own(parts.frame), 'width', px(Math.max(0, x1 - x0)));
    // The handles lie inside the marked range: the left one's left edge at the start, the
    // right one's right edge at the end.
    setStyle(parts.leftHandle, own(parts.leftHandle), 'left', px(x0));
    setStyle(parts.rightHandle, own(parts.rightHandle), 'left', px(x1 - RANGE_HANDLE_WIDTH));
    setAttr(parts.leftHandle, own(parts.leftHandle), 'aria-valuenow', String(left));
    setAttr(parts.rightHandle, own(parts.rightHandle), 'aria-valuenow', String(right));
  }

  function updateRangeSlider(rec, view) {
    const { cache, parts } = rec;
    const color = view.handleColor || '#30bdfb';
    setStyle(parts.leftHandle, cache, 'background', color);
    setStyle(parts.rightHandle, cache, 'backgroundColor', color);
    setStyle(parts.frame, cache, 'borderColor', color);
    const busy = rec.rangeDrag || (pendingByKey.get(`range:${rec.id}`) || 0) > 0;
    if (busy && rec.rangeValues) drawRangeSlider(rec, rec.rangeValues.left, rec.rangeValues.right);
    else drawRangeSlider(rec, Number(view.left) || 0, Number(view.right) || 0);
  }

  // A drag starts on a handle, or on the strip, where it takes the nearer handle along.
  function startRangeDrag(rec, event) {
    const view = rec.view;
    if (!view || view.enabled === false || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const box = rec.el.getBoundingClientRect();
    const min = Number(view.min) || 0;
    const max = Number(view.max) || 0;
    const valueAt = (clientX) => {
      const f = box.width > 0 ? Math.max(0, Math.min(1, (clientX - box.left) / box.width)) : 0;
      return min + f * (max - min);
    };
    const values = { left: Number(view.left) || 0, right: Number(view.right) || 0 };
    let handle = event.target.dataset ? event.target.dataset.handle : undefined;
    // A handle is held where it was gripped: its edge keeps its distance from the pointer.
    let grip = 0;
    if (handle === 'left' || handle === 'right') {
      const edge = box.left + rangeFraction(view, values[handle]) * box.width;
      grip = edge - event.clientX;
    } else {
      const at = valueAt(event.clientX);
      handle = Math.abs(at - values.left) <= Math.abs(at - values.right) ? 'left' : 'right';
    }
    rec.rangeDrag = true;
    rec.rangeValues = values;
    const key = `range:${rec.id}`;
    const moveTo = (clientX) => {
      const at = valueAt(clientX + grip);
      if (handle === 'left') values.left = Math.min(at, values.right);
      else values.right = Math.max(at, values.left);
      drawRangeSlider(rec, values.left, values.right);
    };
    const move = (e) => {
      moveTo(e.clientX);
      sendInput(rec.id, 'value', { left: values.left, right: values.right }, key);
    };
    const up = (e) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      moveTo(e.clientX);
      rec.rangeDrag = false;
      dragged = true;
      setTimeout(() => { dragged = false; }, 0);
      sendInput(rec.id, 'value', { left: values.left, right: values.right, ended: true }, key);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    moveTo(event.clientX);
    sendInput(rec.id, 'value', { left: values.left, right: values.right }, key);
  }

  function placeAlert(alert, parent, index) {
    let rec = alertRecords.get(alert.id);
    if (!rec) {
      const layer = document.createElement('div');
      layer.className = 'layer dim alert-layer';
      layer.dataset.alertId = String(alert.id);
      const box = document.createElement('div');
      box.setAttribute('role', 'alertdialog');
      layer.appendChild(box);
      rec = { el: layer, box, signature: '', fields: new Map() };
      alertRecords.set(alert.id, rec);
    }
    seenAlerts.add(alert.id);
    const fields = Array.isArray(alert.textFields) ? alert.textFields : [];
    const actions = Array.isArray(alert.actions) ? alert.actions : [];
    const signature = JSON.stringify([alert.style, alert.title, alert.message, fields.map((f) => [f.id, f.placeholder, f.secure]), actions]);
    if (signature !== rec.signature) {
      rec.signature = signature;
      buildAlert(rec, alert, fields, actions);
    }
    for (const field of fields) {
      const fieldRec = rec.fields.get(field.id);
      if (fieldRec) syncText(fieldRec, field.text || '');
    }
    place(parent, rec.el, index);
  }

  function buildAlert(rec, alert, fields, actions) {
    const style = alert.style === 'actionSheet' ? 'actionSheet' : 'alert';
    const box = rec.box;
    box.className = `alert-box ${style}`;
    rec.el.dataset.kind = style;
    box.dataset.kind = style;
    box.textContent = '';
    if (alert.title || alert.message) {
      const head = document.createElement('div');
      head.className = 'head';
      if (alert.title) {
        const title = document.createElement('p');
        title.className = 'title';
        title.textContent = alert.title;
        head.appendChild(title);
      }
      if (alert.message) {
        const message = document.createElement('p');
        message.className = 'message';
        message.textContent = alert.message;
        head.appendChild(message);
      }
      box.appendChild(head);
    }
    if (fields.length) {
      const list = document.createElement('div');
      list.className = 'fields';
      const kept = new Map();
      for (const field of fields) {
        let fieldRec = rec.fields.get(field.id);
        if (!fieldRec) {
          const input = document.createElement('input');
          input.type = 'text';
          input.autocomplete = 'off';
          input.spellcheck = false;
          input.dataset.viewId = String(field.id);
          input.dataset.kind = 'textField';
          fieldRec = { id: field.id, kind: 'textField', parts: { input }, cache: {} };
        }
        fieldRec.parts.input.placeholder = field.placeholder || '';
        fieldRec.parts.input.type = field.secure ? 'password' : 'text';
        kept.set(field.id, fieldRec);
        // The keyboard's target is found through the view records.
        records.set(field.id, fieldRec);
        list.appendChild(fieldRec.parts.input);
      }
      rec.fields = kept;
      box.appendChild(list);
    } else {
      rec.fields = new Map();
    }
    const row = document.createElement('div');
    row.className = 'actions';
    const ordered = style === 'actionSheet'
      ? actions.filter((a) => a.style !== 'cancel').concat(actions.filter((a) => a.style === 'cancel'))
      : actions;
    if (style === 'alert' && actions.length === 2) row.classList.add('pair');
    for (const action of ordered) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = action.title || '';
      button.className = action.style || 'default';
      button.dataset.viewId = String(action.id);
      button.dataset.kind = 'alertAction';
      button.disabled = action.enabled === false;
      row.appendChild(button);
    }
    box.appendChild(row);
  }

  function render(screen, again) {
    if (!screen || typeof screen !== 'object') return;
    const began = performance.now();
    if (!again && typeof screen.revision === 'number' && state.screen && screen.revision < state.revision) return;
    state.screen = screen;
    state.revision = screen.revision;
    seen = new Set();
    seenAlerts = new Set();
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
    for (const alert of screen.alerts || []) {
      placeAlert(alert, screenEl, index);
      index += 1;
    }
    for (const overlay of screen.overlays || []) if (placeView(overlay, origin, screenEl, index)) index += 1;
    prune(screenEl, index);
    for (const [id] of alertRecords) if (!seenAlerts.has(id)) alertRecords.delete(id);
    for (const [, rec] of alertRecords) for (const [id] of rec.fields) seen.add(id);
    for (const [id] of records) if (!seen.has(id)) records.delete(id);

    const bar = screen.statusBar || {};
    statusBarEl.classList.toggle('hidden', !!bar.hidden);
    statusBarEl.classList.toggle('light', bar.style === 'light');

    followKeyboard(screen.keyboard || {});
    showNowPlaying(screen.nowPlaying || {});
    handleRequests(Array.isArray(screen.requests) ? screen.requests : []);

    state.renders += 1;
    state.lastRenderMs = performance.now() - began;
    document.body.dataset.revision = String(screen.revision);
    document.dispatchEvent(new CustomEvent('sondrift:render', { detail: { revision: screen.revision } }));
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

  const NOW_PLAYING_ORDER = ['title', 'artist', 'albumTitle', 'album', 'playbackDuration', 'duration', 'elapsedPlaybackTime', 'elapsed', 'playbackRate', 'rate'];

  function showNowPlaying(info) {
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
      value.textContent = typeof v === 'number' && /duration|elapsed|time/i.test(key) ? clock(v) : String(v);
      list.append(term, value);
    }
  }

  function clock(seconds) {
    const s = Math.max(0, Math.round(seconds));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // Requests from the application: web addresses open in a new tab, offered files download.
  // Each is acted on once; those already listed when the page loads are only listed.
  function handleRequests(requests) {
    const storageKey = `sondrift.requests.${location.port}`;
    if (state.requestsHandled === null) {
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
      if (request.type === 'openURL' && safeURL(request.url)) {
        window.open(request.url, '_blank', 'noopener,noreferrer');
      } else if (request.type === 'download') {
        const link = document.createElement('a');
        link.href = `/api/download?id=${encodeURIComponent(id)}`;
        link.download = request.name || '';
        document.body.appendChild(link);
        link.click();
        link.remove();
      }
    }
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
    } else {
      item.textContent = JSON.stringify(request);
    }
    return item;
  }

  // ---------------------------------------------------------------------------------------
  // Input from the page.

  function viewOf(el) {
    const target = el && el.closest ? el.closest('[data-view-id]') : null;
    if (!target || !screenEl.contains(target)) return null;
    return { el: target, id: Number(target.dataset.viewId), kind: target.dataset.kind };
  }

  let dragged = false;

  screenEl.addEventListener('click', (event) => {
    if (dragged) {
      dragged = false;
      return;
    }
    const view = viewOf(event.target);
    if (!view) return;
    // Sliders and switches report their values; the tap itself is theirs.
    if (view.kind === 'slider' || view.kind === 'switch' || view.kind === 'rangeSlider') return;
    if (view.el.tagName === 'BUTTON' && view.el.disabled) return;
    if (view.kind === 'pageControl') {
      // As on the phone: a tap beside the current dot moves one page that way.
      const json = records.get(view.id) && records.get(view.id).view;
      if (!json) return;
      const box = view.el.getBoundingClientRect();
      const step = event.clientX < box.left + box.width / 2 ? -1 : 1;
      const page = Math.max(0, Math.min((Number(json.pages) || 1) - 1, (Number(json.value) || 0) + step));
      if (page !== json.value) sendInput(view.id, 'value', page);
      return;
    }
    sendInput(view.id, 'tap');
  });

  screenEl.addEventListener('input', (event) => {
    const view = viewOf(event.target);
    if (!view) return;
    if (view.kind === 'textField' || view.kind === 'textView') {
      sendInput(view.id, 'text', event.target.value, `text:${view.id}`);
    } else if (view.kind === 'slider') {
      sendInput(view.id, 'value', Number(event.target.value), `value:${view.id}`);
    }
  });

  screenEl.addEventListener('change', (event) => {
    const view = viewOf(event.target);
    if (view && view.kind === 'switch') sendInput(view.id, 'value', !!event.target.checked, `value:${view.id}`);
  });

  screenEl.addEventListener('keydown', (event) => {
    const view = viewOf(event.target);
    if (!view || view.kind !== 'textField') return;
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      sendInput(view.id, 'return');
    }
  });

  // A slider that is being dragged keeps the page's value until the drag ends.
  screenEl.addEventListener('pointerdown', (event) => {
    dragged = false;
    const view = viewOf(event.target);
    if (view && view.kind === 'slider') {
      const rec = records.get(view.id);
      if (rec) rec.dragging = true;
      return;
    }
    startScrollDrag(event);
  });
  window.addEventListener('pointerup', () => {
    for (const [, rec] of records) rec.dragging = false;
  });

  // Scrolling: the wheel and a dragged pointer move the content offset of the scroll view
  // under them; a paging scroll view turns a sideways gesture into one swipe.
  function scrollViewOf(el) {
    let node = el && el.closest ? el.closest('[data-view-id]') : null;
    while (node && screenEl.contains(node)) {
      const kind = node.dataset.kind;
      if (kind === 'scroll' || kind === 'table' || kind === 'collection' || kind === 'textView') {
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
    const key = `scroll:${id}`;
    if ((pendingByKey.get(key) || 0) > 0 && localOffsets.has(id)) return localOffsets.get(id);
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
  screenEl.addEventListener('wheel', (event) => {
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
  }, { passive: false });

  function startScrollDrag(event) {
    if (event.button !== 0 || event.target.closest('input, textarea, button')) return;
    const target = scrollViewOf(event.target);
    if (!target) return;
    const id = Number(target.el.dataset.viewId);
    const json = target.json;
    const start = { x: event.clientX, y: event.clientY, offset: currentOffset(id, json) };
    let moving = false;
    const move = (e) => {
      const dx = e.clientX - start.x;
      const dy = e.clientY - start.y;
      if (!moving && Math.hypot(dx, dy) < 6) return;
      moving = true;
      if (!json.paging) scrollTo(id, json, start.offset.x - dx, start.offset.y - dy);
    };
    const up = (e) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (!moving) return;
      dragged = true;
      // The click that follows a drag is not a tap; forget the flag if none comes.
      setTimeout(() => { dragged = false; }, 0);
      const dx = e.clientX - start.x;
      if (json.paging && Math.abs(dx) > 30) sendInput(id, 'swipe', dx < 0 ? 'left' : 'right');
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  // Beside the phone.
  document.querySelectorAll('[data-kind="quickAction"]').forEach((button) => {
    button.addEventListener('click', () => sendSystem({ action: 'quickAction', type: button.dataset.type }));
  });
  document.querySelectorAll('[data-kind="remoteControl"]').forEach((button) => {
    button.addEventListener('click', () => sendSystem({ action: button.dataset.action }));
  });
  document.getElementById('return-key').addEventListener('click', () => sendSystem({ action: 'return' }));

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
  };

  connect();
  refresh();
})();
