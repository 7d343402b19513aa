// The beat calculator in a phone's own browser (375 x 667, touch): a FLAC and an Ogg song of
// the music library, picked by finger, are measured at their tempo and their progress ends at
// "Progress: 100%"; a saved file that is not a sound says in words that it cannot be read,
// and why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  temporaryFolder, allViews, waitFor as waitForEvery, writeClickTrack, prepareHome, startApp, openPhone,
  closeAndRemove,
} from './harness.mjs';

let app;
let phone;
let music;

// What the page shows now: the first view that passes the check, and a label by its text.
const shown = async (check) => allViews(await phone.screenJson()).find(check);
const label = (text) => shown((v) => v.kind === 'label' && v.text === text);
// The analyses run in the background on a busy machine: waits are generous.
const waitFor = (what, check) => waitForEvery(what, check, { timeout: 30000, interval: 100 });

async function tapButton(title) {
  const button = await waitFor(`the button "${title}"`, () =>
    shown((v) => v.kind === 'button' && v.title === title && v.enabled !== false && !v.hidden && (v.alpha ?? 1) > 0));
  await phone.tapView(button.id);
}

// Opens the source sheet and taps one of its buttons.
async function chooseSource(title) {
  await tapButton('Choose a Song');
  const sheet = await waitFor('the source sheet', async () => (await phone.screenJson()).alerts?.[0]);
  await phone.tapView(sheet.actions.find((a) => a.title === title).id);
}

before(async () => {
  music = temporaryFolder('beat-songs-music');
  const work = path.join(music, '.work');
  mkdirSync(work, { recursive: true });
  writeClickTrack(path.join(work, 'click.wav'), 120, 20);
  for (const [file, codec, title] of [['flac-click.flac', 'flac', 'Flac Click'], ['ogg-click.ogg', 'libvorbis', 'Ogg Click']]) {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(work, 'click.wav'), '-c:a', codec,
      '-metadata', `title=${title}`, path.join(music, file)], { timeout: 60000 });
  }
  const home = prepareHome('beat-songs-home', { defaults: { ShowHelpMainMenu: true, ShowHelpBeatCalculator: true } });
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  writeFileSync(path.join(home, 'Documents', 'Broken.flac'), 'this is not a sound');
  app = await startApp({ home, args: ['--music', music] });
  phone = await openPhone(app, { touch: true });
});

after(() => closeAndRemove({ phone, app, folders: [music] }));

test('FLAC and Ogg songs of the music library are measured to 100 %', async () => {
  await phone.tapText('Beat Calculator');
  for (const title of ['Flac Click', 'Ogg Click']) {
    await chooseSource('Music Library');
    await phone.tapText(title);
    // The name shows with the tempo and progress labels set back (the panel stays hidden
    // until the first tempo is measured).
    await waitFor(`${title} chosen`, () => label(title));
    await tapButton('BPM');
    const tempo = await waitFor(`the tempo of ${title}`, () =>
      shown((v) => v.kind === 'label' && /^\d+(\.\d+)? BPM$/.test(v.text || '')));
    const bpm = Number.parseFloat(tempo.text);
    assert.ok(Math.abs(bpm - 121) <= 3, `${title} at ${bpm} BPM`);
    assert.ok(await waitFor('the whole song analysed', () => label('Progress: 100%')));
    assert.equal(await label('This song cannot be read'), undefined);
    assert.equal((await phone.screenJson()).alerts?.length ?? 0, 0, 'no alert');
  }
  await phone.screenshot('beat-songs-ogg');
  assert.deepEqual(phone.consoleErrors, []);
});

test('a saved file that is not a sound says that it cannot be read, and why', async () => {
  await chooseSource('Saved Files');
  await phone.tapText('Broken.flac');
  await waitFor('the file chosen', () => label('Broken'));
  await tapButton('BPM');
  const alert = await waitFor('the alert', async () => (await phone.screenJson()).alerts?.[0]);
  assert.equal(alert.title, 'This song cannot be read');
  assert.equal(alert.message, 'The song is damaged or is not in a sound format.');
  assert.ok(await label('This song cannot be read'));
  await phone.screenshot('beat-songs-broken');
  await phone.tapView(alert.actions.find((a) => a.title === 'OK').id);
  await waitFor('the alert gone', async () => !(await phone.screenJson()).alerts?.length);
  const said = await label('This song cannot be read');
  assert.ok(said, 'the label still says so');
  // Its whole text shows: the font shrinks to the label's width instead of cutting the text.
  await phone.page.waitForFunction((id) => {
    const span = document.querySelector(`#screen [data-view-id="${id}"] span`);
    return span && span.scrollWidth <= span.clientWidth;
  }, said.id, { timeout: 5000 });
  assert.deepEqual(phone.consoleErrors, []);
});
