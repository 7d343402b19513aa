// Times the display on loopback (run through bench/display.sh):
//   start → first screen served: from starting sondrift to its first /api/screen answer;
//   start → first screen drawn: from starting sondrift to the page's first drawing, with the
//     browser already running;
//   tap → page updated: from a real mouse click on the phone's screen to the page's drawing
//     of the revision it caused (and, of that, the drawing itself).
// The address line's time (start → address printed) shows how much of the start is the
// process's own launch before the display serves.
//   voice changer open: from a press on the menu's "Voice Changer" row to the frame that shows
//     the record button enabled with its picture, the first open after a start and later ones.
// Each start uses a fresh home, so the first-run walkthrough is on screen; its page control
// is tapped on alternate sides, each tap moving one page.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, request, temporaryFolder, allViews } from '../tests/browser/harness.mjs';

const STARTS = Number(process.env.STARTS || 10);
const TAPS = Number(process.env.TAPS || 100);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[index];
}

function summary(name, values, goal) {
  const p50 = percentile(values, 50);
  const p95 = percentile(values, 95);
  const line = `${name}: p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms over ${values.length}`;
  console.log(goal ? `${line} (goal: ${goal})` : line);
  return { p50, p95 };
}

async function firstScreenServed() {
  const started = performance.now();
  const app = await startApp();
  let answer;
  do answer = await request(app); while (answer.status !== 200);
  const served = performance.now() - started;
  return { app, served, started };
}

const served = [];
const drawn = [];
const taps = [];
const drawings = [];
const printed = [];

// A browser that is already running, as the user's is.
const warm = await startApp();
const phone = await openPhone(warm);
await warm.stop();

for (let i = 0; i < STARTS; i += 1) {
  const { app, served: ms, started } = await firstScreenServed();
  served.push(ms);
  printed.push(app.addressAfterMs);
  await phone.open(app.url);
  drawn.push(performance.now() - started);
  if (i < STARTS - 1) await app.stop();
  else phone.app = app;
}

const app = phone.app;
const page = phone.page;
const screen = await phone.screenJson();
const stack = [screen.root, ...screen.modals, ...screen.overlays].filter(Boolean);
let control = null;
while (stack.length && !control) {
  const view = stack.shift();
  if (view.kind === 'pageControl' && !view.hidden && view.pages > 1) control = view;
  stack.push(...(view.children || []));
}
if (!control) {
  console.error('no page control on the first screen to tap');
  process.exit(1);
}
const box = await page.locator(`#screen [data-view-id="${control.id}"]`).boundingBox();

await page.evaluate(() => {
  // The moment of the click, on the page's own clock, and a promise of the drawing after it.
  document.addEventListener('click', (event) => { window.benchClickAt = event.timeStamp; }, true);
  window.benchNextDrawing = (after) => new Promise((resolve) => {
    const listener = (event) => {
      if (event.detail.revision > after) {
        document.removeEventListener('sondrift:render', listener);
        resolve([performance.now() - window.benchClickAt, window.sondrift.lastRenderMs]);
      }
    };
    document.addEventListener('sondrift:render', listener);
  });
});

for (let i = 0; i < TAPS; i += 1) {
  // Page 0 → 1 → 0 …: the right half of the dots, then the left half.
  const x = i % 2 === 0 ? box.x + box.width - 3 : box.x + 3;
  const revision = await phone.revision();
  const drawing = page.evaluate((after) => window.benchNextDrawing(after), revision);
  await page.mouse.click(x, box.y + box.height / 2);
  const [tapMs, drawMs] = await drawing;
  taps.push(tapMs);
  drawings.push(drawMs);
}

await app.stop();

// The voice changer's opens: a home whose walkthroughs were seen, so the menu is on top.
// Timed on the page's own clock, from the press on the row to the frame that shows the record
// button enabled with its picture: the page watches its own drawings for the button and,
// once one shows it, waits for the button's picture to be loaded and decoded and for the
// next frame. (Polling the page from here would add the driver's own round trips, and miss a
// drawing that lands between two of them.)
const firstOpens = [];
const laterOpens = [];
const recordReady = (screen) => allViews(screen).some((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false);
async function watchRecordButton() {
  await page.evaluate(() => {
    document.addEventListener('pointerdown', (event) => { window.benchPressAt = event.timeStamp; }, true);
    // The record button when the page shows it enabled: not hidden itself nor inside a
    // hidden view.
    const shownButton = () => {
      const screen = window.sondrift.screen;
      const stack = [screen.root, ...(screen.modals || []), ...(screen.overlays || [])].filter(Boolean);
      while (stack.length) {
        const view = stack.shift();
        if (view.hidden) continue;
        if (view.kind === 'button' && view.backgroundImage === 'mic_1' && view.enabled !== false) return view;
        stack.push(...(view.children || []));
      }
      return null;
    };
    window.benchRecordShown = () => new Promise((resolve, reject) => {
      const check = () => {
        const button = shownButton();
        const el = button && document.querySelector(`#screen [data-view-id="${button.id}"]`);
        if (!el) return false;
        document.removeEventListener('sondrift:render', check);
        const url = /url\("?([^")]*)"?\)/.exec(getComputedStyle(el).backgroundImage);
        if (!url) { reject(new Error('the record button has no picture')); return true; }
        const picture = new Image();
        picture.src = url[1];
        picture.decode().then(() => requestAnimationFrame(() => resolve(performance.now() - window.benchPressAt)), reject);
        return true;
      };
      if (!check()) document.addEventListener('sondrift:render', check);
    });
  });
}
async function openVoiceChanger() {
  const row = page.locator('#screen').getByText('Voice Changer', { exact: true }).first();
  await row.waitFor({ state: 'visible' });
  const shown = page.evaluate(() => window.benchRecordShown());
  await row.click({ force: true });
  return shown;
}
async function backToMenu() {
  const bar = allViews(await phone.screenJson()).find((v) => v.kind === 'navigationBar' && v.backButton);
  await page.locator(`#screen [data-view-id="${bar.backButton}"]`).click({ force: true });
  for (;;) {
    const screen = await phone.screenJson();
    const still = await phone.revision();
    const moved = await phone.waitForRevisionAfter(still, { timeout: 700 }).then(() => true, () => false);
    if (!moved && !recordReady(screen)) return;
  }
}
for (let i = 0; i < STARTS; i += 1) {
  const home = temporaryFolder('bench-voice');
  mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
  writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), JSON.stringify({
    ShowHelpMainMenu: true, ShowHelpVoiceChanger: true,
  }));
  const voiceApp = await startApp({ home });
  await phone.open(voiceApp.url);
  await watchRecordButton();
  firstOpens.push(await openVoiceChanger());
  for (let later = 0; later < 3; later += 1) {
    await backToMenu();
    laterOpens.push(await openVoiceChanger());
  }
  await voiceApp.stop({ keepHome: false });
}
await phone.close();

console.log(`sondrift display on loopback (${STARTS} starts, ${TAPS} taps)`);
summary('start → address printed', printed);
summary('start → first screen served', served, 'under 300 ms');
summary('start → first screen drawn in a running browser', drawn);
const tap = summary('tap → page updated', taps, 'p95 under 30 ms');
summary('  of which the page\'s drawing', drawings);
const voiceFirst = summary('voice changer, first open after start → record button enabled', firstOpens, 'p50 and p95 under 200 ms');
summary('voice changer, later opens → record button enabled', laterOpens);
const start = percentile(served, 50);
process.exitCode = start < 300 && tap.p95 < 30 && voiceFirst.p50 < 200 && voiceFirst.p95 < 200 ? 0 : 3;
