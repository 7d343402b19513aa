// A touch the system takes away (touchcancel: a call, the notification shade) in the middle
// of a drag leaves no control held: a saved file's position slider goes on following its
// preview.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, prepareHome, waitFor, allViews, writeTone } from './harness.mjs';

let app;
let phone;

before(async () => {
  const home = prepareHome('touch-cancel', { defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true } });
  mkdirSync(path.join(home, 'Documents'));
  writeTone(path.join(home, 'Documents', 'long.wav'), 60, 440);
  app = await startApp({ home });
  phone = await openPhone(app, { touch: true });
});

after(async () => {
  await phone?.close();
  await app?.stop();
});

test('a saved file\'s position slider follows its preview after a drag the system cancelled', async () => {
  const shown = async () => allViews(await phone.screenJson());
  await phone.tapText('Saved Files');
  const cell = await waitFor('the row', async () => (await shown()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell'));
  const play = allViews({ root: cell }).find((v) => v.kind === 'button' && v.image === 'save_play');
  const slider = allViews({ root: cell }).find((v) => v.kind === 'slider');
  await phone.tapView(play.id);

  const input = phone.page.locator(`#screen input[data-view-id="${slider.id}"]`);
  const box = await input.boundingBox();
  const y = box.y + box.height / 2;
  const cdp = await phone.context.newCDPSession(phone.page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: box.x + 3, y, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: box.x + box.width * 0.3, y, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  await cdp.detach();
  const left = Number(await input.inputValue());

  // The preview plays on from where the drag left it, and the page's slider with it.
  const phoneValue = async () => allViews({ root: (await shown()).find((v) => v.id === cell.id) }).find((v) => v.id === slider.id).value;
  await waitFor('the preview to play on', async () => (await phoneValue()) > left + 2, { timeout: 10000 });
  await waitFor('the page\'s slider to follow', async () =>
    Math.abs(Number(await input.inputValue()) - (await phoneValue())) < 1.5, { timeout: 5000 });
  assert.deepEqual(phone.consoleErrors, []);
});
