// What the song recognition screen says, in a phone's own browser (375 x 667, touch), acted
// by hand: an untagged song is named by its file with no empty fields, on the results panel
// and in the history; on opening, the screen says up front that the music folder is missing
// or empty, and while it first learns the folder it counts the real files; a take left by
// going back leaves no take file in the caches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, waitFor, temporaryFolder, buildDir,
} from './harness.mjs';
import { recognitionCentreButton } from './recognition-screen.mjs';

const LEARNING = 'Learning your music';
const MANY = 12;
let work;

before(() => {
  work = temporaryFolder('recognition-words');
  for (const folder of ['untagged', 'empty', 'many']) mkdirSync(path.join(work, folder));
  const bench = path.join(buildDir(), 'sondrift-bench');
  // An untagged song: a WAVE file has no title, artist or album.
  const song = path.join(work, 'untagged', 'My Recording.wav');
  execFileSync(bench, ['synth-song', '41', '30', song]);
  // Seven seconds of it from its eighth second, as the microphone hears it.
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '8', '-t', '7', '-i', song,
    '-ac', '1', '-ar', '44100', '-c:a', 'pcm_s16le', path.join(work, 'clip.wav')]);
  // Enough music for the first learning to take a moment.
  const long = path.join(work, 'long.wav');
  execFileSync(bench, ['synth-song', '42', '60', long]);
  for (let i = 0; i < MANY; i += 1) copyFileSync(long, path.join(work, 'many', `Song ${i}.wav`));
});

after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

async function open({ music, mic = 'silence' }) {
  const home = prepareHome('recognition-words-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpChimecraft: true },
  });
  const app = await startApp({ home, args: ['--music', music, '--mic', mic] });
  const phone = await openPhone(app, { touch: true });
  const views = async () => allViews(await phone.screenJson());
  const labels = async () => (await views()).filter((v) => v.kind === 'label' && v.text).map((v) => v.text);
  const centre = () => recognitionCentreButton(phone);
  await phone.waitForText('Song Recognition');
  return {
    app, phone, home, views, labels, centre,
    async openRecognition() {
      await phone.tapText('Song Recognition');
      await centre();
    },
    async tapCentre() {
      await phone.tapView((await centre()).id);
    },
    stop: () => closeAndRemove({ phone, app }),
  };
}

test('an untagged song is named by its file, with no empty fields, here and in the history', async () => {
  const run = await open({ music: path.join(work, 'untagged'), mic: `wav:${path.join(work, 'clip.wav')}` });
  try {
    await run.openRecognition();
    await waitFor('the music learnt', async () => !(await run.labels()).some((t) => t.startsWith(LEARNING)), { timeout: 60000 });
    await run.tapCentre();
    await waitFor('the song named', async () => (await run.labels()).includes('Song: My Recording'), { timeout: 40000 });
    const shown = await run.labels();
    assert.ok(!shown.some((t) => /^(Artist|Album):/.test(t)), `no empty fields: ${JSON.stringify(shown)}`);
    // Nothing on the page shows them either.
    for (const word of ['Artist:', 'Album:']) assert.equal(await run.phone.hasText(word, { exact: false }), false, word);

    // The history's row is the song's name, not lines left blank.
    const historyItem = (await run.views()).find((v) => v.kind === 'tabBarItem' && v.title === 'History');
    await run.phone.tapView(historyItem.id);
    const row = await waitFor('the history row', async () =>
      (await run.views()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SimpleTableItem'));
    const texts = allViews({ root: row }).filter((v) => v.kind === 'label' && v.text).map((v) => v.text);
    assert.deepEqual(texts, ['My Recording']);
    assert.deepEqual(run.phone.consoleErrors, []);
  } finally {
    await run.stop();
  }
});

test('going back during a take leaves no take file behind', async () => {
  const run = await open({ music: path.join(work, 'untagged'), mic: `wav:${path.join(work, 'clip.wav')}` });
  const take = path.join(run.home, 'Library', 'Caches', 'recordTemp2.wav');
  try {
    await run.openRecognition();
    await run.tapCentre();
    await waitFor('recording', async () => (await run.views()).some((v) => v.kind === 'button' && v.image === 'close'));
    await waitFor('the take file', () => existsSync(take));
    const bar = (await run.views()).find((v) => v.kind === 'navigationBar' && v.backButton);
    await run.phone.tapView(bar.backButton);
    await run.phone.waitForText('Song Recognition');
    await waitFor('the take file gone', () => !existsSync(take));
  } finally {
    await run.stop();
  }
});

test('on opening, the screen says the music folder is missing or empty before any take', async () => {
  const cases = [
    { what: 'missing', music: path.join(work, 'nowhere'), text: 'The music folder is missing.' },
    { what: 'empty', music: path.join(work, 'empty'), text: 'There are no songs in your music folder to recognize.' },
  ];
  for (const c of cases) {
    const run = await open({ music: c.music });
    try {
      await run.openRecognition();
      await run.phone.waitForText(c.text, { timeout: 20000 });
      assert.ok(!(await run.labels()).some((t) => t.startsWith(LEARNING)), c.what);
    } finally {
      await run.stop();
    }
  }
});

test('the first learning counts the real files, never "0 of 0"', async () => {
  const run = await open({ music: path.join(work, 'many') });
  try {
    await run.openRecognition();
    const seen = new Set();
    await waitFor('the learning ended', async () => {
      const learning = (await run.labels()).filter((t) => t.startsWith(LEARNING));
      for (const text of learning) seen.add(text);
      return learning.length === 0;
    }, { timeout: 60000, interval: 20 });
    const counted = [...seen].filter((t) => /: \d+ of \d+$/.test(t));
    assert.ok(counted.length > 0, `seen: ${JSON.stringify([...seen])}`);
    for (const text of counted) assert.match(text, new RegExp(`: \\d+ of ${MANY}$`));
    assert.ok(!seen.has(`${LEARNING}: 0 of 0`));
  } finally {
    await run.stop();
  }
});
