// Video to audio in the browser: choose a camera-roll video, select it, watch the preview
// move while it plays, drag the range slider's handles, and take the marked sound out with
// "Done" (and in whole seconds with "Clip"); each opens the audio editor on the result.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, findView, temporaryFolder } from './harness.mjs';

let app;
let phone;
let roll;
let heard;

const CLICK_AT = 5.0;

before(async () => {
  // A 12-second H.264/AAC video: a moving test picture, a quiet tone and a click at 5.0 s.
  roll = temporaryFolder('roll');
  mkdirSync(roll, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=12',
    '-f', 'lavfi', '-i', `aevalsrc=0.2*sin(2*PI*440*t)+if(between(t\\,${CLICK_AT}\\,${CLICK_AT + 0.001})\\,0.95*sin(PI*(t-${CLICK_AT})/0.001)\\,0):s=44100:d=12`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '192k',
    path.join(roll, 'holiday.mp4')], { timeout: 60000 });
  heard = path.join(temporaryFolder('speaker'), 'heard.wav');
  app = await startApp({ args: ['--camera-roll', roll, '--speaker', `wav:${heard}`] });
  phone = await openPhone(app);
});

after(async () => {
  await phone?.close();
  await app?.stop();
  if (roll) rmSync(roll, { recursive: true, force: true });
  if (heard) rmSync(path.dirname(heard), { recursive: true, force: true });
});

async function waitFor(what, check, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

async function skipWalkthroughIfShown() {
  try {
    await phone.waitForText('Skip', { timeout: 4000 });
  } catch {
    return;
  }
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
}

async function view(test) {
  return findView(await phone.screenJson(), test);
}

// The sound of an m4a as mono 16-bit samples at 44100 Hz, decoded by ffmpeg.
function decode(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', '44100', '-'],
    { timeout: 60000, maxBuffer: 64 * 1024 * 1024 });
  const samples = new Int16Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 2));
  let loudest = 0;
  let at = -1;
  samples.forEach((s, i) => { if (Math.abs(s) > loudest) { loudest = Math.abs(s); at = i; } });
  return { seconds: samples.length / 44100, clickAt: at / 44100, loudest };
}

// Drags a handle of the range slider to a time, as a person does with the mouse.
async function dragHandle(slider, side, seconds) {
  const box = await phone.page.locator(`[data-view-id="${slider.id}"]`).boundingBox();
  const handle = phone.page.locator(`[data-view-id="${slider.id}"] [data-handle="${side}"]`);
  const grip = await handle.boundingBox();
  const startX = grip.x + grip.width / 2;
  const y = grip.y + grip.height / 2;
  // The handle is gripped at its middle, half a handle inside the marked range.
  const x = box.x + (seconds - slider.min) / (slider.max - slider.min) * box.width
    + (side === 'left' ? grip.width / 2 : -grip.width / 2);
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  await phone.page.mouse.move(startX, y);
  await phone.page.mouse.down();
  for (let i = 1; i <= 8; i += 1) await phone.page.mouse.move(startX + (x - startX) * i / 8, y);
  await phone.page.mouse.up();
  // Every value sent while dragging, and the last one with "ended", has been answered.
  await phone.page.waitForFunction((n) => {
    const s = window.sondrift;
    return s.inputsSent > n && s.inputsAnswered >= s.inputsSent && s.revision >= s.answeredRevision;
  }, before, { timeout: 10000 });
}

