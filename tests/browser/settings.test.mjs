// Settings in the browser: the output format (a tap stored at once, then a voice take saved in
// that format), the feedback mail handed to the mail program, the memo-tone web page in its
// sandboxed frame, a help replay that leaves its walkthrough flag alone, and the share sheet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  temporaryFolder, allViews, waitFor as waitForEvery, writeTone, prepareHome, startAndOpen, closeAndRemove,
} from './harness.mjs';

const RATE = 44100;
const MEMO_HOST = 'https://memo.example.org';
const SITE_HOST = 'https://site.example.org';
const FEEDBACK = 'feedback@example.org';
// Where the application's resolver finds the test's hosts (a public test address): the browser
// gets their pages from the test's routes, and nothing asks the network.
const HOSTS = ['memo', 'site', 'hostile', 'slow', 'social']
  .map((name) => `${name}.example.org=203.0.113.10`).join(' ');

let app;
let phone;
let home;
let work;

function waitFor(what, check, { timeout = 20000, interval = 100 } = {}) {
  return waitForEvery(what, check, { timeout, interval });
}

async function findShown(check) {
  return allViews(await phone.screenJson()).find(check);
}

function defaults() {
  return JSON.parse(readFileSync(path.join(home, 'Library', 'Preferences', 'defaults.json'), 'utf8'));
}

function writeConfig(config) {
  writeFileSync(path.join(home, 'config.json'), JSON.stringify({ hostAddresses: HOSTS, ...config }));
}

// Whether the main menu is on top: nothing presented and no navigation bar.
function menuOnTop(screen) {
  const shown = allViews({ root: screen.root });
  return (screen.modals || []).length === 0 && !shown.some((v) => v.kind === 'navigationBar') &&
    shown.some((v) => v.kind === 'tabBarItem' && v.title === 'Saved Files');
}

// Back to the menu with the navigation bar's back button, as often as it takes, then waits
// until the screen stays still so the next tap does not land in a transition.
async function backToMenu({ timeout = 15000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const screen = await phone.screenJson();
    if (menuOnTop(screen)) {
      for (;;) {
        const settled = await phone.revision();
        const moved = await phone.waitForRevisionAfter(settled, { timeout: 700 }).then(() => true, () => false);
        if (!moved || Date.now() > end) return;
      }
    }
    if (Date.now() > end) throw new Error('timed out going back to the menu');
    const before = await phone.revision();
    const bar = allViews({ root: screen.root }).find((v) => v.kind === 'navigationBar');
    // A screen that is already leaving by itself may take its back button away first.
    if ((screen.modals || []).length === 0 && bar && bar.backButton)
      await phone.tapView(bar.backButton, { timeout: 2000 }).catch(() => {});
    await phone.waitForRevisionAfter(before, { timeout: 2000 }).catch(() => {});
  }
}

async function openSettings() {
  await backToMenu();
  await phone.tapText('Settings');
  await phone.waitForText('Audio Formats');
}

before(async () => {
  work = temporaryFolder('settings');
  const tone = path.join(work, 'tone.wav');
  writeTone(tone, 3, 440);
  home = prepareHome('settings-home', {
    defaults: {
      audio_format: 2,
      ShowHelpMainMenu: true,
      ShowHelpVoiceChanger: true,
      ShowHelpSavedFiles: true,
    },
    config: { siteHost: SITE_HOST, memoToneHost: MEMO_HOST, hostAddresses: HOSTS },
  });
  ({ app, phone } = await startAndOpen({ home, args: ['--mic', `wav:${tone}`] }));
  // The web pages' hosts answer from here, not from the network.
  await phone.context.route(/^https:\/\/(memo|site)\.example\.org\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Page</title><h1>A page</h1>' }));
  // A page that tries to take over the display's tab and to read it.
  await phone.context.route(/^https:\/\/hostile\.example\.org\//, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'text/html',
      body: '<!doctype html><h1 id="h">Hostile</h1><script>' +
        'let tried = [];' +
        'try { top.location.href = "https://elsewhere.example.org/"; tried.push("navigated"); } catch (e) { tried.push("no navigation"); }' +
        'try { tried.push(String(top.document.title)); } catch (e) { tried.push("no access"); }' +
        'document.getElementById("h").textContent = tried.join(", ");' +
        '</script>',
    }));
});

