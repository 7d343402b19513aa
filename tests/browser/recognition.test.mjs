// Song recognition in the browser, against a music folder this test makes (three generated
// songs with tags) and a microphone that plays a clip of the first song: the song is named
// after the six-second take, counted and kept in the history; the top ten ranks by the
// count as a number; a cancelled take is not identified and the next one is; the history
// lists the newest first and a row dragged to the left is deleted with its texts and cover;
// the results panel opens the video search for the whole text. Two more runs: silence heard
// gives the no-result text and stores nothing; an empty music folder the no-catalogue text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, openPhone, temporaryFolder, allViews, buildDir, waitFor as waitForEvery } from './harness.mjs';
import { recognitionCentreButton } from './recognition-screen.mjs';

const VIDEO_HOST = 'https://video.example.org';
const SONGS = [
  { seed: 31, title: 'Bridge Song', artist: 'Simon & Garfunkel', album: 'Bridge Album' },
  { seed: 32, title: 'Second Tune', artist: 'Band Two', album: 'Album Two' },
  { seed: 33, title: 'Third Tune', artist: 'Band Three', album: 'Album Three' },
];

let work;

function waitFor(what, check, { timeout = 20000, interval = 100 } = {}) {
  return waitForEvery(what, check, { timeout, interval });
}

// One statement on an SQLite file of the application's home; answers its output lines.
function sql(file, statement) {
  return execFileSync('sqlite3', [file, statement], { encoding: 'utf8' }).trim();
}

function prepareHome(home) {
  mkdirSync(path.join(home, 'Library', 'Preferences'), { recursive: true });
  writeFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), JSON.stringify({
    ShowHelpMainMenu: true,
    ShowHelpChimecraft: true,
  }));
  // The video site's name resolves, in the application, to a public test address.
  writeFileSync(path.join(home, 'config.json'), JSON.stringify({
    videoSearchHost: VIDEO_HOST, hostAddresses: 'video.example.org=203.0.113.10',
  }));
}

before(() => {
  work = temporaryFolder('recognition');
  mkdirSync(path.join(work, 'music'));
  mkdirSync(path.join(work, 'empty'));
  const bench = path.join(buildDir(), 'sondrift-bench');
  for (const [i, song] of SONGS.entries()) {
    const raw = path.join(work, `raw${i}.wav`);
    execFileSync(bench, ['synth-song', String(song.seed), '30', raw]);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', raw, '-metadata', `title=${song.title}`,
      '-metadata', `artist=${song.artist}`, '-metadata', `album=${song.album}`,
      path.join(work, 'music', `${i + 1}.flac`)]);
  }
  // Seven seconds of the first song from its eighth second, as the microphone hears it.
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '8', '-t', '7', '-i', path.join(work, 'raw0.wav'),
    '-ac', '1', '-ar', '44100', '-c:a', 'pcm_s16le', path.join(work, 'clip.wav')]);
});

after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

