// The editors in a phone's own browser (375 x 667, touch), by finger: the ringtone editor's
// marker covers the 30 seconds the slider's start point will cut, six pinches of 2 stop at a
// zoom whose waveform is still drawn, a pinch still zooms after a tap on the waveform, and
// "Fade Out" fits inside its button; songs that cannot be opened (damaged, no sound) say why
// in the ringtone and audio editors, and a damaged file why it makes no movie; a video without
// sound says so at its export, and Clip with both marks inside one second says why it cut
// nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, findView, temporaryFolder, waitFor as waitForScreen, writeTone,
} from './harness.mjs';

let app;
let phone;
let roll;
const waitFor = (what, check, options) => waitForScreen(what, check, { timeout: 20000, interval: 100, ...options });

before(async () => {
  const home = prepareHome('editors-phone-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true, ShowHelpReelpull: true },
  });
  const documents = path.join(home, 'Documents');
  mkdirSync(documents, { recursive: true });
  writeTone(path.join(documents, 'tone120.wav'), 120, 440);
  writeTone(path.join(documents, 'nosound.wav'), 0, 440);
  const noise = Buffer.alloc(60000);
  for (let i = 0; i < noise.length; i += 1) noise[i] = (i * 7919 + 13) % 251;
  writeFileSync(path.join(documents, 'damaged.m4a'), noise);
  roll = temporaryFolder('editors-roll');
  mkdirSync(roll, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-an', path.join(roll, 'a-silent.mp4')], { timeout: 60000 });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=6',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6:sample_rate=44100',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
    path.join(roll, 'b-sound.mp4')], { timeout: 60000 });
  app = await startApp({ home, args: ['--camera-roll', roll] });
  phone = await openPhone(app, { touch: true });
});

after(() => closeAndRemove({ phone, app, keepHome: false, folders: [roll] }));

async function view(test) {
  return findView(await phone.screenJson(), test);
}

const boxOf = (id) => phone.page.locator(`[data-view-id="${id}"]`).first().boundingBox();

// The alert on top once it shows the title.
async function alertTitled(title) {
  return waitFor(`the alert "${title}"`, async () => (await phone.screenJson()).alerts?.find((a) => a.title === title));
}

async function answerAlert(alert, action) {
  await phone.tapView(alert.actions.find((a) => a.title === action).id);
  await waitFor('the alert to go', async () => !(await phone.screenJson()).alerts?.some((a) => a.id === alert.id));
}

// The navigation bar's back button, tapped once the bar has stopped moving.
async function tapBack() {
  const bar = await waitFor('the back button', async () => {
    const shown = allViews(await phone.screenJson()).filter((v) => v.backButton && !v.hidden);
    return shown.length === 1 && shown[0].frame.x === 0 ? shown[0] : null;
  });
  await phone.tapView(bar.backButton);
}

// Back to the menu by the back buttons.
async function backToMenu() {
  for (let i = 0; i < 4 && !(await phone.hasText('Video to Audio')); i += 1) {
    await tapBack();
    await new Promise((resolve) => setTimeout(resolve, 400));
  }
  await phone.waitForText('Video to Audio');
}

// A finger drawn along a slider from its thumb to the value, corrected as a person does when
// the thumb stops short; answers the value the application took.
async function slideTo(sliderTest, seconds) {
  let slider = await waitFor('the slider', () => view((v) => v.kind === 'slider' && sliderTest(v) && v.enabled !== false));
  const box = await boxOf(slider.id);
  const y = box.y + box.height / 2;
  // The thumb's centre runs over the track minus the thumb's own width.
  const inset = 14;
  const xOf = (value) => box.x + inset + ((value - slider.min) / (slider.max - slider.min)) * (box.width - 2 * inset);
  const perSecond = (box.width - 2 * inset) / (slider.max - slider.min);
  let value = slider.value;
  let aim = xOf(seconds);
  for (let attempt = 0; attempt < 4 && Math.abs(value - seconds) >= 0.1; attempt += 1) {
    await phone.touchDrag({ x: xOf(value), y }, { x: aim, y });
    slider = await view((v) => v.id === slider.id);
    aim += (seconds - slider.value) * perSecond;
    value = slider.value;
  }
  return value;
}

// Two fingers on a point moving apart (or together) by the factor, as a touch screen reports it.
async function pinch(center, factor) {
  const cdp = await phone.context.newCDPSession(phone.page);
  const before = await phone.page.evaluate(() => window.sondrift.inputsSent);
  const from = 30;
  const to = from * factor;
  const fingers = (d) => [{ x: center.x - d, y: center.y, id: 1 }, { x: center.x + d, y: center.y, id: 2 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(from) });
  for (let i = 1; i <= 6; i += 1) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(from + ((to - from) * i) / 6) });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
  await phone.page.waitForFunction((n) => {
    const s = window.sondrift;
    return s.inputsSent > n && s.inputsAnswered >= s.inputsSent && s.revision >= s.answeredRevision;
  }, before, { timeout: 10000 });
}

