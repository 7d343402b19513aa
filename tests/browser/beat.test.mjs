// The beat calculator in the browser: a live take of a 120-BPM click played as the microphone
// is measured at about 120 BPM and its file removed; a saved click file is measured twice more,
// and the third tempo asks for a rating; the beat history lists the three, newest first, and a
// row dragged to the left offers "Delete", which removes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  temporaryFolder, allViews, waitFor as waitForEvery, writeClickTrack, prepareHome, startAndOpen, closeAndRemove,
} from './harness.mjs';

const RATE = 44100;

let app;
let phone;
let home;
let work;

function waitFor(what, check, { timeout = 20000, interval = 100 } = {}) {
  return waitForEvery(what, check, { timeout, interval });
}

async function findShown(check) {
  return allViews(await phone.screenJson()).find(check);
}

async function tapButton(title) {
  const button = await waitFor(`the button "${title}"`, () =>
    findShown((v) => v.kind === 'button' && v.title === title && v.enabled !== false && (v.alpha ?? 1) > 0));
  await phone.tapView(button.id);
}

// The tempo the screen shows once an analysis has ended.
async function shownTempo() {
  const label = await waitFor('a tempo', () =>
    findShown((v) => v.kind === 'label' && /^\d+(\.\d+)? BPM$/.test(v.text || '')), { timeout: 30000 });
  return Number.parseFloat(label.text);
}

function readDefaults() {
  return JSON.parse(readFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), 'utf8'));
}

