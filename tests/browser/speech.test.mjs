// Text to audio in the browser: open it from the menu, type a sentence, choose a language from
// the list of flags and speak it. The speaker (a WAVE file) holds speech as long as the same
// words, language, rate and pitch give through `sondrift-bench speak`, and the button shows
// "Speak" again once the speech has ended. A pasted text too long for the phone is refused in
// words.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { temporaryFolder, buildDir, prepareHome, startAndOpen, closeAndRemove, readWave, allViews } from './harness.mjs';

const RATE = 44100;
const SENTENCE = 'Hello world, this is a test.';

let app;
let phone;
let home;
let work;

// Seconds from the first to the last frame louder than a whisper (first channel).
function speechSpan({ channels, samples }) {
  let first = -1;
  let last = -1;
  for (let frame = 0; frame * channels < samples.length; frame++) {
    if (Math.abs(samples[frame * channels]) > 300) {
      if (first < 0) first = frame;
      last = frame;
    }
  }
  return first < 0 ? 0 : (last - first + 1) / RATE;
}

async function waitFor(what, check, { timeout = 20000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) {
      // What the screen's buttons said and what the process logged last, to tell a tap that
      // went astray from speech that failed.
      const titles = allViews(await phone.screenJson()).filter((v) => v.kind === 'button')
        .map((v) => v.title).filter(Boolean);
      throw new Error(`timed out waiting for ${what}; buttons shown: ${JSON.stringify(titles)}; `
        + `log:\n${app.stderr.split('\n').slice(-15).join('\n')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

async function findShown(test) {
  return allViews(await phone.screenJson()).find(test);
}

before(async () => {
  work = temporaryFolder('speech');
  home = prepareHome('speech-home', { defaults: { ShowHelpMainMenu: true, ShowHelpSpeech: true } });
  ({ app, phone } = await startAndOpen({ home, args: ['--speaker', `wav:${path.join(work, 'speaker.wav')}`] }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

test('a typed sentence is spoken in the chosen language and the button returns to Speak', async () => {
  await phone.tapText('Text to Audio', { timeout: 20000 });
  const field = await waitFor('the text view', () => findShown((v) => v.kind === 'textView'));
  await phone.typeInto(field.id, SENTENCE, { timeout: 20000 });

  // The language list unfolds under its button; a row is chosen by its name.
  await phone.tapText('Select Language', { timeout: 20000 });
  await phone.tapText('English: United Kingdom', { timeout: 20000 });
  const button = await waitFor('the chosen language on its button', () =>
    findShown((v) => v.kind === 'button' && v.title === 'English: United Kingdom'));
  assert.ok(allViews({ root: button }).some((v) => v.kind === 'image'), 'the button shows the flag');

  // The tap's answer is drawn before it returns, so the title it set is on the page now.
  await phone.tapText('Speak', { timeout: 20000 });
  await waitFor('the pause title', () => findShown((v) => v.kind === 'button' && v.title === 'Pause'));
  await waitFor('the end of the speech', () => findShown((v) => v.kind === 'button' && v.title === 'Speak'));
  const defaults = JSON.parse(readFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), 'utf8'));
  assert.equal(defaults.languageSelected, 'en-GB');

  // The same speech made by the bench driver, as the screen makes it (its first rate 0.35,
  // the pitch 1), is the reference length.
  const reference = path.join(work, 'reference.wav');
  execFileSync(path.join(buildDir(), 'sondrift-bench'), ['speak', 'en-GB', '0.35', '1', SENTENCE, reference],
    { timeout: 60000, stdio: 'ignore' });
  const expected = speechSpan(readWave(reference));
  assert.ok(expected > 1.5 && expected < 2.5, `reference speech of ${expected.toFixed(3)} s`);

  const heard = readWave(path.join(work, 'speaker.wav'));
  assert.equal(heard.channels, 2);
  const seconds = speechSpan(heard);
  assert.ok(Math.abs(seconds - expected) < 0.1,
    `speech of ${seconds.toFixed(3)} s in the speaker file, expected about ${expected.toFixed(3)} s`);
  assert.deepEqual(phone.consoleErrors, []);
});

test('a pasted text too long for the phone is refused in words, and the field shows what the phone holds', async () => {
  const field = await waitFor('the text view', () => findShown((v) => v.kind === 'textView'));
  const area = phone.page.locator(`textarea[data-view-id="${field.id}"]`);
  await phone.typeInto(field.id, SENTENCE);
  const said = [];
  await phone.page.exposeFunction('noteSaid', (text) => said.push(text));
  await phone.page.evaluate(() => {
    const message = document.getElementById('message');
    new MutationObserver(() => { if (message.textContent) window.noteSaid(message.textContent); })
      .observe(message, { childList: true, characterData: true, subtree: true });
  });
  // About 90 KB pasted at the end of the sentence.
  await area.click();
  await phone.page.keyboard.press('End');
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  await phone.page.keyboard.insertText(' The quick brown fox jumps over the lazy dog.'.repeat(2000));
  await phone.page.waitForFunction((n) => window.sondrift.inputsAnswered > n, before);
  await waitFor('the field back to the sentence', async () => (await area.inputValue()) === SENTENCE);
  assert.equal((await findShown((v) => v.id === field.id)).text, SENTENCE);
  assert.deepEqual(said, ['The text is too long for the phone: it takes up to 64 KB.']);
});