async function openRingtoneEditorWith(fileName) {
  if (await phone.hasText('Create Ringtone')) await phone.tapText('+');
  else await phone.tapText('Ringtones');
  await phone.tapText('Saved Files', { timeout: 15000 });
  await phone.tapText(fileName, { timeout: 15000 });
}

test('the ringtone editor\'s band, zoom and fade buttons on a phone', async () => {
  await openRingtoneEditorWith('tone120.wav');
  const plot = await waitFor('the waveform', () => view((v) => v.kind === 'audioPlot' && v.points > 0));
  await waitFor('the loading overlay to go', async () => !(await phone.hasText('Loading...')));

  // The start point dragged by finger to about 0:19: the band runs from it, 30 seconds on.
  const start = await slideTo(() => true, 19);
  assert.ok(Math.abs(start - 19) < 2.5, `the start point at ${start}`);
  const startText = (await view((v) => v.kind === 'label' && /^Start Time:/.test(v.text || ''))).text;
  const endText = (await view((v) => v.kind === 'label' && /^End Time:/.test(v.text || ''))).text;
  const whole = Math.floor(start);
  assert.equal(startText, `Start Time: 00:${String(whole).padStart(2, '0')}`);
  assert.equal(endText, `End Time: 00:${String(whole + 30).padStart(2, '0')}`);
  const cursor = await view((v) => v.kind === 'image' && v.image === 'ringtone_cursor' && !v.hidden);
  assert.ok(cursor, 'the marker');
  const plotBox = await boxOf(plot.id);
  const band = await boxOf(cursor.id);
  const perSecond = plotBox.width / 120;
  assert.ok(Math.abs(band.x - (plotBox.x + start * perSecond)) < 1.5, `the band starts at the start point (${band.x})`);
  assert.ok(Math.abs(band.x + band.width - (plotBox.x + (start + 30) * perSecond)) < 1.5, 'the band ends where the cut ends');

  // Six pinches of 2 on the waveform: the zoom stops, and the drawing still shows the waveform.
  const centre = { x: plotBox.x + plotBox.width / 2, y: plotBox.y + plotBox.height / 2 };
  for (let i = 0; i < 6; i += 1) await pinch(centre, 2);
  const zoomed = await view((v) => v.id === plot.id);
  assert.ok(zoomed.frame.width > plot.frame.width * 4, `zoomed to ${zoomed.frame.width}`);
  assert.ok(zoomed.frame.width <= plot.frame.width * 8 + 0.5, `bounded at ${zoomed.frame.width}`);
  const drawn = await phone.page.waitForFunction((id) => {
    const img = document.querySelector(`[data-view-id="${id}"] img.drawing`);
    if (!img || !img.complete || img.naturalWidth === 0) return null;
    // Some of the drawing is the waveform's black, not only the white background.
    const canvas = document.createElement('canvas');
    canvas.width = 400;
    canvas.height = 100;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0, img.naturalWidth, img.naturalHeight, 0, 0, 400, 100);
    const pixels = g.getImageData(0, 0, 400, 100).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] < 100) dark += 1;
    return dark > 400 ? img.naturalWidth : null;
  }, plot.id, { timeout: 15000 });
  assert.ok((await drawn.jsonValue()) > 0);
  await phone.page.screenshot({ path: path.join(temporaryFolder('editors-shots'), 'zoomed.png') });

  // "Fade Out" stands inside its button's border, in the page's own font.
  for (const image of ['fadeOut_normal', 'fadeIn_normal']) {
    const button = await view((v) => v.kind === 'button' && (v.backgroundImage || '').startsWith(image));
    assert.ok(button, image);
    const fits = await phone.page.evaluate(async ([id, name]) => {
      const el = document.querySelector(`[data-view-id="${id}"]`);
      const url = getComputedStyle(el).backgroundImage.replace(/^url\("?|"?\)$/g, '');
      const holder = document.createElement('div');
      holder.style.cssText = `position:fixed;left:0;top:0;width:${el.clientWidth}px;height:${el.clientHeight}px;visibility:hidden`;
      holder.innerHTML = await (await fetch(url)).text();
      document.body.appendChild(holder);
      const rect = holder.querySelector('rect');
      const text = holder.querySelector('text').getBBox();
      const stroke = Number(rect.getAttribute('stroke-width') || 0);
      const inner = Number(rect.getAttribute('x')) + Number(rect.getAttribute('width')) - stroke / 2;
      holder.remove();
      return { name, right: text.x + text.width, inner };
    }, [button.id, image]);
    assert.ok(fits.right < fits.inner, `${fits.name}: the text ends at ${fits.right}, the border at ${fits.inner}`);
  }
});

