// Text to audio with part of the speech engine's voice data missing: the folder of voice data
// (ESPEAK_DATA_PATH) lacks the English dictionary. Australian English cannot be spoken, nor can
// it fall back to American English: the phone says so in words, nothing is heard and the
// button shows "Speak" again. Swedish, whose data is there, is still spoken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, symlinkSync, existsSync } from 'node:fs';
import path from 'node:path';
import { temporaryFolder, prepareHome, startAndOpen, closeAndRemove, readWave, allViews, waitFor } from './harness.mjs';

const SYSTEM_DATA = '/usr/lib/x86_64-linux-gnu/espeak-ng-data';
const MISSING = new Set(['en_dict']);

let app;
let phone;
let work;

// Frames of the first channel louder than a whisper.
function loudFrames({ channels, samples }) {
  let count = 0;
  for (let i = 0; i < samples.length; i += channels) if (Math.abs(samples[i]) > 300) count++;
  return count;
}

async function findShown(check) {
  return allViews(await phone.screenJson()).find(check);
}

before(async () => {
  work = temporaryFolder('speech-data');
  // The system's voice data, every file linked but the two dictionaries.
  const data = path.join(work, 'voices', 'espeak-ng-data');
  mkdirSync(data, { recursive: true });
  for (const name of readdirSync(SYSTEM_DATA))
    if (!MISSING.has(name)) symlinkSync(path.join(SYSTEM_DATA, name), path.join(data, name));
  const home = prepareHome('speech-data-home', { defaults: { ShowHelpMainMenu: true, ShowHelpSpeech: true } });
  ({ app, phone } = await startAndOpen({
    home,
    args: ['--speaker', `wav:${path.join(work, 'speaker.wav')}`],
    env: { ESPEAK_DATA_PATH: path.join(work, 'voices') },
  }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

test('a language whose voice data is missing is said in words', {
  skip: !existsSync(SYSTEM_DATA) && 'no espeak-ng-data on this machine',
}, async () => {
  await phone.tapText('Text to Audio', { timeout: 20000 });
  const field = await waitFor('the text view', () => findShown((v) => v.kind === 'textView'), { timeout: 20000 });
  await phone.typeInto(field.id, 'Good morning, how are you today?', { timeout: 20000 });

  await phone.tapText('Select Language', { timeout: 20000 });
  await phone.tapText('English: Australian', { timeout: 20000 });
  await waitFor('the language on its button', () =>
    findShown((v) => v.kind === 'button' && v.title === 'English: Australian'));
  await phone.tapText('Speak', { timeout: 20000 });

  const alert = await waitFor('the alert saying why', async () => (await phone.screenJson()).alerts?.[0],
    { timeout: 20000 });
  assert.equal(alert.title, 'The text could not be spoken');
  assert.match(alert.message, /voice/i);
  assert.doesNotMatch(alert.message, /espeak|_dict|\//i);
  await waitFor('the button back on Speak', () => findShown((v) => v.kind === 'button' && v.title === 'Speak'));
  await phone.tapText(alert.actions?.[0]?.title || 'OK', { timeout: 20000 });
  await waitFor('the alert to go', async () => !(await phone.screenJson()).alerts?.length);

  const speaker = path.join(work, 'speaker.wav');
  if (existsSync(speaker)) assert.equal(loudFrames(readWave(speaker)), 0, 'nothing was heard');

  // Swedish has its data: chosen from further down the list (the wheel scrolls it), it is
  // spoken with no alert.
  await phone.tapText('English: Australian', { timeout: 20000 });
  const list = await waitFor('the language list', () =>
    findShown((v) => v.kind === 'table' && allViews({ root: v }).some((c) => c.text === 'English: Australian')));
  const box = await phone.page.locator(`#screen [data-view-id="${list.id}"]`).boundingBox();
  await phone.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 40 && !(await phone.page.locator('#screen').getByText('Swedish', { exact: true }).first().isVisible()); i++) {
    await phone.page.mouse.wheel(0, 120);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await phone.tapText('Swedish', { timeout: 20000 });
  await waitFor('Swedish on its button', () => findShown((v) => v.kind === 'button' && v.title === 'Swedish'));
  await phone.tapText('Speak', { timeout: 20000 });
  await waitFor('the pause title', () => findShown((v) => v.kind === 'button' && v.title === 'Pause'));
  await waitFor('the end of the speech', () => findShown((v) => v.kind === 'button' && v.title === 'Speak'),
    { timeout: 20000 });
  assert.equal((await phone.screenJson()).alerts?.length ?? 0, 0, 'no alert for Swedish');
  const heard = loudFrames(readWave(speaker));
  assert.ok(heard > 44100 / 2, `${heard} loud frames of Swedish speech`);
  assert.deepEqual(phone.consoleErrors, []);
});
