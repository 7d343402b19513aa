// Text to audio with part of the speech engine's voice data missing (a folder of voice data given
// by ESPEAK_DATA_PATH, the system's files linked but a dictionary or two). Without the English
// dictionary nothing can be spoken safely: whatever the language, the phone says so in words,
// nothing is heard and the button shows "Speak" again. Without the German dictionary alone,
// German is spoken by the American English voice, as a missing voice is.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, symlinkSync, existsSync } from 'node:fs';
import path from 'node:path';
import { temporaryFolder, prepareHome, startAndOpen, closeAndRemove, readWave, allViews, waitFor } from './harness.mjs';

const SYSTEM_DATA = '/usr/lib/x86_64-linux-gnu/espeak-ng-data';
const skip = !existsSync(SYSTEM_DATA) && 'no espeak-ng-data on this machine';
const running = [];

// Frames of the first channel louder than a whisper.
function loudFrames({ channels, samples }) {
  let count = 0;
  for (let i = 0; i < samples.length; i += channels) if (Math.abs(samples[i]) > 300) count++;
  return count;
}

// Starts the application on the system's voice data without the named files, and opens text
// to audio with the sentence typed.
async function openWithout(missing, sentence) {
  const work = temporaryFolder('speech-data');
  const data = path.join(work, 'voices', 'espeak-ng-data');
  mkdirSync(data, { recursive: true });
  for (const name of readdirSync(SYSTEM_DATA))
    if (!missing.includes(name)) symlinkSync(path.join(SYSTEM_DATA, name), path.join(data, name));
  const home = prepareHome('speech-data-home', { defaults: { ShowHelpMainMenu: true, ShowHelpSpeech: true } });
  const speaker = path.join(work, 'speaker.wav');
  const { app, phone } = await startAndOpen({
    home,
    args: ['--speaker', `wav:${speaker}`],
    env: { ESPEAK_DATA_PATH: path.join(work, 'voices') },
  });
  running.push({ app, phone, work });
  const shown = async (check) => allViews(await phone.screenJson()).find(check);
  await phone.tapText('Text to Audio', { timeout: 20000 });
  const field = await waitFor('the text view', () => shown((v) => v.kind === 'textView'), { timeout: 20000 });
  await phone.typeInto(field.id, sentence, { timeout: 20000 });

  // Opens the language list from the button showing `current`, scrolls it with the wheel
  // until `name` shows and chooses it.
  const choose = async (current, name) => {
    await phone.tapText(current, { timeout: 20000 });
    const list = await waitFor('the language list', async () => (await phone.screenJson()) &&
      allViews(await phone.screenJson()).filter((v) => v.kind === 'table' && !v.hidden && v.frame.height > 0).pop());
    const box = await phone.page.locator(`#screen [data-view-id="${list.id}"]`).boundingBox();
    await phone.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const row = phone.page.locator('#screen').getByText(name, { exact: true }).first();
    for (let i = 0; i < 40 && !(await row.isVisible()); i++) {
      await phone.page.mouse.wheel(0, 120);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await phone.tapText(name, { timeout: 20000 });
    await waitFor(`${name} on its button`, () => shown((v) => v.kind === 'button' && v.title === name));
    // The list folds up over a moment after the choice; until it has, it covers what lies
    // under it, Speak among them.
    await waitFor('the language list folded', async () => {
      const box = await phone.page.locator(`#screen [data-view-id="${list.id}"]`).boundingBox();
      return !box || box.height < 1;
    });
  };
  const speakTitle = async (title, timeout = 20000) =>
    waitFor(`the button on ${title}`, () => shown((v) => v.kind === 'button' && v.title === title), { timeout });
  const heard = () => (existsSync(speaker) ? loudFrames(readWave(speaker)) : 0);
  return { app, phone, choose, speakTitle, heard };
}

after(async () => {
  for (const { phone, app, work } of running) await closeAndRemove({ phone, app, folders: [work] });
});

test('without the English voice data nothing is spoken, and the phone says why in words', { skip }, async () => {
  const { app, phone, choose, speakTitle, heard } = await openWithout(['en_dict'], 'Good morning, how are you today?');
  let current = 'Select Language';
  for (const language of ['English: Australian', 'Swedish']) {
    await choose(current, language);
    current = language;
    await phone.tapText('Speak', { timeout: 20000 });
    const alert = await waitFor('the alert saying why', async () => (await phone.screenJson()).alerts?.[0],
      { timeout: 20000 });
    assert.equal(alert.title, 'The text could not be spoken', language);
    assert.equal(alert.message, 'The voices for speech are not installed.', language);
    await speakTitle('Speak');
    await phone.tapText(alert.actions[0].title, { timeout: 20000 });
    await waitFor('the alert to go', async () => !(await phone.screenJson()).alerts?.length);
  }
  assert.equal(heard(), 0, 'nothing was heard');
  assert.ok(app.running, 'the application still runs');
  assert.deepEqual(phone.consoleErrors, []);
});

// Known to come out silent now and then on a loaded machine (about one run in three with the
// other browser tests alongside): the button goes to Pause and back to Speak, no alert shows,
// and nothing reaches the speaker. Run, reported, but not yet counted as a failure.
test('a language whose own dictionary is missing is spoken by the American English voice', {
  skip, todo: 'now and then silent under load',
}, async () => {
  const { phone, choose, speakTitle, heard } = await openWithout(['de_dict'], 'Good morning, how are you today?');
  await choose('Select Language', 'German');
  await phone.tapText('Speak', { timeout: 20000 });
  await speakTitle('Pause');
  await speakTitle('Speak');
  assert.equal((await phone.screenJson()).alerts?.length ?? 0, 0, 'no alert');
  // The speaker file is written as the sound plays out, a little after the button changes.
  await waitFor('a second of speech in the speaker file', () => heard() > 44100, { timeout: 10000 })
    .catch(() => assert.fail(`${heard()} loud frames of speech`));
  assert.deepEqual(phone.consoleErrors, []);
});
