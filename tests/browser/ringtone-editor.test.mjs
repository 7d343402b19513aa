// The ringtone editor in the browser: the menu's Ringtones button, a saved song chosen from
// the source sheet, its waveform, the start slider dragged to 90.5 s, both fades, the name
// typed into the alert and the ringtone made in Documents; a song shorter than the window is
// refused; the song plays through the speaker; Ctrl+wheel on the waveform zooms it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, findView, temporaryFolder, waitFor } from './harness.mjs';

let app;
let phone;
let home;
let heard;

before(async () => {
  home = temporaryFolder('home');
  const documents = path.join(home, 'Documents');
  mkdirSync(documents, { recursive: true });
  const tone = (seconds, name) => execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `sine=frequency=1000:duration=${seconds}:sample_rate=44100`,
    '-c:a', 'pcm_s16le', path.join(documents, name)], { timeout: 60000 });
  tone(180, 'tone180.wav');
  tone(29, 'short29.wav');
  heard = path.join(temporaryFolder('speaker'), 'heard.wav');
  app = await startApp({ home, args: ['--speaker', `wav:${heard}`] });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop({ keepHome: false });
  if (home) rmSync(home, { recursive: true, force: true });
  if (heard) rmSync(path.dirname(heard), { recursive: true, force: true });
});

// A fresh home shows the walkthrough of the main menu at the first start, and the
// library's at its first visit: waited for (a busy machine may take seconds) and skipped.
async function skipWalkthrough() {
  await phone.waitForText('Skip', { timeout: 20000 });
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
}

async function shown(test) {
  return findView(await phone.screenJson(), (v) => !v.hidden && test(v));
}

async function button(imageName) {
  return waitFor(`the button ${imageName}`, () => shown((v) => v.kind === 'button' &&
    JSON.stringify(v).includes(`"${imageName}`)));
}

async function sheetAction(title) {
  const screen = await waitFor('the source sheet', async () => {
    const s = await phone.screenJson();
    return s.alerts.length ? s : null;
  });
  const sheet = screen.alerts[screen.alerts.length - 1];
  return sheet.actions.find((a) => a.title === title);
}

// Opens the editor from the menu and chooses a saved song from its source sheet.
async function openEditorWith(fileName) {
  if (!(await shown((v) => v.kind === 'label' && (v.text || '').startsWith('Start Time:')))) {
    await phone.tapText('Ringtones');
  } else {
    await phone.tapText('+');
  }
  const saved = await waitFor('the sheet', () => sheetAction('Saved Files'));
  await phone.tapView(saved.id);
  await phone.tapText(fileName);
  await waitFor('the waveform', () => shown((v) => v.kind === 'audioPlot' && v.points > 0),
    { timeout: 20000 });
  await waitFor('the loading overlay to go', async () => !(await phone.hasText('Loading...')));
}

// Taps a view once nothing covers it any more (a screen that just left may still be sliding
// away over it), as a person waits for the screen to settle.
async function tapWhenShown(id) {
  const target = phone.page.locator(`[data-view-id="${id}"]`).first();
  await waitFor(`view ${id} to be reachable`, async () => {
    const box = await target.boundingBox();
    if (!box) return false;
    return phone.page.evaluate(([x, y, wanted]) => {
      const hit = document.elementFromPoint(x, y);
      const view = hit && hit.closest('[data-view-id]');
      return !!view && view.dataset.viewId === wanted;
    }, [box.x + box.width / 2, box.y + box.height / 2, String(id)]);
  });
  return phone.tapView(id);
}

// Starts converting: the convert button, then the name typed into the alert.
async function convertAs(name) {
  const convert = await waitFor('the convert button', () => shown((v) => v.kind === 'button' && v.title === 'Create Ringtone'));
  await tapWhenShown(convert.id);
  const alert = await waitFor('the name alert', async () => {
    const s = await phone.screenJson();
    const a = s.alerts.find((x) => x.title === 'Name of ringtone');
    return a && a.textFields && a.textFields.length ? a : null;
  });
  await phone.typeInto(alert.textFields[0].id, name);
  await phone.tapView(alert.actions.find((a) => a.title === 'Start Converting').id);
}

async function slider() {
  return waitFor('the start slider', () => shown((v) => v.kind === 'slider'));
}

// Moves the start slider to a value, as a drag of its thumb leaves it.
async function setStart(seconds) {
  const s = await slider();
  await phone.page.locator(`input[data-view-id="${s.id}"]`).fill(String(seconds));
  await waitFor(`the slider at ${seconds}`, async () => Math.abs((await slider()).value - seconds) < 1e-6);
}

