// Helpers for the browser tests: start the sondrift executable with a temporary home and a
// free port, open its page in Debian's Chromium through playwright-core, and drive the phone's
// screen by the texts it shows.
//
//   const app = await startApp();            // BUILD_DIR from $SONDRIFT_BUILD
//   const phone = await openPhone(app);      // a fresh headless Chromium on the app's address
//   await phone.tapText('Skip');
//   await phone.waitForText('VoiceChanger');
//   await phone.close(); await app.stop();
//
// Nothing here sleeps for a fixed time: every wait is for something on the page or in the
// process's output, with a bound.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.SONDRIFT_CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
  '--no-first-run',
];

const ADDRESS_LINE = /Sondrift is on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/;

export function buildDir() {
  const dir = process.env.SONDRIFT_BUILD || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../build');
  if (!existsSync(path.join(dir, 'sondrift'))) throw new Error(`no sondrift executable in ${dir}; build it first`);
  return dir;
}

export function temporaryFolder(prefix) {
  return mkdtempSync(path.join(os.tmpdir(), `sondrift-${prefix}-`));
}

// Where screenshots go: $SONDRIFT_ARTIFACTS, else <build>/browser-artifacts.
export function artifactsDir() {
  const dir = process.env.SONDRIFT_ARTIFACTS || path.join(buildDir(), 'browser-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Starts the application and waits until it prints its address. Options:
//   home: the application home (a new temporary folder by default; kept on stop when given)
//   args: more command-line arguments; env: more environment variables
//   timeoutMs: how long to wait for the address (default 20 s)
export async function startApp(options = {}) {
  const ownHome = !options.home;
  const home = options.home || temporaryFolder('home');
  const executable = path.join(buildDir(), 'sondrift');
  const args = ['--home', home, '--port', String(options.port ?? 0), '--speaker', 'null', '--mic', 'silence', ...(options.args || [])];
  const started = performance.now();
  const child = spawn(executable, args, {
    env: { ...process.env, ...(options.env || {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  child.stdout.setEncoding('utf8');

  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`sondrift printed no address within ${options.timeoutMs ?? 20000} ms\n${stderr}`)), options.timeoutMs ?? 20000);
    child.stdout.on('data', (text) => {
      stdout += text;
      const match = ADDRESS_LINE.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolve({ url: match[1], port: Number(match[2]), token: match[3] });
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`sondrift ended (${code ?? signal}) before printing its address\n${stderr}`));
    });
  });
  const addressAfterMs = performance.now() - started;

  let running = true;
  exited.then(() => { running = false; });

  return {
    ...address,
    home,
    origin: `http://127.0.0.1:${address.port}`,
    addressAfterMs,
    get running() { return running; },
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    process: child,
    exited,
    // Ends the process (SIGTERM, then SIGKILL after 5 s) and removes its home unless asked
    // to keep it or it was given.
    async stop({ keepHome = !ownHome } = {}) {
      if (running) {
        child.kill('SIGTERM');
        const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(killer);
      }
      if (!keepHome) rmSync(home, { recursive: true, force: true });
      return exited;
    },
  };
}

// One HTTP request to the application straight from Node, with full control over headers
// (Host, Origin, Cookie), for the security checks. Answers { status, headers, body, json }.
export function request(app, { method = 'GET', path: requestPath = '/api/screen', headers = {}, body, token = true } = {}) {
  let pathWithToken = requestPath;
  if (token) pathWithToken += `${requestPath.includes('?') ? '&' : '?'}token=${app.token}`;
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1',
      port: app.port,
      method,
      path: pathWithToken,
      headers: { Host: `127.0.0.1:${app.port}`, ...headers },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, body: text, json });
      });
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('request timed out')));
    if (body !== undefined) req.write(typeof body === 'string' ? body : JSON.stringify(body));
    req.end();
  });
}

// A phone's own browser: a 375 x 667 window with touch. With { touch: true } openPhone opens
// the page so, and the phone's taps are a finger's.
export const PHONE_WINDOW = { viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true };

// Launches a fresh headless Chromium (its own new user-data folder) and opens the app's page.
export async function openPhone(app, options = {}) {
  const profile = temporaryFolder('chromium');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1100, height: 800 },
    acceptDownloads: true,
    ...(options.touch ? PHONE_WINDOW : {}),
    ...(options.launch || {}),
  });
  const page = context.pages()[0] || await context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location()?.url || '';
    // A custom drawing asked for just as its view left the screen answers 404; the page shows
    // nothing of it, as on the phone, so that one is no error of the page's.
    if (/\/api\/rendered\?/.test(where) && /status of 404/.test(message.text())) return;
    consoleErrors.push(where ? `${message.text()} (${where.replace(/token=[^&]*/, 'token=…')})` : message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  const phone = makePhone(page, context, profile, consoleErrors, !!options.touch);
  if (options.open !== false) await phone.open(app.url);
  return phone;
}