before(async () => {
  work = temporaryFolder('beat');
  const click = path.join(work, 'click120.wav');
  writeClickTrack(click, 120, 30);
  home = prepareHome('beat-home', {
    defaults: {
      ShowHelpMainMenu: true,
      ShowHelpBeatCalculator: true,
    },
    // A store page to rate on: without one the application never asks for a rating.
    config: { storeURL: 'https://store.example.org/sondrift' },
  });
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  writeClickTrack(path.join(home, 'Documents', 'Saved Click.wav'), 120, 20);
  writeClickTrack(path.join(home, 'Documents', 'Keep Me.wav'), 120, 10);
  ({ app, phone } = await startAndOpen({ home, args: ['--mic', `wav:${click}`] }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

// The navigation bar drawn now: its title and whether it offers a way back.
async function navigationBar() {
  const bar = allViews(await phone.screenJson()).find((v) => v.kind === 'navigationBar');
  return { title: bar?.title, back: bar?.backButton };
}

test('the ".Second" quick action opens the beat calculator, once', async () => {
  await waitFor('the menu', async () => (await phone.hasText('Beat Calculator')) && !(await navigationBar()).back);
  await phone.quickAction('.Second');
  await waitFor('the calculator', () => findShown((v) => v.kind === 'button' && v.title === 'Choose a Song'));
  // Already on top: a second quick action pushes nothing.
  await phone.quickAction('.Second');
  const bar = await navigationBar();
  assert.equal(bar.title, 'Beat Calculator');
  assert.ok(bar.back, 'a way back to the menu');
  await phone.tapView(bar.back);
  await waitFor('the menu again', async () => !(await navigationBar()).back &&
    !(await findShown((v) => v.kind === 'button' && v.title === 'Choose a Song')));
});

test('a live take, two saved-file tempos, the rating prompt and the history', async () => {
  const documents = path.join(home, 'Documents');
  await phone.tapText('Beat Calculator');

  // Live: record the click for twelve seconds, stop, measure.
  await tapButton('Live');
  await waitFor('twelve seconds of recording', () =>
    findShown((v) => v.kind === 'label' && /^\d+\.\d$/.test(v.text || '') && Number(v.text) >= 12), { timeout: 30000 });
  await tapButton('Stop');
  await waitFor('the take named', () => findShown((v) => v.kind === 'label' && v.text === 'Recording'));
  await tapButton('BPM');
  const live = await shownTempo();
  assert.ok(Math.abs(live - 120) <= 2, `live take at ${live} BPM`);
  await waitFor('the take file removed', () => !existsSync(path.join(documents, 'record.wav')));
  assert.equal((await phone.screenJson()).alerts?.length ?? 0, 0, 'no rating prompt at the first tempo');

  // A saved file, twice: the third tempo over all asks for a rating.
  for (let round = 2; round <= 3; round++) {
    await tapButton('Choose a Song');
    const sheet = await waitFor('the source sheet', async () => (await phone.screenJson()).alerts?.[0]);
    await phone.tapView(sheet.actions.find((a) => a.title === 'Saved Files').id);
    await phone.tapText('Saved Click.wav');
    await waitFor('the saved file named', () => findShown((v) => v.kind === 'label' && v.text === 'Saved Click'));
    // The picker has gone once none of its rows shows.
    await waitFor('the picker to go', async () => !(await findShown((v) => v.kind === 'cell')));
    await tapButton('BPM');
    const tempo = await shownTempo();
    assert.ok(Math.abs(tempo - 121) <= 2, `saved file at ${tempo} BPM`);
    await waitFor(`tempo ${round} counted`, () => readDefaults().beatsFound === round);
    const alerts = (await phone.screenJson()).alerts || [];
    if (round === 2) {
      assert.equal(alerts.length, 0, 'no rating prompt at the second tempo');
    } else {
      const prompt = await waitFor('the rating prompt', async () => (await phone.screenJson()).alerts?.[0]);
      assert.equal(prompt.title, 'Rate Sondrift');
      await phone.tapView(prompt.actions.find((a) => a.title === 'Remind Me Later').id);
    }
  }
  assert.ok(existsSync(path.join(documents, 'Saved Click.wav')), 'the saved file is kept');

  // The history: three rows, newest first; drag the newest to the left and delete it.
  await tapButton('History');
  const rows = async () => allViews(await phone.screenJson())
    .filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SimpleTableItem')
    .sort((a, b) => a.frame.y - b.frame.y);
  const shown = await waitFor('three rows', async () => ((await rows()).length === 3 ? rows() : null));
  const text = (cell) => allViews({ root: cell }).filter((v) => v.kind === 'label').map((v) => v.text).join(' ');
  assert.match(text(shown[0]), /^Saved Click: \d+\.\d BPM$/);
  assert.match(text(shown[2]), /^Recording: \d+\.\d BPM$/);

  const box = await phone.page.locator(`[data-view-id="${shown[0].id}"]`).first().boundingBox();
  await phone.page.mouse.move(box.x + box.width - 40, box.y + box.height / 2);
  await phone.page.mouse.down();
  await phone.page.mouse.move(box.x + 40, box.y + box.height / 2, { steps: 8 });
  await phone.page.mouse.up();
  await tapButton('Delete');
  await waitFor('two rows', async () => (await rows()).length === 2);
  const left = await rows();
  assert.match(text(left[1]), /^Recording:/);

  await tapButton('Back');
  await waitFor('the calculator again', () => findShown((v) => v.kind === 'button' && v.title === 'Choose a Song'));
  assert.deepEqual(phone.consoleErrors, []);
});

// Opening the music library and the saved files from the sheet and leaving both without a
// choice chooses nothing: the saved file chosen before is measured and stays in the library.
test('a saved file measured after both pickers were left without a choice is kept', async () => {
  const kept = path.join(home, 'Documents', 'Keep Me.wav');
  await tapButton('Choose a Song');
  let sheet = await waitFor('the source sheet', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.tapView(sheet.actions.find((a) => a.title === 'Saved Files').id);
  await phone.tapText('Keep Me.wav');
  await waitFor('the saved file named', () => findShown((v) => v.kind === 'label' && v.text === 'Keep Me'));
  await waitFor('the picker to go', async () => !(await findShown((v) => v.kind === 'cell')));

  await tapButton('Choose a Song');
  sheet = await waitFor('the source sheet', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.tapView(sheet.actions.find((a) => a.title === 'Music Library').id);
  await tapButton('Cancel');
  await waitFor('the music picker to go', async () => !(await phone.hasText('Cancel')));

  await tapButton('Choose a Song');
  sheet = await waitFor('the source sheet', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.tapView(sheet.actions.find((a) => a.title === 'Saved Files').id);
  await waitFor('the saved files', () => findShown((v) => v.kind === 'cell'));
  await phone.tapView((await navigationBar()).back);
  await waitFor('the calculator again', async () => (await navigationBar()).title === 'Beat Calculator');

  await tapButton('BPM');
  const tempo = await shownTempo();
  assert.ok(Math.abs(tempo - 121) <= 2, `saved file at ${tempo} BPM`);
  await waitFor('the whole song analysed', () => findShown((v) => v.kind === 'label' && v.text === 'Progress: 100%'));
  assert.ok(existsSync(kept), 'the saved file is kept');
  assert.deepEqual(phone.consoleErrors, []);
});