// The loudest sample the speaker wrote after a byte offset of its WAVE file.
function loudestSince(offset) {
  if (!existsSync(heard)) return 0;
  const bytes = readFileSync(heard);
  const from = Math.max(44, offset) & ~1;
  let loudest = 0;
  for (let i = from; i + 1 < bytes.length; i += 2) loudest = Math.max(loudest, Math.abs(bytes.readInt16LE(i)));
  return loudest;
}

function probe(file) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'format=format_name,duration:stream=codec_name', '-of', 'json', file], { timeout: 30000 }));
}

function levels(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', '44100', '-'],
    { timeout: 60000, maxBuffer: 64 * 1024 * 1024 });
  const samples = new Int16Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 2));
  const db = (from, to) => {
    let sum = 0;
    const a = Math.floor(from * 44100);
    const b = Math.min(samples.length, Math.floor(to * 44100));
    for (let i = a; i < b; i++) sum += samples[i] * samples[i];
    return 20 * Math.log10(Math.sqrt(sum / Math.max(1, b - a)) / 32768 + 1e-12);
  };
  return { seconds: samples.length / 44100, db };
}

test('a ringtone with both fades from a saved 180-second tone', async () => {
  await skipWalkthrough();
  await openEditorWith('tone180.wav');
  assert.ok(await phone.hasText('00:00 / 03:00'));

  await setStart(90.5);
  await phone.waitForText('Start Time: 01:30');
  await phone.waitForText('End Time: 02:00');

  // Playing sends the song to the speaker.
  const play = await button('play1');
  const before = existsSync(heard) ? statSync(heard).size : 0;
  await phone.tapView(play.id);
  await button('pause');
  await waitFor('the song to be heard', () => loudestSince(before) > 1000, { timeout: 15000 });
  await phone.tapView((await button('pause')).id);
  await button('play1');

  // Ctrl and the wheel over the waveform zoom it.
  const plot = await shown((v) => v.kind === 'audioPlot');
  const box = await phone.page.locator(`[data-view-id="${plot.id}"]`).boundingBox();
  await phone.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await phone.page.keyboard.down('Control');
  await phone.page.mouse.wheel(0, -300);
  await phone.page.keyboard.up('Control');
  await waitFor('the zoomed waveform', async () => (await shown((v) => v.kind === 'audioPlot')).frame.width > plot.frame.width * 1.5);
  const scroll = await shown((v) => v.kind === 'scroll' && v.contentSize && v.contentSize.width > plot.frame.width * 1.5);
  assert.ok(scroll, 'the scroll container holds the wider content');

  await phone.tapView((await button('fadeIn_normal')).id);
  await phone.tapView((await button('fadeOut_normal')).id);
  await button('fadeIn_focus');
  await button('fadeOut_focus');

  await convertAs('tone');
  const ringtone = path.join(home, 'Documents', 'tone.m4r');
  await waitFor('the menu again', async () => (await phone.hasText('Ringtones')) &&
    !(await shown((v) => v.kind === 'slider')), { timeout: 30000 });
  assert.ok(existsSync(ringtone));

  const info = probe(ringtone);
  assert.match(info.format.format_name, /mp4|m4a|ipod|mov/);
  assert.equal(info.streams[0].codec_name, 'aac');
  assert.ok(Math.abs(Number(info.format.duration) - 30) <= 0.03, info.format.duration);
  const { seconds, db } = levels(ringtone);
  assert.ok(Math.abs(seconds - 30) <= 0.03, String(seconds));
  const full = db(10, 20);
  assert.ok(db(0, 0.05) - full < -25, 'the fade-in starts from silence');
  assert.ok(Math.abs(db(2.45, 2.55) - full + 6.02) < 0.5, 'half-way up the fade-in');
  assert.ok(Math.abs(db(5.1, 24.4) - full) < 0.2, 'full level between the fades');
  assert.ok(Math.abs(db(26.95, 27.05) - full + 6.02) < 0.5, 'half-way down the fade-out');
  assert.ok(db(29.52, 30) - full < -60, 'the last half second is silent');
});

test('a song shorter than 30 seconds is refused and nothing is written', async () => {
  await openEditorWith('short29.wav');
  await convertAs('short');
  await phone.waitForText('Duration from start to end is less than 30 seconds. Please choose an earlier starting point.');
  assert.ok(!existsSync(path.join(home, 'Documents', 'short.m4r')));
  assert.ok(await shown((v) => v.kind === 'slider'), 'the editor stays');
  assert.deepEqual(phone.consoleErrors, []);
});
