// The saved-file library in the browser: import a song of the music library, see it listed
// first with its size and duration, preview it in its row, drag the row aside to reach its
// four buttons (trim, share, movie, delete), and delete it after confirming. Everything goes
// through the page, as a person with a mouse does it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, findView, temporaryFolder, allViews, waitFor as waitForScreen } from './harness.mjs';

let app;
let phone;
let music;
let roll;
let desktop;

before(async () => {
  // A music folder with one half-minute song, tagged with its title: long enough that a seek
  // in its preview is told from playing on, however slow the machine.
  music = temporaryFolder('music');
  mkdirSync(music, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=30',
    '-ac', '2', '-c:a', 'libmp3lame', '-b:a', '128k', '-metadata', 'title=Browser Song',
    path.join(music, 'browser-song.mp3')], { timeout: 60000 });
  roll = temporaryFolder('roll');
  // No desktop application takes the file: "share" offers only its download.
  desktop = temporaryFolder('desktop');
  app = await startApp({
    args: ['--music', music, '--camera-roll', roll],
    env: { XDG_DATA_HOME: desktop, XDG_DATA_DIRS: desktop },
  });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop();
  for (const folder of [music, roll, desktop]) if (folder) rmSync(folder, { recursive: true, force: true });
});

// The row buttons a left drag reveals, left to right, by their pictures.
const ROW_BUTTONS = ['trim', 'share', 'camera', 'delete'];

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
        buttons: Object.fromEntries(ROW_BUTTONS.map((name) =>
          [name, inside.find((v) => v.kind === 'button' && v.image === `save_${name}`)])),
        open: cell.swipeOpen === true,
      };
    });
}

// The library's work takes its time: every wait here allows 15 s.
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 15000, interval: 100, ...options });

// A fresh home shows the walkthrough of the main menu at the first start, and the
// library's at its first visit: waited for (a busy machine may take seconds) and skipped.
async function skipWalkthrough() {
  await phone.waitForText('Skip', { timeout: 20000 });
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
}

// Waits until the screen has stayed still for 0.7 s (a transition has ended).
async function settle() {
  for (;;) {
    const still = await phone.revision();
    if (!(await phone.waitForRevisionAfter(still, { timeout: 700 }).then(() => true, () => false))) return;
  }
}

// Drags the first row sideways with the mouse, over its name (not its play button or its
// slider), and waits until its buttons show (a left drag) or hide (a right one).
async function dragFirstRow(direction) {
  const [row] = await rows();
  const box = await phone.page.locator(`#screen [data-view-id="${row.cell.id}"]`).boundingBox();
  const y = box.y + 20;
  const [from, to] = direction === 'left' ? [box.x + box.width - 120, box.x + 40] : [box.x + 40, box.x + box.width - 120];
  const mouse = phone.page.mouse;
  await mouse.move(from, y);
  await mouse.down();
  await mouse.move(to, y, { steps: 10 });
  await mouse.up();
  return waitFor(`the row buttons to ${direction === 'left' ? 'show' : 'hide'}`, async () => {
    const [now] = await rows();
    const shown = ROW_BUTTONS.every((name) => now.buttons[name]);
    return (direction === 'left' ? now.open && shown : !now.open && !now.buttons.delete) ? now : null;
  });
}

test('a song imported from the music library is listed and previewed in its row', async () => {
  const documents = path.join(app.home, 'Documents');
  await skipWalkthrough();  // the main menu's, on the first start
  await phone.tapText('Saved Files');
  await skipWalkthrough();  // the library's, on its first visit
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
  assert.match(first.texts[2], /^\d+\.\d\d (bytes|KB|MB)    0:(29|30)$/);
  assert.ok(first.play, 'the row has a play button');
  const played = () => first.texts[first.texts.length - 2];
  assert.equal(played(), '00:00');

  // The preview: the played time moves.
  await phone.tapView(first.play.id);
  await waitFor('the played time to move', async () => {
    const [row] = await rows();
    const text = row.texts[row.texts.length - 2];
    return text !== '00:00' && /^00:\d\d$/.test(text) ? text : null;
  });
  await phone.screenshot('saved-files-preview');

  // The row's position slider, dragged by hand, moves the preview to where it was let go.
  // Played on, the preview gains no more than the time that passes; a seek gains more.
  const seconds = (text) => Number(text.slice(0, 2)) * 60 + Number(text.slice(3, 5));
  const [playing] = await rows();
  const playedBefore = seconds(playing.texts[playing.texts.length - 2]);
  const dragStarted = Date.now();
  const slider = allViews({ root: playing.cell }).find((v) => v.kind === 'slider');
  assert.ok(slider, 'the row has a position slider');
  const track = await phone.page.locator(`#screen input[data-view-id="${slider.id}"]`).boundingBox();
  const y = track.y + track.height / 2;
  const startX = track.x + track.width * (Math.max(0, slider.value) / Math.max(1, slider.max)) + 2;
  await phone.page.mouse.move(startX, y);
  await phone.page.mouse.down();
  await phone.page.mouse.move(track.x + track.width * 0.8, y, { steps: 8 });
  await phone.page.mouse.up();
  await waitFor('the preview to move to the slider', async () => {
    const [row] = await rows();
    const played = seconds(row.texts[row.texts.length - 2]);
    // The shown times are whole seconds, hence the one second of margin.
    return played >= 20 && played - playedBefore > (Date.now() - dragStarted) / 1000 + 1;
  });

  assert.deepEqual(phone.consoleErrors, []);
});

