// The voice changer in the browser, from a microphone take to a saved mp3: record a 440-Hz tone
// played as the microphone, stop, hear it in the Minion voice, save it as "mytake" in the mp3
// format; the file is three quarters of the take long, ten semitones higher, and the saved-file
// library lists it first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  temporaryFolder, allViews, waitFor as waitForScreen, writeTone, readWave, prepareHome, startAndOpen,
  closeAndRemove,
} from './harness.mjs';

const RATE = 44100;
const TONE_HZ = 440;

let app;
let phone;
let home;
let work;

// Decodes any file with ffmpeg to mono 16-bit samples at 44100 Hz.
function decode(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', String(RATE), '-'],
    { timeout: 60000, maxBuffer: 64 * 1024 * 1024 });
  const samples = new Int16Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 2));
  return Float64Array.from(samples, (s) => s / 32768);
}

// The strongest frequency between lo and hi (1-Hz steps) over a stretch of samples.
function strongestFrequency(samples, lo, hi) {
  let best = lo;
  let bestLevel = -1;
  for (let f = lo; f <= hi; f += 1) {
    let re = 0;
    let im = 0;
    const w = (2 * Math.PI * f) / RATE;
    for (let n = 0; n < samples.length; n++) {
      re += samples[n] * Math.cos(w * n);
      im -= samples[n] * Math.sin(w * n);
    }
    const level = re * re + im * im;
    if (level > bestLevel) {
      bestLevel = level;
      best = f;
    }
  }
  return best;
}

// Recording, rendering and saving take their time: every wait here allows 20 s.
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 20000, interval: 100, ...options });

// The first visible view of the screen for which the test answers true.
async function findShown(test) {
  return allViews(await phone.screenJson()).find(test);
}

