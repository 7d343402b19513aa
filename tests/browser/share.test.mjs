// Sharing in a phone's browser (375 x 667, touch), as a phone's share sheet offers it: "Share
// This App" mails the text with its subject, copies the text and the address to the
// clipboard, posts on the maker's social and micro-blog pages (the text copied, the page
// opened in a new tab) and opens the address; a recognised song's Share posts on the social
// page and its Tweet on the micro-blog's, with the cover to download; a saved file's share
// offers the download and the phone says that the browser downloads it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, buildDir, temporaryFolder, writeTone,
  waitFor as waitForEvery,
} from './harness.mjs';
import { recognitionCentreButton } from './recognition-screen.mjs';

const SITE = 'https://site.example.org';
const SOCIAL = 'https://social.example.org/sondrift';
const BLOG = 'https://blog.example.org/sondrift';
const SHARE_TEXT = 'Check out The Sondrift';

let app;
let phone;
let work;

const waitFor = (what, check, options) => waitForEvery(what, check, { timeout: 20000, interval: 100, ...options });

before(async () => {
  work = temporaryFolder('share');
  // One song in the music folder, and the microphone hearing a clip of it.
  mkdirSync(path.join(work, 'music'));
  const raw = path.join(work, 'raw.wav');
  execFileSync(path.join(buildDir(), 'sondrift-bench'), ['synth-song', '41', '30', raw]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', raw, '-metadata', 'title=Shared Song',
    '-metadata', 'artist=Share Band', '-metadata', 'album=Share Album', path.join(work, 'music', 'song.flac')]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '8', '-t', '7', '-i', raw,
    '-ac', '1', '-ar', '44100', '-c:a', 'pcm_s16le', path.join(work, 'clip.wav')]);

  const home = prepareHome('share-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpSavedFiles: true, ShowHelpChimecraft: true },
    // The pages' names resolve, in the application, to a public test address; the browser
    // gets the pages themselves from the routes below.
    config: {
      siteHost: SITE, socialPage: SOCIAL, microBlogPage: BLOG,
      hostAddresses: 'site.example.org=203.0.113.10 social.example.org=203.0.113.10 blog.example.org=203.0.113.10',
    },
  });
  mkdirSync(path.join(home, 'Documents'));
  writeTone(path.join(home, 'Documents', 'Evening Tune.wav'), 2, 440);
  app = await startApp({
    home,
    args: ['--music', path.join(work, 'music'), '--mic', `wav:${path.join(work, 'clip.wav')}`],
    // No desktop application takes a saved file here.
    env: { XDG_DATA_HOME: work, XDG_DATA_DIRS: work },
  });
  phone = await openPhone(app, { touch: true });
  await phone.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  await phone.context.route(/^https:\/\/(site|social|blog)\.example\.org\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Page</title><h1>A page</h1>' }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

const clipboard = () => phone.page.evaluate(() => navigator.clipboard.readText());
const clearClipboard = () => phone.page.evaluate(() => navigator.clipboard.writeText(''));

// The share sheet's buttons, top to bottom, once it has slid in.
async function sheetButtons() {
  return waitFor('the share sheet', async () => {
    const screen = await phone.screenJson();
    const sheet = (screen.modals || []).at(-1);
    if (!sheet) return null;
    const buttons = allViews({ root: sheet }).filter((v) => v.kind === 'button').sort((a, b) => a.frame.y - b.frame.y);
    return buttons.length && buttons.at(-1).title === 'Cancel' && buttons.at(-1).frame.y + buttons.at(-1).frame.height <= 667
      ? buttons.map((b) => b.title) : null;
  });
}

// Taps a button of the sheet; when it is to open a page, waits for the new tab at that
// address (found by it: a mail hand-off may open a tab of its own) and closes it.
async function choose(title, { opens } = {}) {
  const known = new Set(phone.context.pages());
  await phone.tapText(title);
  await phone.waitForNoText(title);
  if (!opens) return;
  const tab = await waitFor(`the tab at ${opens}`, () =>
    phone.context.pages().find((p) => !known.has(p) && p.url() === opens));
  await tab.close();
  // Back to the phone's tab, as a person does.
  await phone.page.bringToFront();
}

// Back to the menu: a sheet cancelled, screens left by their back buttons.
async function backToMenu() {
  await waitFor('the menu', async () => {
    const screen = await phone.screenJson();
    const sheet = (screen.modals || []).at(-1);
    const cancel = sheet && allViews({ root: sheet }).find((v) => v.kind === 'button' && v.title === 'Cancel');
    const bar = allViews({ root: screen.root }).find((v) => v.kind === 'navigationBar' && v.backButton);
    const target = cancel ? cancel.id : !sheet && bar ? bar.backButton : null;
    if (target !== null) await phone.tapView(target).catch(() => {});
    return !sheet && !bar;
  }, { interval: 300 });
  await phone.waitForText('Song Recognition');
}

test('"Share This App" mails, copies, posts on the maker\'s pages and opens the address', async () => {
  await phone.tapText('Settings');
  await phone.tapText('Like Us');
  await phone.tapText('Share This App');
  assert.deepEqual(await sheetButtons(), [
    'Copy and Open social.example.org', 'Copy and Open blog.example.org', 'Mail', 'Copy', 'Open in Browser', 'Cancel',
  ]);
  await phone.screenshot('share-app-sheet');

  await clearClipboard();
  await choose('Copy');
  await waitFor('the text on the clipboard', async () => (await clipboard()) === `${SHARE_TEXT}\n${SITE}`);

  await phone.tapText('Share This App');
  await sheetButtons();
  await choose('Mail');
  const mail = phone.page.locator('#request-list a[href^="mailto:"]').last();
  await mail.waitFor({ state: 'attached' });
  assert.equal(await mail.getAttribute('href'),
    'mailto:?subject=Check%20out%20The%20Sondrift&body=Check%20out%20The%20Sondrift%0D%0Ahttps%3A%2F%2Fsite.example.org');

  for (const [button, page] of [['Copy and Open social.example.org', SOCIAL], ['Copy and Open blog.example.org', BLOG]]) {
    await clearClipboard();
    await phone.tapText('Share This App');
    await sheetButtons();
    await choose(button, { opens: page });
    // The text to paste into the post is on the clipboard.
    assert.equal(await clipboard(), `${SHARE_TEXT}\n${SITE}`);
  }

  await phone.tapText('Share This App');
  await sheetButtons();
  await choose('Open in Browser', { opens: `${SITE}/` });
  await backToMenu();
  assert.deepEqual(phone.consoleErrors, []);
});

test('a saved file\'s share offers the download, and the phone says the browser downloads it', async () => {
  await backToMenu();
  await phone.tapText('Saved Files');
  await phone.waitForText('Evening Tune.wav');
  const cell = allViews(await phone.screenJson()).find((v) => v.kind === 'cell' && v.reuseIdentifier === 'SaveCell');
  const box = await phone.page.locator(`#screen [data-view-id="${cell.id}"]`).boundingBox();
  await phone.touchDrag({ x: box.x + box.width - 100, y: box.y + 20 }, { x: box.x + 40, y: box.y + 20 });
  const share = await waitFor('the share button', async () =>
    allViews(await phone.screenJson()).find((v) => v.kind === 'button' && v.image === 'save_share'));
  await phone.tapView(share.id);
  assert.deepEqual(await sheetButtons(), ['Save to Downloads', 'Cancel']);
  assert.ok(await phone.hasText('Evening Tune.wav'));

  const download = phone.page.waitForEvent('download', { timeout: 15000 });
  await choose('Save to Downloads');
  assert.equal((await download).suggestedFilename(), 'Evening Tune.wav');
  await phone.waitForText('Downloading \u201cEvening Tune.wav\u201d in the browser.');
  await phone.screenshot('share-download-told');
  await backToMenu();
  assert.deepEqual(phone.consoleErrors, []);
});

test('a recognised song\'s Share posts on the social page, its Tweet on the micro-blog\'s with the cover', async () => {
  await backToMenu();
  await phone.tapText('Song Recognition');
  const centre = () => recognitionCentreButton(phone);
  await centre();
  await waitFor('the catalogue', async () =>
    !allViews(await phone.screenJson()).some((v) => v.kind === 'label' && (v.text || '').startsWith('Learning your music')), { timeout: 60000 });
  await phone.tapView((await centre()).id);
  await phone.waitForText('Song: Shared Song', { timeout: 40000 });
  const posted = 'I just recognized Shared Song using The Sondrift!';

  await clearClipboard();
  await phone.tapText('Share');
  assert.deepEqual(await sheetButtons(), ['Copy and Open social.example.org', 'Mail', 'Copy', 'Cancel']);
  await choose('Copy and Open social.example.org', { opens: SOCIAL });
  assert.equal(await clipboard(), posted);

  await clearClipboard();
  await phone.tapText('Tweet');
  assert.deepEqual(await sheetButtons(), ['Copy and Open blog.example.org', 'Mail', 'Copy', 'Save to Downloads', 'Cancel']);
  await phone.screenshot('share-tweet-sheet');
  await choose('Copy and Open blog.example.org', { opens: BLOG });
  assert.equal(await clipboard(), posted);

  // The cover, offered where it was.
  await phone.tapText('Tweet');
  await sheetButtons();
  const download = phone.page.waitForEvent('download', { timeout: 15000 });
  await choose('Save to Downloads');
  assert.equal((await download).suggestedFilename(), 'RecognizedCover.png');
  await phone.waitForText('Downloading \u201cRecognizedCover.png\u201d in the browser.');
  assert.deepEqual(phone.consoleErrors, []);
});
