// The saved-file library in the browser: import a song of the music library, see it listed
// first with its size and duration, preview it in its row, and delete it after confirming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, findView, temporaryFolder, allViews, waitFor as waitForScreen } from './harness.mjs';

let app;
let phone;
let music;

before(async () => {
  // A music folder with one short song, tagged with its title.
  music = temporaryFolder('music');
  mkdirSync(music, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6',
    '-ac', '2', '-c:a', 'libmp3lame', '-b:a', '128k', '-metadata', 'title=Browser Song',
    path.join(music, 'browser-song.mp3')], { timeout: 60000 });
  app = await startApp({ args: ['--music', music] });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop();
  if (music) rmSync(music, { recursive: true, force: true });
});

// The library's rows from top to bottom, each with its texts and its controls.
async function rows() {
  const screen = await phone.screenJson();
  return allViews(screen)
    .filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell')
    .sort((a, b) => a.frame.y - b.frame.y)
    .map((cell) => {
      const inside = allViews({ root: cell });
      const labels = inside.filter((v) => v.kind === 'label').sort((a, b) => a.frame.y - b.frame.y || a.frame.x - b.frame.x);
      return {
        cell,
        texts: labels.map((l) => l.text),
        play: inside.find((v) => v.kind === 'button' && (v.image === 'save_play' || v.image === 'save_pause')),
        remove: inside.find((v) => v.kind === 'button' && v.image === 'save_delete'),
      };
    });
}

// The library's work takes its time: every wait here allows 15 s.
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 15000, interval: 100, ...options });

async function skipWalkthroughIfShown() {
  try {
    await phone.waitForText('Skip', { timeout: 4000 });
  } catch {
    return;
  }
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
}

async function post(body) {
  const answer = await phone.fetchJson('/api/input', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(answer.status, 200, JSON.stringify(answer.json));
}

test('a song imported from the music library is listed, previewed and deleted', async () => {
  const documents = path.join(app.home, 'Documents');
  await skipWalkthroughIfShown();  // the main menu's, on the first start
  await phone.tapText('Saved Files');
  await skipWalkthroughIfShown();  // the library's, on its first visit
  await phone.waitForText('Import');

  // Import: the music-library picker lists the song by its title.
  await phone.tapText('Import');
  await phone.tapText('Browser Song');
  await phone.waitForText('Browser Song.m4a', { timeout: 30000 });
  assert.ok(existsSync(path.join(documents, 'Browser Song.m4a')));
  assert.deepEqual(readdirSync(path.join(app.home, 'tmp')).filter((n) => n.startsWith('staging')), []);

  // Listed first, with its size and duration.
  const [first] = await rows();
  assert.equal(first.texts[0], 'Browser Song.m4a');
  assert.match(first.texts[1], /^\d\d\.\d\d\.\d{4}     \d\d:\d\d$/);
  assert.match(first.texts[2], /^\d+\.\d\d (bytes|KB|MB)    0:0[56]$/);
  assert.ok(first.play, 'the row has a play button');
  const played = () => first.texts[first.texts.length - 2];
  assert.equal(played(), '00:00');

  // The preview: the played time moves.
  await phone.tapView(first.play.id);
  await waitFor('the played time to move', async () => {
    const [row] = await rows();
    const text = row.texts[row.texts.length - 2];
    return text !== '00:00' && /^00:0\d$/.test(text) ? text : null;
  });
  await phone.screenshot('saved-files-preview');

  // Delete: the row's buttons come with a left swipe; only "Yes" deletes.
  await post({ view: first.cell.id, action: 'swipe', value: 'left' });
  const opened = await waitFor('the row buttons', async () => (await rows())[0].remove);
  await phone.screenshot('saved-files-swiped');
  await phone.tapView(opened.id);
  await phone.waitForText('Yes');
  await phone.tapText('Yes');
  await phone.waitForNoText('Browser Song.m4a');
  assert.ok(!existsSync(path.join(documents, 'Browser Song.m4a')));
  assert.deepEqual(await rows(), []);
  assert.deepEqual(phone.consoleErrors, []);
});
