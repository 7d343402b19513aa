// The voice changer in a phone's own window (375 x 667, touch), with songs of the music
// library: a damaged song says in words that it cannot be read; a long render is called off
// when the ".Second" quick action covers the screen, plays on no screen, and the voice
// changer shown again renders and plays on its own screen; a second voice changer opened by the
// ".Fourth" quick action over the first one's picker does not leave its render as the first
// one's result.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  temporaryFolder, allViews, waitFor as waitForScreen, writeTone, readWave, prepareHome, startApp, openPhone,
  closeAndRemove,
} from './harness.mjs';

let app;
let phone;
let home;
let work;
let speaker;

// Importing and rendering a long song take their time: every wait here allows 30 s.
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 30000, interval: 100, ...options });

async function findShown(test) {
  return allViews(await phone.screenJson()).find(test);
}

const caches = () => path.join(home, 'Library', 'Caches');

// The loudest sample the speaker was given so far (0 when it was given nothing).
function loudestHeard() {
  if (!existsSync(speaker)) return 0;
  const { samples } = readWave(speaker);
  let loudest = 0;
  for (const sample of samples) loudest = Math.max(loudest, Math.abs(sample));
  return loudest;
}

before(async () => {
  work = temporaryFolder('voice-render');
  const music = path.join(work, 'Music');
  mkdirSync(music, { recursive: true });
  writeTone(path.join(music, 'long song.wav'), 90, 440);
  writeTone(path.join(music, 'short song.wav'), 2, 660);
  // A song whose sound format is garbled: its file still lists, its sound cannot be decoded.
  const damaged = path.join(music, 'damaged song.wav');
  writeTone(damaged, 2, 440);
  const bytes = readFileSync(damaged);
  bytes.writeUInt16LE(0x1234, 20);
  writeFileSync(damaged, bytes);
  speaker = path.join(work, 'speaker.wav');
  home = prepareHome('voice-render-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpVoiceChanger: true, ShowHelpBeatCalculator: true },
  });
  app = await startApp({ home, args: ['--music', music, '--speaker', `wav:${speaker}`] });
  phone = await openPhone(app, { touch: true });
  await phone.tapText('Voice Changer');
  await waitFor('the record button', () =>
    findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

// Import > Music Library > the song's row.
async function importFromLibrary(title) {
  await phone.tapText('Import');
  await phone.tapText('Music Library');
  await phone.tapText(title, { timeout: 20000 });
}

test('a damaged song of the music library says it cannot be read', async () => {
  await importFromLibrary('damaged song');
  const alert = await waitFor('the alert', async () => (await phone.screenJson()).alerts?.[0]);
  assert.equal(alert.title, 'The song could not be imported');
  assert.equal(alert.message, 'The file holds no sound that can be read: it is damaged or not an audio file.');
  await phone.tapView(alert.actions.find((a) => a.title === 'OK').id);
  await waitFor('the alert to go', async () => !(await phone.screenJson()).alerts?.length);
  // Nothing to use yet: Save stays off.
  assert.ok(await findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled === false));
  assert.deepEqual(phone.consoleErrors, []);
});

test('a render covered by a quick action is called off and plays nowhere; on its own screen it plays', async () => {
  await importFromLibrary('long song');
  await waitFor('the take', () => findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const verySlow = await waitFor('the Very Slow cell', () => findShown((v) => v.kind === 'image' && v.image === 'Very Slow'));
  await phone.tapView(verySlow.id);
  // Under way: the indicator says how far the render is.
  await waitFor('the render under way', () =>
    findShown((v) => v.kind === 'loading' && /^Processing \d+%$/.test(v.title || '')));

  // The system's sheet, its quick action: the beat calculator covers the voice changer.
  await phone.page.locator('#system-toggle').tap();
  await phone.page.locator('[data-kind="quickAction"][data-type=".Second"]').tap();
  await phone.waitForText('Choose a Song', { timeout: 10000 });
  // The render stops: its working file goes and no result is left to play.
  await waitFor('the render to stop', () => !readdirSync(caches()).some((name) => name.startsWith('.staging-')));
  assert.equal(existsSync(path.join(caches(), 'SoundWithEffects.wav')), false);
  assert.equal(loudestHeard(), 0, 'nothing played over the beat calculator');
  const bar = await findShown((v) => v.kind === 'navigationBar');
  assert.ok(bar?.backButton, 'the beat calculator has its bar');

  // Back on the voice changer: no indicator, nothing playing, the take still usable.
  await phone.tapView(bar.backButton);
  const save = await waitFor('the voice changer', () =>
    findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  assert.ok(save);
  assert.equal(await findShown((v) => v.kind === 'loading'), undefined);
  assert.equal(await findShown((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop'), undefined);
  assert.equal(loudestHeard(), 0, 'nothing played on the voice changer');

  // On its own screen a render plays: Very Fast, half the song.
  const veryFast = await waitFor('the Very Fast cell', () => findShown((v) => v.kind === 'image' && v.image === 'Very Fast'));
  await phone.tapView(veryFast.id);
  await waitFor('the result playing', async () =>
    !(await findShown((v) => v.kind === 'loading')) &&
    (await findShown((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop')));
  const result = readWave(path.join(caches(), 'SoundWithEffects.wav'));
  assert.ok(Math.abs(result.samples.length / 44100 - 45) < 0.1, `${result.samples.length} frames`);
  await waitFor('sound in the speaker', () => loudestHeard() > 1000);
  assert.deepEqual(phone.consoleErrors, []);
});

// The voice changer covered by its saved-file picker, a quick action opens a second one, which
// takes its own song and renders it into the same working files. Back on the first, Save stores
// the take now in place, not the second one's render as if it were the first one's result.
test('a second voice changer opened by a quick action does not become the first one\'s result', async () => {
  const playing = await findShown((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop');
  if (playing) await phone.tapView(playing.id);
  await phone.tapText('Import');
  await phone.tapText('Saved Files');
  await waitFor('the saved-file picker', async () => (await findShown((v) => v.kind === 'navigationBar'))?.title === 'Saved Files');

  await phone.page.locator('#system-toggle').tap();
  await phone.page.locator('[data-kind="quickAction"][data-type=".Fourth"]').tap();
  await waitFor('a second voice changer', () =>
    findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
  await importFromLibrary('short song');
  await waitFor('its take', () => findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const verySlow = await waitFor('the Very Slow cell', () => findShown((v) => v.kind === 'image' && v.image === 'Very Slow'));
  await phone.tapView(verySlow.id);
  const stop = await waitFor('its result playing', async () =>
    !(await findShown((v) => v.kind === 'loading')) &&
    (await findShown((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop')));
  await phone.tapView(stop.id);
  assert.ok(Math.abs(readWave(path.join(caches(), 'SoundWithEffects.wav')).samples.length / 44100 - 4) < 0.1);

  // Back through the picker to the first voice changer.
  await phone.tapView((await findShown((v) => v.kind === 'navigationBar')).backButton);
  await waitFor('the picker again', async () => (await findShown((v) => v.kind === 'navigationBar'))?.title === 'Saved Files');
  await phone.tapView((await findShown((v) => v.kind === 'navigationBar')).backButton);
  await waitFor('the first voice changer', async () => {
    const bar = await findShown((v) => v.kind === 'navigationBar');
    return bar?.title === 'Voice Changer' && (await findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  });

  await phone.tapText('Save');
  const alert = await waitFor('the name alert', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.typeInto(alert.textFields[0].id, 'first');
  await phone.tapView(alert.actions.find((a) => a.title === 'Save').id);
  const saved = path.join(home, 'Documents', 'first.m4a');
  await waitFor('Documents/first.m4a', () => existsSync(saved), { timeout: 30000 });
  await waitFor('the menu', async () => !(await findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1')));
  const seconds = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', saved],
    { timeout: 60000 }).toString());
  assert.ok(Math.abs(seconds - 2) < 0.1, `saved ${seconds} s: the take now in place, not the other screen's render`);
  assert.deepEqual(phone.consoleErrors, []);
});
