// The audio editor in the browser: trim a saved song from the library, drag the slider to set
// the marks, clip, play, and save the marked range as mp3 under a typed name; a name that
// would leave the documents folder is refused, and the rating prompt comes at the second save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, allViews, findView, temporaryFolder, waitFor as waitForScreen } from './harness.mjs';

let app;
let phone;
let home;
let heard;

const CLICK_AT = 5.0;
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 20000, interval: 100, ...options });

before(async () => {
  // A saved 12-second m4a: a quiet tone with a click at 5.0 s; the output format is mp3.
  home = temporaryFolder('editor-home');
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `aevalsrc=0.2*sin(2*PI*440*t)+if(between(t\\,${CLICK_AT}\\,${CLICK_AT + 0.001})\\,0.95*sin(PI*(t-${CLICK_AT})/0.001)\\,0):s=44100:d=12`,
    '-c:a', 'aac', '-b:a', '192k', path.join(home, 'Documents', 'song.m4a')], { timeout: 60000 });
  writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), JSON.stringify({
    audio_format: 2,
    ShowHelpMainMenu: true,
    ShowHelpSavedFiles: true,
  }));
  // A store page to rate on: without one the application never asks for a rating.
  writeFileSync(path.join(home, 'config.json'), JSON.stringify({ storeURL: 'https://store.example.org/sondrift' }));
  heard = path.join(temporaryFolder('speaker'), 'heard.wav');
  app = await startApp({ home, args: ['--speaker', `wav:${heard}`] });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop({ keepHome: false });
  if (heard) rmSync(path.dirname(heard), { recursive: true, force: true });
});

// The sound of a file as mono 16-bit samples at 44100 Hz, decoded by ffmpeg.
function decode(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', '44100', '-'],
    { timeout: 60000, maxBuffer: 64 * 1024 * 1024 });
  const samples = new Int16Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 2));
  let loudest = 0;
  let at = -1;
  samples.forEach((s, i) => { if (Math.abs(s) > loudest) { loudest = Math.abs(s); at = i; } });
  return { seconds: samples.length / 44100, clickAt: at / 44100 };
}

async function view(test) {
  return findView(await phone.screenJson(), test);
}

function defaults() {
  return JSON.parse(readFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), 'utf8'));
}

// Every file under the home, as paths relative to it.
function filesUnder(folder, prefix = '') {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const relative = path.join(prefix, entry.name);
    return entry.isDirectory() ? filesUnder(path.join(folder, entry.name), relative) : [relative];
  });
}

// Drags a control sideways by the mouse, from one point to another, in steps.
async function drag(fromX, fromY, toX, toY) {
  const mouse = phone.page.mouse;
  await mouse.move(fromX, fromY);
  await mouse.down();
  for (let i = 1; i <= 8; i += 1) await mouse.move(fromX + (toX - fromX) * i / 8, fromY + (toY - fromY) * i / 8);
  await mouse.up();
}

// Opens the library's row of a file and taps its trim button: the editor comes on top.
async function trimFromLibrary(name) {
  await phone.tapText('Saved Files');
  await phone.waitForText(name);
  const cell = await waitFor(`the row of ${name}`, async () => {
    const screen = await phone.screenJson();
    return allViews(screen).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell'
      && allViews({ root: v }).some((inside) => inside.text === name));
  });
  // A sideways drag on the row shows its buttons.
  const box = await phone.page.locator(`[data-view-id="${cell.id}"]`).boundingBox();
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  await drag(box.x + box.width - 20, box.y + box.height / 2, box.x + 40, box.y + box.height / 2);
  await phone.page.waitForFunction((n) => window.sondrift.inputsSent > n, before, { timeout: 5000 });
  const trim = await waitFor('the trim button', () => view((v) => v.kind === 'button' && v.image === 'save_trim' && !v.hidden));
  await phone.tapView(trim.id);
  await phone.waitForText('Mark In');
  await waitFor('the song loaded', () => view((v) => v.kind === 'label' && /^Duration: 0:0:[1-9]/.test(v.text || '')));
}

// Moves the editor's slider to about `seconds` by dragging its thumb, correcting the aim as a
// person does when the thumb stops short; answers the value the application took.
async function slideTo(seconds) {
  const slider = await view((v) => v.kind === 'slider' && v.enabled !== false);
  assert.ok(slider, 'the slider');
  const input = phone.page.locator(`input[data-view-id="${slider.id}"]`);
  const box = await input.boundingBox();
  const y = box.y + box.height / 2;
  const perSecond = box.width / (slider.max - slider.min);
  let from = box.x + (slider.value - slider.min) * perSecond;
  let to = box.x + (seconds - slider.min) * perSecond;
  let value = slider.value;
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
    await drag(from, y, to, y);
    await phone.page.waitForFunction((n) => {
      const s = window.sondrift;
      return s.inputsSent > n && s.inputsAnswered >= s.inputsSent && s.revision >= s.answeredRevision;
    }, before, { timeout: 10000 });
    value = (await view((v) => v.id === slider.id)).value;
    if (Math.abs(value - seconds) < 0.05) break;
    from = to;
    to += (seconds - value) * perSecond;
  }
  assert.ok(Math.abs(value - seconds) < 0.1, `the slider at ${value} s, wanted ${seconds} s`);
  return value;
}