test('dragging a row aside reaches its trim, share and movie buttons', async () => {
  // A drag is not a tap: the row does not open the player, and a drag back closes it.
  let row = await dragFirstRow('left');
  assert.ok(await phone.hasText('Import'), 'still the library');
  await phone.screenshot('saved-files-dragged-open');
  // The buttons lie in the row, side by side from its right edge.
  const frames = ROW_BUTTONS.map((name) => row.buttons[name].frame);
  for (let i = 1; i < frames.length; i += 1) assert.ok(frames[i].x >= frames[i - 1].x + frames[i - 1].width - 0.5);
  assert.ok(frames[3].x + frames[3].width <= row.cell.frame.x + row.cell.frame.width + 0.5);
  await dragFirstRow('right');
  assert.ok(await phone.hasText('Import'));

  // Trim: the audio editor opens on the file when it is there; the row closes either way.
  row = await dragFirstRow('left');
  await phone.tapView(row.buttons.trim.id);
  const editor = await waitFor('the trim to be handled', async () => {
    if (await phone.hasText('Mark In')) return 'editor';
    const [now] = await rows();
    return now && !now.open && (await phone.hasText('Import')) ? 'closed' : null;
  });
  if (editor === 'editor') {
    // Back to the library, once the editor has settled.
    await settle();
    const bar = allViews({ root: (await phone.screenJson()).root }).find((v) => v.kind === 'navigationBar');
    await phone.tapView(bar.backButton);
    await phone.waitForText('Import');
  }
  await settle();

  // Share: with no desktop application for the file, the share sheet offers the download;
  // the page downloads it and the phone says so.
  row = await dragFirstRow('left');
  await phone.tapView(row.buttons.share.id);
  await phone.waitForText('Save to Downloads');
  const download = phone.page.waitForEvent('download', { timeout: 15000 });
  await phone.tapText('Save to Downloads');
  assert.equal((await download).suggestedFilename(), 'Browser Song.m4a');
  await phone.waitForText('Downloading \u201cBrowser Song.m4a\u201d in the browser.');
  assert.equal((await rows())[0].open, false);

  // Movie: the camera roll gets a movie of the file, with a message when it is there.
  row = await dragFirstRow('left');
  await phone.tapView(row.buttons.camera.id);
  await phone.waitForText('The movie is in your camera roll.', { timeout: 60000 });
  assert.equal(readdirSync(roll).filter((name) => /\.(mov|mp4|m4v)$/i.test(name)).length, 1);
  assert.deepEqual(phone.consoleErrors, []);
});

test('dragging a row aside and tapping delete removes the file after "Yes"', async () => {
  const documents = path.join(app.home, 'Documents');
  await phone.waitForNoText('The movie is in your camera roll.', { timeout: 15000 });
  const row = await dragFirstRow('left');
  await phone.screenshot('saved-files-swiped');

  // "No" keeps the file.
  await phone.tapView(row.buttons.delete.id);
  await phone.waitForText('No');
  await phone.tapText('No');
  await phone.waitForNoText('No');
  assert.ok(existsSync(path.join(documents, 'Browser Song.m4a')));

  const again = await dragFirstRow('left');
  await phone.tapView(again.buttons.delete.id);
  await phone.waitForText('Yes');
  await phone.tapText('Yes');
  await phone.waitForNoText('Browser Song.m4a');
  assert.ok(!existsSync(path.join(documents, 'Browser Song.m4a')));
  assert.deepEqual(await rows(), []);
  assert.deepEqual(phone.consoleErrors, []);
});