after(() => closeAndRemove({ phone, app, folders: [work] }));

test('the output format shows the stored choice, stores a tap at once, and a voice take is saved in it', async () => {
  await openSettings();
  await phone.tapText('Audio Formats');
  await phone.waitForText('MP3');
  const screen = await phone.screenJson();
  const cells = allViews(screen).filter((v) => v.kind === 'cell' && v.reuseIdentifier === 'SettingCell')
    .sort((a, b) => a.frame.y - b.frame.y);
  // The format rows are the ones with a check image (the settings list may still be drawn
  // below while the push ends).
  const rows = cells.map((cell) => {
    const inside = allViews({ root: cell });
    return {
      text: inside.find((v) => v.kind === 'label' && v.text)?.text,
      check: inside.find((v) => v.kind === 'image' && /checked/.test(v.image || ''))?.image,
    };
  }).filter((row) => row.check);
  assert.deepEqual(rows, [
    { text: 'M4A', check: 'unchecked' },
    { text: 'AIF', check: 'unchecked' },
    { text: 'MP3', check: 'checked' },
  ]);

  await phone.tapText('AIF');
  await waitFor('audio_format 1 on disk', () => defaults().audio_format === 1, { timeout: 5000 });
  const aif = (await phone.screenJson());
  const checked = allViews(aif).filter((v) => v.kind === 'image' && v.image === 'checked');
  assert.equal(checked.length, 1);

  // A voice take saved afterwards is an aif.
  await backToMenu();
  await phone.tapText('Voice Changer');
  const record = await waitFor('the record button', () =>
    findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
  await phone.tapView(record.id);
  await waitFor('two seconds of recording', () =>
    findShown((v) => v.kind === 'label' && /^\d+\.\d$/.test(v.text || '') && Number(v.text) >= 2.0));
  const stop = await findShown((v) => v.kind === 'button' && v.backgroundImage === 'mic_stop');
  await phone.tapView(stop.id);
  await waitFor('the take', () => findShown((v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const minion = await waitFor('the Minion cell', () => findShown((v) => v.kind === 'image' && v.image === 'Minion'));
  await phone.tapView(minion.id);
  await waitFor('the rendered voice', async () => {
    const shown = await phone.screenJson();
    return !allViews(shown).find((v) => v.kind === 'loading') &&
      allViews(shown).find((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop');
  });
  const prompt = (await phone.screenJson()).alerts?.[0];
  if (prompt) {
    await phone.tapView(prompt.actions.find((a) => a.title === 'Remind Me Later').id);
    await waitFor('the rating prompt to go', async () => !(await phone.screenJson()).alerts?.length);
  }
  await phone.tapText('Save');
  const alert = await waitFor('the name alert', async () => (await phone.screenJson()).alerts?.[0]);
  // The name alert opens with its field being edited and full-height button rows; the
  // user types the name and Return saves, as on the phone.
  const fieldSelector = `#screen input[data-view-id="${alert.textFields[0].id}"]`;
  await phone.page.waitForFunction((selector) => document.activeElement === document.querySelector(selector), fieldSelector);
  const heights = await phone.page.locator('#screen [data-kind="alertAction"]')
    .evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().height));
  assert.deepEqual(heights, [44, 44]);
  await phone.page.keyboard.type('formatted');
  await phone.page.keyboard.press('Enter');
  const saved = path.join(home, 'Documents', 'formatted.aif');
  await waitFor('Documents/formatted.aif', () => existsSync(saved), { timeout: 30000 });
  const head = readFileSync(saved).subarray(0, 12);
  assert.equal(head.toString('ascii', 0, 4), 'FORM');
  assert.equal(head.toString('ascii', 8, 12), 'AIFC');
  assert.ok(!existsSync(path.join(home, 'Documents', 'formatted.mp3')));
  // The saved take takes the user back to the menu by itself.
  await waitFor('the menu', async () => menuOnTop(await phone.screenJson()));
  await backToMenu();
});

test('contact shows the error alert without an address, and hands the mail over with one', async () => {
  await openSettings();
  await phone.tapText('Contact Us');
  await phone.waitForText('Cannot send mail, please check your mail account.');
  assert.ok(await phone.hasText('Error'));
  await phone.page.locator('[data-kind="alertAction"]', { hasText: 'Ok' }).click();
  await phone.waitForNoText('Cannot send mail, please check your mail account.');

  writeConfig({ siteHost: SITE_HOST, memoToneHost: MEMO_HOST, feedbackAddress: FEEDBACK });
  await phone.tapText('Contact Us');
  const link = phone.page.locator('#request-list a[href^="mailto:"]').first();
  await link.waitFor({ state: 'attached', timeout: 10000 });
  const href = await link.getAttribute('href');
  assert.ok(href.startsWith(`mailto:${FEEDBACK}?subject=Feedback%20%26%20Suggestions&body=`), href);
  assert.ok(href.includes('Screen%20resolution%3A%20375%20x%20667'), href);
  assert.ok(!href.includes('Carrier'), href);
  // The mail program cannot tell whether the mail went out: no success is claimed.
  assert.equal((await phone.screenJson()).alerts?.length ?? 0, 0);
  await backToMenu();
});

test('the memo-tone row shows the setting\'s page in a sandboxed frame and can open it in a new tab', async () => {
  await phone.tapText('Memo Tones');
  await phone.waitForText('Quipchime');
  const frame = phone.page.locator('#screen iframe').first();
  await frame.waitFor({ state: 'attached' });
  assert.equal(await frame.getAttribute('src'), `${MEMO_HOST}/`);
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-forms allow-popups');
  assert.equal(await frame.getAttribute('referrerpolicy'), 'no-referrer');
  // The frame's load answers the application, which takes "Loading" away.
  await waitFor('the load to end', async () => {
    const web = await findShown((v) => v.kind === 'webView');
    return web && web.url === `${MEMO_HOST}/` && web.loading === false;
  });
  await phone.waitForNoText('Loading');
  assert.equal(await phone.page.frameLocator('#screen iframe').locator('h1').textContent(), 'A page');

  const open = phone.page.locator('#screen a', { hasText: 'Open in a new tab' });
  assert.equal(await open.getAttribute('href'), `${MEMO_HOST}/`);
  // The new tab (found by its address: the mail hand-off before may have opened one too).
  await open.click();
  const tab = await waitFor('the new tab', () =>
    phone.context.pages().find((p) => p !== phone.page && p.url() === `${MEMO_HOST}/`), { timeout: 10000 });
  await tab.close();
  await backToMenu();
});

test('a help replay shows its walkthrough and leaves its flag alone', async () => {
  await openSettings();
  await phone.tapText('How To Use This App');
  await phone.waitForText('Introduction');
  const before = defaults();
  await phone.tapText('Song Recognition');
  await phone.waitForText('Skip');
  await phone.waitForText('Hold your device near the music and tap the button to start listening.');
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
  // Shown again on request.
  await phone.tapText('Song Recognition');
  await phone.waitForText('Skip');
  await phone.tapText('Skip');
  await phone.waitForNoText('Skip');
  const after = defaults();
  assert.equal(after.ShowHelpChimecraft, before.ShowHelpChimecraft);
  assert.equal(after.ShowHelpChimecraft, undefined);
  await backToMenu();
});

test('sharing the product offers its text and the site\'s address', async () => {
  await openSettings();
  await phone.tapText('Like Us');
  await phone.tapText('Share This App');
  await phone.waitForText('Open in Browser');
  const summary = await findShown((v) => v.kind === 'label' && (v.text || '').includes('Check out The Sondrift'));
  assert.ok(summary, 'the sheet shows the text');
  assert.equal(summary.text, `Check out The Sondrift\n${SITE_HOST}`);
  await phone.tapText('Cancel');
  await phone.waitForNoText('Open in Browser');
  await backToMenu();
  assert.deepEqual(phone.consoleErrors, []);
});

test('a framed page can neither leave its frame nor read the display, and loopback is never framed', async () => {
  writeConfig({ siteHost: SITE_HOST, memoToneHost: 'https://hostile.example.org' });
  await backToMenu();
  await phone.tapText('Memo Tones');
  await waitFor('the hostile page to load', async () => {
    const web = await findShown((v) => v.kind === 'webView');
    return web && web.url === 'https://hostile.example.org/' && web.loading === false;
  });
  const result = await phone.page.frameLocator('#screen iframe').locator('#h').textContent();
  assert.equal(result, 'no navigation, no access');
  assert.equal(new URL(phone.page.url()).origin, app.origin);
  await backToMenu();

  // The display's own address as a host: nothing is framed and the load fails at once.
  writeConfig({ siteHost: SITE_HOST, memoToneHost: app.origin });
  await phone.tapText('Memo Tones');
  await phone.waitForText('Quipchime');
  const web = await waitFor('the web view', () => findShown((v) => v.kind === 'webView'));
  assert.equal(web.url, '');
  assert.equal(web.loading, false);
  assert.equal(await phone.page.locator('#screen iframe').count(), 0);
  assert.equal(await phone.page.locator('#screen a', { hasText: 'Open in a new tab' }).isVisible(), false);
  await phone.waitForNoText('Loading');
  // In words, where the page would be.
  await phone.page.locator('#screen .web-message', { hasText: '127.0.0.1 is on this computer or its local network' })
    .waitFor({ state: 'visible' });
  await backToMenu();
  writeConfig({ siteHost: SITE_HOST, memoToneHost: MEMO_HOST });
});

test('a web page whose name leads to this computer, cannot be found or does not load says why in words', async () => {
  const words = (text) => phone.page.locator('#screen .web-message', { hasText: text });
  const cases = [
    // A public-looking name that leads to this computer (as localtest.me and lvh.me do).
    [`http://localtest.me:${app.port}`, 'localtest.me=127.0.0.1',
      'This page is not shown: localtest.me leads to 127.0.0.1, an address on this computer or its local network, not the public web.'],
    ['https://six.example.org', 'six.example.org=::1', 'six.example.org leads to ::1'],
    // A name that cannot be found: offline, or no such site.
    ['https://gone.example.org', 'gone.example.org=',
      'This page could not be loaded: gone.example.org cannot be found. You may be offline.'],
  ];
  for (const [host, entry, text] of cases) {
    writeConfig({ siteHost: SITE_HOST, memoToneHost: host, hostAddresses: `${HOSTS} ${entry}` });
    await backToMenu();
    await phone.tapText('Memo Tones');
    await words(text).waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await phone.page.locator('#screen iframe').count(), 0, host);
    assert.equal(await phone.page.locator('#screen a', { hasText: 'Open in a new tab' }).isVisible(), false, host);
    await phone.waitForNoText('Loading');
  }
  await backToMenu();

  // A page that never answers: after the load's 15 s, words instead of the browser's broken page.
  await phone.context.route(/^https:\/\/slow\.example\.org\//, () => {});
  writeConfig({ siteHost: SITE_HOST, memoToneHost: 'https://slow.example.org' });
  await phone.tapText('Memo Tones');
  await phone.page.locator('#screen iframe').first().waitFor({ state: 'attached' });
  await words('This page could not be loaded: you may be offline.').waitFor({ state: 'visible', timeout: 30000 });
  assert.equal(await phone.page.locator('#screen iframe').count(), 0);
  await phone.waitForNoText('Loading');
  await backToMenu();
  writeConfig({ siteHost: SITE_HOST, memoToneHost: MEMO_HOST });
});

test('an address for a new tab that leads to the local network is not opened, and an alert says why', async () => {
  writeConfig({
    siteHost: SITE_HOST, memoToneHost: MEMO_HOST, socialPage: 'https://social.example.org/sondrift',
    hostAddresses: HOSTS.replace('social.example.org=203.0.113.10', 'social.example.org=10.0.0.5'),
  });
  await openSettings();
  await phone.tapText('Like Us');
  const tabs = phone.context.pages().length;
  await phone.tapText('Our Social Page');
  await phone.waitForText('Cannot Open Page');
  await phone.waitForText('This page is not shown: social.example.org leads to 10.0.0.5, an address on this computer or its local network, not the public web.');
  await phone.tapText('OK');
  await phone.waitForNoText('Cannot Open Page');
  assert.equal(phone.context.pages().length, tabs, 'no tab was opened');
  await backToMenu();
  writeConfig({ siteHost: SITE_HOST, memoToneHost: MEMO_HOST });
});