test('a video is chosen, previewed while it plays, marked and its sound taken out', async () => {
  await skipWalkthroughIfShown();  // the main menu's
  await phone.tapText('Video to Audio');
  await skipWalkthroughIfShown();  // video selection's own, on the first visit

  // Select with nothing chosen: the error, and the screen stays.
  await phone.waitForText('Select');
  await phone.tapText('Select');
  await phone.waitForText('Please select a video first.');

  // The grid shows the video with its duration; choose it and select it.
  const cell = await waitFor('the video in the grid', () => view((v) => v.kind === 'cell' && v.reuseIdentifier === 'VideoAssetCell'));
  await phone.waitForText('00:12');
  await phone.tapView(cell.id);
  await phone.tapText('Select');
  await phone.waitForText('Mark In');
  await phone.waitForText('Duration: 0:0:12.000', { exact: false });

  // Play: the preview's picture moves.
  const play = await view((v) => v.kind === 'button' && v.image === 'video_play');
  assert.ok(play, 'the play button');
  const preview = await waitFor('the first picture', () => view((v) => v.kind === 'image' && v.rendered !== undefined && v.rendered !== null && v.frame.width >= 300));
  await phone.tapView(play.id);
  await waitFor('the position to move', async () => /Current: 0:0:[1-9]/.test(JSON.stringify(await phone.screenJson())) , { timeout: 15000 });
  const pictureOf = () => phone.page.locator(`[data-view-id="${preview.id}"]`).screenshot();
  const first = await pictureOf();
  const second = await waitFor('a different picture', async () => {
    const shot = await pictureOf();
    return shot.equals(first) ? null : shot;
  }, { timeout: 10000, interval: 300 });
  assert.ok(!second.equals(first));
  await phone.screenshot('video-preview-playing');
  // The sound went through the speaker.
  await waitFor('the speaker to write the sound', () => existsSync(heard) && statSync(heard).size > 44100 * 4);
  await phone.tapView(play.id);  // pause

  // Drag the range slider's handles to about 2.7 s and 9.9 s.
  let slider = await view((v) => v.kind === 'rangeSlider');
  assert.ok(slider, 'the range slider');
  assert.equal(slider.max > 11.9 && slider.max < 12.1, true);
  await dragHandle(slider, 'right', 9.9);
  await dragHandle(slider, 'left', 2.7);
  slider = await view((v) => v.kind === 'rangeSlider');
  assert.ok(Math.abs(slider.left - 2.7) < 0.15, `left handle at ${slider.left}`);
  assert.ok(Math.abs(slider.right - 9.9) < 0.15, `right handle at ${slider.right}`);
  // The page draws the handles where the application has them.
  const strip = await phone.page.locator(`[data-view-id="${slider.id}"]`).boundingBox();
  const leftGrip = await phone.page.locator(`[data-view-id="${slider.id}"] [data-handle="left"]`).boundingBox();
  const rightGrip = await phone.page.locator(`[data-view-id="${slider.id}"] [data-handle="right"]`).boundingBox();
  assert.ok(Math.abs(leftGrip.x - (strip.x + slider.left / slider.max * strip.width)) < 1.5);
  assert.ok(Math.abs(rightGrip.x + rightGrip.width - (strip.x + slider.right / slider.max * strip.width)) < 1.5);
  await phone.screenshot('video-marks');

  // Done: the marked range's sound lands in trim.m4a.
  const trim = path.join(app.home, 'tmp', 'trim.m4a');
  await phone.tapText('Done');
  await waitFor('trim.m4a', () => existsSync(trim) && !existsSync(`${trim}.partial`), { timeout: 30000 });
  await phone.waitForNoText('Exporting…', { timeout: 30000 });
  let result = decode(trim);
  const length = slider.right - slider.left;
  assert.ok(Math.abs(result.seconds - length) < 0.03, `trim.m4a lasts ${result.seconds} s, marked ${length} s`);
  assert.ok(Math.abs(result.clickAt - (CLICK_AT - slider.left)) < 0.03, `the click at ${result.clickAt} s`);

  // The audio editor opens on trim.m4a; back to the extraction screen with the bar's back button.
  await waitFor('the audio editor', () => view((v) => v.kind === 'button' && v.title === 'Save' && !v.hidden));
  await waitFor('the editor on the marked length', () => view((v) => v.kind === 'label' && /^Duration: 0:0:7\.\d{3}$/.test(v.text || '')));
  const bar = await view((v) => v.kind === 'navigationBar');
  assert.ok(bar && bar.backButton, 'the back button');
  await phone.tapView(bar.backButton);
  await waitFor('the extraction screen again', async () => !(await view((v) => v.kind === 'button' && v.title === 'Save' && !v.hidden)));
  await phone.waitForText('Done');

  // Clip: whole seconds.
  await phone.tapText('Clip');
  await phone.waitForNoText('Clipping…', { timeout: 30000 });
  await waitFor('the clipped trim.m4a', () => {
    if (!existsSync(trim)) return false;
    const r = decode(trim);
    return Math.abs(r.seconds - (Math.trunc(slider.right) - Math.trunc(slider.left))) < 0.03 ? r : false;
  }, { timeout: 30000, interval: 300 });
  result = decode(trim);
  assert.ok(Math.abs(result.clickAt - (CLICK_AT - Math.trunc(slider.left))) < 0.03, `the click at ${result.clickAt} s`);
  assert.deepEqual(phone.consoleErrors, []);
  assert.ok(readFileSync(heard).length > 44);
});