test('a finger\'s tap on the ringtone waveform leaves its two-finger zoom working', async () => {
  const plot = await waitFor('the waveform', () => view((v) => v.kind === 'audioPlot' && v.points > 0));
  const box = await boxOf(plot.id);
  // The middle of the part of the waveform the window shows.
  const left = Math.max(0, box.x);
  const right = Math.min(375, box.x + box.width);
  const centre = { x: (left + right) / 2, y: box.y + box.height / 2 };
  const cdp = await phone.context.newCDPSession(phone.page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...centre, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
  await pinch(centre, 0.5);
  const narrowed = await view((v) => v.id === plot.id);
  assert.ok(narrowed.frame.width < plot.frame.width * 0.75, `${plot.frame.width} became ${narrowed.frame.width}`);
  assert.deepEqual(phone.consoleErrors, []);
});

test('songs that hold nothing to cut say why in the ringtone editor', async () => {
  for (const [file, words] of [
    ['damaged.m4a', 'The file holds no sound that can be read: it is damaged or not an audio file.'],
    ['nosound.wav', 'The file holds no sound.'],
  ]) {
    await openRingtoneEditorWith(file);
    const alert = await alertTitled('The song cannot be opened');
    assert.equal(alert.message, words);
    await answerAlert(alert, 'OK');
    assert.ok(await phone.hasText(file), 'the file\'s name stays on the screen');
  }
  await backToMenu();
});

// Swipes a saved file's row open by finger and taps one of its buttons ("save_trim", ...).
async function rowButton(name, image) {
  await phone.waitForText(name);
  const cell = await waitFor('the row', async () => allViews(await phone.screenJson()).find((v) => v.kind === 'cell'
    && v.reuseIdentifier === 'SaveCell' && allViews({ root: v }).some((inside) => inside.text === name)));
  const row = await boxOf(cell.id);
  await phone.touchDrag({ x: row.x + row.width - 20, y: row.y + row.height / 2 }, { x: row.x + 40, y: row.y + row.height / 2 });
  const button = await waitFor(`the button ${image}`, async () => allViews({ root: await view((v) => v.id === cell.id) })
    .find((v) => v.kind === 'button' && v.image === image && !v.hidden));
  await phone.tapView(button.id);
}

test('a song without sound says why in the audio editor, and a damaged one why it makes no movie', async () => {
  await phone.tapText('Saved Files');
  await rowButton('damaged.m4a', 'save_camera');
  const movie = await alertTitled('The movie cannot be made');
  assert.match(movie.message, /damaged or not an audio file/);
  assert.ok(!(await phone.hasText('A movie needs a file of at least one second.')));
  await answerAlert(movie, 'OK');

  await rowButton('nosound.wav', 'save_trim');
  const alert = await alertTitled('The audio cannot be opened');
  assert.equal(alert.message, 'The file holds no sound.');
  await answerAlert(alert, 'OK');
  assert.ok(!(await view((v) => v.kind === 'label' && /^Duration: 0:0:0\.000/.test(v.text || ''))), 'no empty length');
  await backToMenu();
});

test('the extraction screen says a video holds no sound, and that Clip needs a whole second', async () => {
  await phone.tapText('Video to Audio');
  // The grid's cells by the length they show: the silent video lasts 4 seconds, the other 6.
  const cellShowing = (length) => waitFor(`the video of ${length}`, async () => allViews(await phone.screenJson()).find((v) => v.kind === 'cell'
    && v.reuseIdentifier === 'VideoAssetCell' && allViews({ root: v }).some((inside) => inside.text === length)));
  const cells = [await cellShowing('00:04'), await cellShowing('00:06')];

  // The silent video: Done says it holds no sound.
  await phone.tapView(cells[0].id);
  await phone.tapText('Select');
  await phone.waitForText('Mark In');
  await phone.tapText('Done');
  let alert = await alertTitled('Error!');
  assert.equal(alert.message, 'This video holds no sound to take out.');
  await answerAlert(alert, 'Ok');
  assert.ok(await phone.hasText('Mark In'), 'the screen stays');

  // The video with sound, both marks inside its third second: Clip says why nothing came.
  await tapBack();
  await phone.tapView(cells[1].id);
  await phone.tapText('Select');
  await phone.waitForText('Mark In');
  const marks = (v) => v.frame.width > 200;
  const markIn = await slideTo(marks, 2.3);
  assert.ok(markIn > 2 && markIn < 2.5, `mark in at ${markIn}`);
  await phone.tapText('Mark In');
  const markOut = await slideTo(marks, 2.7);
  assert.ok(markOut > 2.5 && markOut < 3, `mark out at ${markOut}`);
  await phone.tapText('Mark Out');
  await phone.tapText('Clip');
  alert = await alertTitled('Error!');
  assert.match(alert.message, /^Clip takes whole seconds/);
  await answerAlert(alert, 'Ok');
  assert.ok(await phone.hasText('Mark In'), 'the screen stays');
  assert.deepEqual(phone.consoleErrors, []);
});
