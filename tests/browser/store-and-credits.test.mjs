// The rating prompt and the About screen's credit, in a phone's browser (375 x 667, touch),
// by hand: without a store page in the settings no rating prompt ever comes (the first
// Minion voice asks for one only when "Rate It Now" has a page to open), and the About
// screen credits an online recognition service only when the settings name one and its site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  prepareHome, startApp, openPhone, closeAndRemove, allViews, temporaryFolder, writeTone,
  waitFor as waitForEvery,
} from './harness.mjs';

const STORE = 'https://store.example.org/sondrift';
const RECOGNITION = 'https://recognition.example.org/';
const HOSTS = 'store.example.org=203.0.113.10 recognition.example.org=203.0.113.10';

const waitFor = (what, check, options) => waitForEvery(what, check, { timeout: 30000, interval: 100, ...options });

// A fresh application on its own home with these settings, and a phone on it.
async function start(config) {
  const work = temporaryFolder('store-credits');
  const tone = path.join(work, 'tone.wav');
  writeTone(tone, 3, 440);
  const home = prepareHome('store-credits-home', {
    defaults: { ShowHelpMainMenu: true, ShowHelpVoiceChanger: true },
    config: { hostAddresses: HOSTS, ...config },
  });
  const app = await startApp({ home, args: ['--mic', `wav:${tone}`] });
  const phone = await openPhone(app, { touch: true });
  await phone.context.route(/^https:\/\/(store|recognition)\.example\.org\//, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Page</title><h1>A page</h1>' }));
  return { app, phone, work };
}

async function findShown(phone, match) {
  return allViews(await phone.screenJson()).find(match);
}

// Leaves every pushed screen by its back button, as a person does.
async function backToMenu(phone) {
  await waitFor('the menu', async () => {
    const bar = allViews(await phone.screenJson()).find((v) => v.kind === 'navigationBar' && v.backButton);
    if (bar) await phone.tapView(bar.backButton).catch(() => {});
    return !bar;
  }, { interval: 300 });
}

// A take of a second in the voice changer, played in the Minion voice: the first Minion is
// where the application asks for a rating. Answers the alerts shown once the voice plays.
async function playMinion(phone) {
  await phone.tapText('Voice Changer');
  const record = await waitFor('the record button', () =>
    findShown(phone, (v) => v.kind === 'button' && v.backgroundImage === 'mic_1' && v.enabled !== false));
  await phone.tapView(record.id);
  await waitFor('a second of recording', () =>
    findShown(phone, (v) => v.kind === 'label' && /^\d+\.\d$/.test(v.text || '') && Number(v.text) >= 1.0));
  const stop = await findShown(phone, (v) => v.kind === 'button' && v.backgroundImage === 'mic_stop');
  await phone.tapView(stop.id);
  // The take is there once Save is enabled; the effect grid's pictures load with it.
  await waitFor('the take', () =>
    findShown(phone, (v) => v.kind === 'button' && v.title === 'Save' && v.enabled !== false));
  const minion = await waitFor('the Minion cell', () =>
    findShown(phone, (v) => v.kind === 'image' && v.image === 'Minion'));
  await phone.page.waitForFunction((id) => {
    const img = document.querySelector(`#screen .v[data-view-id="${id}"] img.picture`);
    return !!img && img.complete && img.naturalWidth > 0;
  }, minion.id, { timeout: 10000 });
  await phone.tapView(minion.id);
  await waitFor('the Minion voice playing', async () => {
    const shown = allViews(await phone.screenJson());
    return !shown.find((v) => v.kind === 'loading') &&
      shown.find((v) => v.kind === 'button' && v.backgroundImage === 'btn_stop');
  });
  return (await phone.screenJson()).alerts || [];
}

// Settings, then About; answers the About screen's buttons by their titles.
async function openAbout(phone) {
  await phone.tapText('Settings');
  await phone.tapText('About');
  await phone.waitForText('Visit our web site');
  const buttons = allViews(await phone.screenJson()).filter((v) => v.kind === 'button');
  return buttons.map((b) => b.title);
}

// Taps what shows the text and answers the new tab opened at the address, closed again.
async function tapOpening(phone, text, address) {
  const known = new Set(phone.context.pages());
  await phone.tapText(text);
  const tab = await waitFor(`the tab at ${address}`, () =>
    phone.context.pages().find((p) => !known.has(p) && p.url() === address));
  await tab.close();
  await phone.page.bringToFront();
}

test('without a store page or a named recognition service: no rating prompt, no credit', async () => {
  const { app, phone, work } = await start({});
  try {
    const alerts = await playMinion(phone);
    assert.deepEqual(alerts.map((a) => a.title), [], 'no rating prompt');
    await backToMenu(phone);

    const titles = await openAbout(phone);
    assert.ok(titles.includes('Visit our web site'));
    assert.equal(titles.filter((t) => /^Powered by/.test(t || '')).length, 0, titles.join(', '));
    assert.equal(await phone.hasText('Powered by', { exact: false }), false);
    assert.deepEqual(phone.consoleErrors, []);
  } finally {
    await closeAndRemove({ phone, app, folders: [work] });
  }
});

test('with a store page and a named service: "Rate It Now" opens the page, About credits the service', async () => {
  const { app, phone, work } = await start({
    storeURL: STORE, recognitionService: 'Example Recognition', recognitionSite: RECOGNITION,
  });
  try {
    const alerts = await playMinion(phone);
    assert.deepEqual(alerts.map((a) => a.title), ['Rate Sondrift']);
    await tapOpening(phone, 'Rate It Now', STORE);
    await waitFor('the prompt to go', async () => !(await phone.screenJson()).alerts?.length);
    await backToMenu(phone);

    const titles = await openAbout(phone);
    assert.ok(titles.includes('Powered by Example Recognition'), titles.join(', '));
    await tapOpening(phone, 'Powered by Example Recognition', RECOGNITION);
    assert.deepEqual(phone.consoleErrors, []);
  } finally {
    await closeAndRemove({ phone, app, folders: [work] });
  }
});