before(async () => {
  work = temporaryFolder('voice');
  const tone = path.join(work, 'tone.wav');
  writeTone(tone, 3, TONE_HZ);
  // The user's choices before start: mp3 output, and the walkthroughs already seen.
  home = prepareHome('voice-home', {
    defaults: {
      audio_format: 2,
      ShowHelpMainMenu: true,
      ShowHelpVoiceChanger: true,
      ShowHelpSavedFiles: true,
    },
    // A store page to rate on: without one the application never asks for a rating.
    config: { storeURL: 'https://store.example.org/sondrift' },
  });
  ({ app, phone } = await startAndOpen({ home, args: ['--mic', `wav:${tone}`] }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

test('a take in the Minion voice is saved as mp3 and listed first', async () => {
  const caches = path.join(home, 'Library', 'Caches');
  const documents = path.join(home, 'Documents');

  // The menu's voice changer row.
  await phone.tapText('Voice Changer');
  const record = await waitFor('the record button', () =>
    findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
  // The effects grid stays hidden until there is a take; the page does not fetch its pictures
  // with the screen.
  const hiddenPictures = await phone.page.evaluate(() => [...document.querySelectorAll('#screen .v.hidden img.picture')]
    .map((img) => img.getAttribute('src')));
  assert.ok(hiddenPictures.length >= 21, `${hiddenPictures.length} pictures in hidden views`);
  assert.deepEqual(hiddenPictures.filter(Boolean), []);
  // The take can last no longer than the time from the record tap to the stop tap's answer.
  const recordTapped = Date.now();
  await phone.tapView(record.id);

  // Record until the take view shows two seconds, then stop.
  await waitFor('two seconds of recording', () =>
    findShown((v) => v.kind === 'label' && /^\d+\.\d$/.test(v.text || '') && Number(v.text) >= 2.0));
  const stop = await findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_stop');
  assert.ok(stop, 'the stop control shows while recording');
  await phone.tapView(stop.id);
  const stopAnswered = Date.now();

  // The take is usable once its report has come: Save is enabled then.
  await waitFor('the take', () =>
    findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const takeFrames = readWave(path.join(caches, 'record.wav')).samples.length;  // mono
  const longest = ((stopAnswered - recordTapped) / 1000 + 0.05) * RATE;
  assert.ok(takeFrames > 2 * RATE && takeFrames < longest,
    `take of ${takeFrames} frames, at most ${Math.round(longest)} between the taps`);

  // The Minion cell, known by its picture.
  const minion = await waitFor('the Minion cell', () =>
    findShown((v) => v.kind === 'image' && v.image === 'Minion'));
  // Its picture loads once the grid shows.
  await phone.page.waitForFunction((id) => {
    const img = document.querySelector(`#screen .v[data-view-id="${id}"] img.picture`);
    return !!img && img.complete && img.naturalWidth > 0 && /name=Minion$/.test(img.getAttribute('src'));
  }, minion.id, { timeout: 10000 });
  await phone.tapView(minion.id);
  await waitFor('the rendered voice playing', async () => {
    const screen = await phone.screenJson();
    const covering = allViews(screen).find((v) => v.kind === 'loading');
    const stopPlay = allViews(screen).find((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop');
    return !covering && stopPlay && existsSync(path.join(caches, 'SoundWithEffects.wav'));
  });
  // The first Minion asks for a rating, over the playing voice; nothing else is shown.
  const alerts = (await phone.screenJson()).alerts || [];
  assert.equal(alerts.length, 1, JSON.stringify(alerts.map((a) => a.title)));
  assert.equal(alerts[0].title, 'Rate Sondrift');
  await phone.tapView(alerts[0].actions.find((a) => a.title === 'Remind Me Later').id);
  await waitFor('the rating prompt to go', async () => !(await phone.screenJson()).alerts?.length);
  const defaults = JSON.parse(readFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), 'utf8'));
  assert.equal(defaults.minionPlayed, 1);

  // Save, and name the file.
  await phone.tapText('Save');
  const alert = await waitFor('the name alert', async () => (await phone.screenJson()).alerts?.[0]);
  assert.equal(alert.textFields.length, 1);
  await phone.typeInto(alert.textFields[0].id, 'mytake');
  const save = alert.actions.find((a) => a.title === 'Save');
  assert.ok(save);
  await phone.tapView(save.id);

  // The converter's answer takes the user back to the menu.
  const mp3 = path.join(documents, 'mytake.mp3');
  await waitFor('Documents/mytake.mp3', () => existsSync(mp3), { timeout: 30000 });
  await waitFor('the menu', async () =>
    !(await findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1')) &&
    (await findShown((v) => v.kind === 'tabBarItem' && v.title === 'Saved Files')));

  // The file decodes, lasts three quarters of the take and sounds ten semitones higher.
  const samples = decode(mp3);
  const seconds = samples.length / RATE;
  const expected = (0.75 * takeFrames) / RATE;
  assert.ok(Math.abs(seconds - expected) < 0.15, `mp3 of ${seconds.toFixed(3)} s, expected about ${expected.toFixed(3)} s`);
  const middle = samples.subarray(Math.floor(samples.length * 0.3), Math.floor(samples.length * 0.3) + RATE / 2);
  const frequency = strongestFrequency(middle, 600, 1000);
  assert.ok(Math.abs(frequency - 784) < 8, `main frequency ${frequency} Hz`);

  // The saved-file library lists the new file first.
  await phone.tapText('Saved Files');
  const first = await waitFor('the first row', async () => {
    const cells = allViews(await phone.screenJson())
      .filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell')
      .sort((a, b) => a.frame.y - b.frame.y);
    return cells[0];
  });
  const texts = allViews({ root: first }).filter((v) => v.kind === 'label').map((v) => v.text);
  assert.ok(texts.includes('mytake.mp3'), `first row shows ${JSON.stringify(texts)}`);
  assert.deepEqual(phone.consoleErrors, []);
});

// What of each element the page shows, in page pixels: its box cut by every clipping box
// around it, or null when it is not drawn. Runs in the page.
function shownBoxesInPage(ids) {
  const shown = (el) => {
    if (!el || el.getClientRects().length === 0) return null;
    const r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      if (getComputedStyle(a).overflow === 'visible') continue;
      const c = a.getBoundingClientRect();
      box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top),
        right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
      if (box.right <= box.left || box.bottom <= box.top) return null;
    }
    return box;
  };
  return ids.map((id) => shown(document.querySelector(`#screen .v[data-view-id="${id}"]`)));
}

test('the effects grid never shows over the record area while a take starts', async () => {
  // Back from the library to the menu, and into the voice changer again.
  const bar = await findShown((v) => v.kind === 'navigationBar');
  if (bar?.backButton) await phone.tapView(bar.backButton);
  await waitFor('the menu', async () => !(await findShown((v) => v.kind === 'navigationBar'))?.backButton &&
    (await phone.hasText('Voice Changer')));
  // The way back takes its transition: a tap lands once the screen has stayed still.
  for (;;) {
    const still = await phone.revision();
    if (!(await phone.waitForRevisionAfter(still, { timeout: 700 }).then(() => true, () => false))) break;
  }
  await phone.tapText('Voice Changer');
  const record = await waitFor('the record button', () =>
    findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
  // A first take brings the grid into view below the record area.
  await phone.tapView(record.id);
  await waitFor('a second of recording', () =>
    findShown((v) => v.kind === 'label' && /^\d+\.\d$/.test(v.text || '') && Number(v.text) >= 1.0));
  await phone.tapView((await findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_stop')).id);
  await waitFor('the take', () => findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const screen = await phone.screenJson();
  const grid = allViews(screen).find((v) => v.kind === 'collection');
  const cells = allViews({ root: grid }).filter((v) => v.kind === 'cell').map((v) => v.id);
  assert.ok(cells.length >= 12, 'the grid shows its cells');
  const area = allViews(screen).find((v) => v.kind === 'button' && v.backgroundImage === 'mic_1');

  // A new take: every 50 ms, for a second, what the page shows of the grid stays clear of
  // the record button; a screenshot of each moment is kept.
  await phone.tapView(area.id);
  const overlaps = [];
  const started = Date.now();
  for (let shot = 0; Date.now() - started < 1000; shot += 1) {
    const [button, ...boxes] = await phone.page.evaluate(shownBoxesInPage, [area.id, ...cells]);
    assert.ok(button, 'the record area is drawn');
    for (const box of boxes) {
      if (box && box.left < button.right && button.left < box.right && box.top < button.bottom && button.top < box.bottom)
        overlaps.push(`${Date.now() - started} ms: ${JSON.stringify(box)}`);
    }
    if (shot % 4 === 0) await phone.screenshot(`voice-take-start-${String(shot).padStart(2, '0')}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.deepEqual(overlaps, []);
  const stop = await waitFor('the stop control', () => findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_stop'));
  await phone.tapView(stop.id);
  await waitFor('the take', () => findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  assert.deepEqual(phone.consoleErrors, []);
});
