// The player in the browser: the library's third row opens the player on the third file; next
// walks the queue to its end, the lock screen's controls reach it, the repeat and volume
// buttons step through their pictures, the title renames the file, and the speaker (a WAVE
// file) holds what was played.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, temporaryFolder, allViews, readWave, waitFor as waitForScreen } from './harness.mjs';

const RATE = 44100;
// a … e, each a 3-s tone of its own pitch; e is the newest.
const FILES = [['a', 440], ['b', 550], ['c', 660], ['d', 770], ['e', 880]];

const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 15000, interval: 50, ...options });

function tone(file, frequency, seconds = 3) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=${RATE}:duration=${seconds}`,
    '-ac', '1', '-c:a', 'pcm_s16le', file], { timeout: 60000 });
}

// A home whose walkthroughs were seen, with the given tones in its documents folder, the first
// oldest.
function homeWith(files) {
  const home = temporaryFolder('player-home');
  const documents = path.join(home, 'Documents');
  mkdirSync(documents, { recursive: true });
  mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
  writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), JSON.stringify({
    ShowHelpMainMenu: true,
    ShowHelpSavedFiles: true,
  }));
  let date = 1_700_000_000;
  for (const [name, frequency] of files) {
    const file = path.join(documents, `${name}.wav`);
    tone(file, frequency);
    date += 60;
    utimesSync(file, date, date);
  }
  return home;
}

// The sounding part of the first channel: its length in seconds and its frequency (zero
// crossings).
function sounding({ channels, samples }) {
  let first = -1;
  let last = -1;
  for (let frame = 0; frame * channels < samples.length; frame++) {
    if (Math.abs(samples[frame * channels]) > 1000) {
      if (first < 0) first = frame;
      last = frame;
    }
  }
  if (first < 0) return { seconds: 0, frequency: 0 };
  let crossings = 0;
  for (let frame = first + 1; frame <= last; frame++) {
    const a = samples[(frame - 1) * channels];
    const b = samples[frame * channels];
    if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) crossings++;
  }
  const seconds = (last - first + 1) / RATE;
  return { seconds, frequency: crossings / 2 / seconds };
}

async function shown(phone, test) {
  return allViews(await phone.screenJson()).find(test);
}
const button = (phone, image) => shown(phone, (v) => v.kind === 'button' && v.image === image);
const label = (phone, text) => shown(phone, (v) => v.kind === 'label' && v.text === text);

// The library's rows from top to bottom.
async function rows(phone) {
  return allViews(await phone.screenJson())
    .filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell')
    .sort((a, b) => a.frame.y - b.frame.y);
}

// The lock screen's panel beside the phone, as { key: text }.
async function nowPlaying(phone) {
  return phone.page.evaluate(() => {
    const out = {};
    const terms = document.querySelectorAll('#now-playing dt');
    for (const term of terms) out[term.textContent] = term.nextElementSibling ? term.nextElementSibling.textContent : '';
    const artwork = document.querySelector('#now-playing img.artwork');
    if (artwork) out.artworkImage = artwork.getAttribute('src');
    return out;
  });
}

async function openPlayerOnRow(phone, index) {
  await phone.tapText('Saved Files', { timeout: 20000 });
  const list = await waitFor('the five rows', async () => {
    const found = await rows(phone);
    return found.length >= 1 ? found : null;
  });
  await phone.tapView(list[index].id);
}

let work;
let app;
let phone;

before(async () => {
  work = temporaryFolder('player');
  mkdirSync(work, { recursive: true });
  app = await startApp({ home: homeWith(FILES), args: ['--speaker', `wav:${path.join(work, 'speaker.wav')}`] });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop({ keepHome: false });
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the third row plays "c", the queue ends at "a", the lock screen follows', async () => {
  await openPlayerOnRow(phone, 2);
  await waitFor('the title c', () => label(phone, 'c'));
  await waitFor('the duration', () => label(phone, '0:03'));
  assert.ok(await button(phone, 'player_previous'), 'the previous arrow shows');
  assert.ok(await button(phone, 'player_next'), 'the next arrow shows');
  await waitFor('playback', () => button(phone, 'player_pause'));
  const panel = await waitFor('the now-playing title', async () => {
    const info = await nowPlaying(phone);
    return info.title === 'c' ? info : null;
  });
  assert.equal(panel.playbackDuration, '0:03');
  assert.match(panel.artworkImage || '', /Lockscreen/);
  await phone.screenshot('player-playing');

  // Repeat is off: "c" plays to its end and the player stops at its start.
  await waitFor('the end of the track', () => button(phone, 'player_play'), { timeout: 10000 });
  const heard = sounding(readWave(path.join(work, 'speaker.wav')));
  assert.ok(Math.abs(heard.seconds - 3) < 0.1, `${heard.seconds.toFixed(3)} s of sound in the speaker file`);
  assert.ok(Math.abs(heard.frequency - 660) < 10, `${heard.frequency.toFixed(1)} Hz in the speaker file`);

  // The lock screen's next: the label and the now-playing title change.
  await phone.remoteControl('next');
  await waitFor('the title b', () => label(phone, 'b'));
  await waitFor('the now-playing title b', async () => (await nowPlaying(phone)).title === 'b');

  // The screen's next reaches "a", the oldest, and hides the next arrow.
  await phone.tapView((await button(phone, 'player_next')).id);
  await waitFor('the title a', () => label(phone, 'a'));
  await waitFor('the next arrow to hide', async () => !(await button(phone, 'player_next')));
  assert.ok(await button(phone, 'player_previous'));
  assert.deepEqual(phone.consoleErrors, []);
});

test('repeat cycles its pictures and eight volume-down taps stop at volume_0', async () => {
  for (const [from, to] of [['Loop', 'Loop-on'], ['Loop-on', 'Loop-one'], ['Loop-one', 'Loop']]) {
    await phone.tapView((await button(phone, from)).id);
    await waitFor(`the picture ${to}`, () => button(phone, to));
  }
  const volume = () => shown(phone, (v) => v.kind === 'image' && /^volume_\d$/.test(v.image || ''));
  assert.equal((await volume()).image, 'volume_7');
  const down = await shown(phone, (v) => v.kind === 'button' && v.title === '-');
  for (let i = 0; i < 7; i++) await phone.tapView(down.id);
  await waitFor('volume_0', async () => (await volume()).image === 'volume_0');
  await phone.tapView(down.id);
  assert.equal((await volume()).image, 'volume_0');
  const up = await shown(phone, (v) => v.kind === 'button' && v.title === '+');
  await phone.tapView(up.id);
  await waitFor('volume_1', async () => (await volume()).image === 'volume_1');
});

test('the seek bar is drawn by the page and dragging it seeks', async () => {
  // "a" plays to its end first, so the bar stands where the drag leaves it.
  await waitFor('the end of "a"', () => button(phone, 'player_play'), { timeout: 10000 });
  const bar = await shown(phone, (v) => v.kind === 'circularSlider');
  assert.ok(bar, 'the seek bar is on screen');
  assert.equal(bar.max, 3);
  const box = await phone.page.locator(`[data-view-id="${bar.id}"]`).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  // From the top round to the bottom: half a turn, half of the 3-s file.
  await phone.page.mouse.move(cx, box.y + 5);
  await phone.page.mouse.down();
  await phone.page.mouse.move(cx + box.width / 2 - 5, cy, { steps: 4 });
  await phone.page.mouse.move(cx, box.y + box.height - 5, { steps: 4 });
  await phone.page.mouse.up();
  // The drag's last moves reach the phone one by one: the bar passes 1.1 s on its way, where
  // the elapsed time already reads 0:01.
  let after;
  await waitFor('the seek bar at the drop', async () => {
    after = await shown(phone, (v) => v.kind === 'circularSlider');
    return Math.abs(after.value - 1.5) < 0.2;
  }).catch(() => assert.fail(`the seek bar stands at ${after?.value}`));
  await waitFor('the elapsed time at the drop', () => label(phone, '0:01'));
});

test('one file hides both arrows; the title renames it, never over another file', async () => {
  const home = homeWith([['song', 440]]);
  const single = await startApp({ home });
  const page = await openPhone(single);
  try {
    await openPlayerOnRow(page, 0);
    await waitFor('the title song', () => label(page, 'song'));
    assert.equal(await button(page, 'player_next'), undefined);
    assert.equal(await button(page, 'player_previous'), undefined);

    const documents = path.join(home, 'Documents');
    const bytes = readFileSync(path.join(documents, 'song.wav'));
    const rename = async (from, to) => {
      await page.tapView((await label(page, from)).id);
      const alert = await waitFor('the rename alert', async () => (await page.screenJson()).alerts?.[0]);
      assert.equal(alert.title, 'Rename');
      await page.typeInto(alert.textFields[0].id, to);
      await page.tapView(alert.actions.find((a) => a.title === 'Save').id);
    };
    await rename('song', 'my song');
    await waitFor('the title my song', () => label(page, 'my song'));
    assert.ok(!existsSync(path.join(documents, 'song.wav')));
    assert.deepEqual(readFileSync(path.join(documents, 'my song.wav')), bytes);

    tone(path.join(documents, 'other.wav'), 880);
    const other = readFileSync(path.join(documents, 'other.wav'));
    await rename('my song', 'other');
    const error = await waitFor('the error alert', async () => (await page.screenJson()).alerts?.[0]);
    assert.equal(error.title, 'Title Error');
    assert.equal(error.message, 'Title Change Failed');
    await page.tapView(error.actions.find((a) => a.title === 'OK').id);
    assert.deepEqual(readFileSync(path.join(documents, 'my song.wav')), bytes);
    assert.deepEqual(readFileSync(path.join(documents, 'other.wav')), other);
    assert.ok(await label(page, 'my song'));
    assert.deepEqual(page.consoleErrors, []);
  } finally {
    await page.close();
    await single.stop({ keepHome: false });
  }
});