// The name alert: its title, its text field and its Save action.
async function nameAlert() {
  return waitFor('the name alert', async () => (await phone.screenJson()).alerts?.[0]);
}

// Types the name into the alert that asks for one and taps the alert's Save.
async function answerName(name) {
  const alert = await nameAlert();
  assert.equal(alert.textFields.length, 1);
  await phone.typeInto(alert.textFields[0].id, name);
  await phone.tapView(alert.actions.find((a) => a.title === 'Save').id);
}

// Taps the editor's Save, then names the file.
async function saveAs(name) {
  await phone.tapText('Save');
  await answerName(name);
}

test('a saved song is trimmed, clipped between dragged marks, played and saved as mp3', async () => {
  const documents = path.join(home, 'Documents');
  await phone.waitForText('Saved Files');
  await trimFromLibrary('song.m4a');

  // The waveform was drawn.
  const plot = await waitFor('the waveform', () => view((v) => v.kind === 'audioPlot' && v.points > 0));
  assert.ok(plot.fill && plot.mirror);

  // Marks by dragging the slider and tapping Mark In / Mark Out.
  const markIn = await slideTo(2.7);
  await phone.tapText('Mark In');
  const markOut = await slideTo(9.9);
  await phone.tapText('Mark Out');
  await waitFor('the marked length', () => view((v) => v.kind === 'label' && v.text === `Duration: 0:0:${(markOut - markIn).toFixed(3)}`
    || (v.kind === 'label' && /^Duration: 0:0:7\.\d{3}$/.test(v.text || ''))));

  // Clip: the editor loads the clip from the temporary folder.
  const before = new Set(readdirSync(path.join(home, 'tmp')));
  await phone.tapText('Clip');
  const clipName = await waitFor('the clip', () => readdirSync(path.join(home, 'tmp'))
    .find((n) => !before.has(n) && /^\d{4}-\d\d-\d\d_\d\d:\d\d:\d\d\.m4a$/.test(n)));
  await phone.waitForNoText('Clipping…', { timeout: 30000 });
  await waitFor('the clip loaded', () => view((v) => v.kind === 'label' && /^Duration: 0:0:7\.\d{3}$/.test(v.text || '')));
  const clip = decode(path.join(home, 'tmp', clipName));
  assert.ok(Math.abs(clip.seconds - (markOut - markIn)) < 0.03, `the clip lasts ${clip.seconds} s, marked ${markOut - markIn} s`);
  assert.ok(Math.abs(clip.clickAt - (CLICK_AT - markIn)) < 0.03, `the click at ${clip.clickAt} s`);
  await phone.screenshot('audio-editor-clip');

  // Play: the sound goes through the speaker and the position moves.
  await phone.tapText('Play');
  await waitFor('the position to move', () => view((v) => v.kind === 'label' && /^Current: 0:0:[1-9]/.test(v.text || '')));
  await phone.tapText('Stop');
  await phone.waitForText('Play');
  assert.ok(existsSync(heard) && statSync(heard).size > 44100 * 2);

  // A name that leaves the documents folder is refused and asked again; nothing is written.
  const filesBefore = filesUnder(home).filter((f) => !f.startsWith('Library'));
  await saveAs('../x');
  await waitFor('the name asked again', async () =>
    (await phone.screenJson()).alerts?.[0]?.title === 'This name cannot be used for a file');
  assert.deepEqual(filesUnder(home).filter((f) => !f.startsWith('Library')), filesBefore);

  // "cut": Documents/cut.mp3, and the menu comes back.
  await answerName('cut');
  const mp3 = path.join(documents, 'cut.mp3');
  await waitFor('cut.mp3', () => existsSync(mp3), { timeout: 30000 });
  await phone.waitForText('Video to Audio', { timeout: 15000 });
  await waitFor('the menu on top', async () => !(await view((v) => v.kind === 'button' && v.title === 'Mark In')));
  const saved = decode(mp3);
  assert.ok(Math.abs(saved.seconds - clip.seconds) < 0.05, `cut.mp3 lasts ${saved.seconds} s`);
  assert.ok(!existsSync(path.join(home, 'x.mp3')) && !existsSync(path.join(home, 'tmp', 'x.m4a')));
  assert.equal(defaults().clipsExported, 1);

  // The second save asks for a rating, the third does not.
  await trimFromLibrary('cut.mp3');
  await saveAs('cut2');
  const rating = await waitFor('the rating prompt', async () =>
    (await phone.screenJson()).alerts?.find((a) => a.title === 'Rate Sondrift'), { timeout: 30000 });
  assert.equal(defaults().clipsExported, 2);
  await phone.tapView(rating.actions.find((a) => a.title === 'Remind Me Later').id);
  await waitFor('the rating prompt to go', async () => !(await phone.screenJson()).alerts?.length);
  await trimFromLibrary('cut2.mp3');
  await saveAs('cut3');
  await waitFor('cut3.mp3', () => existsSync(path.join(documents, 'cut3.mp3')), { timeout: 30000 });
  await waitFor('clipsExported 3', () => defaults().clipsExported === 3);
  await phone.waitForText('Video to Audio');
  assert.deepEqual((await phone.screenJson()).alerts || [], []);
  assert.deepEqual(phone.consoleErrors, []);
});
