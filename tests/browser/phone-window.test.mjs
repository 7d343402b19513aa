// The page in a phone's own browser (375 x 667, touch): the phone's screen fills the window
// edge to edge with nothing to scroll, and what the phone's system offers (quick actions, the
// lock screen, the keyboard's return key) slides up as a sheet from a small floating control,
// which a finger can move aside. A desktop window keeps the phone with the panel beside it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, waitFor, artifactsDir, writeTone, findView,
} from './harness.mjs';

let app;
let phone;

before(async () => {
  const home = prepareHome('phone-window-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpBeatCalculator: true, ShowHelpSavedFiles: true },
  });
  // Enough saved files for the library's list to scroll.
  mkdirSync(path.join(home, 'Documents'));
  for (let i = 0; i < 20; i += 1) writeTone(path.join(home, 'Documents', `tone ${String(i).padStart(2, '0')}.wav`), 0.2, 440);
  app = await startApp({ home });
  phone = await openPhone(app, { touch: true });
});

after(() => closeAndRemove({ phone, app, keepHome: false }));

const box = (selector) => phone.page.locator(selector).boundingBox();
const sheetShown = () => phone.page.locator('#system').evaluate((el) => {
  const r = el.getBoundingClientRect();
  return getComputedStyle(el).visibility === 'visible' && r.top < window.innerHeight && r.bottom <= window.innerHeight + 1;
});

async function waitForSheet(shown) {
  await phone.page.waitForFunction((want) => {
    const el = document.getElementById('system');
    const r = el.getBoundingClientRect();
    const visible = getComputedStyle(el).visibility === 'visible' && r.top < window.innerHeight - 1;
    // Shown: the whole sheet has slid in; hidden: it is out of sight.
    return want ? visible && r.bottom <= window.innerHeight + 1 && getComputedStyle(el).transform === 'none' : !visible;
  }, shown, { timeout: 5000 });
}

test('the phone\'s screen fills the window, and the system\'s sheet opens from a small control', async () => {
  const page = phone.page;
  assert.deepEqual(await box('#screen'), { x: 0, y: 0, width: 375, height: 667 });
  assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]), [375, 667]);
  // The menu's last row and the tab bar are on screen whole.
  await phone.waitForText('Settings');
  const tabBar = allViews(await phone.screenJson()).find((v) => v.kind === 'tabBar');
  const bar = await box(`#screen [data-view-id="${tabBar.id}"]`);
  assert.equal(bar.y + bar.height, 667);
  assert.equal(await sheetShown(), false);
  await phone.screenshot('phone-window-menu');

  // The control is small and stands at an edge of the window.
  const control = await box('#system-toggle');
  assert.ok(control.width <= 48 && control.height <= 48, JSON.stringify(control));
  assert.ok(control.x + control.width >= 375 - 10, 'at the right edge');

  // A tap on it slides the sheet up; the quick action taken there opens its screen and the
  // sheet makes way for it.
  await page.locator('#system-toggle').tap();
  await waitForSheet(true);
  await page.screenshot({ path: path.join(artifactsDir(), 'phone-window-sheet.png') });
  assert.equal(await page.locator('#system-toggle').getAttribute('aria-expanded'), 'true');
  await page.locator('[data-kind="quickAction"][data-type=".Second"]').tap();
  await waitForSheet(false);
  await phone.waitForText('Beat Calculator');
  await phone.waitForText('Choose a Song');

  // The backdrop above the sheet closes it, as does Done; the lock screen's and the
  // keyboard's controls are within reach while it is open.
  await page.locator('#system-toggle').tap();
  await waitForSheet(true);
  for (const selector of ['[data-kind="remoteControl"][data-action="play"]', '#return-key']) {
    const b = await box(selector);
    assert.ok(b && b.y >= 0 && b.y + b.height <= 667, selector);
  }
  await page.touchscreen.tap(187, 20);
  await waitForSheet(false);
  await page.locator('#system-toggle').tap();
  await waitForSheet(true);
  await page.locator('#system-close').tap();
  await waitForSheet(false);
  // Closed, nothing of the sheet takes a tap: the phone's screen under it does.
  assert.equal(await page.evaluate(() => document.getElementById('system').inert), true);

  // A finger moves the control to the left edge, out of the way; it stays there and still
  // opens the sheet.
  const start = await box('#system-toggle');
  await phone.touchDrag({ x: start.x + 22, y: start.y + 22 }, { x: 60, y: 300 });
  const moved = await box('#system-toggle');
  assert.ok(moved.x <= 10, `at the left edge: ${JSON.stringify(moved)}`);
  assert.ok(Math.abs(moved.y + 22 - 300) < 30, `where the finger left it: ${JSON.stringify(moved)}`);
  assert.equal(await sheetShown(), false, 'a drag is not a tap');
  // The phone under the drag got nothing either: still the beat calculator.
  assert.ok(await phone.hasText('Choose a Song'));
  await page.locator('#system-toggle').tap();
  await waitForSheet(true);
  await page.locator('#system-close').tap();
  await waitForSheet(false);

  // A desktop window: the phone in its bezel with the panel beside it, and no control.
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('system-toggle')).display === 'none');
  const phoneBox = await box('#phone');
  const panel = await box('#system');
  assert.equal(phoneBox.width, 375);
  assert.ok(phoneBox.x >= 24, 'inside the desk\'s margin');
  assert.ok(panel.x >= phoneBox.x + phoneBox.width, 'the panel beside the phone');
  assert.equal(await page.evaluate(() => document.getElementById('system').inert), false);
  await page.setViewportSize({ width: 375, height: 667 });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('system-toggle')).display !== 'none');
  assert.deepEqual(await box('#screen'), { x: 0, y: 0, width: 375, height: 667 });
  assert.deepEqual(phone.consoleErrors, []);
});