// A quick action opens video selection again over the audio editor; the second video's sound
// opens a second editor. Back on the first editor, Save stores the first video's sound as it
// showed it, not the second one's.
test('a second extraction opened by a quick action does not become the first editor\'s sound', async () => {
  // The editor on the clipped sound from the test before: 7 whole seconds.
  await waitFor('the first editor', () => view((v) => v.kind === 'label' && v.text === 'Duration: 0:0:7.000'));
  execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=3',
    '-f', 'lavfi', '-i', 'sine=frequency=1000:sample_rate=44100:duration=3',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    path.join(roll, 'short.mp4')], { timeout: 60000 });

  await phone.quickAction('.Third');
  const short = await waitFor('the short video in the grid', async () => {
    const screen = await phone.screenJson();
    const label = findView(screen, (v) => v.kind === 'label' && v.text === '00:03');
    return label && findView(screen, (v) => v.kind === 'cell' && JSON.stringify(v).includes(`"id":${label.id},`));
  });
  await phone.tapView(short.id);
  await phone.tapText('Select');
  await phone.waitForText('Duration: 0:0:3.000', { exact: false });
  await phone.tapText('Done');
  await waitFor('the second editor', () => view((v) => v.kind === 'button' && v.title === 'Save' && !v.hidden),
    { timeout: 30000 });

  // Back through the second extraction and selection to the first editor.
  const back = async () => phone.tapView((await view((v) => v.kind === 'navigationBar')).backButton);
  await back();
  await waitFor('the second extraction', async () => (await view((v) => v.kind === 'button' && v.title === 'Done'))
    && !(await view((v) => v.kind === 'button' && v.title === 'Save' && !v.hidden)));
  await back();
  await waitFor('the second selection', () => view((v) => v.kind === 'button' && v.title === 'Select'));
  await back();
  await waitFor('the first editor again', async () =>
    (await view((v) => v.kind === 'label' && v.text === 'Duration: 0:0:7.000'))
    && (await view((v) => v.kind === 'button' && v.title === 'Save' && !v.hidden)));

  await phone.tapText('Save');
  const alert = await waitFor('the name alert', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.typeInto(alert.textFields[0].id, 'first');
  await phone.tapView(alert.actions.find((a) => a.title === 'Save').id);
  const saved = path.join(app.home, 'Documents', 'first.m4a');
  await waitFor('Documents/first.m4a', () => existsSync(saved), { timeout: 30000 });
  const result = decode(saved);
  assert.ok(Math.abs(result.seconds - 7) < 0.05, `saved ${result.seconds} s: the first editor's sound, not the second video's`);
  assert.ok(result.loudest > 20000, 'the click of the first video');
  assert.deepEqual(phone.consoleErrors, []);
});
