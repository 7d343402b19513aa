// The saved-file library and the player say in words what cannot be done, in a phone's
// browser (375 x 667, touch): the preview of a file that is not sound, and a movie made of it,
// say that the file is damaged or not audio; the player's rename prompt asks for a name and
// says "The name cannot be empty" only once an empty name is saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, temporaryFolder, writeTone,
  waitFor as waitForEvery,
} from './harness.mjs';

const DAMAGED = 'The file cannot be read: it is damaged or not an audio file.';

let app;
let phone;
let home;
let roll;

const waitFor = (what, check, options) => waitForEvery(what, check, { timeout: 20000, interval: 100, ...options });

before(async () => {
  home = prepareHome('words-home', { defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true } });
  const documents = path.join(home, 'Documents');
  mkdirSync(documents);
  writeTone(path.join(documents, 'Morning Tune.wav'), 2, 440);
  // A file named as a song that holds words, the newest of the two.
  writeFileSync(path.join(documents, 'notes.m4a'), 'a shopping list, not a song\n');
  roll = temporaryFolder('words-roll');
  app = await startApp({ home, args: ['--camera-roll', roll] });
  phone = await openPhone(app, { touch: true });
});

after(() => closeAndRemove({ phone, app, folders: [roll] }));

// The library's row showing this name: the cell and its controls.
async function row(name) {
  return waitFor(`the row ${name}`, async () => {
    const screen = await phone.screenJson();
    const cell = allViews(screen).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell' &&
      allViews({ root: v }).some((l) => l.kind === 'label' && l.text === name));
    if (!cell) return null;
    const inside = allViews({ root: cell });
    return {
      cell,
      play: inside.find((v) => v.kind === 'button' && (v.image === 'save_play' || v.image === 'save_pause')),
      camera: inside.find((v) => v.kind === 'button' && v.image === 'save_camera'),
    };
  });
}

const alertShown = (what) => waitFor(what, async () => (await phone.screenJson()).alerts?.[0]);

async function dismiss(alert, title) {
  await phone.tapView(alert.actions.find((a) => a.title === title).id);
  await waitFor('the alert gone', async () => !(await phone.screenJson()).alerts?.length);
}

test('a preview or a movie of a file that is not sound says the file is damaged or not audio', async () => {
  await phone.tapText('Saved Files', { timeout: 20000 });
  const notes = await row('notes.m4a');

  // Its play button: the phone says why nothing plays, each time.
  for (let tap = 0; tap < 2; tap += 1) {
    await phone.tapView(notes.play.id);
    const alert = await alertShown('the preview alert');
    assert.equal(alert.title, 'This file cannot be played');
    assert.equal(alert.message, DAMAGED);
    if (tap === 0) await phone.screenshot('preview-not-sound');
    await dismiss(alert, 'OK');
  }

  // Its movie button, reached by dragging the row aside with a finger.
  const box = await phone.page.locator(`#screen [data-view-id="${notes.cell.id}"]`).boundingBox();
  await phone.touchDrag({ x: box.x + box.width - 60, y: box.y + 20 }, { x: box.x + 20, y: box.y + 20 });
  const opened = await waitFor('the movie button', async () => (await row('notes.m4a')).camera);
  await phone.tapView(opened.id);
  const alert = await alertShown('the movie alert');
  assert.equal(alert.title, 'The movie cannot be made');
  assert.equal(alert.message, DAMAGED);
  assert.ok(!(await phone.hasText('A movie needs a file of at least one second.')));
  await phone.screenshot('movie-not-sound');
  await dismiss(alert, 'OK');
  assert.deepEqual(existsSync(roll) ? readdirSync(roll) : [], []);
  assert.deepEqual(phone.consoleErrors, []);
});

test('the rename prompt asks for a name; an empty name is told only once it is saved', async () => {
  const tune = await row('Morning Tune.wav');
  await phone.tapView(tune.cell.id);
  const title = await waitFor('the player title', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'label' && v.text === 'Morning Tune'));
  await phone.tapView(title.id);

  const prompt = await alertShown('the rename prompt');
  assert.equal(prompt.title, 'Rename');
  assert.equal(prompt.message, 'Type a new name for this file.');
  assert.ok(!(await phone.hasText('The name cannot be empty')));
  await phone.screenshot('rename-prompt');

  // Emptied by hand and saved: now the error shows, and the file keeps its name.
  const id = prompt.textFields[0].id;
  const field = phone.page.locator('#screen').locator(`input[data-view-id="${id}"], textarea[data-view-id="${id}"]`).first();
  await field.tap();
  await field.press('Control+a');
  await field.press('Backspace');
  await phone.page.keyboard.type('   ');
  await phone.tapView(prompt.actions.find((a) => a.title === 'Save').id);
  const error = await waitFor('the empty-name alert', async () => {
    const shown = (await phone.screenJson()).alerts?.[0];
    return shown && shown.title !== 'Rename' ? shown : null;
  });
  assert.equal(error.title, 'The name cannot be empty');
  assert.equal(error.message, 'Please enter a name for the new file');
  await dismiss(error, 'Ok');
  assert.ok(existsSync(path.join(home, 'Documents', 'Morning Tune.wav')));
  assert.ok(await phone.hasText('Morning Tune'));
  assert.deepEqual(phone.consoleErrors, []);
});