// One running application with its phone and the helpers the tests use on it.
async function open(options) {
  const home = temporaryFolder('recognition-home');
  prepareHome(home);
  const app = await startApp({ home, args: ['--music', options.music, '--mic', options.mic] });
  const phone = await openPhone(app);
  await phone.context.route(/^https:\/\/video\.example\.org\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Video</title><h1>Videos</h1>' }));
  const shown = async (check) => allViews(await phone.screenJson()).find(check);
  const label = (text) => shown((v) => v.kind === 'label' && v.text === text);
  const labelStarting = (start) => shown((v) => v.kind === 'label' && (v.text || '').startsWith(start));
  // Every text on screen, the overlays' included.
  const overlayText = async () => allViews(await phone.screenJson())
    .filter((v) => v.kind === 'label' && v.text).map((v) => v.text).join(' ');
  const centreButton = () => recognitionCentreButton(phone);
  return {
    app, phone, home, shown, label, labelStarting, overlayText, centreButton,
    history: path.join(home, 'Library', 'Caches', 'History.sqlite'),
    tracks: path.join(home, 'Library', 'Track.sqlite'),
    async openRecognition() {
      await waitFor('the menu', () => label('Song Recognition'));
      await phone.tapText('Song Recognition');
      await centreButton();
      // The catalogue of the music folder is built first.
      await waitFor('the catalogue', async () => !(await labelStarting('Learning your music')), { timeout: 60000 });
    },
    // Taps the topmost shown button of that title (a presented screen's, not the one below).
    async tapButton(title) {
      const button = await waitFor(`the button "${title}"`, async () => {
        const screen = await phone.screenJson();
        const top = screen.modals?.length ? { root: screen.modals[screen.modals.length - 1] } : screen;
        return allViews(top).find((v) => v.kind === 'button' && v.title === title);
      });
      await phone.tapView(button.id);
    },
    async tapCentre() {
      await phone.tapView((await centreButton()).id);
    },
    async stop() {
      await phone.close();
      await app.stop();
    },
  };
}

// A store the application has not made yet holds nothing (and is not made here).
function count(file, table) {
  if (!existsSync(file)) return 0;
  return Number(sql(file, `SELECT COUNT(*) FROM ${table}`));
}

function historyRows(file) {
  return count(file, 'History');
}

test('a catalogue song: named, counted, kept; top ten, cancel, history and search', async (t) => {
  const run = await open({ music: path.join(work, 'music'), mic: `wav:${path.join(work, 'clip.wav')}` });
  const { phone } = run;
  try {
    await run.openRecognition();

    // The first recognition. How fast a lookup is belongs to the recognition benchmark: on a
    // busy machine the six-second take and its lookup may take longer here, so the time from
    // the tap is reported, not held to a bound.
    const tapped = Date.now();
    await run.tapCentre();
    await waitFor('the song named', async () =>
      (await run.label('Song: Bridge Song')) && (await run.label('Artist: Simon & Garfunkel')), { timeout: 40000 });
    t.diagnostic(`named ${((Date.now() - tapped) / 1000).toFixed(2)} s after the tap`);
    assert.ok(await run.label('Album: Bridge Album'));
    await waitFor('one history row', () => historyRows(run.history) === 1);
    assert.equal(sql(run.tracks, 'SELECT TimesRecognized FROM Track'), '1');

    // The second recognition of the same song counts it again.
    await run.tapCentre();
    await waitFor('the count at 2', () => sql(run.tracks, 'SELECT TimesRecognized FROM Track') === '2', { timeout: 15000 });
    await waitFor('two history rows', () => historyRows(run.history) === 2);

    // The top ten, with two tracks counted 10 and 9 written into the store.
    sql(run.tracks, "INSERT INTO Track (TrackId, TrackArtist, TrackAlbum, TrackTitle, TimesRecognized) VALUES " +
      "('nine', 'Nine Artist', 'Nine Album', 'Nine Song', 9), ('ten', 'Ten Artist', 'Ten Album', 'Ten Song', 10)");
    await phone.tapView((await waitFor('the top ten item', () => run.shown((v) => v.kind === 'tabBarItem' && v.title === 'Top 10'))).id);
    const cellText = (cell) => allViews({ root: cell }).filter((v) => v.kind === 'label').map((v) => v.text).join(' ');
    const rows = async () => allViews(await phone.screenJson())
      .filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SimpleTableItem')
      .sort((a, b) => a.frame.y - b.frame.y);
    const top = await waitFor('three ranked rows', async () => ((await rows()).length === 3 ? rows() : null));
    assert.match(cellText(top[0]), /Ten Song/);
    assert.match(cellText(top[1]), /Nine Song/);
    assert.match(cellText(top[2]), /Bridge Song/);
    await run.tapButton('Back');
    await run.centreButton();
    await waitFor('the top ten closed', async () => (await rows()).length === 0);

    // Start, cancel, start again: only the second take is identified.
    await run.tapCentre();
    await waitFor('recording', () => run.shown((v) => v.kind === 'button' && v.image === 'close'));
    await waitFor('the spinner', () => run.shown((v) => v.kind === 'activity'));
    await run.tapCentre();
    await waitFor('the take ended', async () =>
      !(await run.shown((v) => v.kind === 'activity')) && (await run.shown((v) => v.kind === 'button' && v.image === 'pulse')));
    assert.ok(!(await run.overlayText()).includes('Identifying'), 'the cancelled take is not identified');
    await run.tapCentre();
    await waitFor('the count at 3', () => sql(run.tracks, "SELECT TimesRecognized FROM Track WHERE TrackTitle = 'Bridge Song'") === '3', { timeout: 15000 });
    await waitFor('three history rows', () => historyRows(run.history) === 3);
    assert.equal(sql(run.tracks, 'SELECT COUNT(*) FROM Track'), '3', 'no duplicate record');

    // The results panel opens the video search for the artist and the title, whole.
    await waitFor('the panel back', () => run.label('Song: Bridge Song'));
    await phone.tapText('Song: Bridge Song');
    const web = await waitFor('the video search', () => run.shown((v) => v.kind === 'webView' && v.url));
    assert.equal(web.url, `${VIDEO_HOST}/results?search_query=Simon%20%26%20Garfunkel%20Bridge%20Song`);
    await run.tapButton('Back');
    await run.centreButton();

    // The history: the oldest entry renamed in the store, so the order shows.
    sql(run.history, "UPDATE Metadata SET trackTitle = 'Oldest Take' WHERE pk = (SELECT MIN(pk) FROM Metadata)");
    await phone.tapView((await run.shown((v) => v.kind === 'tabBarItem' && v.title === 'History')).id);
    const listed = await waitFor('three history rows shown', async () => ((await rows()).length === 3 ? rows() : null));
    assert.match(cellText(listed[0]), /Simon & Garfunkel/);
    assert.match(cellText(listed[2]), /Oldest Take/, 'the oldest last');
    assert.doesNotMatch(cellText(listed[0]), /Oldest Take/);

    // Drag the newest row to the left, as a finger would, and delete it.
    const box = await phone.page.locator(`[data-view-id="${listed[0].id}"]`).first().boundingBox();
    await phone.page.mouse.move(box.x + box.width - 40, box.y + box.height / 2);
    await phone.page.mouse.down();
    await phone.page.mouse.move(box.x + 40, box.y + box.height / 2, { steps: 8 });
    await phone.page.mouse.up();
    const remove = await waitFor('the delete button', () => run.shown((v) => v.kind === 'button' && v.title === 'Delete'));
    await phone.tapView(remove.id);
    await waitFor('two rows', async () => (await rows()).length === 2);
    await waitFor('the entry gone from the store', () => historyRows(run.history) === 2);
    assert.equal(sql(run.history, 'SELECT COUNT(*) FROM Metadata'), '2');
    assert.equal(sql(run.history, 'SELECT COUNT(*) FROM CoverArt'), '2');
    assert.match(cellText((await rows())[1]), /Oldest Take/);
    await run.tapButton('Back');
    await run.centreButton();
    assert.deepEqual(phone.consoleErrors, []);
  } finally {
    await run.stop();
  }
});

test('silence: the no-result text and nothing stored', async () => {
  const run = await open({ music: path.join(work, 'music'), mic: 'silence' });
  try {
    await run.openRecognition();
    await run.tapCentre();
    await waitFor('the no-result text', async () => (await run.overlayText()).includes('No match found'), { timeout: 15000 });
    assert.equal(historyRows(run.history), 0);
    assert.equal(count(run.tracks, 'Track'), 0);
  } finally {
    await run.stop();
  }
});

test('an empty music folder: the no-catalogue text', async () => {
  const run = await open({ music: path.join(work, 'empty'), mic: `wav:${path.join(work, 'clip.wav')}` });
  try {
    await run.openRecognition();
    await run.tapCentre();
    await waitFor('the no-catalogue text', async () =>
      (await run.overlayText()).includes('There are no songs in your music folder to recognize.'), { timeout: 15000 });
  } finally {
    await run.stop();
  }
});