function makePhone(page, context, profile, consoleErrors, touch) {
  const screen = page.locator('#screen');
  const find = (text, exact = true) => screen.getByText(text, { exact }).first();
  const inputsSent = () => page.evaluate(() => window.sondrift.inputsSent);
  // After an action on the page: when it sent inputs, waits for their answers and for the
  // page to draw the revision the last answer named, so the caller sees the input's outcome.
  // Answers the last answer ({status, ok, error, revision}), or null when nothing was sent.
  const settle = async (sentBefore, timeout = 10000) => {
    const sent = await inputsSent();
    if (sent <= sentBefore) return null;
    await page.waitForFunction((n) => {
      const s = window.sondrift;
      return s.inputsAnswered >= n && s.revision >= s.answeredRevision;
    }, sent, { timeout });
    return page.evaluate(() => window.sondrift.lastAnswer);
  };
  // A person waits for a screen that is sliding away, or a list that is folding up, to be gone
  // before tapping what lies under it: wait until the point at the target's middle is the
  // target or inside it. On a busy machine the page can take seconds to draw the end of such
  // an animation, so the wait is the tap's own. A target under a view that passes touches on
  // never becomes the topmost element, so after the wait the tap goes ahead as it stands.
  const onTop = async (target, timeout) => {
    const handle = await target.elementHandle();
    if (!handle) return;
    await page.waitForFunction((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !!hit && (hit === el || el.contains(hit) || hit.contains(el));
    }, handle, { timeout }).catch(() => {});
    await handle.dispose();
  };
  // A finger's tap with touch, else a click; at the target's middle either way.
  // The page may redraw a view between the wait for it and the press (a screen that is still
  // sliding in, a state that changes): then, as a person would, wait until it shows and press
  // again.
  const press = async (target, timeout) => {
    const once = () => (touch ? target.tap({ force: true, timeout }) : target.click({ force: true, timeout }));
    try {
      await once();
    } catch (error) {
      if (!/not visible|detached|not attached/i.test(String(error?.message))) throw error;
      await target.waitFor({ state: 'visible', timeout });
      await once();
    }
  };
  let cdp = null;
  return {
    page,
    context,
    consoleErrors,
    touch,
    // Opens the address and waits for the first drawn screen.
    async open(url, { timeout = 15000 } = {}) {
      const response = await page.goto(url);
      await page.waitForSelector('body[data-revision]', { timeout });
      return response;
    },
    // The element on the phone's screen that shows this text (exact match by default).
    locate(text, { exact = true } = {}) { return find(text, exact); },
    async waitForText(text, { exact = true, timeout = 10000 } = {}) {
      await find(text, exact).waitFor({ state: 'visible', timeout });
    },
    async waitForNoText(text, { exact = true, timeout = 10000 } = {}) {
      await screen.getByText(text, { exact }).first().waitFor({ state: 'hidden', timeout });
    },
    async hasText(text, { exact = true } = {}) {
      return find(text, exact).isVisible();
    },
    // Taps what shows the text, as a finger would: at its middle, on whatever the phone
    // has there (a view that takes no input passes the touch on, as on the phone). Returns
    // once the page shows the tap's outcome, with the application's answer (see settle).
    async tapText(text, { exact = true, timeout = 10000 } = {}) {
      const target = find(text, exact);
      await target.waitFor({ state: 'visible', timeout });
      await onTop(target, timeout);
      const before = await inputsSent();
      await press(target, timeout);
      return settle(before, timeout);
    },
    async tapView(id, { timeout = 10000 } = {}) {
      const target = screen.locator(`[data-view-id="${id}"]`).first();
      await target.waitFor({ state: 'visible', timeout });
      await onTop(target, timeout);
      const before = await inputsSent();
      await press(target, timeout);
      return settle(before, timeout);
    },
    // One finger drawn from one point of the window to another in steps a frame apart, held
    // still a moment at the end and lifted, as a touch screen reports it. Returns once the
    // page shows what the drag sent.
    async touchDrag(from, to, { steps = 8, timeout = 10000 } = {}) {
      cdp = cdp || await context.newCDPSession(page);
      const before = await inputsSent();
      const point = (p) => [{ x: p.x, y: p.y, id: 1 }];
      let time = Date.now() / 1000;
      const send = (type, touchPoints) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints, timestamp: time });
      await send('touchStart', point(from));
      for (let i = 1; i <= steps; i += 1) {
        time += 0.016;
        await send('touchMove', point({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps }));
      }
      time += 0.2;
      await send('touchMove', point(to));
      time += 0.016;
      await send('touchEnd', []);
      return settle(before, timeout);
    },
    // Types into the text field with this id and, when asked, presses return.
    async typeInto(id, text, { submit = false, timeout = 10000 } = {}) {
      const field = screen.locator(`input[data-view-id="${id}"], textarea[data-view-id="${id}"]`).first();
      const before = await inputsSent();
      await field.fill(text);
      if (submit) await field.press('Enter');
      return settle(before, timeout);
    },
    async quickAction(type, { timeout = 10000 } = {}) {
      const before = await inputsSent();
      await page.locator(`[data-kind="quickAction"][data-type="${type}"]`).click();
      return settle(before, timeout);
    },
    async remoteControl(action, { timeout = 10000 } = {}) {
      const before = await inputsSent();
      await page.locator(`[data-kind="remoteControl"][data-action="${action}"]`).click();
      return settle(before, timeout);
    },
    // The revision the page shows now.
    async revision() {
      return page.evaluate(() => window.sondrift.revision);
    },
    // Waits until the page has drawn a revision later than the given one.
    async waitForRevisionAfter(revision, { timeout = 10000 } = {}) {
      await page.waitForFunction((r) => window.sondrift.revision > r, revision, { timeout });
    },
    // The JSON the page drew last.
    async screenJson() {
      return page.evaluate(() => window.sondrift.screen);
    },
    // A request from inside the page (same origin, with the page's cookie).
    async fetchJson(requestPath, init = {}) {
      return page.evaluate(async ([p, i]) => {
        const response = await fetch(p, i);
        const text = await response.text();
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        return { status: response.status, json, text };
      }, [requestPath, init]);
    },
    async screenshot(name) {
      const file = path.join(artifactsDir(), `${name}.png`);
      await page.locator('#phone').screenshot({ path: file });
      return file;
    },
    async close() {
      if (cdp) await cdp.detach().catch(() => {});
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Every view of a screen description that is not hidden (nor inside a hidden view), in
// breadth-first order: the root, the modal screens and the overlays.
export function allViews(screen) {
  const out = [];
  const stack = [screen.root, ...(screen.modals || []), ...(screen.overlays || [])].filter(Boolean);
  while (stack.length) {
    const view = stack.shift();
    if (view.hidden) continue;
    out.push(view);
    stack.push(...(view.children || []));
  }
  return out;
}

// Asks check() again every interval until it answers something true, and answers that;
// throws after the timeout, naming what it waited for.
export async function waitFor(what, check, { timeout = 10000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Finds the first view in a screen description for which the test answers true.
export function findView(screenJson, test) {
  const stack = [screenJson.root, ...(screenJson.modals || []), ...(screenJson.overlays || [])].filter(Boolean);
  while (stack.length) {
    const view = stack.shift();
    if (test(view)) return view;
    stack.push(...(view.children || []));
  }
  return null;
}

// The plain 44-byte header of a mono 16-bit PCM WAVE file, then the samples.
function monoWave(data, rate) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// The data chunk of a 16-bit WAVE file: { channels, samples (Int16Array, interleaved) }.
export function readWave(file) {
  const bytes = readFileSync(file);
  let at = 12;
  let channels = 1;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('ascii', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') channels = bytes.readUInt16LE(at + 10);
    if (id === 'data') {
      const end = Math.min(bytes.length, at + 8 + size);
      const data = bytes.subarray(at + 8, end);
      return { channels, samples: new Int16Array(data.buffer, data.byteOffset, Math.floor(data.length / 2)) };
    }
    at += 8 + size + (size & 1);
  }
  return { channels, samples: new Int16Array(0) };
}

// A mono 16-bit WAVE file of a sine tone, at half of full scale unless told otherwise.
export function writeTone(file, seconds, frequency, { amplitude = 0.5, rate = 44100 } = {}) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2);
  for (let n = 0; n < frames; n++) {
    data.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * frequency * n) / rate)), n * 2);
  }
  writeFileSync(file, monoWave(data, rate));
}