test('another phone\'s window: the screen scales to fill its width, whole, and a drag scrolls as far as the finger went', async () => {
  const page = phone.page;
  await page.setViewportSize({ width: 414, height: 896 });
  await page.waitForFunction(() => Math.abs(document.getElementById('screen').getBoundingClientRect().width - 414) < 0.5);
  const screen = await box('#screen');
  assert.ok(Math.abs(screen.x) < 0.5 && Math.abs(screen.width - 414) < 0.5, JSON.stringify(screen));
  assert.ok(screen.y >= 0 && screen.y + screen.height <= 896 + 0.5, JSON.stringify(screen));
  const scale = 414 / 375;

  // Back to the menu, then the library's list, dragged up by a finger: the list moves by as
  // many of the screen's points as the finger moved on the scaled screen.
  const back = findView(await phone.screenJson(), (v) => v.kind === 'navigationBar' && v.backButton && !v.hidden);
  if (back) await phone.tapView(back.backButton);
  await phone.waitForText('Saved Files');
  await phone.tapText('Saved Files');
  await phone.waitForText('tone 19.wav');
  const table = await waitFor('the list', async () => allViews(await phone.screenJson()).find((v) =>
    v.kind === 'table' && allViews({ root: v }).some((inner) => inner.text === 'tone 19.wav')));
  const list = await box(`#screen [data-view-id="${table.id}"]`);
  const x = list.x + list.width / 2;
  const from = list.y + list.height * 0.8;
  await phone.touchDrag({ x, y: from }, { x, y: from - 200 * scale }, { steps: 10 });
  const offset = await waitFor('the list scrolled', async () => {
    const now = findView(await phone.screenJson(), (v) => v.id === table.id);
    return now.contentOffset && now.contentOffset.y > 0 ? now.contentOffset.y : null;
  });
  assert.ok(Math.abs(offset - 200) <= 3, `scrolled ${offset} points`);

  await page.setViewportSize({ width: 375, height: 667 });
  await waitFor('the screen back at its size', async () => (await box('#screen')).width === 375);
  assert.deepEqual(phone.consoleErrors, []);
});