// A mono 16-bit WAVE file with a 20-ms 1-kHz click, decaying fast, at every beat.
export function writeClickTrack(file, bpm, seconds, { rate = 44100 } = {}) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2);
  const period = (60 / bpm) * rate;
  const clickFrames = rate / 50;
  for (let start = 0; start < frames; start += period) {
    const first = Math.round(start);
    for (let i = 0; i < clickFrames && first + i < frames; i++) {
      const value = 0.8 * Math.exp(-i / (clickFrames / 6)) * Math.sin((2 * Math.PI * 1000 * i) / rate);
      data.writeInt16LE(Math.round(value * 32767), (first + i) * 2);
    }
  }
  writeFileSync(file, monoWave(data, rate));
}

// A new home folder with the user's choices made before start: the user defaults and, when
// given, the settings file config.json.
export function prepareHome(prefix, { defaults = {}, config } = {}) {
  const home = temporaryFolder(prefix);
  mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
  writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), JSON.stringify(defaults));
  if (config) writeFileSync(path.join(home, 'config.json'), JSON.stringify(config));
  return home;
}

// Starts the application (startApp's options) and opens the phone page on it.
export async function startAndOpen(options = {}) {
  const app = await startApp(options);
  const phone = await openPhone(app);
  return { app, phone };
}

// Closes the page, stops the application (removing its home unless keepHome) and removes the
// test's own folders.
export async function closeAndRemove({ phone, app, keepHome = false, folders = [] } = {}) {
  await phone?.close();
  await app?.stop({ keepHome });
  for (const folder of folders) if (folder) rmSync(folder, { recursive: true, force: true });
}
